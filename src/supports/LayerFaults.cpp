/*
 * Finds the connected regions of a layer, tells which have the layer below under them, and
 * measures how far cells lie from it. Regions are built from runs of set cells, gathered from a
 * mask or given ready, joined row to row by a union-find and then numbered in one scan. For
 * distances, a cheap look at the neighbours can spare a caller the exact transform, which is a
 * pass over the columns and then one over the rows. The masks must hold 0 or 1, since eight cells
 * are compared as one word.
 */
#include "LayerFaults.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Finite, because the envelope subtracts one such value from another and two infinities would give
// NaN.
constexpr float kFar = 1e20f;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// Eight cells of a 0-or-1 mask at once.
uint64_t Eight(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// One row or column: f holds squared distances along the other axis; d gets the lower envelope.
void Envelope1D(const float* f, int32_t n, float* d, std::vector<int32_t>& v,
                std::vector<float>& z) {
  v.resize(n);
  z.resize(n + 1);
  int32_t k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<float>::infinity();
  z[1] = std::numeric_limits<float>::infinity();
  for (int32_t q = 1; q < n; ++q) {
    float s;
    for (;;) {
      const int32_t p = v[k];
      // Where the parabolas rooted at p and q cross: with f at 0 for both and roots 0 and 4, 16 /
      // 8 = 2, midway. If that is not past the start of p's stretch, p is nowhere lowest and is
      // dropped.
      s = ((f[q] + float(q) * q) - (f[p] + float(p) * p)) / (2.0f * float(q - p));
      if (s > z[k] || k == 0) break;
      --k;
    }
    if (s <= z[k]) s = z[k];
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = std::numeric_limits<float>::infinity();
  }
  k = 0;
  for (int32_t q = 0; q < n; ++q) {
    while (z[k + 1] < float(q)) ++k;
    const float dq = float(q - v[k]);
    d[q] = std::min(kFar, dq * dq + f[v[k]]);
  }
}

}  // namespace

int32_t TLayerRegions::Root(int32_t r) {
  while (parent_[r] != r) r = parent_[r] = parent_[parent_[r]];
  return r;
}

void TLayerRegions::Clear() {
  runs_.clear();
  parent_.clear();
  regions_.clear();
  runHeld_.clear();
  islands_ = 0;
}

// Runs [a, aEnd) of one row and [b, bEnd) of the next that touch, corners included, are one
// region.
void TLayerRegions::Join(size_t a, size_t aEnd, size_t b, size_t bEnd) {
  while (a < aEnd && b < bEnd) {
    // One cell of slack takes in corners: a run ending at 4 touches one starting at 5 in the next
    // row, not one starting at 6.
    if (runs_[a].x0 <= runs_[b].x1 + 1 && runs_[b].x0 <= runs_[a].x1 + 1) {
      const int32_t ra = Root(int32_t(a)), rb = Root(int32_t(b));
      // The lower index stays the root; Label counts on a root coming before its members.
      if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
    }
    // The run that ends first can touch nothing further on, while the other still may.
    if (runs_[a].x1 < runs_[b].x1)
      ++a;
    else
      ++b;
  }
}

void TLayerRegions::Label() {
  // A region's root is its first run in scan order, so regions come in that order.
  for (size_t r = 0; r < runs_.size(); ++r) {
    const int32_t root = Root(int32_t(r));
    if (root == int32_t(r)) {
      runs_[r].region = int32_t(regions_.size());
      regions_.push_back({int32_t(r), 0, {}, false});
    } else {
      runs_[r].region = runs_[size_t(root)].region;
    }
    tLayerRegion& g = regions_[size_t(runs_[r].region)];
    g.cells += runs_[r].x1 - runs_[r].x0 + 1;
    g.box.Add(runs_[r].x0, runs_[r].y);
    g.box.Add(runs_[r].x1, runs_[r].y);
    g.held = g.held || runHeld_[r];
  }
  for (const tLayerRegion& g : regions_) islands_ += g.held ? 0 : 1;
}

void TLayerRegions::Find(const uint8_t* here, const uint8_t* below, int32_t stride,
                         const tPixelBox& box) {
  Clear();
  size_t prevFirst = 0, prevEnd = 0;
  for (int32_t y = box.y0; y <= box.y1 && !box.Empty(); ++y) {
    const size_t first = runs_.size();
    const uint8_t* row = here + size_t(y) * stride;
    const uint8_t* under = below != nullptr ? below + size_t(y) * stride : nullptr;
    for (int32_t x = box.x0; x <= box.x1; ++x) {
      while (x + 8 <= box.x1 + 1 && Eight(row + x) == 0) x += 8;
      if (x > box.x1 || !row[x]) continue;
      tRegionRun r{x, x, y, -1};
      uint64_t h = 0;
      while (x + 8 <= box.x1 + 1 && Eight(row + x) == kOnes) {
        if (under != nullptr) h |= Eight(under + x);
        x += 8;
      }
      while (x <= box.x1 && row[x]) h |= under != nullptr ? under[x] : 0, ++x;
      r.x1 = x - 1;
      parent_.push_back(int32_t(runs_.size()));
      runs_.push_back(r);
      runHeld_.push_back(h != 0);
    }
    Join(prevFirst, prevEnd, first, runs_.size());
    prevFirst = first, prevEnd = runs_.size();
  }
  Label();
}

void TLayerRegions::FindRuns(const std::vector<tRegionRun>& here,
                             const std::vector<tRegionRun>& below) {
  Clear();
  runs_ = here;
  RunsOver(runs_, below, runHeld_);
  parent_.resize(runs_.size());
  for (size_t r = 0; r < runs_.size(); ++r) parent_[r] = int32_t(r);
  size_t prevFirst = 0, prevEnd = 0;
  for (size_t first = 0; first < runs_.size();) {
    size_t end = first;
    while (end < runs_.size() && runs_[end].y == runs_[first].y) ++end;
    // Blank rows leave no runs in the list, so the row numbers must be compared: runs in rows 7
    // and 9 stay apart.
    if (prevEnd > prevFirst && runs_[prevFirst].y + 1 == runs_[first].y)
      Join(prevFirst, prevEnd, first, end);
    prevFirst = first, prevEnd = first = end;
  }
  Label();
}

void RunsOver(const std::vector<tRegionRun>& runs, const std::vector<tRegionRun>& under,
              std::vector<uint8_t>& over) {
  over.assign(runs.size(), 0);
  size_t u = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const tRegionRun& a = runs[r];
    // Runs of under wholly before this one in scan order are past for every later one too.
    while (u < under.size() && (under[u].y < a.y || (under[u].y == a.y && under[u].x1 < a.x0))) ++u;
    // u is now the first run ending at or after a's start, so its own start decides: for a from 10
    // to 20, a run 5 to 8 was passed and one 18 to 30 counts. It stays current, as it may lie
    // under the next run too.
    over[r] = u < under.size() && under[u].y == a.y && under[u].x0 <= a.x1;
  }
}

std::vector<tCell> IslandCentres(const TLayerRegions& regions) {
  const auto& all = regions.Regions();
  std::vector<double> sx(all.size(), 0), sy(all.size(), 0), best(all.size(), 1e300);
  std::vector<tCell> at(all.size());
  for (const tRegionRun& r : regions.Runs()) {
    if (all[size_t(r.region)].held) continue;
    const double n = r.x1 - r.x0 + 1;
    // The sum of the run's columns: 3 to 6 gives 9 * 4 / 2 = 18.
    sx[size_t(r.region)] += (r.x0 + r.x1) * n / 2;
    sy[size_t(r.region)] += double(r.y) * n;
  }
  for (const tRegionRun& r : regions.Runs()) {
    const size_t g = size_t(r.region);
    if (all[g].held) continue;
    const double cx = sx[g] / double(all[g].cells), cy = sy[g] / double(all[g].cells);
    for (int32_t i = r.x0; i <= r.x1; ++i) {
      const double dx = i - cx, dy = r.y - cy;
      // The middle of a ring or a bent region can lie outside it, so the nearest cell of its own
      // is taken; of equally near ones the first in scan order stays.
      if (dx * dx + dy * dy < best[g]) best[g] = dx * dx + dy * dy, at[g] = {i, r.y};
    }
  }
  return at;
}

bool NextToBelow(const uint8_t* here, const uint8_t* below, int32_t w, int32_t h,
                 const tPixelBox& box, double& worstCells, tPixelBox* farther) {
  worstCells = 0;
  bool next = true;
  for (int32_t y = box.y0; y <= box.y1; ++y) {
    for (int32_t x = box.x0; x <= box.x1; ++x) {
      const size_t i = size_t(y) * w + x;
      // Cells set here and below, or clear here, need nothing.
      if (x + 8 <= box.x1 + 1 && (Eight(here + i) & ~Eight(below + i)) == 0) {
        x += 7;
        continue;
      }
      if (!here[i] || below[i]) continue;
      // 2 stands for no neighbour found; the test at 1.5 parts it from the diagonal's 1.41.
      double nearest = 2;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          // Neighbours are sought in the whole grid, as the layer below may go on beyond box.
          const int32_t nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h && below[size_t(ny) * w + nx])
            nearest = std::min(nearest, dx != 0 && dy != 0 ? std::sqrt(2.0) : 1.0);
        }
      if (nearest > 1.5) {
        if (farther == nullptr) return false;
        next = false;
        farther->Add(x, y);
      }
      worstCells = std::max(worstCells, nearest);
    }
  }
  return next;
}

void BoxDistances(const uint8_t* mask, int32_t stride, const tPixelBox& b,
                  std::vector<uint8_t>& scratch, std::vector<float>& out) {
  // Set cells outside the box are not seen, so the box must already take in the ground within the
  // distance that matters.
  scratch.assign(size_t(b.W()) * b.H(), 0);
  for (int32_t j = 0; j < b.H(); ++j)
    std::copy_n(mask + size_t(j + b.y0) * stride + b.x0, b.W(), &scratch[size_t(j) * b.W()]);
  DistanceSquared(scratch, b.W(), b.H(), out);
}

void DistanceSquared(const std::vector<uint8_t>& mask, int32_t w, int32_t h,
                     std::vector<float>& out) {
  out.assign(size_t(w) * h, kFar);
  if (w <= 0 || h <= 0) return;
  std::vector<int32_t> v;
  std::vector<float> z, col(h), res(std::max(w, h));
  // Columns first, then rows: a cell 3 columns and 4 rows from the only set cell gets 25, as this
  // pass finds 16 in the set cell's column and the row pass adds 9.
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) col[y] = mask[size_t(y) * w + x] ? 0.0f : kFar;
    Envelope1D(col.data(), h, res.data(), v, z);
    for (int32_t y = 0; y < h; ++y) out[size_t(y) * w + x] = res[y];
  }
  std::vector<float> row(w);
  for (int32_t y = 0; y < h; ++y) {
    // The row is copied because the envelope still reads its input while it writes the output.
    std::copy_n(&out[size_t(y) * w], w, row.begin());
    Envelope1D(row.data(), w, &out[size_t(y) * w], v, z);
  }
}
