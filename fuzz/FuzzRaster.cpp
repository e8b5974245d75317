// libFuzzer target: cut segments of any coordinates (huge, tiny, infinite, not a number) and any
// joins, made into contours and drawn in bands on a small screen, must never crash, read or
// write out of bounds, or overflow a conversion; the image stays whole and its lit sum true.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ContourJoin.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"

namespace {

class TBytes {
 public:
  TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Mostly small plate coordinates, sometimes any double at all.
  double Coordinate() {
    const uint8_t kind = Byte();
    if (kind < 200) return (int8_t(Byte()) + Byte() / 256.0) * (kind % 8 + 1);
    double v = 0;
    uint8_t raw[sizeof v];
    for (uint8_t& b : raw) b = Byte();
    std::memcpy(&v, raw, sizeof v);
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_, pos_ = 0;
};

// Corners are few, so segments share edges and chains form.
tEdgeKey Key(TBytes& in) {
  tEdgeKey k{};
  k.bits[0] = in.Byte() % 16;
  k.bits[3] = in.Byte() % 16;
  return k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytes in(data, size);
  tPrinterFrame plate;
  plate.pixelsX = 1 + in.Byte() % 96;
  plate.pixelsY = 1 + in.Byte() % 96;
  plate.plateWidthMm = 1 + in.Byte();
  plate.plateHeightMm = 1 + in.Byte();
  plate.mirrorX = in.Byte() & 1;
  plate.mirrorY = in.Byte() & 1;
  plate.portrait = in.Byte() & 1;
  const tRasterFrame frame = plate.Raster();
  std::vector<tCutSegment> segments;
  while (!in.Empty() && segments.size() < 4096) {
    tCutSegment s{};
    for (int e = 0; e < 2; ++e) {
      s.p[e] = {in.Coordinate(), in.Coordinate()};
      s.key[e] = Key(in);
    }
    segments.push_back(s);
  }
  std::vector<tContour> contours;
  tRepairCounts repairs;
  JoinSegments(segments, contours, repairs);

  tPixelLayer layer;
  ToPixelLayer(contours, plate, layer);
  tLayerImage image;
  RasteriseLayer(layer, image);
  uint64_t lit = 0;
  for (const uint8_t v : image.pixels) lit += v;
  const bool whole = image.width == frame.widthPx && image.height == frame.heightPx &&
                     image.pixels.size() == size_t(frame.widthPx) * size_t(frame.heightPx);
  if (!whole || lit != image.litSum) std::abort();
  return 0;
}
