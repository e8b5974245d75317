#pragma once
// Z-plane cut of one model's facet store: one segment per crossed facet, shown as a path.

#include <cstdint>
#include <string>

#include "ThreeD.h"
#include "scene/Nodes3D.h"

// One facet edge: all x first, then all y, then all z.
struct retta {
  float x1 = 0, x2 = 0;
  float y1 = 0, y2 = 0;
  float z1 = 0, z2 = 0;
};

// Copies the corners of edge "AB", "AC" or "BC" of facet index into r; any other code leaves r
// alone. The index is not checked.
void AssegnaRetta(retta& r, const std::string& sigla, int32_t index, const tSTLtype& astruct);

// Cuts the facets (all of them for facetIndex -1, else that one) with the plane z = zheight and
// replaces Path3D's path with the segments. Messages: "init ok", one box per failed segment,
// the count, "ready to export".
void doZCUT(float zheight, const tSTLtype& astruct, int32_t facetIndex, TPath3D& Path3D);
