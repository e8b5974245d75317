#pragma once
// Which of the hollow's grid nodes lie inside a placed model, read from the model's own layer
// contours at each height of nodes (so a model the slicer mends is inside where it prints).

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerSlicer.h"

struct tNodeBox {
  // Node (a, b, c) is index origin + (a, b, c) and lies at (index + 1/2) cells, millimetres.
  std::array<int32_t, 3> origin{}, dims{};
};

// The nodes around points given in cells (lo and hi their least and greatest coordinates),
// with two nodes to spare on every side.
tNodeBox NodeBoxAround(const std::array<float, 3>& lo, const std::array<float, 3>& hi);

// 1 for each node inside the model that `model` cuts (the model alone), a + dims[0] * (b +
// dims[1] * c); raises ESupportCancelled after a cancel.
std::vector<uint8_t> InsideNodes(const TLayerSlicer& model, double cellMm, const tNodeBox& box,
                                 int32_t threads, const std::atomic<bool>* cancel);
