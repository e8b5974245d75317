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

// The bounding box of the set cells of a mask (empty: x1 < x0).
struct tBox {
  int32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0;
  bool Empty() const { return x1 < x0; }
  void Add(int32_t x, int32_t y) {
    if (Empty()) {
      x0 = x1 = x, y0 = y1 = y;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
};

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
  tBox box;  // lit here or below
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
    // Islands: flood each 8-connected region, held when one of its pixels has one below it.
    std::vector<uint8_t> seen(n, 0);
    std::vector<size_t> stack;
    for (int32_t y = box.y0; y <= box.y1; ++y) {
      for (int32_t x = box.x0; x <= box.x1; ++x) {
        const size_t start = size_t(y) * width + x;
        if (!lit[start] || seen[start]) continue;
        bool held = false;
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
          const size_t i = stack.back();
          stack.pop_back();
          held = held || below_[i];
          const int32_t cx = int32_t(i % width), cy = int32_t(i / width);
          for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
              const int32_t nx = cx + dx, ny = cy + dy;
              if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
              const size_t j = size_t(ny) * width + nx;
              if (lit[j] && !seen[j]) seen[j] = 1, stack.push_back(j);
            }
          }
        }
        if (!held && fault.islands++ == 0) fault.x = x, fault.y = y;
      }
    }
    // Reach: the exact distance of every lit pixel to the lit pixels below, within the box of
    // both layers (the nearest lit pixel below always lies inside it).
    if (belowAny_) {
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
      fault.reachMm = std::sqrt(double(worst)) * pixelMm_;
      if (fault.reachMm > report_.maxReachMm) {
        report_.maxReachMm = fault.reachMm;
        report_.maxReachLayer = layer;
      }
    }
    report_.islands += fault.islands;
    if (fault.islands > 0 || fault.reachMm > limitMm_) report_.faults.push_back(fault);
  }
  below_ = std::move(lit);
  belowAny_ = any;
}
