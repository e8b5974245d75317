/*
 * Thins a mesh by snapping corners to the middles of grid cells and dropping facets whose corners
 * no longer fall in three different cells. The bounding box fixes the grid's origin, a bisection
 * on a sample of facets proposes the cell size, and full counts coarsen it until the result fits
 * the limit. A last pass writes the facets using the same test as the counts, so the store can be
 * sized beforehand.
 */
#include "DisplayMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Facets between two looks at the cancel flag.
constexpr int64_t kCancelRun = 1 << 16;
// Facets the cell size is searched on: a sample is enough to land near the wanted count.
constexpr int64_t kSampleFacets = 200'000;

struct tGrid {
  double lo[3] = {0, 0, 0};
  double cell = 1;

  // With lo at the box's minimum, indices start at 0. The finest cell tried is about a millionth
  // of the longest side, so they stay near a million at most and fit int32_t.
  std::array<int32_t, 3> Cell(const TPoint3D& p) const {
    return {static_cast<int32_t>(std::floor((p.X - lo[0]) / cell)),
            static_cast<int32_t>(std::floor((p.Y - lo[1]) / cell)),
            static_cast<int32_t>(std::floor((p.Z - lo[2]) / cell))};
  }
  TPoint3D Middle(const std::array<int32_t, 3>& c) const {
    return {static_cast<float>(lo[0] + (c[0] + 0.5) * cell),
            static_cast<float>(lo[1] + (c[1] + 0.5) * cell),
            static_cast<float>(lo[2] + (c[2] + 0.5) * cell)};
  }
};

bool Finite(const tris& t) {
  for (const TPoint3D& p : {t.a, t.b, t.c})
    if (!std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.Z)) return false;
  return true;
}

// Whether a facet keeps three distinct cells; they are returned in cells.
bool Kept(const tGrid& grid, const tris& t, std::array<std::array<int32_t, 3>, 3>& cells) {
  // Must come before Cell: converting a NaN or an infinity to int32_t is undefined.
  if (!Finite(t)) return false;
  cells = {grid.Cell(t.a), grid.Cell(t.b), grid.Cell(t.c)};
  return cells[0] != cells[1] && cells[1] != cells[2] && cells[0] != cells[2];
}

int64_t CountKept(const tGrid& grid, const tSTLtype& store, int64_t n, int64_t step) {
  int64_t kept = 0;
  std::array<std::array<int32_t, 3>, 3> cells;
  for (int64_t f = 0; f < n; f += step) kept += Kept(grid, store.tri[f], cells) ? 1 : 0;
  return kept;
}

// The box of the finite corners; false when there is none.
bool Bounds(const tSTLtype& store, int64_t n, double lo[3], double hi[3]) {
  // Starts inside out, so the first finite corner sets both ends.
  for (int i = 0; i < 3; ++i) {
    lo[i] = std::numeric_limits<double>::infinity();
    hi[i] = -lo[i];
  }
  bool any = false;
  for (int64_t f = 0; f < n; ++f) {
    const tris& t = store.tri[f];
    if (!Finite(t)) continue;
    any = true;
    for (const TPoint3D& p : {t.a, t.b, t.c}) {
      const double v[3] = {p.X, p.Y, p.Z};
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], v[i]);
        hi[i] = std::max(hi[i], v[i]);
      }
    }
  }
  return any;
}

// The smallest cell (by bisection on a sample) that keeps at most `wanted` facets.
double CellFor(tGrid grid, const tSTLtype& store, int64_t n, double size, int64_t wanted) {
  // For 5,000,000 facets and 1,000,000 wanted, step is 25 and the sample may keep 0.9 * 1,000,000
  // / 25 = 36,000. The tenth held back makes an overshoot on the full model less likely.
  const int64_t step = std::max<int64_t>(1, n / kSampleFacets);
  const double sampleWanted = 0.9 * static_cast<double>(wanted) / static_cast<double>(step);
  double fine = size * 1e-6, coarse = size;
  for (int i = 0; i < 24; ++i) {
    // The geometric mean halves the range on a log scale, as it spans six decades: the first try
    // is a thousandth of size.
    grid.cell = std::sqrt(fine * coarse);
    if (static_cast<double>(CountKept(grid, store, n, step)) > sampleWanted)
      fine = grid.cell;
    else
      coarse = grid.cell;
  }
  return coarse;
}

}  // namespace

tSTLtype SimplifyForDisplay(const tSTLtype& store, int32_t maxFacets,
                            const std::atomic<bool>& cancel) {
  tSTLtype out;
  const int64_t n = std::min<int64_t>(store.size, store.tri.Length());
  tGrid grid;
  double hi[3];
  if (n <= 0 || maxFacets <= 0 || !Bounds(store, n, grid.lo, hi)) return out;
  // The floor keeps the cell above zero when all corners coincide, as Cell divides by it.
  const double size = std::max({hi[0] - grid.lo[0], hi[1] - grid.lo[1], hi[2] - grid.lo[2],
                                double{std::numeric_limits<float>::min()}});
  grid.cell = CellFor(grid, store, n, size, maxFacets);
  // The sample may have guessed low: coarsen until the whole model fits.
  int64_t kept = CountKept(grid, store, n, 1);
  // Ends at the latest once the cell outgrows the box: every corner is then in cell 0 and nothing
  // is kept.
  while (kept > maxFacets) {
    if (cancel.load()) return {};
    grid.cell *= 1.1;
    kept = CountKept(grid, store, n, 1);
  }
  out.tri.SetLength(kept);
  const bool haveNormals = store.normals.Length() >= n;
  out.normals.SetLength(kept);
  out.size = static_cast<int32_t>(kept);
  std::array<std::array<int32_t, 3>, 3> cells;
  int64_t k = 0;
  for (int64_t f = 0; f < n; ++f) {
    if (f % kCancelRun == 0 && cancel.load()) return {};
    // Same grid and test as the last count, so k ends exactly at kept and the store is filled
    // without gaps.
    if (!Kept(grid, store.tri[f], cells)) continue;
    out.tri[k] = {grid.Middle(cells[0]), grid.Middle(cells[1]), grid.Middle(cells[2])};
    if (haveNormals) out.normals[k] = store.normals[f];
    ++k;
  }
  return out;
}
