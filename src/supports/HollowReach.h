#pragma once
// The closing distance's cut of the cavity field. With r half the closing, the cavity is C_T
// and (E grown by r sqrt 3 and a cell): C_T the interior beyond the wall T, E the interior
// beyond T + r. A wide cavity keeps C_T whole, its edges and corners too (a corner of C_T lies
// r sqrt 3 from E's), while a part narrower than 2 r holds no point of E and stays solid.

#include <vector>

#include "HollowField.h"

// The cavity field at each of the band's nodes (its depths reaching a cell and a half past
// wall + r), negative inside: the larger of wall - d and the distance to E less the reach.
// The distance to E is each node's to the nearest crossing of d = wall + r between two
// nodes, handed on ring by ring over the nodes from two cells short of the wall to E, out to
// the reach and a cell and a half.
std::vector<float> CavityValues(const tCavityJob& job, const std::vector<tBandNode>& band,
                                double closingRadiusMm);
