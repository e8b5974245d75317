#pragma once
// Layer contours to an 8-bit greyscale image: anti-aliased by exact area coverage, filled by
// the nonzero rule. No widgets, no display.

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"

// The image's size. Contours come in pixel coordinates, as the printer frame maps them
// (PrinterFrame.h): x the column and y the row from the image's top-left corner.
struct tRasterFrame {
  int32_t widthPx = 2000, heightPx = 2000;
};

// Row-major, top row first; 0 is dark (no resin cured), 255 fully lit.
struct tLayerImage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint64_t litSum = 0;   // sum of all pixel values: the layer's area in 1/255 pixels
  bool clipped = false;  // some contour reaches beyond the plate; that part is left out
};

// The image's pixels are reused when it already has the frame's size; each call on a thread reuses
// that thread's working buffer, so the layers of an export allocate nothing once the first has been
// drawn.
void RasteriseLayer(const std::vector<tContour>& contours, const tRasterFrame& frame,
                    tLayerImage& image);
