#pragma once
// Whether every layer of a print hangs from the one below it, measured on the layer images as
// a printer's user would: for every layer above the first, no island (an 8-connected region of
// lit pixels with no lit pixel of the layer below under it) and no lit pixel farther than a
// limit in the plane from the lit pixels of the layer below. No widgets, no display.

#include <algorithm>
#include <cstdint>
#include <vector>

// A pixel counts as lit from this grey value up: more than half of it cured.
inline constexpr uint8_t kHeldLitValue = 128;

// The bounding box of the set cells of a pixel mask (empty: x1 < x0).
struct tPixelBox {
  int32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  bool Empty() const { return x1 < x0; }
  void Add(int32_t x, int32_t y) {
    if (Empty()) {
      x0 = x1 = x, y0 = y1 = y;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  // Grown by the given pixels on every side, within a w x h image.
  tPixelBox Grown(int32_t by, int32_t w, int32_t h) const {
    return {std::max(0, x0 - by), std::max(0, y0 - by), std::min(w - 1, x1 + by),
            std::min(h - 1, y1 + by)};
  }
  int32_t W() const { return x1 - x0 + 1; }
  int32_t H() const { return y1 - y0 + 1; }
};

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
  THeldCheck(double pixelMm, double limitMm = 2.0);

  // The next layer up, row-major greyscale; every layer has the same size.
  void AddLayer(const uint8_t* pixels, int32_t width, int32_t height);

  const tHeldReport& Report() const { return report_; }

 private:
  bool NextToBelow(const std::vector<uint8_t>& lit, const tPixelBox& box);
  double pixelMm_, limitMm_, lastReachMm_ = 0;
  int32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> below_;  // lit mask of the previous layer
  bool belowAny_ = false;
  tHeldReport report_;
};

// Squared Euclidean distance (in pixels) of every cell of a w x h mask to its nearest set cell;
// a large value where no cell is set. Exact (separable lower envelope of parabolas).
void DistanceSquared(const std::vector<uint8_t>& mask, int32_t w, int32_t h,
                     std::vector<float>& out);
