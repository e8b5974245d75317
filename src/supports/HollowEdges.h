#pragma once
// The cavity's sharp edges and corners. The mesher puts a vertex in each cell the surface
// crosses, where the distance interpolated between the cell's nodes equals the wall, which cuts
// an edge or a corner by up to a cell and a half. Each node of the band knows its nearest
// sample of the model's surface, so the direction to it tells which face the node sees. Where
// the corners of a cell see faces in two or three directions, the cell holds an edge or a
// corner: its vertex moves to the point nearest to the faces' planes the wall inside them, as
// dual contouring places its vertices. Elsewhere (a flat or a curved wall) the mesher's vertex
// stays, and so does every vertex when the planes do not meet within a cell of it.

#include <openvdb/openvdb.h>

#include <vector>

// The nearest sample, in cells from the node, at every node of the band.
using tNearestGrid = openvdb::Vec3SGrid;

class TSharpEdges {
 public:
  // The edges of the level set {d = depthMm} of `field`, d the distance to the samples
  // `nearest` holds.
  TSharpEdges(const openvdb::FloatGrid& field, const tNearestGrid& nearest, double depthMm);

  // The cells the mesher must keep apart: its merging of flat stretches would take an edge's
  // cells into a larger facet.
  const openvdb::BoolTree::Ptr& Cells() const { return cells_; }

  // Leaves the cells with any of these nodes at a corner as the mesher makes them.
  void Drop(const openvdb::BoolTree& nodes);

  // Moves the vertices (plate millimetres) that lie in an edge's cells onto it.
  void Sharpen(std::vector<openvdb::Vec3s>& points) const;

 private:
  const tNearestGrid& nearest_;
  double depth_;  // cells
  openvdb::BoolTree::Ptr cells_;
};
