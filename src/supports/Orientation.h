#pragma once
// The turn of a model that needs the least support, searched over many directions on worker
// threads. No widgets, no display.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerGrid.h"
#include "ThreeDRecords.h"

// A rotation as a matrix on column vectors: p' = m * p.
using tRotation = std::array<std::array<double, 3>, 3>;

// How many of the best directions a search hands on (tOrientation::candidates) at most.
constexpr int kOrientCandidates = 3;

struct tOrientation {
  std::array<double, 3> up{0, 0, 1};  // the model's direction that ends up pointing up
  tRotation rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  double scoreBefore = 0, scoreAfter = 0;
  // The few best directions that differ from each other by more than a few degrees, best
  // first, the model as it stands left out: the score only estimates the supports, so a
  // caller that can afford it compares these by the supports they actually take.
  std::vector<std::array<double, 3>> candidates;
};

// What a direction costs: the area of surfaces flatter than the overhang angle, each weighted
// by how flat it is and by its height above the model's lowest point (the columns under it),
// plus a fixed cost per island (a local lowest corner) and a small cost per millimetre of
// height (print time). The face the model rests on (its lowest 0.1 mm) and its lowest corner
// cost nothing: turned so, it can stand on the pad (elevation 0) or on the fewest columns.
double SupportScore(const tSTLtype& store, const std::array<double, 3>& up, double overhangDeg);

// Tries about 400 directions spread evenly over the sphere, the model's own six axis
// directions among them, and the model standing on each of its dozen largest flat regions.
// Progress counts directions; raises ESupportCancelled.
tOrientation FindOrientation(const tSTLtype& store, double overhangDeg, int32_t threads,
                             const tSupportProgress& progress, const std::atomic<bool>* cancel);

// The same for the store as a turn and scale place it (map: a 3 x 3 matrix on the stored
// corners, a turn times a scale along the file's axes; null for none); up is then a direction
// of the placed model. The file's six axis directions, turned, are tried too.
tOrientation FindOrientation(const tSTLtype& store, const tRotation* map, double overhangDeg,
                             int32_t threads, const tSupportProgress& progress,
                             const std::atomic<bool>* cancel);

// The turn that takes the direction up to +z, about the axis across both.
tRotation TurnUp(const std::array<double, 3>& up);

// The store turned by the rotation (facets and normals).
tSTLtype RotatedStore(const tSTLtype& store, const tRotation& rotation);
