#include "HollowField.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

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
  TField(const tCavityJob& job, std::vector<tPoint> samples)
      : job_(job),
        samples_(std::move(samples)),
        nx_(job.dims[0]),
        ny_(job.dims[1]),
        state_(job.inside->begin(), job.inside->end()),
        near_(new uint32_t[state_.size()]) {
    if (samples_.size() > UINT32_MAX) throw std::length_error("Too many surface samples");
    for (int32_t dz = -1; dz <= 1; ++dz)
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if ((dx | dy | dz) != 0)
            around_.push_back(dx + ptrdiff_t(nx_) * (dy + ptrdiff_t(ny_) * dz));
  }

  // Every inside node beside a sample takes the nearest of the samples around it: the nodes of
  // the sample's cell, and past them where it lies on a cell's side, so a face through a row of
  // nodes still reaches the nodes inside it. A sample reaches from the height of nodes under
  // its own to two over it, so slabs of four heights, every other one at a time, are seeded
  // side by side without meeting. The samples are kept in the order of their rows of nodes:
  // the nodes, taken in memory order, then find their neighbours' samples mostly in the cache.
  void Seed() {
    constexpr int32_t kSlab = 4;
    const int32_t nz = job_.dims[2], slabs = (nz + kSlab - 1) / kSlab;
    auto rowOf = [&](const tPoint& p) {
      return size_t(std::clamp(int32_t(std::floor(p[2])), 0, nz - 1)) * size_t(ny_) +
             size_t(std::clamp(int32_t(std::floor(p[1])), 0, ny_ - 1));
    };
    std::vector<size_t> start(size_t(nz) * size_t(ny_) + 1, 0);
    for (const tPoint& p : samples_) ++start[rowOf(p) + 1];
    for (size_t r = 0; r + 1 < start.size(); ++r) start[r + 1] += start[r];
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    std::vector<tPoint> sorted(samples_.size());
    for (const tPoint& p : samples_) sorted[fill[rowOf(p)]++] = p;
    samples_.swap(sorted);
    std::vector<std::vector<size_t>> fronts(static_cast<size_t>(slabs));
    for (int32_t parity = 0; parity < 2; ++parity) {
      tbb::parallel_for(0, (slabs + 1 - parity) / 2, [&](int32_t k) {
        const int32_t s = 2 * k + parity;
        const size_t from = start[size_t(s * kSlab) * size_t(ny_)],
                     to = start[size_t(std::min(nz, (s + 1) * kSlab)) * size_t(ny_)];
        for (size_t i = from; i < to; ++i) SeedAt(uint32_t(i), fronts[size_t(s)]);
      });
    }
    for (const std::vector<size_t>& f : fronts) front_.insert(front_.end(), f.begin(), f.end());
  }

  void SeedAt(uint32_t sample, std::vector<size_t>& front) {
    const tPoint& p = samples_[sample];
    constexpr float kSide = 0.05f;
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
            state_[n] = kFound, near_[n] = sample, front.push_back(n);
          } else if (state_[n] == kFound && Dist2(p, x, y, z) < Dist2(At(n), x, y, z)) {
            near_[n] = sample;
          }
        }
  }

  // Ring after ring of inside nodes, each taking the nearest of its neighbours' samples,
  // until the rings lie past maxCells from the surface.
  void Grow(double maxCells) {
    const int32_t rings = int32_t(std::ceil(maxCells)) + 1;  // a ring is at most a cell deep
    const float past = float(maxCells) + 1.75f;
    std::vector<size_t> ring, next;
    Settle(front_, 0, past, &ring);  // the seeds keep their samples
    for (int32_t r = 0; r < rings && !ring.empty(); ++r) {
      if (job_.cancel != nullptr && job_.cancel->load()) throw tFieldCancelled();
      Settle(ring, kFound, past, nullptr);
      // A ring's nodes lie from one to 1.7 rings deep: each may still find a nearer sample
      // beside it in the same ring (the earlier rings' it has seen). The same pass queues the
      // next ring.
      Settle(ring, kFresh, past, r + 1 < rings ? &next : nullptr);
      ring.swap(next);
      next.clear();
    }
  }

  // Each node takes the nearest of its own sample and its neighbours' in state `from`, all at
  // once (none with `from` 0); the nodes then go to state kFresh after a look at the nodes
  // found before, kFound otherwise. With `queue`, the inside nodes not reached yet beside a node
  // that then lies within `past` cells of the surface are added to it, in memory order: the next
  // ring's neighbours are then mostly in the cache when it is read.
  void Settle(const std::vector<size_t>& nodes, uint8_t from, float past,
              std::vector<size_t>* queue) {
    found_.resize(nodes.size());
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), 4096), [&](const auto& range) {
      for (size_t i = range.begin(); i != range.end(); ++i) {
        const size_t n = nodes[i];
        found_[i] = from != 0 ? Nearest(n, from) : near_[n];
        // A neighbour lies at most sqrt(3) cells nearer the surface than the node.
        const auto [x, y, z] = Node(n);
        if (queue == nullptr || Dist2(samples_[found_[i]], x, y, z) > past * past) continue;
        Around(n, [&](size_t m) {
          if (state_[m] == kInside)
            std::atomic_ref(state_[m]).store(kQueued, std::memory_order_relaxed);
        });
      }
    });
    tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), 4096), [&](const auto& range) {
      for (size_t i = range.begin(); i != range.end(); ++i)
        near_[nodes[i]] = found_[i], state_[nodes[i]] = from == kFound ? kFresh : kFound;
    });
    if (queue != nullptr)
      *queue =
          InState<size_t>(kQueued, [](size_t n, std::vector<size_t>& out) { out.push_back(n); });
  }

  // take(n, part) for each node n in `state`, in memory order: runs of nodes side by side, each
  // looking at eight states at a time, their parts joined.
  template <class T, class F>
  std::vector<T> InState(uint8_t state, F&& take) const {
    constexpr size_t kRun = size_t{1} << 16;
    const size_t runs = (state_.size() + kRun - 1) / kRun;
    std::vector<std::vector<T>> parts(runs);
    tbb::parallel_for(size_t(0), runs, [&](size_t r) {
      const size_t from = r * kRun, to = std::min(state_.size(), from + kRun);
      constexpr uint64_t kOnes = 0x0101010101010101u;
      size_t n = from;
      for (; n + 8 <= to; n += 8) {
        uint64_t word;
        std::memcpy(&word, &state_[n], 8);
        const uint64_t x = word ^ (kOnes * state);  // a zero byte where a node is in the state
        if (((x - kOnes) & ~x & (kOnes << 7)) == 0) continue;
        for (size_t k = n; k < n + 8; ++k)
          if (state_[k] == state) take(k, parts[r]);
      }
      for (; n < to; ++n)
        if (state_[n] == state) take(n, parts[r]);
    });
    std::vector<T> out;
    size_t total = 0;
    for (const std::vector<T>& part : parts) total += part.size();
    out.reserve(total);
    for (const std::vector<T>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }

  std::vector<tBandNode> Band(double loMm, double hiMm) const {
    const double h = job_.cellMm;
    const double lo2 = std::max(0.0, loMm / h) * std::max(0.0, loMm / h),
                 hi2 = hiMm * hiMm / (h * h);
    return InState<tBandNode>(kFound, [&](size_t n, std::vector<tBandNode>& out) {
      const auto [x, y, z] = Node(n);
      const tPoint& p = At(n);
      const double d2 = Dist2(p, x, y, z);
      if (d2 < lo2 || d2 > hi2) return;
      out.push_back({x + job_.origin[0],
                     y + job_.origin[1],
                     z + job_.origin[2],
                     float(std::sqrt(d2) * h),
                     {p[0] - float(x), p[1] - float(y), p[2] - float(z)}});
    });
  }

 private:
  // A node's state: outside and inside come from the job's nodes.
  // kFresh: a ring's node that has looked at the nodes found before it, not yet at its own ring.
  static constexpr uint8_t kInside = 1, kQueued = 2, kFound = 3, kFresh = 4;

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

  const tPoint& At(size_t n) const { return samples_[near_[n]]; }

  uint32_t Nearest(size_t n, uint8_t from) const {
    const auto [x, y, z] = Node(n);
    bool any = state_[n] == from;
    uint32_t best = near_[n];
    float bestD2 = any ? Dist2(samples_[best], x, y, z) : 0;
    Around(n, [&](size_t m) {
      if (state_[m] != from) return;
      const float d2 = Dist2(At(m), x, y, z);
      if (!any || d2 < bestD2) best = near_[m], bestD2 = d2, any = true;
    });
    return best;
  }

  const tCavityJob& job_;
  std::vector<tPoint> samples_;
  int32_t nx_, ny_;
  std::vector<uint8_t> state_;
  // The nearest sample found (its number in samples_), in states kFresh and kFound; left unset
  // elsewhere, so only the band's pages are ever touched.
  std::unique_ptr<uint32_t[]> near_;
  std::vector<ptrdiff_t> around_;
  std::vector<size_t> front_;
  std::vector<uint32_t> found_;
};

}  // namespace

std::vector<tBandNode> InsideBand(const tCavityJob& job, double loMm, double hiMm) {
  TField field(job, SurfaceSamples(job));
  field.Seed();
  field.Grow(hiMm / job.cellMm);
  return field.Band(loMm, hiMm);
}

std::vector<tBandNode> NearestSeeds(const tCavityJob& job, const std::vector<uint8_t>& nodes,
                                    std::vector<tPoint> seeds, double maxMm) {
  tCavityJob own = job;
  own.inside = &nodes;
  TField field(own, std::move(seeds));
  field.Seed();
  field.Grow(maxMm / job.cellMm);
  return field.Band(0, maxMm);
}
