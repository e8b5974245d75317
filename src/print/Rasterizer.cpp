#include "Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixel coordinates beyond this are brought back to it: edges keep their direction on the
// screen to far below a pixel's width, and every later step stays finite and exact enough.
constexpr double kFarPx = 1099511627776.0;  // 2^40

// The coverage cells hold at most this many rows at a time, however tall a band.
constexpr int32_t kCellRows = 64;

// Mean over x uniform in [xl, xr] of max(0, u - x), with s = 1 / (xr - xl).
double RampMean(double u, double xl, double xr, double s) {
  if (u <= xl) return 0;
  if (u >= xr) return u - 0.5 * (xl + xr);
  return 0.5 * s * (u - xl) * (u - xl);
}

// Rounds down, clamped to [lo, hi] before the cast: any double gives a valid index.
int32_t FloorIn(double v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp(std::floor(v), double(lo), double(hi)));
}

int32_t CeilIn(double v, int32_t lo, int32_t hi) {
  return static_cast<int32_t>(std::clamp(std::ceil(v), double(lo), double(hi)));
}

// A piece of an edge within one row, from x = xa to xb over the signed height d, with
// 0 <= xa, xb <= columns: every cell gets the change of the area that lies right of the piece,
// so the running sum is exact. Returns the last cell written; the first is floor(min(xa, xb)).
int32_t AccumulatePiece(float* row, double xa, double xb, double d) {
  const double xl = std::min(xa, xb), xr = std::max(xa, xb);
  const auto first = static_cast<int32_t>(std::floor(xl));
  if (xr - xl < 1e-9 || xr <= first + 1) {
    const double mid = 0.5 * (xl + xr) - first;
    row[first] += static_cast<float>(d * (1 - mid));
    row[first + 1] += static_cast<float>(d * mid);
    return first + 1;
  }
  const double s = 1 / (xr - xl);
  const auto last = static_cast<int32_t>(std::ceil(xr));  // cells past it get the full height
  double before = 0;                                      // coverage of the cell left of j
  for (int32_t j = first; j <= last; ++j) {
    const double u = j + 1.0;
    const double covered = RampMean(u, xl, xr, s) - RampMean(u - 1, xl, xr, s);
    row[j] += static_cast<float>(d * (covered - before));
    before = covered;
  }
  return last;
}

uint8_t PixelValue(float sum) {
  const float coverage = std::min(std::abs(sum), 1.0f);
  return static_cast<uint8_t>(coverage * 255.0f + 0.5f);
}

bool Finite(const tPlatePoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

tPlatePoint Near(const tPlatePoint& p) {
  return {std::clamp(p.x, -kFarPx, kFarPx), std::clamp(p.y, -kFarPx, kFarPx)};
}

}  // namespace

int32_t BandRows(int32_t width) {
  constexpr int32_t kBandBytes = 16 * 1024;  // measured: taller bands are slower (bench_export)
  return std::clamp(kBandBytes / std::max(1, width), 1, kCellRows);
}

void TBandRasteriser::Start(const tPixelLayer& layer) {
  width_ = std::max(0, layer.width);
  height_ = std::max(0, layer.height);
  edges_.clear();
  byTop_.clear();
  active_.clear();
  nextByTop_ = 0;
  double boxLeft = HUGE_VAL, boxTop = HUGE_VAL, boxRight = -HUGE_VAL, boxBottom = -HUGE_VAL;
  for (const tContour& c : layer.contours) {
    for (const tPlatePoint& p : c) {
      if (!Finite(p)) continue;
      const tPlatePoint q = Near(p);
      boxLeft = std::min(boxLeft, q.x), boxRight = std::max(boxRight, q.x);
      boxTop = std::min(boxTop, q.y), boxBottom = std::max(boxBottom, q.y);
    }
  }
  const double w = width_, h = height_;
  clipped_ = boxLeft < 0 || boxTop < 0 || boxRight > w || boxBottom > h;
  left_ = FloorIn(boxLeft, 0, width_);
  top_ = FloorIn(boxTop, 0, height_);
  columns_ = CeilIn(boxRight, 0, width_) - left_;
  rows_ = CeilIn(boxBottom, 0, height_) - top_;
  if (!(boxLeft <= boxRight) || rows_ <= 0) {
    rows_ = 0;
    return;
  }
  for (const tContour& c : layer.contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      const tPlatePoint& a = c[i];
      const tPlatePoint& b = c[(i + 1) % c.size()];
      if (!Finite(a) || !Finite(b)) continue;
      const tPlatePoint p = Near(a), q = Near(b);
      AddEdge(p.x, p.y, q.x, q.y);
    }
  }
  byTop_.resize(edges_.size());
  for (uint32_t k = 0; k < byTop_.size(); ++k) byTop_[k] = k;
  std::stable_sort(byTop_.begin(), byTop_.end(),
                   [&](uint32_t a, uint32_t b) { return edges_[a].top < edges_[b].top; });
}

// Columns outside the image are carried along its border: they still wind the pixels right of
// them, and nothing is drawn outside.
void TBandRasteriser::AddEdge(double ax, double ay, double bx, double by) {
  const double w = width_;
  for (const double border : {0.0, w}) {
    if ((ax < border && bx > border) || (ax > border && bx < border)) {
      const double y = ay + (border - ax) / (bx - ax) * (by - ay);
      AddEdge(ax, ay, border, y);
      AddEdge(border, y, bx, by);
      return;
    }
  }
  double x0 = std::clamp(ax, 0.0, w) - left_, y0 = ay - top_;
  double x1 = std::clamp(bx, 0.0, w) - left_, y1 = by - top_;
  if (y0 == y1) return;
  double dir = 1;
  if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1), dir = -1;
  const int32_t top = FloorIn(y0, 0, rows_), bottom = CeilIn(y1, 0, rows_);
  if (top < bottom) edges_.push_back({x0, y0, x1, y1, dir, top, bottom});
}

// Brings in the edges that start above the band's bottom and lets go of those that end above
// its top, keeping the contours' order so each cell sums its pieces as a whole-image pass did.
void TBandRasteriser::Activate(int32_t bandTop, int32_t bandBottom) {
  const auto ended = [&](uint32_t e) { return edges_[e].bottom <= bandTop; };
  active_.erase(std::remove_if(active_.begin(), active_.end(), ended), active_.end());
  const size_t from = nextByTop_;
  while (nextByTop_ < byTop_.size() && edges_[byTop_[nextByTop_]].top < bandBottom) ++nextByTop_;
  if (from == nextByTop_) return;
  const auto begin = byTop_.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = byTop_.begin() + static_cast<std::ptrdiff_t>(nextByTop_);
  fresh_.assign(begin, end);
  fresh_.erase(std::remove_if(fresh_.begin(), fresh_.end(), ended), fresh_.end());
  std::sort(fresh_.begin(), fresh_.end());
  merged_.resize(active_.size() + fresh_.size());
  std::merge(active_.begin(), active_.end(), fresh_.begin(), fresh_.end(), merged_.begin());
  active_.swap(merged_);
}

template <typename Put>
uint64_t TBandRasteriser::Fill(int32_t top, int32_t rows, Put& put) {
  const auto w = static_cast<int64_t>(width_);
  // The band's rows within the covered box, relative to its top.
  const int32_t from = std::clamp(top - top_, 0, rows_);
  const int32_t to = std::clamp(top + rows - top_, 0, rows_);
  if (from >= to) {
    put(0, rows * w);
    return 0;
  }
  uint64_t lit = 0;
  put(0, (from + top_ - top) * w);
  const auto stride = static_cast<size_t>(columns_) + 2;
  const size_t cells = static_cast<size_t>(std::min(to - from, kCellRows)) * stride;
  if (cells_.size() < cells) cells_.resize(cells, 0.0f);
  for (int32_t r0 = from; r0 < to; r0 += kCellRows) {
    const int32_t r1 = std::min(to, r0 + kCellRows);
    Activate(r0, r1);
    touched_.clear();
    for (const uint32_t e : active_) {
      const tEdge& g = edges_[e];
      const double dxdy = (g.x1 - g.x0) / (g.y1 - g.y0);
      for (int32_t r = std::max(r0, g.top); r < std::min(r1, g.bottom); ++r) {
        const double ya = std::max<double>(r, g.y0), yb = std::min<double>(r + 1, g.y1);
        if (!(yb > ya)) continue;
        const double xa = ya == g.y0 ? g.x0 : g.x0 + (ya - g.y0) * dxdy;
        const double xb = yb == g.y1 ? g.x1 : g.x0 + (yb - g.y0) * dxdy;
        const double cols = columns_;
        float* row = &cells_[static_cast<size_t>(r - r0) * stride];
        const double ca = std::clamp(xa, 0.0, cols), cb = std::clamp(xb, 0.0, cols);
        const int32_t last = AccumulatePiece(row, ca, cb, g.dir * (yb - ya));
        touched_.push_back({r, static_cast<int32_t>(std::floor(std::min(ca, cb))), last});
      }
    }
    GroupByRow(r0, r1);
    for (int32_t r = r0; r < r1; ++r) {
      tTouched* begin = byRow_.data() + rowStart_[size_t(r - r0)];
      tTouched* end = byRow_.data() + rowStart_[size_t(r - r0) + 1];
      std::sort(begin, end, [](const tTouched& a, const tTouched& b) { return a.first < b.first; });
      ResolveRow(r - r0, begin, size_t(end - begin), put, lit);
    }
  }
  put(0, (top + rows - (to + top_)) * w);
  return lit;
}

// The touched runs of rows [r0, r1) into byRow_, row by row in the order they came; row r's
// start at rowStart_[r - r0]. A band's rows are few, and a row's runs fewer still: sorting
// each row alone is much cheaper than sorting the band.
void TBandRasteriser::GroupByRow(int32_t r0, int32_t r1) {
  const auto rows = static_cast<size_t>(r1 - r0);
  rowStart_.assign(rows + 1, 0);
  for (const tTouched& t : touched_) ++rowStart_[static_cast<size_t>(t.row - r0) + 1];
  for (size_t r = 0; r < rows; ++r) rowStart_[r + 1] += rowStart_[r];
  rowNext_.assign(rowStart_.begin(), rowStart_.end() - 1);
  byRow_.resize(touched_.size());
  for (const tTouched& t : touched_) byRow_[rowNext_[static_cast<size_t>(t.row - r0)]++] = t;
}

// Turns the coverage of one row into pixels and clears it again. Between the cells an edge
// wrote to, the running sum does not change: those pixels are one run.
template <typename Put>
void TBandRasteriser::ResolveRow(int32_t row, const tTouched* touched, size_t n, Put& put,
                                 uint64_t& lit) {
  float* cell = &cells_[static_cast<size_t>(row) * (static_cast<size_t>(columns_) + 2)];
  put(0, left_);
  float sum = 0;
  int32_t done = 0;  // cells summed so far
  const auto run = [&](int32_t until) {
    if (until <= done) return;
    const uint8_t v = PixelValue(sum);
    put(v, until - done);
    lit += uint64_t{v} * static_cast<uint64_t>(until - done);
    done = until;
  };
  for (size_t t = 0; t < n; ++t) {
    const int32_t first = std::max(touched[t].first, done);
    const int32_t last = std::min(touched[t].last, columns_ - 1);
    run(std::min(first, columns_));
    for (int32_t i = first; i <= last; ++i) {
      sum += cell[i];
      cell[i] = 0;
      const uint8_t v = PixelValue(sum);
      put(v, 1);
      lit += v;
    }
    done = std::max(done, last + 1);
  }
  run(columns_);
  cell[columns_] = cell[columns_ + 1] = 0;
  put(0, width_ - left_ - columns_);
}

uint64_t TBandRasteriser::FillBand(int32_t top, int32_t rows, uint8_t* out) {
  const auto put = [&out](uint8_t v, int64_t n) {
    if (n == 1) {
      *out++ = v;
    } else if (n > 0) {
      std::memset(out, v, static_cast<size_t>(n));
      out += n;
    }
  };
  return Fill(top, rows, put);
}

uint64_t TBandRasteriser::FillBandRuns(int32_t top, int32_t rows, TRunSink& sink) {
  // Neighbours of one value (an edge's cells at full coverage, a run after them) go on as one.
  uint8_t value = 0;
  int64_t count = 0;
  const auto put = [&](uint8_t v, int64_t n) {
    if (n <= 0) return;
    if (v == value) {
      count += n;
      return;
    }
    if (count > 0) sink.Run(value, count);
    value = v, count = n;
  };
  const uint64_t lit = Fill(top, rows, put);
  if (count > 0) sink.Run(value, count);
  return lit;
}

void RasteriseLayer(const tPixelLayer& layer, tLayerImage& image) {
  thread_local TBandRasteriser raster;
  raster.Start(layer);
  image.width = raster.Width();
  image.height = raster.Height();
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  image.clipped = raster.Clipped();
  image.litSum = 0;
  const int32_t band = BandRows(image.width);
  for (int32_t top = 0; top < image.height; top += band) {
    image.litSum += raster.FillBand(top, std::min(band, image.height - top),
                                    image.pixels.data() + static_cast<size_t>(top) * image.width);
  }
}

void RasteriseLayer(const std::vector<tContour>& contours, const tRasterFrame& frame,
                    tLayerImage& image) {
  thread_local tPixelLayer layer;
  layer.width = frame.widthPx;
  layer.height = frame.heightPx;
  layer.contours.assign(contours.begin(), contours.end());
  RasteriseLayer(layer, image);
}
