/*
 * Draws vector figures scaled to fill a widget. A repaint hands the stored path data to
 * StretchedPath, which measures the points' bounds, derives one scale per axis and rebuilds every
 * element as a QPainterPath in widget coordinates. The two scales are independent, so proportions
 * are not kept. Nothing is cached: each paint maps the points again.
 */
#include "Path2D.h"

#include <QPainter>
#include <algorithm>

namespace {

struct TExtent {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Bounds of every point a figure passes or bends towards; close elements only repeat a start.
TExtent ExtentOf(const std::vector<TPathPoint>& points) {
  // The first point replaces these zeros; merging with them would pull the origin into the bounds
  // of a figure that lies away from it.
  TExtent e;
  bool first = true;
  for (const TPathPoint& p : points) {
    if (p.Kind == TPathPointKind::Close) continue;
    if (first) {
      e = {p.Point.X, p.Point.Y, p.Point.X, p.Point.Y};
      first = false;
    }
    e = {std::min(e.Left, p.Point.X), std::min(e.Top, p.Point.Y), std::max(e.Right, p.Point.X),
         std::max(e.Bottom, p.Point.Y)};
  }
  return e;
}

double ScaleOf(double want, double have) {
  return have > 0 ? want / have : 1.0;
}

}  // namespace

TPath::TPath(QWidget* parent) : QWidget(parent) {}

// update() only queues a repaint, so changes made through the reference before control returns to
// the event loop are painted. A reference kept for later changes schedules nothing more.
TPathData& TPath::Data() {
  update();
  return data_;
}

QPainterPath StretchedPath(const TPathData& data, const QRectF& target) {
  const std::vector<TPathPoint>& points = data.Points();
  const TExtent e = ExtentOf(points);
  const double sx = ScaleOf(target.width(), double{e.Right} - e.Left);
  const double sy = ScaleOf(target.height(), double{e.Bottom} - e.Top);
  // Points spanning x = 10 to 30 in a target 100 wide give sx = 5, so x = 20 lands 50 from the
  // left edge.
  const auto map = [&](const TPointF& p) {
    return QPointF(target.left() + (p.X - e.Left) * sx, target.top() + (p.Y - e.Top) * sy);
  };
  QPainterPath path;
  for (size_t i = 0; i < points.size(); ++i) {
    const TPathPoint& p = points[i];
    switch (p.Kind) {
      case TPathPointKind::MoveTo:
        path.moveTo(map(p.Point));
        break;
      case TPathPointKind::LineTo:
        path.lineTo(map(p.Point));
        break;
      case TPathPointKind::CurveTo:
        // A curve is always three elements: two control points and its end.
        if (i + 2 < points.size()) {
          path.cubicTo(map(p.Point), map(points[i + 1].Point), map(points[i + 2].Point));
        }
        // With the loop's own step this passes all three elements; a curve cut short at the end of
        // the data draws nothing and ends the loop.
        i += 2;
        break;
      case TPathPointKind::Close:
        path.closeSubpath();
        break;
    }
  }
  return path;
}

void TPath::paintEvent(QPaintEvent*) {
  if (data_.IsEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(stroke_, thickness_));
  painter.setBrush(fill_);
  // Half the stroke in from each edge, so the stroke stays inside the control.
  const qreal half = thickness_ / 2;
  painter.drawPath(StretchedPath(data_, QRectF(rect()).adjusted(half, half, -half, -half)));
}
