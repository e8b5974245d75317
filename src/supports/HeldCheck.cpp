/*
 * Turns each layer image into a lit mask and compares it with the mask of the layer before.
 * AddLayer looks for islands, has Reach measure the overhang, and adds both to report_. Layers
 * must come in order from the plate up, because each mask becomes the next layer's below_.
 */
#include "HeldCheck.h"

#include <cmath>

#include "rtl/SysUtils.h"

// The farthest lit pixel from the lit pixels below, within the box of both layers (the nearest
// lit pixel below always lies inside it); fault gets it when it has no island to show.
double THeldCheck::Reach(const std::vector<uint8_t>& lit, const tPixelBox& box, tHeldFault& fault) {
  double worst = 0;
  // On true, worst already holds the answer in pixels, and the full distance pass is skipped.
  if (NextToBelow(lit.data(), below_.data(), width_, height_, box, worst)) return worst * pixelMm_;
  BoxDistances(below_.data(), width_, box, scratch_, d2_);
  float farthest = 0;
  int32_t wx = -1, wy = -1;
  // d2_ covers only the box, lit the whole image: for a box starting at (10, 5), d2_[0] belongs to
  // pixel (10, 5).
  for (int32_t y = 0; y < box.H(); ++y)
    for (int32_t x = 0; x < box.W(); ++x)
      if (lit[size_t(y + box.y0) * width_ + x + box.x0] && d2_[size_t(y) * box.W() + x] > farthest)
        farthest = d2_[size_t(y) * box.W() + x], wx = x + box.x0, wy = y + box.y0;
  if (fault.islands == 0) fault.x = wx, fault.y = wy;
  // The distances are squared: 25 is 5 pixels, or 0.25 mm with pixels of 0.05 mm.
  return std::sqrt(double(farthest)) * pixelMm_;
}

THeldCheck::THeldCheck(double pixelMm, double limitMm) : pixelMm_(pixelMm), limitMm_(limitMm) {}

void THeldCheck::AddLayer(const uint8_t* pixels, int32_t width, int32_t height) {
  const int32_t layer = report_.layers++;
  if (layer == 0) {
    width_ = width, height_ = height;
  } else if (width != width_ || height != height_) {
    throw EArgumentOutOfRangeException("Layer " + std::to_string(layer) +
                                       " differs in size from the first layer");
  }
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> lit(n);
  tPixelBox box;  // lit here or below
  bool any = false;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      lit[i] = pixels[i] >= kHeldLitValue;
      if (lit[i]) any = true;
      if (lit[i] || (layer > 0 && below_[i])) box.Add(x, y);
    }
  }
  if (layer > 0 && any) {
    tHeldFault fault{layer, 0, 0};
    regions_.Find(lit.data(), below_.data(), width, box);
    fault.islands = regions_.Islands();
    for (const tLayerRegion& g : regions_.Regions()) {
      if (g.held) continue;
      const tRegionRun& first = regions_.Runs()[size_t(g.firstRun)];
      fault.x = first.x0, fault.y = first.y;
      break;
    }
    // Above an empty layer there is nothing to measure from, so the reach stays 0 and only islands
    // can make a fault.
    if (belowAny_) fault.reachMm = Reach(lit, box, fault);
    // On equal reaches the lowest layer is kept.
    if (fault.reachMm > report_.maxReachMm) {
      report_.maxReachMm = fault.reachMm;
      report_.maxReachLayer = layer;
    }
    report_.islands += fault.islands;
    if (fault.islands > 0 || fault.reachMm > limitMm_) report_.faults.push_back(fault);
  }
  // Comes last, as Find and Reach still need the previous mask.
  below_ = std::move(lit);
  belowAny_ = any;
}
