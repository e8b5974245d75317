#pragma once
// Where a placed model must be held from below: support points, plain data that a caller may
// add to, remove from or replace before the structures are built.

#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerFaults.h"
#include "LayerGrid.h"
#include "SupportSettings.h"

enum class TSupportPointKind : uint8_t {
  island,    // the lowest point of a region with nothing under it
  reach,     // a part of a layer farther than the hold limit from the layer below
  overhang,  // spread over a surface flatter than the overhang angle
  manual,    // added by a user
};

// A point on the model's downward-facing surface, in plate millimetres (z above the plate).
struct tSupportPoint {
  double x = 0, y = 0, z = 0;
  TSupportPointKind kind = TSupportPointKind::manual;
  friend bool operator==(const tSupportPoint&, const tSupportPoint&) = default;
};

// The farthest a lit part of a layer may lie from a tip in the layer below: the hold limit
// (kHoldLimitMm) less the tip's radius and a cell of rounding.
inline constexpr double kHoldReachMm = 1.8;

// Searches the model's layers from the bottom up. onGround: the model's lowest layer rests on
// the pad or the plate and needs no point. Progress counts layers; raises ESupportCancelled.
std::vector<tSupportPoint> SupportPoints(const TModelGrid& grid, const tSupportSettings& settings,
                                         bool onGround, const tSupportProgress& progress,
                                         const std::atomic<bool>* cancel);
