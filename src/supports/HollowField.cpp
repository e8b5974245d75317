#include "HollowField.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>

namespace {

using tPoint = std::array<float, 3>;

// Cells from any point of the surface to a sample at most: a distance d comes out at most
// kReach^2 / (2 d) long, under 0.01 mm for a 3 mm wall at the 0.4 mm cell.
constexpr float kReach = 0.5f;

// One run of facets [from, to) into out; the chunks run side by side, each with its own last
// cell, so a chunk's first facet always adds its point.
void SampleFacets(const tCavityJob& job, size_t from, size_t to, std::vector<tPoint>& out) {
  const auto& pts = *job.points;
  const float o[3] = {job.origin[0] + 0.5f, job.origin[1] + 0.5f, job.origin[2] + 0.5f};
  std::array<int32_t, 3> lastCell{INT32_MIN, 0, 0};
  for (size_t f = from; f < to; ++f) {
    const auto& t = (*job.triangles)[f];
    const tPoint &a = pts[t[0]], &b = pts[t[1]], &c = pts[t[2]];
    float longest2 = 0;
    for (const auto& [p, q] : {std::pair{&a, &b}, {&b, &c}, {&c, &a}}) {
      const float dx = (*q)[0] - (*p)[0], dy = (*q)[1] - (*p)[1], dz = (*q)[2] - (*p)[2];
      longest2 = std::max(longest2, dx * dx + dy * dy + dz * dz);
    }
    // A part's middle lies within 0.58 of its longest side from every point of it.
    const int32_t n = std::max(1, int32_t(std::ceil(0.58f * std::sqrt(longest2) / kReach)));
    auto at = [&](float u, float v) {
      tPoint p;
      for (int d = 0; d < 3; ++d) p[d] = a[d] + u * (b[d] - a[d]) + v * (c[d] - a[d]) - o[d];
      return p;
    };
    if (n == 1) {
      const tPoint m = at(1.f / 3, 1.f / 3);
      const std::array<int32_t, 3> cell{int32_t(std::floor(m[0])), int32_t(std::floor(m[1])),
                                        int32_t(std::floor(m[2]))};
      if (cell != lastCell) out.push_back(m), lastCell = cell;
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; i + j < n; ++j) {
        out.push_back(at((i + 1.f / 3) / n, (j + 1.f / 3) / n));
        if (i + j + 1 < n) out.push_back(at((i + 2.f / 3) / n, (j + 2.f / 3) / n));
      }
    }
  }
}

// Points on every facet, none of its points farther than kReach from one, in the grid's cells
// relative to the first node: the middles of the n x n equal parts of the facet. A facet of
// one part that falls in the same cell as the facet before it adds none (a fine mesh has many
// facets to a cell).
std::vector<tPoint> SurfaceSamples(const tCavityJob& job) {
  constexpr size_t kChunk = 1 << 16;
  const size_t n = job.triangles->size(), chunks = (n + kChunk - 1) / kChunk;
  std::vector<std::vector<tPoint>> parts(chunks);
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    SampleFacets(job, c * kChunk, std::min(n, (c + 1) * kChunk), parts[c]);
  });
  std::vector<tPoint> out;
  size_t total = 0;
  for (const auto& part : parts) total += part.size();
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class TField {
 public:
  explicit TField(const tCavityJob& job)
      : job_(job),
        nx_(job.dims[0]),
        ny_(job.dims[1]),
        state_(job.inside->begin(), job.inside->end()),
        near_(new tPoint[state_.size()]) {
    for (int32_t dz = -1; dz <= 1; ++dz)
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if ((dx | dy | dz) != 0)
            around_.push_back(dx + ptrdiff_t(nx_) * (dy + ptrdiff_t(ny_) * dz));
  }

  // Every inside node beside a sample takes the nearest of the samples around it: the nodes of
  // the sample's cell, and past them where it lies on a cell's side, so a face through a row of
  // nodes still reaches the nodes inside it.
  void Seed(const std::vector<tPoint>& samples) {
    constexpr float kSide = 0.05f;
    for (const tPoint& p : samples) {
      int32_t lo[3], hi[3];
      for (int d = 0; d < 3; ++d) {
        lo[d] = std::max(0, int32_t(std::floor(p[d] - kSide)));
        hi[d] = std::min(job_.dims[d] - 1, int32_t(std::floor(p[d] + kSide)) + 1);
      }
      for (int32_t z = lo[2]; z <= hi[2]; ++z)
        for (int32_t y = lo[1]; y <= hi[1]; ++y)
          for (int32_t x = lo[0]; x <= hi[0]; ++x) {
            const size_t n = Index(x, y, z);
            if (state_[n] == kInside) {
              state_[n] = kFound, near_[n] = p, front_.push_back(n);
            } else if (state_[n] == kFound && Dist2(p, x, y, z) < Dist2(near_[n], x, y, z)) {
              near_[n] = p;
            }
          }
    }
  }

  // Ring after ring of inside nodes, each taking the nearest of its neighbours' samples,
  // until the rings lie past maxCells from the surface.
  void Grow(double maxCells) {
    const int32_t rings = int32_t(std::ceil(maxCells)) + 1;  // a ring is at most a cell deep
    const float past = float(maxCells) + 1.75f;
    std::vector<size_t> next;
    all_ = front_;
    for (int32_t r = 0; r < rings && !front_.empty(); ++r) {
      if (job_.cancel != nullptr && job_.cancel->load()) throw tFieldCancelled();
      Queue(past, next);
      Take(next);
      // A ring's nodes lie from one to 1.7 rings deep: each may still find a nearer sample
      // beside it in the same ring.
      Take(next);
      all_.insert(all_.end(), next.begin(), next.end());
      front_.swap(next);
    }
  }

  // The next ring: the inside nodes beside the front not reached yet.
  void Queue(float past, std::vector<size_t>& next) {
    tbb::enumerable_thread_specific<std::vector<size_t>> found;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, front_.size(), 4096), [&](const auto& range) {
      std::vector<size_t>& mine = found.local();
      for (size_t i = range.begin(); i != range.end(); ++i) {
        const size_t n = front_[i];
        // A neighbour lies at most sqrt(3) cells nearer the surface than the node.
        const auto [x, y, z] = Node(n);
        if (Dist2(near_[n], x, y, z) > past * past) continue;
        Around(n, [&](size_t m) {
          uint8_t was = kInside;
          if (state_[m] == kInside &&
              std::atomic_ref(state_[m]).compare_exchange_strong(was, kQueued))
            mine.push_back(m);
        });
      }
    });
    next.clear();
    for (const std::vector<size_t>& part : found) next.insert(next.end(), part.begin(), part.end());
    // In memory order the ring's neighbours are mostly in the cache when Take reads them.
    tbb::parallel_sort(next.begin(), next.end());
  }

  // Each node takes the nearest of its neighbours' samples, its own included, all at once.
  void Take(const std::vector<size_t>& nodes) {
    found_.resize(nodes.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), 4096), [&](const auto& range) {
      for (size_t i = range.begin(); i != range.end(); ++i) found_[i] = Nearest(nodes[i]);
    });
    for (size_t i = 0; i < nodes.size(); ++i)
      near_[nodes[i]] = found_[i], state_[nodes[i]] = kFound;
  }

  std::vector<tBandNode> Band(double loMm, double hiMm) const {
    const double h = job_.cellMm;
    const double lo2 = std::max(0.0, loMm / h) * std::max(0.0, loMm / h),
                 hi2 = hiMm * hiMm / (h * h);
    tbb::enumerable_thread_specific<std::vector<tBandNode>> found;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, all_.size(), 4096), [&](const auto& range) {
      std::vector<tBandNode>& mine = found.local();
      for (size_t i = range.begin(); i != range.end(); ++i) {
        const size_t n = all_[i];
        if (state_[n] != kFound) continue;
        const auto [x, y, z] = Node(n);
        const double d2 = Dist2(near_[n], x, y, z);
        if (d2 < lo2 || d2 > hi2) continue;
        const tPoint& p = near_[n];
        mine.push_back({x + job_.origin[0],
                        y + job_.origin[1],
                        z + job_.origin[2],
                        float(std::sqrt(d2) * h),
                        {p[0] - float(x), p[1] - float(y), p[2] - float(z)}});
      }
    });
    std::vector<tBandNode> out;
    for (const std::vector<tBandNode>& part : found)
      out.insert(out.end(), part.begin(), part.end());
    return out;
  }

 private:
  // A node's state: outside and inside come from the job's nodes.
  static constexpr uint8_t kInside = 1, kQueued = 2, kFound = 3;

  size_t Index(int32_t x, int32_t y, int32_t z) const {
    return size_t(x) + size_t(nx_) * (size_t(y) + size_t(ny_) * z);
  }
  std::array<int32_t, 3> Node(size_t n) const {
    return {int32_t(n % size_t(nx_)), int32_t(n / size_t(nx_) % size_t(ny_)),
            int32_t(n / (size_t(nx_) * ny_))};
  }

  static float Dist2(const tPoint& p, int32_t x, int32_t y, int32_t z) {
    const float dx = p[0] - float(x), dy = p[1] - float(y), dz = p[2] - float(z);
    return dx * dx + dy * dy + dz * dz;
  }

  // The 26 nodes around an inside node: the box keeps two nodes to spare on every side.
  template <class F>
  void Around(size_t n, F&& f) const {
    for (const ptrdiff_t o : around_) f(size_t(ptrdiff_t(n) + o));
  }

  tPoint Nearest(size_t n) const {
    const auto [x, y, z] = Node(n);
    bool any = state_[n] == kFound;
    tPoint best = near_[n];
    float bestD2 = any ? Dist2(best, x, y, z) : 0;
    Around(n, [&](size_t m) {
      if (state_[m] != kFound) return;
      const float d2 = Dist2(near_[m], x, y, z);
      if (!any || d2 < bestD2) best = near_[m], bestD2 = d2, any = true;
    });
    return best;
  }

  const tCavityJob& job_;
  int32_t nx_, ny_;
  std::vector<uint8_t> state_;
  // The nearest sample found, in state kFound; left unset elsewhere, so only the band's pages
  // are ever touched.
  std::unique_ptr<tPoint[]> near_;
  std::vector<ptrdiff_t> around_;
  std::vector<size_t> front_, all_;
  std::vector<tPoint> found_;
};

}  // namespace

std::vector<tBandNode> InsideBand(const tCavityJob& job, double loMm, double hiMm) {
  const std::vector<tPoint> samples = SurfaceSamples(job);
  TField field(job);
  field.Seed(samples);
  field.Grow(hiMm / job.cellMm);
  return field.Band(loMm, hiMm);
}
