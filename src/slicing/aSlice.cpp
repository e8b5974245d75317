#include "aSlice.h"

#include "controls/Forms.h"

void tSlice::Init() {
  ssize = 0;
  segments.SetLength(0);
  segments.SetLength(1);
  ShowMessage(QStringLiteral("init ok"));
}

void tSlice::AddSegment(tpoint_2d g, tpoint_2d h) {
  // A growth that failed earlier left no spare; get it back before writing, so no write ever
  // lands outside the array.
  if (segments.Length() < int64_t{ssize} + 1) segments.SetLength(int64_t{ssize} + 1);
  segments[ssize].p1 = g;
  segments[ssize].p2 = h;
  ++ssize;
  // The array's capacity grows geometrically underneath, so this is amortised constant time.
  segments.SetLength(int64_t{ssize} + 1);
}

std::unique_ptr<TPathData> tSlice::toPath() {
  ShowMessage(QStringLiteral("ready to export"));
  auto path = std::make_unique<TPathData>();
  path->Reserve(2 * static_cast<size_t>(ssize) + 1);
  for (int32_t i = 0; i < ssize; ++i) {
    const tsegment& s = segments[i];
    path->MoveTo({s.p1.x, s.p1.y});
    path->LineTo({s.p2.x, s.p2.y});
  }
  path->ClosePath();
  return path;
}

int32_t tSlice::GetSegmCount() const {
  return ssize;
}
