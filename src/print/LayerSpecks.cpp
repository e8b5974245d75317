/*
 * Gathers one layer's speck boxes and subtracts them in one pass.
 */
#include "LayerSpecks.h"

#include "ContourDifference.h"

void DropSpecks(std::vector<tContour>& contours, int32_t layer,
                const std::vector<tLayerSpeck>& specks) {
  std::vector<tContour> boxes;
  // Counter-clockwise like any solid outline, given x0 < x1 and y0 < y1.
  for (const tLayerSpeck& s : specks)
    if (s.layer == layer) boxes.push_back({{s.x0, s.y0}, {s.x1, s.y0}, {s.x1, s.y1}, {s.x0, s.y1}});
  if (!boxes.empty()) contours = ContourDifference(contours, boxes);
}
