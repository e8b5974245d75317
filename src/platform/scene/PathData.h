#pragma once
// Two-dimensional path: figures of moves, lines, cubic curves and close elements.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/Types.h"

enum class TPathPointKind { MoveTo, LineTo, CurveTo, Close };

struct TPathPoint {
  TPathPointKind Kind;
  TPointF Point;  // for Close: the start of the figure it closes
};

class TPathData {
 public:
  void Clear();
  void MoveTo(const TPointF& p);
  void LineTo(const TPointF& p);
  // Cubic Bezier from the current point through two control points to an end point.
  void CurveTo(const TPointF& c1, const TPointF& c2, const TPointF& end);
  void ClosePath();
  // A closed ellipse inscribed in the rectangle, made of four cubic curves.
  void AddEllipse(const TRectF& r);
  // Replaces the content with a copy of another path's.
  void Assign(const TPathData& other);
  // Replaces the content with another path's, taking its storage (the other is left empty).
  void Assign(TPathData&& other);

  // Room for n elements, so a builder that knows its size allocates once.
  void Reserve(size_t n) { points_.reserve(n); }

  const std::vector<TPathPoint>& Points() const { return points_; }
  bool IsEmpty() const { return points_.empty(); }
  uint64_t Revision() const { return revision_; }

 private:
  std::vector<TPathPoint> points_;
  TPointF figureStart_;
  uint64_t revision_ = 0;
};
