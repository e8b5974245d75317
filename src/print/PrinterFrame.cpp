#include "PrinterFrame.h"

#include <algorithm>

#include "PrinterProfile.h"

// Landscape: column from the plate's left edge, row from its far edge. Portrait: column from
// the far edge, row from the right edge, which is the landscape picture turned so that its
// top edge becomes the left one.
tPlatePoint tPrinterFrame::ToPixel(const tPlatePoint& p) const {
  const double fromLeft = p.x + plateWidthMm / 2, fromFar = plateHeightMm / 2 - p.y;
  double u, v;
  if (portrait) {
    u = fromFar * (pixelsY / plateHeightMm);
    v = (plateWidthMm - fromLeft) * (pixelsX / plateWidthMm);
  } else {
    u = fromLeft * (pixelsX / plateWidthMm);
    v = fromFar * (pixelsY / plateHeightMm);
  }
  if (mirrorX) u = ImageWidth() - u;
  if (mirrorY) v = ImageHeight() - v;
  return {u, v};
}

tPlatePoint tPrinterFrame::ToPlate(const tPlatePoint& pixel) const {
  double u = pixel.x, v = pixel.y;
  if (mirrorX) u = ImageWidth() - u;
  if (mirrorY) v = ImageHeight() - v;
  double fromLeft, fromFar;
  if (portrait) {
    fromFar = u / (pixelsY / plateHeightMm);
    fromLeft = plateWidthMm - v / (pixelsX / plateWidthMm);
  } else {
    fromLeft = u / (pixelsX / plateWidthMm);
    fromFar = v / (pixelsY / plateHeightMm);
  }
  return {fromLeft - plateWidthMm / 2, plateHeightMm / 2 - fromFar};
}

std::vector<tContour> tPrinterFrame::ToPixels(const std::vector<tContour>& plate) const {
  tPixelLayer layer;
  ToPixelLayer(plate, *this, layer);
  return std::move(layer.contours);
}

// A mirror or the quarter turn reverses the sense of travel; the rasteriser fills by the
// nonzero rule, so either sense fills the same.
void ToPixelLayer(const std::vector<tContour>& plate, const tPrinterFrame& frame,
                  tPixelLayer& layer) {
  layer.width = std::max(0, frame.ImageWidth());
  layer.height = std::max(0, frame.ImageHeight());
  layer.contours.resize(plate.size());
  for (size_t c = 0; c < plate.size(); ++c) {
    tContour& out = layer.contours[c];
    out.resize(plate[c].size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = frame.ToPixel(plate[c][i]);
  }
}

tPrinterFrame tPrinterFrame::AsSeen() const {
  tPrinterFrame f = *this;
  f.portrait = f.mirrorX = f.mirrorY = false;
  return f;
}

tPrinterFrame PrinterFrame(const tPrinterProfile& p) {
  tPrinterFrame f;
  f.plateWidthMm = p.displayWidthMm;
  f.plateHeightMm = p.displayHeightMm;
  f.pixelsX = p.pixelsX;
  f.pixelsY = p.pixelsY;
  f.portrait = p.orientation == TDisplayOrientation::portrait;
  f.mirrorX = p.mirrorX;
  f.mirrorY = p.mirrorY;
  return f;
}
