#include "LayerGrid.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "SupportSettings.h"
#include "WorkerPool.h"

void FillContours(const std::vector<tContour>& contours, const tGridFrame& f, uint8_t* out,
                  int32_t stride) {
  if (stride <= 0) stride = f.w;
  for (int32_t j = 0; j < f.h; ++j) std::fill_n(out + size_t(j) * stride, f.w, 0);
  struct tCross {
    double x;
    int wind;
  };
  // Kept per thread: a grid is filled layer after layer, and the rows keep their room.
  thread_local std::vector<std::vector<tCross>> rows;
  if (rows.size() < size_t(f.h)) rows.resize(size_t(f.h));
  for (int32_t j = 0; j < f.h; ++j) rows[size_t(j)].clear();
  for (const tContour& c : contours) {
    for (size_t a = 0, b = c.size() - 1; a < c.size(); b = a++) {
      const tPlatePoint &p = c[b], &q = c[a];
      if (p.y == q.y) continue;
      const double lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
      // Rows whose centre lies in [lo, hi): each crossing counted once.
      const int32_t j0 = std::max(0, static_cast<int32_t>(std::ceil((lo - f.y0) / f.cell - 0.5)));
      const int32_t j1 =
          std::min(f.h - 1, static_cast<int32_t>(std::ceil((hi - f.y0) / f.cell - 0.5)) - 1);
      for (int32_t j = j0; j <= j1; ++j) {
        const double y = f.Y(j);
        const double x = p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y);
        rows[j].push_back({x, q.y > p.y ? 1 : -1});
      }
    }
  }
  for (int32_t j = 0; j < f.h; ++j) {
    auto& r = rows[j];
    std::sort(r.begin(), r.end(), [](const tCross& a, const tCross& b) { return a.x < b.x; });
    int wind = 0;
    for (size_t k = 0; k + 1 < r.size(); ++k) {
      wind += r[k].wind;
      if (wind == 0) continue;
      // Cells whose centre lies in [r[k].x, r[k + 1].x).
      const int32_t i0 =
          std::max(0, static_cast<int32_t>(std::ceil((r[k].x - f.x0) / f.cell - 0.5)));
      const int32_t i1 = std::min(
          f.w - 1, static_cast<int32_t>(std::ceil((r[k + 1].x - f.x0) / f.cell - 0.5)) - 1);
      if (i1 >= i0) std::fill_n(out + size_t(j) * stride + i0, i1 - i0 + 1, 1);
    }
  }
}

void ParallelLayers(int32_t n, int32_t threads, const std::atomic<bool>* cancel,
                    const std::function<void(int32_t)>& body, const tSupportProgress& progress) {
  // The caller picks the count by the pool's thread rule (WorkerThreads); a count below one
  // runs one, and so does a pool the system refused every worker.
  threads = std::max(1, std::min({threads, n, PoolWorkers()}));
  std::atomic<int32_t> done{0};
  std::atomic<bool> stop{false};
  const std::thread::id caller = std::this_thread::get_id();
  std::exception_ptr failure;
  std::mutex m;
  std::vector<std::atomic<bool>> taken(static_cast<size_t>(std::max(n, 0)));
  const auto run = [&](int32_t from, int32_t to) {
    for (int32_t k = from; k < to; ++k) {
      if (stop || (cancel != nullptr && cancel->load())) return;
      if (taken[static_cast<size_t>(k)].exchange(true)) continue;
      try {
        body(k);
        const int32_t finished = ++done;
        if (progress && std::this_thread::get_id() == caller) progress(finished, n);
      } catch (...) {
        const std::lock_guard lock(m);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  if (threads == 1) {
    run(0, n);
  } else {
    // The workers are the process's one pool (oneTBB's), shared by every job that runs at the
    // same time: two jobs split the cores instead of each starting a thread per core. The arena
    // caps this job at its count; the calling thread takes part and hears the progress.
    // The body's own failures are kept by run; what comes out of the pool is the pool's, such
    // as a worker thread it could not start under a limit on threads. This thread then does
    // what is left, once the pool's tasks have ended.
    try {
      tbb::task_arena arena(threads);
      arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<int32_t>(0, n, 1),
                          [&](const tbb::blocked_range<int32_t>& r) { run(r.begin(), r.end()); });
      });
    } catch (const std::exception&) {
      run(0, n);
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (cancel != nullptr && cancel->load()) throw ESupportCancelled();
}

namespace {

// Sets every cell a contour's edge passes through. With the cells whose centre lies inside, that
// is every cell the layer touches: a part narrower than a cell that misses every centre (a thin
// spar's tip) still shows, so a printer's pixels never light where the grid saw nothing.
void MarkEdges(const std::vector<tContour>& contours, const tGridFrame& f, uint8_t* out) {
  const auto mark = [&](int64_t i, int64_t j) {
    if (i >= 0 && j >= 0 && i < f.w && j < f.h) out[size_t(j) * f.w + size_t(i)] = 1;
  };
  for (const tContour& c : contours) {
    for (size_t a = 0, b = c.size() - 1; a < c.size(); b = a++) {
      // The cells along the segment in order (a grid walk: step across whichever cell border
      // the segment meets first).
      const double u0 = (c[b].x - f.x0) / f.cell, v0 = (c[b].y - f.y0) / f.cell;
      const double u1 = (c[a].x - f.x0) / f.cell, v1 = (c[a].y - f.y0) / f.cell;
      if (!std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) || !std::isfinite(v1))
        continue;
      int64_t i = int64_t(std::floor(u0)), j = int64_t(std::floor(v0));
      const int64_t i1 = int64_t(std::floor(u1)), j1 = int64_t(std::floor(v1));
      if (i == i1 && j == j1) {  // most segments of a fine mesh end in the cell they start in
        mark(i, j);
        continue;
      }
      const double du = u1 - u0, dv = v1 - v0;
      const int64_t si = du > 0 ? 1 : -1, sj = dv > 0 ? 1 : -1;
      const double stepU = du != 0 ? 1 / std::abs(du) : INFINITY;
      const double stepV = dv != 0 ? 1 / std::abs(dv) : INFINITY;
      double nextU = du > 0   ? (double(i) + 1 - u0) * stepU
                     : du < 0 ? (u0 - double(i)) * stepU
                              : INFINITY;
      double nextV = dv > 0   ? (double(j) + 1 - v0) * stepV
                     : dv < 0 ? (v0 - double(j)) * stepV
                              : INFINITY;
      for (int64_t n = std::abs(i1 - i) + std::abs(j1 - j); n >= 0; --n) {
        mark(i, j);
        if (nextU < nextV) {
          nextU += stepU, i += si;
        } else {
          nextV += stepV, j += sj;
        }
      }
    }
  }
}

}  // namespace

TModelGrid::TModelGrid(const tLayerObject& placed, double bottom, double layerHeight,
                       double marginMm, int32_t threads, const tSupportProgress& progress,
                       const std::atomic<bool>* cancel, std::vector<std::vector<tContour>>* kept)
    : lifted_(placed), layerHeight_(layerHeight) {
  // The placed model's heights from its corners: one height index (the lifted model's) is built.
  const tBox3 box = PlacedBox(placed);
  const double minZ = box.zmin, maxZ = box.zmax;
  if (!(maxZ > minZ)) throw ESupportError("The model has no facets to support");
  lifted_.dz += bottom - minZ;
  const TLayerSlicer slicer({lifted_});
  // Print layers whose cut height lies within the lifted model.
  const tLayerSpan span = LayersWithin(bottom, bottom + maxZ - minZ, layerHeight);
  first_ = span.first;
  layers_ = span.count;
  std::vector<std::vector<tContour>> cuts(layers_);
  ParallelLayers(
      layers_, threads, cancel,
      [&](int32_t k) {
        tRepairCounts repairs;
        cuts[k] = slicer.Cut(CutZ(k), repairs);
      },
      progress);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const auto& layer : cuts)
    for (const tContour& c : layer)
      for (const tPlatePoint& p : c)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
        y1 = std::max(y1, p.y);
  if (x1 < x0) x0 = x1 = y0 = y1 = 0;
  frame_.x0 = x0 - marginMm;
  frame_.y0 = y0 - marginMm;
  frame_.w = static_cast<int32_t>(std::ceil((x1 - x0 + 2 * marginMm) / frame_.cell)) + 1;
  frame_.h = static_cast<int32_t>(std::ceil((y1 - y0 + 2 * marginMm) / frame_.cell)) + 1;
  words_ = (int64_t{frame_.w} * frame_.h + 63) / 64;
  if (words_ * 8 * layers_ > kMaxGridBytes)
    throw ESupportError("The model is too large for supports at this layer height");
  bits_.assign(size_t(words_) * layers_, 0);
  ParallelLayers(layers_, threads, cancel, [&](int32_t k) {
    thread_local std::vector<uint8_t> cells;
    cells.resize(size_t(frame_.w) * frame_.h);
    FillContours(cuts[k], frame_, cells.data());
    MarkEdges(cuts[k], frame_, cells.data());
    uint64_t* w = &bits_[size_t(words_) * k];
    for (size_t c = 0; c < cells.size(); ++c)
      if (cells[c]) w[c >> 6] |= uint64_t{1} << (c & 63);
    if (kept == nullptr) std::vector<tContour>().swap(cuts[k]);
  });
  if (kept != nullptr) *kept = std::move(cuts);
}

int32_t TModelGrid::LayerAt(double z) const {
  return static_cast<int32_t>(std::floor(z / layerHeight_ - 0.5)) - first_;
}

bool TModelGrid::At(int32_t k, int32_t i, int32_t j) const {
  if (k < 0 || k >= layers_ || i < 0 || j < 0 || i >= frame_.w || j >= frame_.h) return false;
  const size_t c = size_t(j) * frame_.w + i;
  return (bits_[size_t(words_) * k + (c >> 6)] >> (c & 63)) & 1;
}

void TModelGrid::Unpack(int32_t k, std::vector<uint8_t>& out) const {
  out.assign(size_t(frame_.w) * frame_.h, 0);
  if (k < 0 || k >= layers_) return;
  const uint64_t* w = &bits_[size_t(words_) * k];
  for (size_t c = 0; c < out.size(); ++c) out[c] = (w[c >> 6] >> (c & 63)) & 1;
}
