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

// The nodes around points given in cells, with two nodes to spare on every side.
tNodeBox NodeBoxAround(const std::vector<std::array<float, 3>>& points);

// 1 for each node inside the model, a + dims[0] * (b + dims[1] * c); raises
// ESupportCancelled after a cancel.
std::vector<uint8_t> InsideNodes(const tLayerObject& placed, double cellMm, const tNodeBox& box,
                                 int32_t threads, const std::atomic<bool>* cancel);
