#pragma once
// From path data to polygons and triangles: curves are flattened, figures split into open
// polylines and closed contours, and the area of closed contours is filled by the GLU
// tessellator (a proven triangulator; no polygon triangulation of our own).

#include <vector>

#include "scene/PathData.h"

struct TFigure {
  std::vector<TPointF> Points;
  bool Closed = false;
};

// Flatness is the chord tolerance of the curve flattening, in twentieths of a path unit, so
// the default of 1 keeps circles and glyphs smooth.
std::vector<TFigure> FlattenPath(const TPathData& path, float flatness);

enum class TFillRule { EvenOdd, NonZero };

// Filled triangles of the closed figures, three points each, counter-clockwise in the X-Y plane
// (Y up). Open figures do not take part.
std::vector<TPointF> FillTriangles(const std::vector<TFigure>& figures, TFillRule rule);
