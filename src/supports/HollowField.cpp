#include "HollowField.h"

#include <sys/mman.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using tPoint = std::array<float, 3>;
using tParts = std::vector<std::vector<tPoint>>;  // points, one run after another

// Cells from any point of the surface to a sample at most: a distance d comes out at most
// kReach^2 / (2 d) long, under 0.01 mm for a 3 mm wall at the 0.4 mm cell.
constexpr float kReach = 0.5f;

// One run of facets [from, to) into out; the chunks run side by side, each with its own last
// cell, so a chunk's first facet always adds its point.
void SampleFacets(const tCavityJob& job, size_t from, size_t to, std::vector<tPoint>& out) {
  const auto& pts = *job.points;
  const float o[3] = {job.origin[0] + 0.5f, job.origin[1] + 0.5f, job.origin[2] + 0.5f};
  int32_t last[3] = {INT32_MIN, 0, 0};  // the cell of the last point added
  for (size_t f = from; f < to; ++f) {
    const auto& t = (*job.triangles)[f];
    const tPoint &a = pts[t[0]], &b = pts[t[1]], &c = pts[t[2]];
    float longest2 = 0;
    for (const auto& [p, q] : {std::pair{&a, &b}, {&b, &c}, {&c, &a}}) {
      const float dx = (*q)[0] - (*p)[0], dy = (*q)[1] - (*p)[1], dz = (*q)[2] - (*p)[2];
      longest2 = std::max(longest2, dx * dx + dy * dy + dz * dz);
    }
    // Every point of a part lies within 0.58 of its longest side from its middle and from one
    // of its corners.
    const int32_t n = std::max(1, int32_t(std::ceil(0.58f * std::sqrt(longest2) / kReach)));
    // Built from its three values at once: a point written a value at a time and read back
    // whole stalls the store buffer.
    auto at = [&](float u, float v) {
      auto along = [&](int d) { return a[d] + u * (b[d] - a[d]) + v * (c[d] - a[d]) - o[d]; };
      return tPoint{along(0), along(1), along(2)};
    };
    if (n == 1) {
      const tPoint m = at(1.f / 3, 1.f / 3);
      const int32_t cx = int32_t(std::floor(m[0])), cy = int32_t(std::floor(m[1])),
                    cz = int32_t(std::floor(m[2]));
      if (cx != last[0] || cy != last[1] || cz != last[2])
        out.push_back(m), last[0] = cx, last[1] = cy, last[2] = cz;
      continue;
    }
    // The parts' corners, the facet's edges and corners among them: beside a model's inside
    // edge a node's nearest point is on the edge, which a part's middle would miss by a third
    // of the part (its distance then comes out long to first order).
    for (int32_t i = 0; i <= n; ++i)
      for (int32_t j = 0; i + j <= n; ++j) out.push_back(at(float(i) / n, float(j) / n));
  }
}

// Points on every facet, none of its points farther than kReach from one, in the grid's cells
// relative to the first node: the corners of the n x n equal parts of the facet, or for a facet
// of one part its middle, none where it falls in the same cell as the facet before it's (a fine
// mesh has many facets to a cell).
tParts SurfaceSamples(const tCavityJob& job) {
  constexpr size_t kChunk = 1 << 16;
  const size_t n = job.triangles->size(), chunks = (n + kChunk - 1) / kChunk;
  tParts parts(chunks);
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    SampleFacets(job, c * kChunk, std::min(n, (c + 1) * kChunk), parts[c]);
  });
  return parts;
}

// An array over the grid on fresh zero pages, aligned so the kernel may back them with huge
// pages: a field touches much of its states and samples (60 MB for a 90 mm model), and a
// fault for a 2 MB page costs far less than 512 faults of 4 kB. (This module links no platform
// code, so not the platform's own zeroed arrays.)
template <class T>
class TGridArray {
 public:
  explicit TGridArray(size_t size) : size_(size), bytes_(RoundUp(size * sizeof(T), kHuge)) {
    void* raw =
        mmap(nullptr, bytes_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t from = reinterpret_cast<uintptr_t>(raw), at = RoundUp(from, kHuge);
    if (at > from) munmap(raw, at - from);
    if (from + kHuge > at) munmap(reinterpret_cast<void*>(at + bytes_), from + kHuge - at);
    madvise(reinterpret_cast<void*>(at), bytes_, MADV_HUGEPAGE);
    data_ = reinterpret_cast<T*>(at);
  }
  TGridArray(const TGridArray&) = delete;
  TGridArray& operator=(const TGridArray&) = delete;
  ~TGridArray() { munmap(data_, bytes_); }

  size_t size() const { return size_; }
  T* data() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  static constexpr size_t kHuge = size_t{2} << 20;
  static size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }
  size_t size_, bytes_;
  T* data_ = nullptr;
};

class TField {
 public:
  TField(const tCavityJob& job, tParts samples)
      : job_(job),
        parts_(std::move(samples)),
        nx_(job.dims[0]),
        ny_(job.dims[1]),
        state_(job.inside->size()),
        near_(state_.size()) {
    std::copy(job.inside->begin(), job.inside->end(), state_.data());
    size_t total = 0;
    for (const std::vector<tPoint>& part : parts_) total += part.size();
    if (total > UINT32_MAX) throw std::length_error("Too many surface samples");
    size_t next = 0;
    for (int32_t dz = -1; dz <= 1; ++dz)
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if ((dx | dy | dz) != 0)
            around_[next++] = dx + ptrdiff_t(nx_) * (dy + ptrdiff_t(ny_) * dz);
    for (int32_t dz = -1; dz <= 1; ++dz)
      for (int32_t dy = -1; dy <= 1; ++dy)
        rows_[size_t(3 * (dz + 1) + dy + 1)] = -1 + ptrdiff_t(nx_) * (dy + ptrdiff_t(ny_) * dz);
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
    const std::vector<size_t> start = SortByRow(size_t(nz) * size_t(ny_), rowOf);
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

  // Sorts the parts' points by row into samples_, stably (of two samples as near, the first
  // keeps a node), and gives the first sample of each row and one past the last. Groups of
  // parts side by side each count their rows, then write their points after the earlier
  // groups' in each row: no joined copy of the parts, and no pass over them on one thread.
  template <class F>
  std::vector<size_t> SortByRow(size_t rows, F&& rowOf) {
    const size_t groups = std::clamp<size_t>(parts_.size(), 1, 8);
    auto eachIn = [&](size_t g, auto&& f) {
      for (size_t i = g * parts_.size() / groups; i < (g + 1) * parts_.size() / groups; ++i)
        for (const tPoint& p : parts_[i]) f(p);
    };
    std::vector<std::vector<uint32_t>> at(groups, std::vector<uint32_t>(rows, 0));
    tbb::parallel_for(size_t(0), groups,
                      [&](size_t g) { eachIn(g, [&](const tPoint& p) { ++at[g][rowOf(p)]; }); });
    std::vector<size_t> start(rows + 1);
    size_t total = 0;
    for (size_t r = 0; r < rows; ++r) {
      start[r] = total;
      for (std::vector<uint32_t>& group : at) total += std::exchange(group[r], uint32_t(total));
    }
    start[rows] = total;
    samples_.resize(total);
    tbb::parallel_for(size_t(0), groups, [&](size_t g) {
      eachIn(g, [&](const tPoint& p) { samples_[at[g][rowOf(p)]++] = p; });
    });
    parts_ = {};
    return start;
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
  // that then lies within `past` cells of the surface are claimed for it, each run of nodes
  // keeping its own: the runs follow the nodes' order, so the next ring's neighbours are then
  // mostly in the cache when it is read, and no scan of the whole grid looks for them.
  // Only a pass over kFresh nodes reads the ring's own samples, so only it keeps the results
  // apart until all are done; in the others no node reads a ring's node (kQueued, then kFresh),
  // and each takes its sample and its next state at once.
  void Settle(const std::vector<size_t>& nodes, uint8_t from, float past,
              std::vector<size_t>* queue) {
    constexpr size_t kRun = 4096;
    const size_t runs = (nodes.size() + kRun - 1) / kRun;
    const bool keep = from == kFresh;
    const uint8_t to = from == kFound ? kFresh : kFound;
    std::vector<std::vector<size_t>> queued(queue != nullptr ? runs : 0);
    found_.resize(keep ? nodes.size() : 0);
    tbb::parallel_for(size_t(0), runs, [&](size_t r) {
      for (size_t i = r * kRun, end = std::min(nodes.size(), i + kRun); i != end; ++i) {
        const size_t n = nodes[i];
        const auto [x, y, z] = Node(n);
        const uint32_t found = from != 0 ? Nearest(n, x, y, z, from) : near_[n];
        if (keep) {
          found_[i] = found;
        } else {
          near_[n] = found;
          std::atomic_ref(state_[n]).store(to, std::memory_order_relaxed);
        }
        // A neighbour lies at most sqrt(3) cells nearer the surface than the node.
        if (queue == nullptr || Dist2(samples_[found], x, y, z) > past * past) continue;
        Claim(n, queued[r]);
      }
    });
    if (keep) {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, nodes.size(), 4096), [&](const auto& range) {
        for (size_t i = range.begin(); i != range.end(); ++i)
          near_[nodes[i]] = found_[i], state_[nodes[i]] = to;
      });
    }
    if (queue != nullptr) *queue = Joined(queued);
  }

  // The parts one after another, copied side by side.
  template <class T>
  static std::vector<T> Joined(const std::vector<std::vector<T>>& parts) {
    std::vector<size_t> at(parts.size() + 1, 0);
    for (size_t i = 0; i < parts.size(); ++i) at[i + 1] = at[i] + parts[i].size();
    std::vector<T> out(at.back());
    tbb::parallel_for(size_t(0), parts.size(), [&](size_t i) {
      std::copy(parts[i].begin(), parts[i].end(), out.begin() + ptrdiff_t(at[i]));
    });
    return out;
  }

  // The found nodes whose distance lies between loMm and hiMm, in memory order: each plane
  // apart, row by row (the row gives a node's place without a division), eight states at a
  // time, the planes' parts then joined.
  std::vector<tBandNode> Band(double loMm, double hiMm) const {
    const double h = job_.cellMm;
    const double lo2 = std::max(0.0, loMm / h) * std::max(0.0, loMm / h),
                 hi2 = hiMm * hiMm / (h * h);
    const int32_t nz = job_.dims[2];
    std::vector<std::vector<tBandNode>> parts(static_cast<size_t>(nz));
    auto take = [&](int32_t x, int32_t y, int32_t z, std::vector<tBandNode>& out) {
      const tPoint& p = At(Index(x, y, z));
      const double d2 = Dist2(p, x, y, z);
      if (d2 < lo2 || d2 > hi2) return;
      out.push_back({x + job_.origin[0],
                     y + job_.origin[1],
                     z + job_.origin[2],
                     float(std::sqrt(d2) * h),
                     {p[0] - float(x), p[1] - float(y), p[2] - float(z)}});
    };
    tbb::parallel_for(0, nz, [&](int32_t z) {
      for (int32_t y = 0; y < ny_; ++y) {
        const uint8_t* row = &state_[Index(0, y, z)];
        int32_t x = 0;
        for (; x + 8 <= nx_; x += 8)
          if (AnyIn(row + x, kFound))
            for (int32_t k = x; k < x + 8; ++k)
              if (row[k] == kFound) take(k, y, z, parts[size_t(z)]);
        for (; x < nx_; ++x)
          if (row[x] == kFound) take(x, y, z, parts[size_t(z)]);
      }
    });
    return Joined(parts);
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

  // Whether any of the eight states from `at` is `state`.
  static bool AnyIn(const uint8_t* at, uint8_t state) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    uint64_t word;
    std::memcpy(&word, at, 8);
    const uint64_t x = word ^ (kOnes * state);  // a zero byte where a node is in the state
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
  }

  static float Dist2(const tPoint& p, int32_t x, int32_t y, int32_t z) {
    const float dx = p[0] - float(x), dy = p[1] - float(y), dz = p[2] - float(z);
    return dx * dx + dy * dy + dz * dz;
  }

  const tPoint& At(size_t n) const { return samples_[near_[n]]; }

  // Claims n's neighbours still in state kInside for the next ring, the few there are: each
  // row of three is compared at once, without a branch for each node.
  void Claim(size_t n, std::vector<size_t>& out) {
    constexpr uint32_t kLow7 = 0x7f7f7f7fu, kHigh = 0x00808080u;  // the high bits of three nodes
    for (const ptrdiff_t o : rows_) {
      const size_t first = size_t(ptrdiff_t(n) + o);
      uint32_t word;
      std::memcpy(&word, &state_[first], 4);
      const uint32_t x = word ^ (0x01010101u * kInside);  // a zero byte where inside
      for (uint32_t hit = ~(((x & kLow7) + kLow7) | x) & kHigh; hit != 0; hit &= hit - 1) {
        const size_t m = first + size_t(std::countr_zero(hit) / 8);
        uint8_t inside = kInside;
        if (std::atomic_ref(state_[m]).compare_exchange_strong(inside, kQueued,
                                                               std::memory_order_relaxed))
          out.push_back(m);
      }
    }
  }

  // The nearest of n's sample (if n is in state `from`) and its neighbours' in that state, the
  // first on a tie.
  uint32_t Nearest(size_t n, int32_t x, int32_t y, int32_t z, uint8_t from) const {
    // The arrays in locals: a store through a byte pointer could otherwise change them.
    const uint8_t* state = state_.data();
    const uint32_t* near = near_.data();
    const tPoint* samples = samples_.data();
    const float fx = float(x), fy = float(y), fz = float(z);
    auto d2Of = [&](uint32_t s) {
      const tPoint& p = samples[s];
      const float dx = p[0] - fx, dy = p[1] - fy, dz = p[2] - fz;
      return dx * dx + dy * dy + dz * dz;
    };
    uint32_t best = near[n];
    float bestD2 = state[n] == from ? d2Of(best) : INFINITY;
    for (const ptrdiff_t o : around_) {
      const size_t m = size_t(ptrdiff_t(n) + o);
      if (state[m] != from) continue;
      const uint32_t s = near[m];
      const float d2 = d2Of(s);
      if (d2 < bestD2) best = s, bestD2 = d2;
    }
    return best;
  }

  const tCavityJob& job_;
  tParts parts_;  // the samples until Seed sorts them
  std::vector<tPoint> samples_;
  int32_t nx_, ny_;
  TGridArray<uint8_t> state_;
  // The nearest sample found (its number in samples_), in states kFresh and kFound; left unset
  // elsewhere, so pages far from the band are never touched.
  TGridArray<uint32_t> near_;
  std::array<ptrdiff_t, 26> around_;  // the 26 nodes around a node: the box keeps two to spare
  std::array<ptrdiff_t, 9> rows_;     // the first of the three nodes of each row around a node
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
  tParts parts;
  parts.push_back(std::move(seeds));
  TField field(own, std::move(parts));
  field.Seed();
  field.Grow(maxMm / job.cellMm);
  return field.Band(0, maxMm);
}
