#pragma once
// A mesh of many truncated cones drawn as instances of one shape: the GPU gets one small record
// a cone instead of its facets. Data() holds the same solids as facets, for picking only (it is
// never drawn); the drawing's corners and facets are those of the facets.

#include <vector>

#include "scene/Object3D.h"

// One cone from centre A (radius RadiusA) to centre B (RadiusB). Corner i of either ring lies at
// centre + radius * (cos(2 pi i / sides) * Side1 + sin(2 pi i / sides) * Side2).
struct TFrustumInstance {
  TPoint3D A, B;
  float RadiusA = 0, RadiusB = 0;
  TPoint3D Side1, Side2;
};

// The facets of one instance, 4 * sides of them, each as three corners (a, b, c, outward when
// a, b, c turn counter-clockwise seen from outside), corner i of ring A, ring B or a centre:
// for each i (j = i + 1 around), (A_i, A_j, B_j), (A_i, B_j, B_i), (centre B, B_i, B_j),
// (centre A, A_j, A_i).
struct TFrustumCorner {
  bool OnB = false;
  bool Centre = false;
  int Index = 0;
};
std::vector<TFrustumCorner> FrustumFacetCorners(int sides);

class TFrustumMesh : public TMesh {
 public:
  using TMesh::TMesh;
  int Sides() const { return sides_; }
  const std::vector<TFrustumInstance>& Frusta() const { return frusta_; }
  uint64_t FrustaRevision() const { return revision_; }
  void SetFrusta(std::vector<TFrustumInstance> frusta, int sides);
  // Triangles the frusta draw.
  int64_t DrawnTriangles() const { return int64_t(frusta_.size()) * 4 * sides_; }

 private:
  std::vector<TFrustumInstance> frusta_;
  int sides_ = 8;
  uint64_t revision_ = 0;
};
