#pragma once
// Specks: regions of a layer that would start in mid-air but are too small to take a support's
// tip. The supports name them; the export leaves them out of their layer's image, so no
// floating fleck is cured and left in the vat.

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"

struct tLayerSpeck {
  int32_t layer = 0;                      // the print layer, counted from 0 at the plate
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box of its pixels on the plate, millimetres
};

// Takes the boxes of that layer's specks out of a layer's plate contours: a speck is often the
// narrow end of a larger outline that the pixels around it light too little to join.
void DropSpecks(std::vector<tContour>& contours, int32_t layer,
                const std::vector<tLayerSpeck>& specks);
