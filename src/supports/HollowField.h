#pragma once
// Distances from the grid's nodes inside the model to its surface, for the nodes near the
// cavity's wall only. The surface is sampled densely (no point of it farther than r, half a
// cell, from a sample) and each node takes its nearest sample, handed on ring by ring from the
// nodes beside the surface: the distance d is never less than the true one and at most
// r^2 / (2 d) more (where the nearest point lies on an edge between facets too small for more
// than their middle, up to r more), and the cost grows with the band's nodes, not with the
// facets.

#include <array>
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

// The nodes marked 1 in `nodes` (over the job's grid, a subset of its inside nodes) within
// maxMm of the nearest of `seeds` (points in cells from the job's first node), each with its
// distance and nearest seed, found as the band's samples are; raises tFieldCancelled after a
// cancel.
std::vector<tBandNode> NearestSeeds(const tCavityJob& job, const std::vector<uint8_t>& nodes,
                                    std::vector<std::array<float, 3>> seeds, double maxMm);

struct tFieldCancelled {};
