#pragma once
// Closed solids for the support structures, written as facets with outward normals. Each
// solid is watertight on its own (every edge shared by exactly two facets, opposite ways);
// solids may overlap one another and the model, and the layer slicer's nonzero rule unites
// them.

#include <cstdint>
#include <string>
#include <vector>

#include "LayerSlicer.h"
#include "ThreeDRecords.h"

struct tVec3 {
  double x = 0, y = 0, z = 0;
};

enum class TSupportPartKind : uint8_t { head, column, branch, brace, foot, rod };

// One straight part of the structures: what the mesh was built from.
struct tSupportPart {
  tVec3 a, b;
  double ra = 0, rb = 0;
  TSupportPartKind kind = TSupportPartKind::column;
  // Where its facets start in the mesh (kFrustumFacets of them); -1 when it is too short to have
  // any.
  int64_t firstFacet = -1;
};

inline constexpr int kSupportSides = 8;
inline constexpr int kFrustumFacets = 4 * kSupportSides;

// The directions from a frustum's axis to its first ring corner (side1) and to the corner a
// quarter turn on (side2), unit and turned by the part's phase: corner i of either ring lies at
// centre + r * (cos(2 pi i / sides) * side1 + sin(2 pi i / sides) * side2). order is the part's
// place in the builder's Parts(), counted from 1. False for a part too short to have facets.
bool FrustumSides(const tVec3& a, const tVec3& b, size_t order, tVec3& side1, tVec3& side2);

class TSupportMeshBuilder {
 public:
  // A truncated cone from centre a (radius ra) to centre b (radius rb), both caps closed.
  void Frustum(const tVec3& a, double ra, const tVec3& b, double rb,
               TSupportPartKind kind = TSupportPartKind::column);
  const std::vector<tSupportPart>& Parts() const { return parts_; }
  // A slab from z0 to z1 whose bottom is the convex counter-clockwise polygon `bottom` and
  // whose top is that polygon moved inward by `inset` (sloped edges).
  void Slab(const std::vector<tPlatePoint>& bottom, double inset, double z0, double z1);
  int64_t Facets() const { return static_cast<int64_t>(tris_.size()); }
  // Moves the facets into a store, with normals from the winding.
  void MoveInto(tSTLtype& store);

 private:
  void Facet(const TPoint3D& a, const TPoint3D& b, const TPoint3D& c);
  std::vector<tris> tris_;
  std::vector<tSupportPart> parts_;
};

// The facets of mesh that are no frustum of parts (the pads), in their order.
tSTLtype FacetsBesideFrusta(const tSTLtype& mesh, const std::vector<tSupportPart>& parts);

// The volume the facets enclose, in cubic millimetres (positive with outward normals).
double SignedVolume(const tSTLtype& store);

// A binary STL file of the store, saved by SaveFile: EWriteError when it cannot be written, the
// old file left as it was.
void WriteStlFile(const std::string& path, const tSTLtype& store);
