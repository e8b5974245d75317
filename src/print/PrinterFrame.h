#pragma once
// How the plate maps onto the printer's screen: the one place that knows the image's size,
// its orientation and its mirroring. Plate coordinates are millimetres from the plate's centre
// (x to the right, y away from the viewer, as LayerSlicer.h has them); pixel coordinates are
// columns and rows from the image's top-left corner, continuous (pixel (c, r) covers
// [c, c + 1] x [r, r + 1]).

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"
#include "Rasterizer.h"

struct tPrinterProfile;

struct tPrinterFrame {
  // The screen's lit area and pixels along the plate's x and y, whatever the orientation.
  double plateWidthMm = 100, plateHeightMm = 100;
  int32_t pixelsX = 2000, pixelsY = 2000;
  // A portrait screen takes the landscape picture turned a quarter turn counter-clockwise:
  // the plate's x runs up the image's rows and its y along the columns. Mirroring then flips
  // the image across its middle column (mirrorX) or row (mirrorY).
  bool portrait = false, mirrorX = false, mirrorY = false;

  int32_t ImageWidth() const { return portrait ? pixelsY : pixelsX; }
  int32_t ImageHeight() const { return portrait ? pixelsX : pixelsY; }
  tRasterFrame Raster() const { return {ImageWidth(), ImageHeight()}; }
  double PixelAreaMm2() const { return plateWidthMm / pixelsX * (plateHeightMm / pixelsY); }

  tPlatePoint ToPixel(const tPlatePoint& plate) const;
  tPlatePoint ToPlate(const tPlatePoint& pixel) const;
  std::vector<tContour> ToPixels(const std::vector<tContour>& plate) const;
  // Whether a plate point lies on the lit area (its edges included).
  bool OnPlate(double x, double y) const {
    return x >= -plateWidthMm / 2 && x <= plateWidthMm / 2 && y >= -plateHeightMm / 2 &&
           y <= plateHeightMm / 2;
  }
  // The same screen as seen from above: landscape, unmirrored (what the window shows).
  tPrinterFrame AsSeen() const;
  friend bool operator==(const tPrinterFrame&, const tPrinterFrame&) = default;
};

tPrinterFrame PrinterFrame(const tPrinterProfile& profile);

// A layer's plate contours as the frame's image shows them, each point by ToPixel; layer's
// buffers are reused. The rasteriser leaves out points that are not finite and brings far ones
// near.
void ToPixelLayer(const std::vector<tContour>& plate, const tPrinterFrame& frame,
                  tPixelLayer& layer);
