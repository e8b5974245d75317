#pragma once
// Whether every layer of a print hangs from the one below it, measured on the layer images as
// a printer's user would: for every layer above the first, no island (an 8-connected region of
// lit pixels with no lit pixel of the layer below under it) and no lit pixel farther than a
// limit in the plane from the lit pixels of the layer below. No widgets, no display.

#include <cstdint>
#include <vector>

#include "LayerFaults.h"

// A pixel counts as lit from this grey value up: more than half of it cured.
inline constexpr uint8_t kHeldLitValue = 128;

struct tHeldFault {
  int32_t layer = 0;       // counted from 0 at the plate
  int32_t islands = 0;     // islands in this layer
  double reachMm = 0;      // the farthest lit pixel from the layer below
  int32_t x = -1, y = -1;  // a pixel of the first island, or else the farthest pixel
};

struct tHeldReport {
  int32_t layers = 0;
  int64_t islands = 0;    // over every layer
  double maxReachMm = 0;  // over every layer that has lit pixels below it
  int32_t maxReachLayer = -1;
  std::vector<tHeldFault> faults;  // layers with an island or a reach past the limit
  bool Held() const { return faults.empty(); }
};

class THeldCheck {
 public:
  // pixelMm: the size of a pixel on the plate (square pixels); limitMm: the largest reach.
  THeldCheck(double pixelMm, double limitMm = kHoldLimitMm);

  // The next layer up, row-major greyscale; every layer has the same size.
  void AddLayer(const uint8_t* pixels, int32_t width, int32_t height);

  const tHeldReport& Report() const { return report_; }

 private:
  double Reach(const std::vector<uint8_t>& lit, const tPixelBox& box, tHeldFault& fault);
  double pixelMm_, limitMm_;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> below_;  // lit mask of the previous layer
  bool belowAny_ = false;
  tHeldReport report_;
  TLayerRegions regions_;
  std::vector<uint8_t> scratch_;
  std::vector<float> d2_;
};
