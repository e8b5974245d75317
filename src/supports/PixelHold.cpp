/*
 * Draws print layers as runs of lit pixels and judges from those runs what hangs in mid-air.
 * Contours go through LitRunsWithin, which moves them into a small box, rasterises that box in
 * bands and lets a sink join the output into runs in image coordinates. PixelIslands draws a batch
 * of layers on the workers, then judges each against its two neighbours, so a batch must be fully
 * drawn before it is judged. ReachesTooFarAtPixels draws just two layers and measures the distance
 * from one to the other.
 */
#include "PixelHold.h"

#include <algorithm>
#include <cmath>

#include "HeldCheck.h"
#include "LayerFaults.h"
#include "LayerGrid.h"
#include "LayerRule.h"
#include "Rasterizer.h"
#include "SupportSettings.h"

namespace {

// Layers drawn at once: enough to keep the workers busy.
int32_t Batch(int32_t threads) {
  // One thread gives 8 layers and three give 12; a count of zero still gives 8.
  return std::max(8, 4 * threads);
}

// The pixels within the plate bounds, with a pixel to spare: no layer is drawn beyond them.
tPixelBox Crop(const tBox3& b, const tPrinterFrame& f) {
  tPixelBox box;
  // Written so that NaN bounds fail as well as reversed ones; the box then stays empty and
  // Layers() reports 0.
  if (!(b.xmax >= b.xmin && b.ymax >= b.ymin)) return box;
  // All four corners are added, so the box holds whichever way the frame turns or mirrors the
  // axes.
  for (const double x : {b.xmin, b.xmax})
    for (const double y : {b.ymin, b.ymax}) {
      const tPlatePoint p = f.ToPixel({x, y});
      box.Add(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)));
    }
  return box.Grown(2, f.ImageWidth(), f.ImageHeight());
}

// A layer's runs of lit pixels, in image coordinates and scan order, from the rasteriser's runs
// of one value: what the one island rule reads, without a pixel written.
class TLitRuns : public TRunSink {
 public:
  TLitRuns(int32_t width, int32_t x0, int32_t y0, std::vector<tRegionRun>& out)
      : width_(width), x0_(x0), y_(y0), out_(out) {}
  void Run(uint8_t value, int64_t count) override {
    // A run may pass over row ends, so it is cut at each one. With a width of 10, x_ at 7 and a
    // count of 15, the pieces are 3, 10 and 2 pixels, and x_ ends at 2 two rows further down.
    while (count > 0) {
      const int32_t take = int32_t(std::min<int64_t>(count, width_ - x_));
      if (value >= kHeldLitValue) {
        // Neighbouring runs of different values arrive apart though both may be lit; they are
        // joined here so that a lit stretch of a row is one run.
        if (!out_.empty() && out_.back().y == y_ && out_.back().x1 == x0_ + x_ - 1)
          out_.back().x1 += take;
        else
          out_.push_back({x0_ + x_, x0_ + x_ + take - 1, y_, -1});
      }
      // Unlit pixels move the position on too, since it is known only by counting.
      count -= take;
      x_ += take;
      if (x_ == width_) x_ = 0, ++y_;
    }
  }

 private:
  const int32_t width_, x0_;
  int32_t x_ = 0, y_;
  std::vector<tRegionRun>& out_;
};

}  // namespace

void LitRunsWithin(const std::vector<tContour>& cut, const tPrinterFrame& frame,
                   const tPixelBox& crop, std::vector<tRegionRun>& out) {
  out.clear();
  // Kept per thread, because workers draw different layers at the same time and reuse these
  // buffers from call to call.
  thread_local tPixelLayer shape;
  thread_local TBandRasteriser raster;
  ToPixelLayer(cut, frame, shape);
  tPixelBox own;  // within the crop
  // Corners beyond the crop are pulled to its edge, so a contour that surrounds the crop still
  // gives a box covering all of it. Corners that are not finite are left out, as they have no
  // pixel to convert to.
  for (const tContour& c : shape.contours)
    for (const tPlatePoint& p : c)
      if (std::isfinite(p.x) && std::isfinite(p.y))
        own.Add(std::clamp(int32_t(std::floor(p.x)), crop.x0, crop.x1),
                std::clamp(int32_t(std::floor(p.y)), crop.y0, crop.y1));
  if (own.Empty()) return;
  // Drawn over the box of its own contours, a pixel to spare, but never past the crop.
  own = own.Grown(1, frame.ImageWidth(), frame.ImageHeight());
  own = {std::max(own.x0, crop.x0), std::max(own.y0, crop.y0), std::min(own.x1, crop.x1),
         std::min(own.y1, crop.y1)};
  // The contours move to the box's own origin; the sink adds the same offset back to its runs.
  for (tContour& c : shape.contours)
    for (tPlatePoint& p : c) p.x -= own.x0, p.y -= own.y0;
  shape.width = own.W(), shape.height = own.H();
  raster.Start(shape);
  TLitRuns sink(own.W(), own.x0, own.y0, out);
  // Bands must run from top to bottom without gaps, as the sink finds its row by counting pixels.
  // The last band may be shorter.
  const int32_t band = BandRows(own.W());
  for (int32_t top = 0; top < own.H(); top += band)
    raster.FillBandRuns(top, std::min(band, own.H() - top), sink);
}

namespace {

class TPixelLayers {
 public:
  // The sources are held by reference and must outlive this object. The coarser of the two pixel
  // pitches is kept, so an island's size is not underestimated when it is compared with the tip.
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

  // The lit runs of layer k (none outside the print).
  void Draw(int32_t k, std::vector<tRegionRun>& out) const {
    // Cleared before the range check, so the layer under the first and the one over the last read
    // as dark rather than as an earlier layer's runs.
    out.clear();
    if (k < 0 || k >= layers_) return;
    thread_local std::vector<tContour> cut;
    cut.clear();
    for (const tLayerSource& source : sources_) source(k, cut);
    LitRunsWithin(cut, frame_, crop_, out);
  }

  // The islands of layer k, drawn as here, over below and under above.
  void Islands(int32_t k, const std::vector<tRegionRun>& below, const std::vector<tRegionRun>& here,
               const std::vector<tRegionRun>& above, std::vector<tPixelIsland>& out) const {
    if (k == 0 || here.empty()) return;  // the first layer rests on the plate
    TLayerRegions regions;
    regions.FindRuns(here, below);
    if (regions.Islands() == 0) return;
    const std::vector<tCell> centres = IslandCentres(regions);
    // One lit run above any part of a region marks the whole region as covered.
    std::vector<uint8_t> over, covered(regions.Regions().size(), 0);
    RunsOver(regions.Runs(), above, over);
    for (size_t r = 0; r < over.size(); ++r) covered[size_t(regions.Runs()[r].region)] |= over[r];
    for (size_t g = 0; g < centres.size(); ++g) {
      if (centres[g].x < 0) continue;
      const tPixelBox& b = regions.Regions()[g].box;
      tPixelIsland island{k};
      // Half a pixel is added to reach the pixel's middle. The box's far edge takes a whole one,
      // as its last pixel is included: pixels 4 to 6 span 4.0 to 7.0.
      const tPlatePoint at = frame_.ToPlate({centres[g].x + 0.5, centres[g].y + 0.5});
      island.x = at.x, island.y = at.y;
      const tPlatePoint p = frame_.ToPlate({double(b.x0), double(b.y0)});
      const tPlatePoint q = frame_.ToPlate({b.x1 + 1.0, b.y1 + 1.0});
      // Sorted again because the frame may mirror an axis on the way to the plate.
      island.x0 = std::min(p.x, q.x), island.x1 = std::max(p.x, q.x);
      island.y0 = std::min(p.y, q.y), island.y1 = std::max(p.y, q.y);
      // The longer side decides: at 0.05 mm a pixel and a 0.4 mm tip, 6 pixels (0.3 mm) can be a
      // speck and 9 (0.45 mm) cannot.
      island.speck = !covered[g] && std::max(b.W(), b.H()) * pixelMm_ <= tip_;
      out.push_back(island);
    }
  }

 private:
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
  // Two more slots than a batch has layers: one for the layer below it and one for the layer
  // above.
  std::vector<std::vector<tRegionRun>> lit(size_t(batch) + 2);
  std::vector<std::vector<tPixelIsland>> found(static_cast<size_t>(batch));
  // lit[m] holds layer a - 1 + m; the two top layers of a batch are the next one's first two.
  for (int32_t a = std::max(first, 0), drawn = 0; a < layers.Layers(); a += batch) {
    const int32_t n = std::min(batch, layers.Layers() - a);
    // With a batch of 8 starting at layer 5, lit[8] and lit[9] hold layers 12 and 13, just what
    // the batch starting at 13 needs in lit[0] and lit[1]. Only a full batch has a successor, so
    // the places are fixed.
    if (drawn > 0) std::swap(lit[0], lit[size_t(batch)]), std::swap(lit[1], lit[size_t(batch) + 1]);
    ParallelLayers(n + 2 - drawn, threads, cancel,
                   [&](int32_t m) { layers.Draw(a - 1 + m + drawn, lit[size_t(m + drawn)]); });
    ParallelLayers(n, threads, cancel, [&](int32_t m) {
      found[size_t(m)].clear();
      layers.Islands(a + m, lit[size_t(m)], lit[size_t(m + 1)], lit[size_t(m + 2)],
                     found[size_t(m)]);
    });
    // Appended by layer on the calling thread, so the order does not depend on which worker
    // finished first.
    for (int32_t m = 0; m < n; ++m)
      islands.insert(islands.end(), found[size_t(m)].begin(), found[size_t(m)].end());
    drawn = 2;
  }
  return islands;
}

bool ReachesTooFarAtPixels(const std::vector<tContour>& below, const std::vector<tContour>& here,
                           const tPrinterFrame& frame, const tBox3& box) {
  const double pixelMm =
      std::max(frame.plateWidthMm / frame.pixelsX, frame.plateHeightMm / frame.pixelsY);
  // In pixels of the coarser pitch, which makes the limit the stricter one where the pitches
  // differ.
  const double limit = kHoldLimitMm / pixelMm;
  tPixelBox inside;  // the box's pixels
  for (const double x : {box.xmin, box.xmax})
    for (const double y : {box.ymin, box.ymax}) {
      const tPlatePoint p = frame.ToPixel({x, y});
      inside.Add(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)));
    }
  inside = inside.Grown(1, frame.ImageWidth(), frame.ImageHeight());
  // Every lit pixel below within the limit of the box's pixels lies in the crop.
  const tPixelBox crop =
      inside.Grown(int32_t(std::ceil(limit)) + 1, frame.ImageWidth(), frame.ImageHeight());
  if (crop.Empty()) return false;
  std::vector<tRegionRun> runsBelow, runsHere;
  LitRunsWithin(below, frame, crop, runsBelow);
  LitRunsWithin(here, frame, crop, runsHere);
  // One byte per crop pixel, 1 where the layer below is lit, with rows and columns counted from
  // the crop's corner.
  std::vector<uint8_t> mask(size_t(crop.W()) * crop.H(), 0), scratch;
  for (const tRegionRun& r : runsBelow)
    std::fill_n(&mask[size_t(r.y - crop.y0) * crop.W() + (r.x0 - crop.x0)], r.x1 - r.x0 + 1, 1);
  std::vector<float> d2;
  BoxDistances(mask.data(), crop.W(), {0, 0, crop.W() - 1, crop.H() - 1}, scratch, d2);
  // Only pixels inside the box are judged: nearer the crop's edge, the closest lit pixel below
  // could lie outside the crop and the distance come out too long. Distances are squared, hence
  // the squared limit, and a pixel exactly at the limit still holds.
  for (const tRegionRun& r : runsHere) {
    if (r.y < inside.y0 || r.y > inside.y1) continue;
    for (int32_t x = std::max(r.x0, inside.x0); x <= std::min(r.x1, inside.x1); ++x)
      if (d2[size_t(r.y - crop.y0) * crop.W() + (x - crop.x0)] > limit * limit) return true;
  }
  return false;
}
