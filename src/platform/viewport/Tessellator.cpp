/*
 * Turns paths into point lists and closed point lists into triangles. FlattenPath walks the path's
 * points and drives a TFigureBuilder, which collects one figure at a time and replaces curves with
 * chords. FillTriangles hands closed figures to GLU, whose callbacks append to a TTessSink passed
 * along as user data. GLU holds raw pointers to the vertices during a polygon, so the storage on
 * both sides must not move until it ends.
 */
#include "Tessellator.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>

namespace {

float Distance(const TPointF& a, const TPointF& b) {
  return std::hypot(a.X - b.X, a.Y - b.Y);
}

// At t = 1 the first three weights are 0 and the last is 1, so the curve ends exactly on p1.
TPointF Bezier(const TPointF& p0, const TPointF& c1, const TPointF& c2, const TPointF& p1,
               float t) {
  const float s = 1 - t;
  const float a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
  return {a * p0.X + b * c1.X + c * c2.X + d * p1.X, a * p0.Y + b * c1.Y + c * c2.Y + d * p1.Y};
}

// Uniform steps, as many as the control polygon's bend needs for the tolerance: the deviation
// of a cubic from its chords falls with the square of the step count.
void AddCubic(std::vector<TPointF>& out, const TPointF& p0, const TPointF& c1, const TPointF& c2,
              const TPointF& p1, float tolerance) {
  const float ddx = std::max(std::fabs(p0.X - 2 * c1.X + c2.X), std::fabs(c1.X - 2 * c2.X + p1.X));
  const float ddy = std::max(std::fabs(p0.Y - 2 * c1.Y + c2.Y), std::fabs(c1.Y - 2 * c2.Y + p1.Y));
  // The second differences bound the curvature, and 0.75 is n(n - 1) / 8 for degree n = 3. For
  // (0,0), (0,10), (10,10), (10,0) both differences are 10, bend is about 10.6, and a tolerance of
  // 0.05 gives sqrt(212) = 14.6, so 15 steps.
  const float bend = 0.75f * std::hypot(ddx, ddy);
  // A straight, evenly spaced cubic has a bend of 0 and still needs one step to reach its end; 256
  // caps the points of huge curves.
  const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(bend / tolerance))), 1, 256);
  // Starts at 1 because the caller's list already ends with p0.
  for (int i = 1; i <= steps; ++i) out.push_back(Bezier(p0, c1, c2, p1, float(i) / steps));
}

// Holds the figure being drawn in current_ and the pen position in last_, which outlives the
// figure so that drawing can go on after a close.
class TFigureBuilder {
 public:
  explicit TFigureBuilder(float tolerance) : tolerance_(tolerance) {}
  void Move(const TPointF& p) {
    Finish(false);
    current_.Points.push_back(p);
  }
  void Line(const TPointF& p) {
    // After a close there is no current point, so the new figure starts where the pen was left.
    if (current_.Points.empty()) current_.Points.push_back(last_);
    current_.Points.push_back(p);
  }
  void Cubic(const TPointF& c1, const TPointF& c2, const TPointF& p) {
    if (current_.Points.empty()) current_.Points.push_back(last_);
    const TPointF from = current_.Points.back();  // a copy: adding points may move the storage
    AddCubic(current_.Points, from, c1, c2, p, tolerance_);
  }
  void Close(const TPointF& start) {
    Finish(true);
    // Has to come after Finish, which sets last_ to the figure's final point.
    last_ = start;
  }
  std::vector<TFigure> Take() {
    Finish(false);
    return std::move(figures_);
  }

 private:
  // Ends the current figure and leaves an empty one. Fewer than two distinct entries are dropped,
  // so a lone move, or a closed pair of equal points, yields no figure.
  void Finish(bool closed) {
    if (!current_.Points.empty()) last_ = current_.Points.back();
    auto& pts = current_.Points;
    // A closed figure repeating its start ends where it began; the close edge says so already.
    if (closed && pts.size() > 1 && Distance(pts.front(), pts.back()) == 0) pts.pop_back();
    current_.Closed = closed;
    if (pts.size() > 1) figures_.push_back(std::move(current_));
    current_ = {};
  }
  float tolerance_;
  TFigure current_;
  TPointF last_;
  std::vector<TFigure> figures_;
};

}  // namespace

std::vector<TFigure> FlattenPath(const TPathData& path, float flatness) {
  // A flatness of 1 becomes a tolerance of 0.05. The floor keeps zero or negative values from
  // causing a division by zero in AddCubic.
  TFigureBuilder builder(std::max(flatness, 0.001f) / 20);
  const auto& pts = path.Points();
  for (size_t i = 0; i < pts.size(); ++i) {
    switch (pts[i].Kind) {
      case TPathPointKind::MoveTo:
        builder.Move(pts[i].Point);
        break;
      case TPathPointKind::LineTo:
        builder.Line(pts[i].Point);
        break;
      case TPathPointKind::Close:
        builder.Close(pts[i].Point);
        break;
      case TPathPointKind::CurveTo:
        // A curve takes three entries in a row: two control points and the end. One cut short at
        // the end of the path is skipped, and the step of 2 then ends the loop.
        if (i + 2 < pts.size()) builder.Cubic(pts[i].Point, pts[i + 1].Point, pts[i + 2].Point);
        i += 2;
        break;
    }
  }
  return builder.Take();
}

namespace {

// Collects the tessellator's output; with the edge-flag callback set it sends triangles only.
struct TTessSink {
  std::vector<TPointF> triangles;
  // A deque, because growing it leaves the addresses already given to GLU valid.
  std::deque<std::array<GLdouble, 3>> extra;  // vertices made where contours cross
  bool failed = false;
};

void GLAPIENTRY OnBegin(GLenum, void*) {}
// Does nothing, but must stay registered: otherwise strips and fans could arrive, and OnVertex
// would store them as if they were separate triangles.
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY OnEnd(void*) {}
// The vertex pointer is the one given to gluTessVertex, or the one OnCombine returned.
void GLAPIENTRY OnVertex(void* vertex, void* sink) {
  const auto* v = static_cast<const GLdouble*>(vertex);
  static_cast<TTessSink*>(sink)->triangles.push_back(
      {static_cast<float>(v[0]), static_cast<float>(v[1])});
}
// GLU needs this to go on when edges cross. The blend weights are unused, as a vertex carries only
// its position.
void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* sink) {
  auto& extra = static_cast<TTessSink*>(sink)->extra;
  extra.push_back({coords[0], coords[1], coords[2]});
  *out = extra.back().data();
}
void GLAPIENTRY OnError(GLenum, void* sink) {
  static_cast<TTessSink*>(sink)->failed = true;
}

template <class F>
_GLUfuncptr Callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

struct TTessDeleter {
  void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

}  // namespace

std::vector<TPointF> FillTriangles(const std::vector<TFigure>& figures, TFillRule rule) {
  std::unique_ptr<GLUtesselator, TTessDeleter> tess(gluNewTess());
  TTessSink sink;
  // The _DATA variants pass on the sink given to gluTessBeginPolygon, so no global state is
  // needed.
  gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, Callback(OnBegin));
  gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, Callback(OnEdgeFlag));
  gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, Callback(OnVertex));
  gluTessCallback(tess.get(), GLU_TESS_END_DATA, Callback(OnEnd));
  gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, Callback(OnCombine));
  gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, Callback(OnError));
  // For a square inside a square, even-odd always leaves a hole, while non-zero does so only if
  // the two run in opposite directions.
  gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE,
                  rule == TFillRule::NonZero ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
  // A fixed normal spares GLU from deriving one and settles the triangles' orientation, whichever
  // way the contours run.
  gluTessNormal(tess.get(), 0, 0, 1);

  // Sized once: the tessellator keeps pointers into it until the polygon ends.
  size_t total = 0;
  // Counts open figures too, so it is an upper bound.
  for (const auto& f : figures) total += f.Points.size();
  std::vector<std::array<GLdouble, 3>> coords;
  coords.reserve(total);
  gluTessBeginPolygon(tess.get(), &sink);
  for (const auto& f : figures) {
    if (!f.Closed || f.Points.size() < 3) continue;
    gluTessBeginContour(tess.get());
    for (const auto& p : f.Points) {
      coords.push_back({p.X, p.Y, 0});
      // The first pointer is the position GLU reads, the second the value handed to OnVertex.
      gluTessVertex(tess.get(), coords.back().data(), coords.back().data());
    }
    gluTessEndContour(tess.get());
  }
  // Callbacks can run until this returns, so coords and sink must live at least that long.
  gluTessEndPolygon(tess.get());
  // On an error the whole result is dropped, so callers get either complete triangles or an empty
  // list.
  if (sink.failed || sink.triangles.size() % 3 != 0) return {};
  return std::move(sink.triangles);
}
