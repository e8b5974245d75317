#pragma once
// The geometry records and the object list. Standard C++ only (no widgets, no display), so the
// print layers and the headless tools can use them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DynArray.h"
#include "rtl/Types.h"

class TMesh;
struct tModelSupports;

struct tpoint_2d {
  float x = 0, y = 0;
  friend bool operator==(const tpoint_2d&, const tpoint_2d&) = default;
};

struct tpoint_2dINT {
  int32_t x = 0, y = 0;
};

// A facet normal exactly as stored in the file.
struct tpoint_3d {
  float x = 0, y = 0, z = 0;
};

// The three corners of a facet in file order.
struct tris {
  TPoint3D a, b, c;
};

// The facet store of one model.
struct tSTLtype {
  DynArray<tpoint_3d> normals;
  DynArray<tris> tri;
  int32_t size = 0;
};

struct tThreeDobj {
  tSTLtype stltype;
  std::vector<TMesh*> meshes;  // owned by the component passed to the loader
  int32_t meshNum = 0;
  float px = 0, py = 0, pz = 0;
  float rx = 0, ry = 0, rz = 0;
  float sy = 0, sx = 0, sz = 0;
  float zmin = 0, zmax = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  uint8_t materialID = 0;
  std::u16string name;
  int32_t NumTris = 0;
  // A model too big for meshes (none in meshes) is drawn from a simplified copy of its facets,
  // for display only: everything else reads stltype.
  std::shared_ptr<const tSTLtype> displayStore;
  std::vector<TMesh*> displayMeshes;  // owned like meshes
  // The model's supports, shared read-only with the workers that print or check it; null for
  // none. The window builds them (ModelSupports.h in the supports library).
  std::shared_ptr<const tModelSupports> supports;
  bool supportsOn = false;  // the model stands on them: in the view, the layers, the estimate
  // How high the model stands over the plate on its supports while they are used; 0 otherwise.
  // Part of where the model stands (PlacedMatrix), so every consumer sees the same model.
  float lift = 0;
};

struct tThreeDobjList {
  std::vector<tThreeDobj> ThreeDobjVet;
  int32_t length = 0;
};
