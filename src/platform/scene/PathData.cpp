/*
 * Builds a path as a flat list of tagged points. Drawing calls append to it, and figureStart_
 * remembers the last MoveTo so that ClosePath can repeat it. Changes raise the revision, so a
 * reader that kept the number can tell its copy is stale.
 */
#include "PathData.h"

#include <utility>

namespace {

// Control-point distance of a cubic Bezier quarter circle, as a fraction of the radius.
constexpr float kQuarterArc = 0.5522847498f;

}  // namespace

void TPathData::Clear() {
  points_.clear();
  figureStart_ = {};
  ++revision_;
}

void TPathData::MoveTo(const TPointF& p) {
  points_.push_back({TPathPointKind::MoveTo, p});
  figureStart_ = p;
  ++revision_;
}

void TPathData::LineTo(const TPointF& p) {
  points_.push_back({TPathPointKind::LineTo, p});
  ++revision_;
}

void TPathData::CurveTo(const TPointF& c1, const TPointF& c2, const TPointF& end) {
  // One curve takes three entries of the same kind, so a reader must consume them in threes.
  points_.push_back({TPathPointKind::CurveTo, c1});
  points_.push_back({TPathPointKind::CurveTo, c2});
  points_.push_back({TPathPointKind::CurveTo, end});
  ++revision_;
}

// The close element carries the figure's start so a reader never has to search back for it.
void TPathData::ClosePath() {
  points_.push_back({TPathPointKind::Close, figureStart_});
  ++revision_;
}

void TPathData::AddEllipse(const TRectF& r) {
  const float cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  const float rx = (r.Right - r.Left) / 2, ry = (r.Bottom - r.Top) / 2;
  const float kx = rx * kQuarterArc, ky = ry * kQuarterArc;
  // For the rectangle (0, 0)-(4, 2) this starts at (4, 1), then passes (2, 2), (0, 1) and (2, 0).
  MoveTo({cx + rx, cy});
  CurveTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  CurveTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  CurveTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  CurveTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  ClosePath();
}

void TPathData::Assign(const TPathData& other) {
  if (&other == this) return;
  points_ = other.points_;
  figureStart_ = other.figureStart_;
  // Counts on from this path's own number; taking the other's could repeat one already seen.
  ++revision_;
}

void TPathData::Assign(TPathData&& other) {
  // Without this, a self-move would end in Clear and lose the points.
  if (&other == this) return;
  points_ = std::move(other.points_);
  figureStart_ = other.figureStart_;
  other.Clear();
  ++revision_;
}
