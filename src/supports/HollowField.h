#pragma once
// Distances from the grid's nodes inside the model to its surface, for the nodes near the
// cavity's wall only. The surface is sampled densely (no point of it farther than r, half a
// cell, from a sample) and each node takes its nearest sample, handed on ring by ring from the
// nodes beside the surface: the distance d is never less than the true one and at most
// r^2 / (2 d) more, and the cost grows with the band's nodes, not with the facets.

#include <cstdint>
#include <vector>

#include "HollowGrid.h"

struct tBandNode {
  int32_t i, j, k;  // the node's index in the job's grid
  float mm;         // its distance to the surface
  float near[3];    // its nearest sample, in cells from the node
};

// The inside nodes whose distance lies between loMm and hiMm; raises tFieldCancelled after a
// cancel.
std::vector<tBandNode> InsideBand(const tCavityJob& job, double loMm, double hiMm);

struct tFieldCancelled {};
