#pragma once
// Whether a layer hangs from the one below it, judged on two masks of the same size: the one
// rule that the held-layers check, the support points and the islands check share. A region
// (8-connected set cells of the layer) with no set cell of the layer below under it starts in
// mid-air: an island. A set cell farther in the plane than the hold limit from every set cell
// below reaches too far. No widgets, no display.

#include <algorithm>
#include <cstdint>
#include <vector>

// The farthest a part of a layer may reach in the plane from the layer below it.
inline constexpr double kHoldLimitMm = 2.0;

// The bounding box of the set cells of a mask (empty: x1 < x0).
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
  void Add(const tPixelBox& b) {
    if (b.Empty()) return;
    Add(b.x0, b.y0);
    Add(b.x1, b.y1);
  }
  // Grown by the given pixels on every side, within a w x h image.
  tPixelBox Grown(int32_t by, int32_t w, int32_t h) const {
    return {std::max(0, x0 - by), std::max(0, y0 - by), std::min(w - 1, x1 + by),
            std::min(h - 1, y1 + by)};
  }
  int32_t W() const { return x1 - x0 + 1; }
  int32_t H() const { return y1 - y0 + 1; }
};

// A run of set cells in a row and the region it belongs to.
struct tRegionRun {
  int32_t x0, x1, y;
  int32_t region;
};

struct tLayerRegion {
  int32_t firstRun = 0;  // its first run in scan order
  int64_t cells = 0;
  tPixelBox box;
  bool held = false;  // a cell of the layer below lies under one of its cells
};

// The 8-connected regions of a layer's set cells within a box, found as runs joined row to row;
// the buffers are kept for the next layer.
class TLayerRegions {
 public:
  // here, below: row-major masks of `stride` cells a row (below may be null: nothing below).
  // Every set cell of here must lie within box, or regions are cut at its border.
  void Find(const uint8_t* here, const uint8_t* below, int32_t stride, const tPixelBox& box);
  // The same for a layer given as its runs of set cells in scan order (their regions ignored)
  // over the runs of the layer below.
  void FindRuns(const std::vector<tRegionRun>& here, const std::vector<tRegionRun>& below);

  // In scan order of their first cell.
  const std::vector<tLayerRegion>& Regions() const { return regions_; }
  // In scan order; each names its region.
  const std::vector<tRegionRun>& Runs() const { return runs_; }
  int32_t Islands() const { return islands_; }

 private:
  int32_t Root(int32_t r);
  void Clear();
  void Join(size_t a, size_t aEnd, size_t b, size_t bEnd);
  void Label();
  std::vector<tRegionRun> runs_;
  std::vector<int32_t> parent_;
  std::vector<uint8_t> runHeld_;
  std::vector<tLayerRegion> regions_;
  int32_t islands_ = 0;
};

// Whether each run (in scan order) has a cell of one of under's runs (in scan order) under it:
// over gets 1 or 0 a run.
void RunsOver(const std::vector<tRegionRun>& runs, const std::vector<tRegionRun>& under,
              std::vector<uint8_t>& over);

// The cell of every island (a region not held) nearest its middle, where a point holds it;
// in the order of Regions(), (-1, -1) for a held region.
struct tCell {
  int32_t x = -1, y = -1;
};
std::vector<tCell> IslandCentres(const TLayerRegions& regions);

// Whether every set cell of here within box that has no set cell of below under it has one
// among its 8 neighbours: then no cell reaches farther than a diagonal step, and the distances
// are not needed. worstCells gets 0, 1 or the diagonal. With `farther` given, the cells that
// have none are all looked at and their box is put there.
bool NextToBelow(const uint8_t* here, const uint8_t* below, int32_t w, int32_t h,
                 const tPixelBox& box, double& worstCells, tPixelBox* farther = nullptr);

// Squared distance, in cells, of every cell of box (row-major, box.W() a row) to the nearest
// set cell of the mask within box; a large value where none is set.
void BoxDistances(const uint8_t* mask, int32_t stride, const tPixelBox& box,
                  std::vector<uint8_t>& scratch, std::vector<float>& out);

// Squared Euclidean distance (in pixels) of every cell of a w x h mask to its nearest set cell;
// a large value where no cell is set. Exact (separable lower envelope of parabolas).
void DistanceSquared(const std::vector<uint8_t>& mask, int32_t w, int32_t h,
                     std::vector<float>& out);
