#pragma once
// Joins the cut segments of one model into closed contours. Segments meet where they share a
// mesh edge: the edge's two corners (their bits) are the key, so joining is exact.

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"

// A mesh edge crossing the cut: its corner below the cut, then its corner at or above it.
struct tEdgeKey {
  uint32_t bits[6];
  friend bool operator==(const tEdgeKey&, const tEdgeKey&) = default;
};

// One facet's piece of the cut, from p[0] to p[1] with the solid on its left (as the facet's
// normal or, without a usable one, its winding says), p[i] lying on edge key[i].
struct tCutSegment {
  tPlatePoint p[2];
  tEdgeKey key[2];
};

// Appends the contours of one model's segments to out; segments may be reordered and marked.
// Repairs: doubled segments (same edge pair) are kept once and opposite pairs (a face shared
// inside the model) dropped; each chain runs the way most of its length says and its other
// segments count as flipped; open chains join to the nearest chain start within a small gap,
// and what is still open is closed straight when the gap is at most half the chain's length,
// dropped otherwise.
void JoinSegments(std::vector<tCutSegment>& segments, std::vector<tContour>& out,
                  tRepairCounts& repairs);

// The largest gap between two chain ends that joins them.
inline constexpr double kJoinGapMm = 0.01;
