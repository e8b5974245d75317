#include "HollowInside.h"

#include <algorithm>
#include <cmath>

#include "LayerGrid.h"

namespace {

struct tCrossing {
  double x;
  int32_t turn;  // +1 where the contour runs up through the row, -1 down
  bool operator<(const tCrossing& o) const { return x < o.x; }
};

// One height of nodes: each row's crossings with the contours, filled by the nonzero rule.
void FillLevel(const std::vector<tContour>& contours, double cellMm, const tNodeBox& box,
               uint8_t* level) {
  const int32_t nx = box.dims[0], ny = box.dims[1];
  // Kept from level to level on the thread: a level's rows would each allocate again.
  thread_local std::vector<std::vector<tCrossing>> rows;
  rows.resize(static_cast<size_t>(ny));
  for (std::vector<tCrossing>& r : rows) r.clear();
  auto row = [&](double y) { return y / cellMm - box.origin[1] - 0.5; };  // fractional row
  for (const tContour& c : contours) {
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const tPlatePoint &p = c[j], &q = c[i];
      if (p.y == q.y) continue;
      const double lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
      // Rows in [lo, hi): a vertex on a row is counted once.
      const int32_t b0 = std::max(0, int32_t(std::ceil(row(lo))));
      const int32_t b1 = std::min(ny, int32_t(std::ceil(row(hi))));
      for (int32_t b = b0; b < b1; ++b) {
        const double y = (box.origin[1] + b + 0.5) * cellMm;
        const double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
        rows[size_t(b)].push_back({x, q.y > p.y ? 1 : -1});
      }
    }
  }
  for (int32_t b = 0; b < ny; ++b) {
    std::vector<tCrossing>& r = rows[size_t(b)];
    std::sort(r.begin(), r.end());
    int32_t winding = 0;
    for (size_t k = 0; k + 1 < r.size(); ++k) {
      winding += r[k].turn;
      if (winding == 0) continue;
      // Nodes with x in [r[k].x, r[k + 1].x).
      const int32_t a0 = std::max(0, int32_t(std::ceil(r[k].x / cellMm - box.origin[0] - 0.5)));
      const int32_t a1 =
          std::min(nx, int32_t(std::ceil(r[k + 1].x / cellMm - box.origin[0] - 0.5)));
      if (a0 < a1) std::fill(level + size_t(b) * nx + a0, level + size_t(b) * nx + a1, 1);
    }
  }
}

}  // namespace

tNodeBox NodeBoxAround(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
  tNodeBox box;
  if (!(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2])) return box;
  for (int d = 0; d < 3; ++d) {
    box.origin[d] = int32_t(std::floor(lo[d] - 0.5f)) - 2;
    box.dims[d] = int32_t(std::ceil(hi[d] - 0.5f)) + 2 - box.origin[d] + 1;
  }
  return box;
}

std::vector<uint8_t> InsideNodes(const TLayerSlicer& model, double cellMm, const tNodeBox& box,
                                 int32_t threads, const std::atomic<bool>* cancel) {
  const size_t perLevel = size_t(box.dims[0]) * size_t(box.dims[1]);
  std::vector<uint8_t> inside(perLevel * size_t(box.dims[2]), 0);
  ParallelLayers(box.dims[2], threads, cancel, [&](int32_t c) {
    tRepairCounts repairs;
    const double z = (box.origin[2] + c + 0.5) * cellMm;
    FillLevel(model.Cut(z, repairs), cellMm, box, inside.data() + perLevel * size_t(c));
  });
  return inside;
}
