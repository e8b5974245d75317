#include "PixelHold.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HeldCheck.h"
#include "LayerFaults.h"
#include "LayerGrid.h"
#include "LayerRule.h"
#include "Rasterizer.h"
#include "SupportSettings.h"

namespace {

// Layers drawn at once: enough to keep the workers busy, few enough to keep the masks small.
int32_t Batch(int32_t threads) {
  return std::max(4, 2 * threads);
}

// The pixels within the plate bounds, with a pixel to spare.
tPixelBox Crop(const tBox3& b, const tPrinterFrame& f) {
  tPixelBox box;
  if (!(b.xmax >= b.xmin && b.ymax >= b.ymin)) return box;
  for (const double x : {b.xmin, b.xmax})
    for (const double y : {b.ymin, b.ymax}) {
      const tPlatePoint p = f.ToPixel({x, y});
      box.Add(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)));
    }
  return box.Grown(2, f.ImageWidth(), f.ImageHeight());
}

// One layer's lit pixels within the crop, one byte each, and their box.
struct tLit {
  std::vector<uint8_t> mask;
  tPixelBox box;
};

class TPixelLayers {
 public:
  TPixelLayers(const std::vector<tLayerSource>& sources, const tBox3& plate,
               const tPrinterFrame& frame, double layerHeight, double tipDiameterMm)
      : sources_(sources),
        frame_(frame),
        crop_(Crop(plate, frame)),
        h_(layerHeight),
        tip_(tipDiameterMm),
        pixelMm_(std::max(frame.plateWidthMm / frame.pixelsX, frame.plateHeightMm / frame.pixelsY)),
        layers_(LayerCount(plate.zmax, layerHeight)) {}

  int32_t Layers() const { return crop_.Empty() ? 0 : layers_; }

  // Layer k (nothing outside the print), drawn over the box of its own contours only. The
  // worker's buffers are kept for its next layer.
  void Draw(int32_t k, tLit& out) const {
    static_assert(kHeldLitValue == 128, "a pixel is lit when its top bit is set");
    out.mask.assign(size_t(crop_.W()) * crop_.H(), 0);
    out.box = {};
    if (k < 0 || k >= layers_) return;
    thread_local tPixelLayer shape;
    thread_local tLayerImage image;
    thread_local std::vector<tContour> cut;
    cut.clear();
    for (const tLayerSource& source : sources_) source(k, cut);
    ToPixelLayer(cut, frame_, shape);
    tPixelBox own;  // within the crop
    for (const tContour& c : shape.contours)
      for (const tPlatePoint& p : c)
        if (std::isfinite(p.x) && std::isfinite(p.y))
          own.Add(std::clamp(int32_t(std::floor(p.x)), crop_.x0, crop_.x1) - crop_.x0,
                  std::clamp(int32_t(std::floor(p.y)), crop_.y0, crop_.y1) - crop_.y0);
    if (own.Empty()) return;
    own = own.Grown(1, crop_.W(), crop_.H());
    for (tContour& c : shape.contours)
      for (tPlatePoint& p : c) p.x -= crop_.x0 + own.x0, p.y -= crop_.y0 + own.y0;
    shape.width = own.W(), shape.height = own.H();
    RasteriseLayer(shape, image);
    for (int32_t y = 0; y < own.H(); ++y) {
      const uint8_t* from = image.pixels.data() + size_t(y) * own.W();
      uint8_t* row = out.mask.data() + size_t(y + own.y0) * crop_.W() + own.x0;
      for (int32_t x = 0; x < own.W(); ++x) row[x] = from[x] >> 7;
      const void* first = std::memchr(row, 1, size_t(own.W()));
      if (first == nullptr) continue;
      const auto at = [&](const void* p) {
        return int32_t(static_cast<const uint8_t*>(p) - out.mask.data()) % crop_.W();
      };
      out.box.Add(at(first), y + own.y0);
      out.box.Add(at(memrchr(row, 1, size_t(own.W()))), y + own.y0);
    }
  }

  // The islands of layer k, drawn as here, over below and under above.
  void Islands(int32_t k, const tLit& below, const tLit& here, const tLit& above,
               std::vector<tPixelIsland>& out) const {
    if (k == 0 || here.box.Empty()) return;  // the first layer rests on the plate
    TLayerRegions regions;
    regions.Find(here.mask.data(), below.mask.data(), crop_.W(), here.box);
    if (regions.Islands() == 0) return;
    const std::vector<tCell> centres = IslandCentres(regions);
    std::vector<uint8_t> covered(regions.Regions().size(), 0);
    for (const tRegionRun& r : regions.Runs())
      for (int32_t x = r.x0; x <= r.x1 && !covered[size_t(r.region)]; ++x)
        covered[size_t(r.region)] = above.mask[size_t(r.y) * crop_.W() + x];
    for (size_t g = 0; g < centres.size(); ++g) {
      if (centres[g].x < 0) continue;
      const tPixelBox& b = regions.Regions()[g].box;
      tPixelIsland island{k};
      const tPlatePoint at = Plate(centres[g].x + 0.5, centres[g].y + 0.5);
      island.x = at.x, island.y = at.y;
      const tPlatePoint p = Plate(b.x0, b.y0), q = Plate(b.x1 + 1, b.y1 + 1);
      island.x0 = std::min(p.x, q.x), island.x1 = std::max(p.x, q.x);
      island.y0 = std::min(p.y, q.y), island.y1 = std::max(p.y, q.y);
      island.speck = !covered[g] && std::max(b.W(), b.H()) * pixelMm_ <= tip_;
      out.push_back(island);
    }
  }

 private:
  tPlatePoint Plate(double x, double y) const {
    return frame_.ToPlate({x + crop_.x0, y + crop_.y0});
  }

  const std::vector<tLayerSource>& sources_;
  const tPrinterFrame frame_;
  const tPixelBox crop_;
  const double h_, tip_, pixelMm_;
  const int32_t layers_;
};

}  // namespace

std::vector<tPixelIsland> PixelIslands(const std::vector<tLayerSource>& sources, const tBox3& plate,
                                       const tPrinterFrame& frame, double layerHeight,
                                       int32_t first, double tipDiameterMm, int32_t threads,
                                       const std::atomic<bool>* cancel) {
  const TPixelLayers layers(sources, plate, frame, layerHeight, tipDiameterMm);
  std::vector<tPixelIsland> islands;
  const int32_t batch = Batch(threads);
  std::vector<tLit> lit(size_t(batch) + 2);
  std::vector<std::vector<tPixelIsland>> found(static_cast<size_t>(batch));
  // lit[m] holds layer a - 1 + m; the two top layers of a batch are the next one's first two.
  for (int32_t a = std::max(first, 0), drawn = 0; a < layers.Layers(); a += batch) {
    const int32_t n = std::min(batch, layers.Layers() - a);
    if (drawn > 0) std::swap(lit[0], lit[size_t(batch)]), std::swap(lit[1], lit[size_t(batch) + 1]);
    ParallelLayers(n + 2 - drawn, threads, cancel,
                   [&](int32_t m) { layers.Draw(a - 1 + m + drawn, lit[size_t(m + drawn)]); });
    ParallelLayers(n, threads, cancel, [&](int32_t m) {
      found[size_t(m)].clear();
      layers.Islands(a + m, lit[size_t(m)], lit[size_t(m + 1)], lit[size_t(m + 2)],
                     found[size_t(m)]);
    });
    for (int32_t m = 0; m < n; ++m)
      islands.insert(islands.end(), found[size_t(m)].begin(), found[size_t(m)].end());
    drawn = 2;
  }
  return islands;
}
