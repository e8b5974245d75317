#include "SupportPoints.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "LayerFaults.h"

namespace {

using tBox = tPixelBox;

// Far below any real height, so a cell never stamped always fails the cover test in Overhangs.
constexpr float kNever = -1e30f;

class TSweep {
 public:
  TSweep(const TModelGrid& g, const tSupportSettings& s, bool onGround)
      : g_(g), f_(g.Frame()), s_(s), onGround_(onGround) {
    const size_t n = size_t(f_.w) * f_.h;
    // Starts as if nothing lay under the model: unless it stands on the ground, every region of
    // layer 0 counts as an island.
    below_.assign(n, 0);
    cover1_.assign(n, kNever);
    cover2_.assign(n, kNever);
    tan_ = std::tan(s.overhangAngleDeg * std::numbers::pi / 180);
    // Reach of a point in millimetres on the flatter and the steeper overhangs; a density of 2
    // halves them to 1.25 and 2.
    r1_ = 2.5 / s.density;
    r2_ = 4.0 / s.density;
  }

  void Layer(int32_t k) {
    g_.Unpack(k, here_);
    // The ground carries the first layer, so it only becomes the layer below for the next one.
    if (k == 0 && onGround_) {
      std::swap(below_, here_);
      return;
    }
    zs_ = g_.CutZ(k) - g_.LayerHeight() / 2;
    // Islands needs the box of all cells, because the cell that holds a region may lie outside the
    // box of new ones.
    tBox box, all;  // the new cells, all cells
    for (int32_t j = 0; j < f_.h; ++j)
      for (int32_t i = 0; i < f_.w; ++i)
        if (here_[At(i, j)]) {
          all.Add(i, j);
          if (!below_[At(i, j)]) box.Add(i, j);
        }
    if (!box.Empty()) {
      // A copy, since Add marks support tips in it while below_ must stay the true layer for New.
      held_ = below_;
      const size_t before = points.size();
      Islands(all);
      // Cells next to the layer below are within reach; only a wider step needs the distances.
      if (points.size() > before || !NextToBelow(box)) Reach(box);
      if (s_.overhangAngleDeg > 0) Overhangs(box, k);
    }
    std::swap(below_, here_);
  }

  std::vector<tSupportPoint> points;

 private:
  size_t At(int32_t i, int32_t j) const { return size_t(j) * f_.w + i; }
  bool New(int32_t i, int32_t j) const { return here_[At(i, j)] && !below_[At(i, j)]; }

  // Every 8-connected region of this layer with no cell of the layer below under it gets a
  // point at its cell nearest its centre.
  void Islands(const tBox& box) {
    regions_.Find(here_.data(), below_.data(), f_.w, box);
    for (const tCell& c : IslandCentres(regions_))
      if (c.x >= 0) Add(At(c.x, c.y), TSupportPointKind::island);
  }

  bool NextToBelow(const tBox& box) const {
    double worst = 0;
    return ::NextToBelow(here_.data(), below_.data(), f_.w, f_.h, box, worst);
  }

  // Squared cell distances to the set cells of mask, over box.
  void Distances(const std::vector<uint8_t>& mask, const tBox& b) {
    BoxDistances(mask.data(), f_.w, b, sub_, d2_);
  }

  // New cells farther than the hold reach from anything below get points, greedily in scan
  // order; each point is set a little inward so its reach covers what lies ahead.
  void Reach(const tBox& box) {
    const double r = kHoldReachMm / f_.cell;
    // The margin lets held cells just outside the box count, as they may still be within reach of
    // cells at its edge.
    const tBox b = box.Grown(int32_t(std::ceil(r)) + 1, f_.w, f_.h);
    Distances(held_, b);
    std::vector<uint8_t> covered(d2_.size());
    for (size_t c = 0; c < d2_.size(); ++c) covered[c] = d2_[c] <= r * r;
    // At 0.7 of the reach the shifted point still covers the cell that asked for it. With r = 10
    // it tries 7 rows ahead, then 3, and otherwise stays on the cell itself.
    const int32_t step = int32_t(0.7 * r);
    for (int32_t j = box.y0; j <= box.y1; ++j) {
      for (int32_t i = box.x0; i <= box.x1; ++i) {
        if (!New(i, j) || covered[size_t(j - b.y0) * b.W() + i - b.x0]) continue;
        int32_t ti = i, tj = j;
        for (const int32_t dj : {step, step / 2}) {
          if (j + dj <= box.y1 && New(i, j + dj)) {
            tj = j + dj;
            break;
          }
        }
        Add(At(ti, tj), TSupportPointKind::reach);
        Disc(ti, tj, r, b, [&](size_t c) { covered[c] = 1; });
      }
    }
  }

  // New cells on a surface flatter than the overhang angle, judged against the layer a head's
  // length lower (so a column under the head clears the surface), get points spaced by how
  // flat they are.
  void Overhangs(const tBox& box, int32_t k) {
    const double h = g_.LayerHeight();
    const int32_t m = std::max(1, int32_t(std::lround(s_.headLengthMm / h)));
    // At 45 degrees, with a 1 mm head and 0.1 mm cells, this is 10 cells. A cell 15 away has a
    // slope of 33.7 degrees and takes r2_; one 30 away has 18.4, under half the angle, and takes
    // r1_.
    const double flat = m * h / tan_ / f_.cell;  // cells of growth at the overhang angle
    const tBox b = box.Grown(int32_t(std::ceil(flat)) + 1, f_.w, f_.h);
    g_.Unpack(k - m, base_);
    // Overwrites the distances Reach worked with; d2_ belongs to whichever pass called last.
    Distances(base_, b);
    for (int32_t j = box.y0; j <= box.y1; ++j) {
      for (int32_t i = box.x0; i <= box.x1; ++i) {
        if (!New(i, j)) continue;
        const double d = std::sqrt(double(d2_[size_t(j - b.y0) * b.W() + i - b.x0]));
        if (d <= flat) continue;
        const double slope = std::atan(m * h / (d * f_.cell)) * 180 / std::numbers::pi;
        const bool flatter = slope < s_.overhangAngleDeg / 2;
        const double r = flatter ? r1_ : r2_;
        const float cover = flatter ? cover1_[At(i, j)] : cover2_[At(i, j)];
        // A stamp stays good until the surface has risen by what the overhang angle gains over r,
        // plus a layer. At 45 degrees and r = 2.5, a point at z = 10 covers its disc up to 12.5
        // plus a layer.
        if (cover >= zs_ - r * tan_ - h) continue;
        if (Near(f_.X(i), f_.Y(j))) {
          // No point fits here, but stamping the surroundings as if there were one spares the next
          // cells the same search.
          Stamp(i, j, s_.minDistanceMm / f_.cell, cover1_);
          Stamp(i, j, s_.minDistanceMm / f_.cell, cover2_);
          continue;
        }
        Add(At(i, j), TSupportPointKind::overhang);
      }
    }
  }

  // The index passed to mark counts within b, not the whole grid, so the marked array must have
  // the size of b.
  template <class F>
  void Disc(int32_t ci, int32_t cj, double r, const tBox& b, F mark) {
    const int32_t ir = int32_t(std::ceil(r));
    for (int32_t j = std::max(b.y0, cj - ir); j <= std::min(b.y1, cj + ir); ++j)
      for (int32_t i = std::max(b.x0, ci - ir); i <= std::min(b.x1, ci + ir); ++i)
        if (double(i - ci) * (i - ci) + double(j - cj) * (j - cj) <= r * r)
          mark(size_t(j - b.y0) * b.W() + i - b.x0);
  }

  void Stamp(int32_t ci, int32_t cj, double r, std::vector<float>& cover) {
    const tBox all{0, 0, f_.w - 1, f_.h - 1};
    Disc(ci, cj, r, all, [&](size_t c) { cover[c] = std::max(cover[c], float(zs_)); });
  }

  // Buckets are as wide as the minimum distance, so a point closer than that is in this bucket or
  // one of its 8 neighbours. Height counts too: a point far below in the same column does not
  // block a new one.
  bool Near(double x, double y) const {
    const double d = s_.minDistanceMm;
    const int64_t cx = int64_t(std::floor(x / d)), cy = int64_t(std::floor(y / d));
    for (int64_t gy = cy - 1; gy <= cy + 1; ++gy)
      for (int64_t gx = cx - 1; gx <= cx + 1; ++gx) {
        const auto it = hash_.find(Key(gx, gy));
        if (it == hash_.end()) continue;
        for (const size_t p : it->second) {
          const tSupportPoint& q = points[p];
          if (std::hypot(q.x - x, q.y - y) < d && std::abs(q.z - zs_) < d) return true;
        }
      }
    return false;
  }

  // Two buckets that shared a key would only add candidates, which Near still measures one by one.
  static int64_t Key(int64_t gx, int64_t gy) { return gx * 1000003 + gy; }

  // Does not test the minimum distance: island and reach points are placed regardless, and only
  // Overhangs asks Near first.
  void Add(size_t cell, TSupportPointKind kind) {
    const int32_t i = int32_t(cell % f_.w), j = int32_t(cell / f_.w);
    points.push_back({f_.X(i), f_.Y(j), zs_, kind});
    const double d = s_.minDistanceMm;
    hash_[Key(int64_t(std::floor(f_.X(i) / d)), int64_t(std::floor(f_.Y(j) / d)))].push_back(
        points.size() - 1);
    Stamp(i, j, r1_ / f_.cell, cover1_);
    Stamp(i, j, r2_ / f_.cell, cover2_);
    // The tip holds the cells under it in the layer below.
    const tBox all{0, 0, f_.w - 1, f_.h - 1};
    // Lets Reach, which runs after Islands, measure from the island tips as well. Even a tip
    // narrower than a cell marks the cell it stands on.
    Disc(i, j, s_.tipDiameterMm / 2 / f_.cell, all, [&](size_t c) { held_[c] = 1; });
  }

  const TModelGrid& g_;
  const tGridFrame& f_;
  const tSupportSettings& s_;
  bool onGround_;
  double tan_, r1_, r2_, zs_ = 0;
  std::vector<uint8_t> below_, here_, held_, base_, sub_;
  std::vector<float> d2_, cover1_, cover2_;
  std::unordered_map<int64_t, std::vector<size_t>> hash_;
  TLayerRegions regions_;
};

}  // namespace

std::vector<tSupportPoint> SupportPoints(const TModelGrid& grid, const tSupportSettings& settings,
                                         bool onGround, const tSupportProgress& progress,
                                         const std::atomic<bool>* cancel) {
  // Must come before the sweep is built, as its constructor divides by the density.
  CheckSupportSettings(settings);
  TSweep sweep(grid, settings, onGround);
  for (int32_t k = 0; k < grid.Layers(); ++k) {
    if (cancel != nullptr && cancel->load()) throw ESupportCancelled();
    sweep.Layer(k);
    if (progress) progress(k + 1, grid.Layers());
  }
  // A member of a local is not moved on return by itself; without std::move the list would be
  // copied.
  return std::move(sweep.points);
}
