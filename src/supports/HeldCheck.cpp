#include "HeldCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rtl/SysUtils.h"

namespace {

constexpr float kFar = 1e20f;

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

void DistanceSquared(const std::vector<uint8_t>& mask, int32_t w, int32_t h,
                     std::vector<float>& out) {
  out.assign(size_t(w) * h, kFar);
  if (w <= 0 || h <= 0) return;
  std::vector<int32_t> v;
  std::vector<float> z, col(h), res(std::max(w, h));
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) col[y] = mask[size_t(y) * w + x] ? 0.0f : kFar;
    Envelope1D(col.data(), h, res.data(), v, z);
    for (int32_t y = 0; y < h; ++y) out[size_t(y) * w + x] = res[y];
  }
  std::vector<float> row(w);
  for (int32_t y = 0; y < h; ++y) {
    std::copy_n(&out[size_t(y) * w], w, row.begin());
    Envelope1D(row.data(), w, &out[size_t(y) * w], v, z);
  }
}

// Every lit pixel has a lit pixel below it or next to it: the reach is one pixel or a diagonal
// one, and the whole distance transform is not needed.
bool THeldCheck::NextToBelow(const std::vector<uint8_t>& lit, const tPixelBox& box) {
  double worst = 0;
  for (int32_t y = box.y0; y <= box.y1; ++y) {
    for (int32_t x = box.x0; x <= box.x1; ++x) {
      const size_t i = size_t(y) * width_ + x;
      if (!lit[i] || below_[i]) continue;
      double nearest = 2;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < width_ && ny < height_ && below_[size_t(ny) * width_ + nx])
            nearest = std::min(nearest, dx != 0 && dy != 0 ? std::sqrt(2.0) : 1.0);
        }
      if (nearest > 1.5) return false;
      worst = std::max(worst, nearest);
    }
  }
  lastReachMm_ = worst * pixelMm_;
  return true;
}

THeldCheck::THeldCheck(double pixelMm, double limitMm) : pixelMm_(pixelMm), limitMm_(limitMm) {}

void THeldCheck::AddLayer(const uint8_t* pixels, int32_t width, int32_t height) {
  const int32_t layer = report_.layers++;
  if (layer == 0) {
    width_ = width, height_ = height;
  } else if (width != width_ || height != height_) {
    throw EArgumentOutOfRangeException("Layer " + std::to_string(layer) +
                                       " differs in size from the first layer");
  }
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> lit(n);
  tPixelBox box;  // lit here or below
  bool any = false;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      lit[i] = pixels[i] >= kHeldLitValue;
      if (lit[i]) any = true;
      if (lit[i] || (layer > 0 && below_[i])) box.Add(x, y);
    }
  }
  if (layer > 0 && any) {
    tHeldFault fault{layer, 0, 0};
    lastReachMm_ = 0;
    // Islands: 8-connected regions found as runs of lit pixels joined row to row; a region
    // is held when one of its pixels has a lit pixel under it.
    struct tRun {
      int32_t x0, x1, y;
      bool held;
    };
    std::vector<tRun> runs;
    std::vector<int32_t> parent;
    auto root = [&](int32_t r) {
      while (parent[r] != r) r = parent[r] = parent[parent[r]];
      return r;
    };
    size_t prevFirst = 0, prevEnd = 0;
    for (int32_t y = box.y0; y <= box.y1; ++y) {
      const size_t first = runs.size();
      const uint8_t* row = &lit[size_t(y) * width];
      const uint8_t* under = &below_[size_t(y) * width];
      for (int32_t x = box.x0; x <= box.x1; ++x) {
        if (!row[x]) continue;
        tRun r{x, x, y, false};
        while (x <= box.x1 && row[x]) r.held = r.held || under[x], r.x1 = x++;
        parent.push_back(int32_t(runs.size()));
        runs.push_back(r);
      }
      for (size_t a = prevFirst, b = first; a < prevEnd && b < runs.size();) {
        if (runs[a].x0 <= runs[b].x1 + 1 && runs[b].x0 <= runs[a].x1 + 1) {
          const int32_t ra = root(int32_t(a)), rb = root(int32_t(b));
          if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
        }
        if (runs[a].x1 < runs[b].x1)
          ++a;
        else
          ++b;
      }
      prevFirst = first, prevEnd = runs.size();
    }
    std::vector<uint8_t> heldRoot(runs.size(), 0);
    for (size_t r = 0; r < runs.size(); ++r)
      if (runs[r].held) heldRoot[size_t(root(int32_t(r)))] = 1;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (root(int32_t(r)) != int32_t(r) || heldRoot[r]) continue;
      if (fault.islands++ == 0) fault.x = runs[r].x0, fault.y = runs[r].y;
    }
    // Reach: the exact distance of every lit pixel to the lit pixels below, within the box of
    // both layers (the nearest lit pixel below always lies inside it).
    if (belowAny_ && !NextToBelow(lit, box)) {
      const int32_t bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
      std::vector<uint8_t> mask(size_t(bw) * bh);
      for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
          mask[size_t(y) * bw + x] = below_[size_t(y + box.y0) * width + x + box.x0];
      std::vector<float> d2;
      DistanceSquared(mask, bw, bh, d2);
      float worst = 0;
      int32_t wx = -1, wy = -1;
      for (int32_t y = 0; y < bh; ++y)
        for (int32_t x = 0; x < bw; ++x)
          if (lit[size_t(y + box.y0) * width + x + box.x0] && d2[size_t(y) * bw + x] > worst)
            worst = d2[size_t(y) * bw + x], wx = x + box.x0, wy = y + box.y0;
      if (fault.islands == 0) fault.x = wx, fault.y = wy;
      lastReachMm_ = std::sqrt(double(worst)) * pixelMm_;
    }
    fault.reachMm = lastReachMm_;
    if (fault.reachMm > report_.maxReachMm) {
      report_.maxReachMm = fault.reachMm;
      report_.maxReachLayer = layer;
    }
    report_.islands += fault.islands;
    if (fault.islands > 0 || fault.reachMm > limitMm_) report_.faults.push_back(fault);
  }
  below_ = std::move(lit);
  belowAny_ = any;
}
