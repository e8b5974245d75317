#include "Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Signed coverage per cell of the rows being drawn; a running sum along a row gives each
// pixel's winding coverage. Kept all zero between calls: the row pass clears what it reads.
struct tCoverage {
  std::vector<float> cells;
  int32_t rows = 0, stride = 0;  // stride: the drawn columns plus two
};

// Mean over x uniform in [xl, xr] of max(0, u - x), with s = 1 / (xr - xl).
double RampMean(double u, double xl, double xr, double s) {
  if (u <= xl) return 0;
  if (u >= xr) return u - 0.5 * (xl + xr);
  return 0.5 * s * (u - xl) * (u - xl);
}

// A piece of an edge within one row, from x = xa to xb over the signed height d: every cell
// gets the change of the area that lies right of the piece, so the running sum is exact.
void AccumulatePiece(float* row, double xa, double xb, double d) {
  const double xl = std::min(xa, xb), xr = std::max(xa, xb);
  const auto first = static_cast<int32_t>(std::floor(xl));
  if (xr - xl < 1e-9 || xr <= first + 1) {
    const double mid = 0.5 * (xl + xr) - first;
    row[first] += static_cast<float>(d * (1 - mid));
    row[first + 1] += static_cast<float>(d * mid);
    return;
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
}

// An edge in the buffer's coordinates (x within [0, stride - 2]), split by rows.
void AccumulateLine(tCoverage& c, double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;
  double dir = 1;
  if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1), dir = -1;
  const double dxdy = (x1 - x0) / (y1 - y0);
  const int32_t top = std::max(0, static_cast<int32_t>(std::floor(y0)));
  const int32_t bottom = std::min(c.rows, static_cast<int32_t>(std::ceil(y1)));
  for (int32_t r = top; r < bottom; ++r) {
    const double ya = std::max<double>(r, y0), yb = std::min<double>(r + 1, y1);
    if (!(yb > ya)) continue;
    const double xa = ya == y0 ? x0 : x0 + (ya - y0) * dxdy;
    const double xb = yb == y1 ? x1 : x0 + (yb - y0) * dxdy;
    AccumulatePiece(&c.cells[static_cast<size_t>(r) * static_cast<size_t>(c.stride)], xa, xb,
                    dir * (yb - ya));
  }
}

struct tBox {
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
};

bool Finite(const tPlatePoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Columns outside the image are carried along its border: they still wind the pixels right of
// them, and nothing is drawn outside.
void AddEdge(tCoverage& c, double width, double left, double top, tPlatePoint a, tPlatePoint b) {
  for (const double border : {0.0, width}) {
    if ((a.x < border && b.x > border) || (a.x > border && b.x < border)) {
      const double y = a.y + (border - a.x) / (b.x - a.x) * (b.y - a.y);
      AddEdge(c, width, left, top, a, {border, y});
      AddEdge(c, width, left, top, {border, y}, b);
      return;
    }
  }
  AccumulateLine(c, std::clamp(a.x, 0.0, width) - left, a.y - top,
                 std::clamp(b.x, 0.0, width) - left, b.y - top);
}

// Turns the coverage of the drawn rows into pixels and clears it again.
uint64_t ResolveRows(tCoverage& c, int32_t firstRow, int32_t firstColumn, tLayerImage& image) {
  uint64_t lit = 0;
  const int32_t columns = c.stride - 2;
  for (int32_t r = 0; r < c.rows; ++r) {
    float* cell = &c.cells[static_cast<size_t>(r) * static_cast<size_t>(c.stride)];
    uint8_t* out =
        &image.pixels[static_cast<size_t>(firstRow + r) * static_cast<size_t>(image.width) +
                      static_cast<size_t>(firstColumn)];
    float sum = 0;
    uint32_t rowLit = 0;
    for (int32_t i = 0; i < columns; ++i) {
      sum += cell[i];
      cell[i] = 0;
      const float coverage = std::min(std::abs(sum), 1.0f);
      const auto v = static_cast<uint8_t>(coverage * 255.0f + 0.5f);
      out[i] = v;
      rowLit += v;
    }
    cell[columns] = cell[columns + 1] = 0;
    lit += rowLit;
  }
  return lit;
}

void ClearOutside(tLayerImage& image, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  const auto w = static_cast<size_t>(image.width);
  uint8_t* px = image.pixels.data();
  std::memset(px, 0, static_cast<size_t>(top) * w);
  std::memset(px + static_cast<size_t>(bottom) * w, 0,
              static_cast<size_t>(image.height - bottom) * w);
  for (int32_t r = top; r < bottom; ++r) {
    std::memset(px + static_cast<size_t>(r) * w, 0, static_cast<size_t>(left));
    std::memset(px + static_cast<size_t>(r) * w + static_cast<size_t>(right), 0,
                static_cast<size_t>(image.width - right));
  }
}

}  // namespace

void RasteriseLayer(const std::vector<tContour>& contours, const tRasterFrame& frame,
                    tLayerImage& image) {
  thread_local tCoverage coverage;
  image.width = std::max(0, frame.widthPx);
  image.height = std::max(0, frame.heightPx);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  image.litSum = 0;
  image.clipped = false;

  tBox box;
  for (const tContour& c : contours) {
    for (const tPlatePoint& p : c) {
      const tPlatePoint& q = p;
      if (!Finite(q)) continue;
      box.left = std::min(box.left, q.x), box.right = std::max(box.right, q.x);
      box.top = std::min(box.top, q.y), box.bottom = std::max(box.bottom, q.y);
    }
  }
  const double w = image.width, h = image.height;
  image.clipped = box.left < 0 || box.top < 0 || box.right > w || box.bottom > h;
  const auto left = static_cast<int32_t>(std::floor(std::clamp(box.left, 0.0, w)));
  const auto right = static_cast<int32_t>(std::ceil(std::clamp(box.right, 0.0, w)));
  const auto top = static_cast<int32_t>(std::floor(std::clamp(box.top, 0.0, h)));
  const auto bottom = static_cast<int32_t>(std::ceil(std::clamp(box.bottom, 0.0, h)));
  if (!(box.left <= box.right) || bottom <= top) {
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return;
  }
  coverage.rows = bottom - top;
  coverage.stride = right - left + 2;
  const size_t cells = static_cast<size_t>(coverage.rows) * static_cast<size_t>(coverage.stride);
  if (coverage.cells.size() < cells) coverage.cells.resize(cells, 0.0f);

  for (const tContour& c : contours) {
    for (size_t i = 0; i < c.size(); ++i) {
      const tPlatePoint &a = c[i], &b = c[(i + 1) % c.size()];
      if (Finite(a) && Finite(b)) AddEdge(coverage, w, left, top, a, b);
    }
  }
  ClearOutside(image, top, bottom, left, right);
  image.litSum = ResolveRows(coverage, top, left, image);
}
