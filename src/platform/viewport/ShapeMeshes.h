#pragma once
// Geometry that the platform generates for its shapes, as mesh data in the shape's local frame:
// extruded paths and texts, the unit cube, grid lines. No GL here; the renderer uploads it.
//
// Winding: for the index triple (p0, p1, p2) the face's front normal is (p2 - p0) x (p1 - p0),
// the same rule that makes the outside of a model front-facing, whose builder lists corners
// in the order c, b, a.

#include <QString>
#include <vector>

#include "scene/Nodes3D.h"
#include "viewport/Tessellator.h"

// How an outline is placed into its shape's Width x Height. Original keeps the outline's own
// size and centres its bounds on the node's origin: that is what puts a layout's plate outline,
// drawn from (-100, -100) to (0, 0), on the border of a grid centred on the origin.
enum class TOutlinePlacement { Original, Fit, Stretch };
TOutlinePlacement PlacementOf(TMeshWrapMode mode);

struct TExtrusion {
  float Width = 1, Height = 1, Depth = 1;
  unsigned Sides = sdFront | sdBack | sdShaft;
  TOutlinePlacement Placement = TOutlinePlacement::Fit;
  TFillRule Rule = TFillRule::EvenOdd;
};

// Front face at local z = -Depth / 2 (facing -Z), back face at +Depth / 2, shaft walls along
// every edge between them. Open figures give walls only; closed ones also fill the faces.
void BuildExtrusion(std::vector<TFigure> figures, const TExtrusion& how, TMeshData& out);

// One line of text as glyph outlines, Y growing downwards like the scene's, so it reads
// correctly from the side the front face looks at.
TPathData TextOutline(const QString& text);

// A box of 1 x 1 x 1 centred on the origin, outside faces front.
void BuildUnitCube(TMeshData& out);

// Grid lines in the local X-Y plane at every multiple of Frequency strictly inside the square;
// major lines (positions that are multiples of Marks) come first in the index buffer.
// Returns the number of indices of the major lines.
int64_t BuildGridLines(const TGrid3D& grid, TMeshData& out);
