#include "HollowReach.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Band node numbers + 1 over the job's grid, 0 elsewhere; zeroed pages the band never touches
// are never mapped.
class TSlots {
 public:
  explicit TSlots(const tCavityJob& job)
      : job_(job),
        slots_(static_cast<uint32_t*>(std::calloc(
            size_t(job.dims[0]) * size_t(job.dims[1]) * size_t(job.dims[2]), sizeof(uint32_t)))) {
    if (!slots_) throw std::bad_alloc();
  }
  size_t Index(const tBandNode& n) const {
    return size_t(n.i - job_.origin[0]) +
           size_t(job_.dims[0]) *
               (size_t(n.j - job_.origin[1]) + size_t(job_.dims[1]) * size_t(n.k - job_.origin[2]));
  }
  uint32_t& operator[](size_t index) { return slots_.get()[index]; }

 private:
  struct tFree {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  const tCavityJob& job_;
  std::unique_ptr<uint32_t, tFree> slots_;
};

}  // namespace

std::vector<float> CavityValues(const tCavityJob& job, const std::vector<tBandNode>& band,
                                double closingRadiusMm) {
  const double h = job.cellMm, wall = job.wallMm, eDepth = wall + closingRadiusMm;
  // A cell to spare: the crossings between nodes round E's corners, and a corner of C_T lies
  // exactly r sqrt 3 from E's, where a distance a little long would cut it.
  const double reach = closingRadiusMm * std::sqrt(3.0) + h;
  TSlots slots(job);
  std::vector<uint8_t> nodes(size_t(job.dims[0]) * size_t(job.dims[1]) * size_t(job.dims[2]));
  tbb::parallel_for(size_t(0), band.size(), [&](size_t k) {
    const size_t n = slots.Index(band[k]);
    slots[n] = uint32_t(k + 1);
    nodes[n] = uint8_t(band[k].mm >= wall - 2 * h && band[k].mm <= eDepth);
  });
  // E's boundary: where d passes wall + r between a node and the next along an axis. Taken in
  // parts side by side and joined in the band's order, so the seeds come as from one loop.
  const size_t stride[3] = {1, size_t(job.dims[0]), size_t(job.dims[0]) * size_t(job.dims[1])};
  constexpr size_t kPart = 65536;
  std::vector<std::vector<std::array<float, 3>>> parts((band.size() + kPart - 1) / kPart);
  tbb::parallel_for(size_t(0), parts.size(), [&](size_t part) {
    for (size_t k = part * kPart; k < std::min(band.size(), (part + 1) * kPart); ++k) {
      const tBandNode& a = band[k];
      const size_t n = slots.Index(a);
      for (int32_t axis = 0; axis < 3; ++axis) {
        const uint32_t m = slots[n + stride[axis]];
        if (m == 0) continue;
        const tBandNode& b = band[m - 1];
        if ((a.mm > eDepth) == (b.mm > eDepth)) continue;
        std::array<float, 3> p{float(a.i - job.origin[0]), float(a.j - job.origin[1]),
                               float(a.k - job.origin[2])};
        p[size_t(axis)] += float((eDepth - a.mm) / (b.mm - a.mm));
        parts[part].push_back(p);
      }
    }
  });
  std::vector<std::array<float, 3>> seeds;
  for (const auto& part : parts) seeds.insert(seeds.end(), part.begin(), part.end());
  // Beyond the reach, and where no node lies in E, the cavity's field stays positive.
  std::vector<float> toE(band.size(), float(2 * h));
  const std::vector<tBandNode> near = NearestSeeds(job, nodes, std::move(seeds), reach + 1.5 * h);
  tbb::parallel_for(size_t(0), near.size(), [&](size_t k) {  // each node once
    toE[slots[slots.Index(near[k])] - 1] = float(near[k].mm - reach);
  });
  std::vector<float> values(band.size());
  tbb::parallel_for(size_t(0), band.size(), [&](size_t k) {
    const double d = band[k].mm;
    const double e = d > eDepth ? eDepth - d - reach : toE[k];
    values[k] = float(std::max(wall - d, e));
  });
  return values;
}
