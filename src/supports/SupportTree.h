#pragma once
// The structures under the support points: a contact cone at each point, a column straight
// down to the pad (or onto the model below, with a small foot), columns near each other merged
// by branches into fewer, thicker trunks, braces between tall columns, and the pad.

#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerGrid.h"
#include "SupportMesh.h"
#include "SupportPoints.h"
#include "ThreeDRecords.h"

struct tSupportStats {
  int32_t points = 0;
  int32_t columns = 0;  // columns and trunks standing on the pad or the plate
  int32_t onModel = 0;  // columns standing on the model below
  int32_t merged = 0;   // columns that end in a branch of a trunk
  int32_t braces = 0;
  double resinMl = 0;  // cured volume of the supports outside the model
};

// Height of the pad's top (0 without a pad): where columns stand.
double GroundZ(const tSupportSettings& settings);

// How far past the model's outline seen from above its structures may reach on the plate: the
// widest foot and the pad's margin around it, with the grid's rounding.
double SupportReachMm(const tSupportSettings& settings);

// Builds the structures in plate coordinates into store. A column never passes through the
// model: every part is tested against the model's layers with a clearance. parts, when given,
// gets the straight parts the mesh was built from.
tSupportStats BuildSupports(const TModelGrid& grid, const std::vector<tSupportPoint>& points,
                            const tSupportSettings& settings, tSTLtype& store,
                            std::vector<tSupportPart>* parts = nullptr);

// The supports' cured volume outside the model, on the model grid's cells.
double SupportResinMl(const TModelGrid& grid, const tSTLtype& store, int32_t threads,
                      const std::atomic<bool>* cancel);
