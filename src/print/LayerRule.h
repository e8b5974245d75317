#pragma once
// The one rule for a print's layers, which the export, the estimate, the preview, the islands
// and traps checks and the supports' grid all follow: layer i is the cut at the middle of its
// slab, (i + 1/2) x the layer height above the plate, and the last layer is the last whose
// middle lies below the top (a middle within rounding of the top cuts nothing).

#include <cstdint>

inline double LayerCutHeight(int32_t i, double layerHeight) {
  return (i + 0.5) * layerHeight;
}

// How many layers print a plate whose highest point is top; 0 for nothing to print.
int32_t LayerCount(double top, double layerHeight);

// The layers whose cut height lies within [bottom, top]: the first one and how many.
struct tLayerSpan {
  int32_t first = 0, count = 0;
};
tLayerSpan LayersWithin(double bottom, double top, double layerHeight);
