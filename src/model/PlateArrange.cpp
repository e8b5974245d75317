#include "PlateArrange.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ConvexHull.h"
#include "TurnCache.h"

namespace {

double Area(const tFootprint& f) {
  double twice = 0;
  for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++)
    twice += f[j].x * f[i].y - f[i].x * f[j].y;
  return twice / 2;
}

struct tRect {
  double xmin, xmax, ymin, ymax;
};

tRect BoxOf(const tFootprint& f) {
  tRect r{f[0].x, f[0].x, f[0].y, f[0].y};
  for (const tPoint2& p : f) {
    r.xmin = std::min(r.xmin, p.x), r.xmax = std::max(r.xmax, p.x);
    r.ymin = std::min(r.ymin, p.y), r.ymax = std::max(r.ymax, p.y);
  }
  return r;
}

tFootprint Shifted(const tFootprint& f, double dx, double dy) {
  tFootprint s = f;
  for (tPoint2& p : s) p.x += dx, p.y += dy;
  return s;
}

// The largest gap along the outward normals of a's edges between a (moved by ad) and b (moved
// by bd).
double SeparationAlongEdges(const tFootprint& a, tPoint2 ad, const tFootprint& b, tPoint2 bd) {
  double best = -INFINITY;
  for (size_t i = 0, j = a.size() - 1; i < a.size(); j = i++) {
    const double ex = a[i].x - a[j].x, ey = a[i].y - a[j].y;
    const double len = std::hypot(ex, ey);
    if (!(len > 0)) continue;
    const double nx = ey / len, ny = -ex / len;  // outward for a counter-clockwise outline
    const double edge = nx * (a[i].x + ad.x) + ny * (a[i].y + ad.y);
    double nearest = INFINITY;
    for (const tPoint2& p : b) nearest = std::min(nearest, nx * (p.x + bd.x) + ny * (p.y + bd.y));
    best = std::max(best, nearest - edge);
  }
  return best;
}

// Closer for a footprint moved by d.
bool CloserMoved(const tFootprint& a, tPoint2 d, const tFootprint& b, double gap) {
  return std::max(SeparationAlongEdges(a, d, b, {}), SeparationAlongEdges(b, {}, a, d)) < gap;
}

}  // namespace

tFootprint FootprintUnder(const tSTLtype& store, const tMatrix34& m) {
  // Only the outline matters: corners inside the box's eight extremes are dropped first, in one
  // pass, so the hull sorts few points.
  const int64_t n = std::min<int64_t>(store.size, store.tri.Length());
  std::vector<tPoint2> pts;
  pts.reserve(static_cast<size_t>(std::min<int64_t>(3 * n, 1 << 16)));
  const auto place = [&m](const TPoint3D& f) {
    return tPoint2{m.m[0][0] * f.X + m.m[0][1] * f.Y + m.m[0][2] * f.Z + m.m[0][3],
                   m.m[1][0] * f.X + m.m[1][1] * f.Y + m.m[1][2] * f.Z + m.m[1][3]};
  };
  // Extremes along x, y, x + y and x - y make an octagon that holds every corner.
  double lo[4] = {INFINITY, INFINITY, INFINITY, INFINITY},
         hi[4] = {-INFINITY, -INFINITY, -INFINITY, -INFINITY};
  const auto keys = [](const tPoint2& p, double(&k)[4]) {
    k[0] = p.x, k[1] = p.y, k[2] = p.x + p.y, k[3] = p.x - p.y;
  };
  for (int64_t f = 0; f < n; ++f) {
    for (const TPoint3D* c : {&store.tri[f].a, &store.tri[f].b, &store.tri[f].c}) {
      const tPoint2 p = place(*c);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      double k[4];
      keys(p, k);
      for (int i = 0; i < 4; ++i) lo[i] = std::min(lo[i], k[i]), hi[i] = std::max(hi[i], k[i]);
    }
  }
  if (!(lo[0] <= hi[0])) return {};
  // A corner strictly inside the octagon shrunk by a hair can not be on the hull.
  const double eps =
      1e-9 * (1 + std::max({std::abs(lo[0]), std::abs(hi[0]), std::abs(lo[1]), std::abs(hi[1])}));
  for (int64_t f = 0; f < n; ++f) {
    for (const TPoint3D* c : {&store.tri[f].a, &store.tri[f].b, &store.tri[f].c}) {
      const tPoint2 p = place(*c);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      double k[4];
      keys(p, k);
      bool inside = true;
      for (int i = 0; i < 4 && inside; ++i) inside = k[i] > lo[i] + eps && k[i] < hi[i] - eps;
      if (!inside) pts.push_back(p);
    }
  }
  return ConvexHull(std::move(pts));
}

tFootprint TurnedFootprint(const tThreeDobj& obj) {
  if (obj.stltype.size <= 0 || obj.stltype.tri.Length() <= 0) return {};
  tModelTransform t = TransformOf(obj);
  t.px = t.py = t.pz = 0;
  static TTurnCache<tFootprint> kept;
  return kept.Get(obj, t,
                  [&] { return FootprintUnder(obj.stltype, TransformMatrix(t, BoxCentre(obj))); });
}

tFootprint PlacedFootprint(const tThreeDobj& obj) {
  tFootprint f = TurnedFootprint(obj);
  for (tPoint2& p : f) p.x += obj.px, p.y += obj.py;
  return f;
}

bool Closer(const tFootprint& a, const tFootprint& b, double gap) {
  if (a.empty() || b.empty()) return false;
  return CloserMoved(a, {}, b, gap);
}

std::vector<std::pair<size_t, size_t>> OverlappingModels(
    const std::vector<const tThreeDobj*>& models) {
  std::vector<tFootprint> footprints;
  for (const tThreeDobj* obj : models) footprints.push_back(PlacedFootprint(*obj));
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t a = 0; a < footprints.size(); ++a)
    for (size_t b = a + 1; b < footprints.size(); ++b)
      if (Closer(footprints[a], footprints[b], 0)) pairs.emplace_back(a, b);
  return pairs;
}

namespace {

// The plate as square cells: a cell is taken when a placed footprint, widened by the gap,
// touches it. Footprints are convex, so each takes one run of cells per row, and a row's
// prefix counts tell at once whether a run is free.
class TCellPlate {
 public:
  TCellPlate(const tPlateArea& area, double cell)
      : cell_(cell),
        cols_(static_cast<int64_t>(std::floor((area.xmax - area.xmin) / cell))),
        rows_(static_cast<int64_t>(std::floor((area.ymax - area.ymin) / cell))),
        taken_(static_cast<size_t>(std::max<int64_t>(cols_, 0) * std::max<int64_t>(rows_, 0))),
        prefix_(
            static_cast<size_t>(std::max<int64_t>(cols_ + 1, 0) * std::max<int64_t>(rows_, 0))) {}
  int64_t Cols() const { return cols_; }
  int64_t Rows() const { return rows_; }
  bool Free(int64_t row, int64_t from, int64_t to) const {
    const int32_t* p = &prefix_[static_cast<size_t>(row * (cols_ + 1))];
    return p[to + 1] - p[from] == 0;
  }
  void Take(int64_t row, int64_t from, int64_t to) {
    if (row < 0 || row >= rows_) return;
    from = std::max<int64_t>(from, 0), to = std::min(to, cols_ - 1);
    for (int64_t c = from; c <= to; ++c) taken_[static_cast<size_t>(row * cols_ + c)] = 1;
  }
  void Count() {
    for (int64_t r = 0; r < rows_; ++r) {
      int32_t* p = &prefix_[static_cast<size_t>(r * (cols_ + 1))];
      p[0] = 0;
      for (int64_t c = 0; c < cols_; ++c)
        p[c + 1] = p[c] + taken_[static_cast<size_t>(r * cols_ + c)];
    }
  }

 private:
  double cell_;
  int64_t cols_, rows_;
  std::vector<uint8_t> taken_;
  std::vector<int32_t> prefix_;
};

// The run of cells a convex footprint (its box's low corner at the origin) touches in each row
// of cells: the footprint's extent in x over the row's band.
std::vector<std::pair<int64_t, int64_t>> CellRuns(const tFootprint& f, double cell, int64_t rows) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  for (int64_t r = 0; r < rows; ++r) {
    const double lo = r * cell, hi = (r + 1) * cell;
    double xmin = INFINITY, xmax = -INFINITY;
    const auto widen = [&](double x) { xmin = std::min(xmin, x), xmax = std::max(xmax, x); };
    for (size_t i = 0, j = f.size() - 1; i < f.size(); j = i++) {
      const tPoint2 &a = f[j], &b = f[i];
      if (a.y >= lo && a.y <= hi) widen(a.x);
      for (const double y : {lo, hi}) {
        if ((a.y - y) * (b.y - y) < 0) widen(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
      }
    }
    if (f.size() == 1) widen(f[0].x);
    if (!(xmin <= xmax)) {
      runs.emplace_back(1, 0);  // nothing in this row
      continue;
    }
    runs.emplace_back(static_cast<int64_t>(std::floor(xmin / cell)),
                      static_cast<int64_t>(std::floor(xmax / cell)));
  }
  return runs;
}

// Moves the spots of the items that fit so the box around their footprints is centred in the
// area; the box lies inside the area, so it still does after.
void CentreGroup(const std::vector<tArrangeItem>& items, const tPlateArea& area,
                 std::vector<tArrangeSpot>& spots) {
  tRect group{INFINITY, -INFINITY, INFINITY, -INFINITY};
  for (size_t i = 0; i < items.size(); ++i) {
    if (!spots[i].fits || items[i].footprint.empty()) continue;
    const tRect box = BoxOf(items[i].footprint);
    group.xmin = std::min(group.xmin, box.xmin + spots[i].dx);
    group.xmax = std::max(group.xmax, box.xmax + spots[i].dx);
    group.ymin = std::min(group.ymin, box.ymin + spots[i].dy);
    group.ymax = std::max(group.ymax, box.ymax + spots[i].dy);
  }
  if (!(group.xmin <= group.xmax)) return;
  const double dx = (area.xmin + area.xmax - group.xmin - group.xmax) / 2;
  const double dy = (area.ymin + area.ymax - group.ymin - group.ymax) / 2;
  for (tArrangeSpot& s : spots)
    if (s.fits) s.dx += dx, s.dy += dy;
}

}  // namespace

std::vector<tArrangeSpot> ArrangeFootprints(const std::vector<tArrangeItem>& items,
                                            const tPlateArea& area, double gap) {
  std::vector<size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return Area(items[a].footprint) > Area(items[b].footprint);
  });
  constexpr double kCell = 0.25;
  // How many cells a point within the gap may lie away: rows apart, then columns for each.
  const auto reach = static_cast<int64_t>(std::ceil(gap / kCell));
  std::vector<int64_t> across(static_cast<size_t>(reach + 1));
  for (int64_t d = 0; d <= reach; ++d) {
    const double dy = std::max<int64_t>(d - 1, 0) * kCell;  // the least distance d rows apart
    across[static_cast<size_t>(d)] =
        static_cast<int64_t>(std::ceil(std::sqrt(std::max(0.0, gap * gap - dy * dy)) / kCell));
  }
  TCellPlate plate(area, kCell);
  plate.Count();
  std::vector<tArrangeSpot> spots(items.size());
  double besideY = area.ymin;  // where the next model that does not fit waits
  for (const size_t i : order) {
    const tFootprint& f = items[i].footprint;
    if (f.empty()) continue;
    const tRect box = BoxOf(f);
    const tFootprint local = Shifted(f, -box.xmin, -box.ymin);
    const auto height = static_cast<int64_t>(std::floor((box.ymax - box.ymin) / kCell)) + 1;
    const auto width = static_cast<int64_t>(std::floor((box.xmax - box.xmin) / kCell)) + 1;
    const auto runs = CellRuns(local, kCell, height);
    bool found = false;
    for (int64_t y = 0; !found && y + height <= plate.Rows(); ++y) {
      for (int64_t x = 0; !found && x + width <= plate.Cols(); ++x) {
        bool clear = true;
        for (int64_t r = 0; r < height && clear; ++r) {
          const auto [from, to] = runs[static_cast<size_t>(r)];
          clear = from > to || plate.Free(y + r, x + from, x + to);
        }
        if (!clear) continue;
        found = true;
        spots[i] = {true, area.xmin + x * kCell - box.xmin, area.ymin + y * kCell - box.ymin};
        for (int64_t r = 0; r < height; ++r) {
          const auto [from, to] = runs[static_cast<size_t>(r)];
          if (from > to) continue;
          for (int64_t d = -reach; d <= reach; ++d) {
            const int64_t a = across[static_cast<size_t>(std::abs(d))];
            plate.Take(y + r + d, x + from - a, x + to + a);
          }
        }
        plate.Count();
      }
    }
    if (found) continue;
    spots[i] = {false, area.xmax + 2 * gap - box.xmin, besideY - box.ymin};
    besideY += box.ymax - box.ymin + gap;
  }
  CentreGroup(items, area, spots);
  return spots;
}

tPlateArea PlacedPlateArea(double plateWidthMm, double plateHeightMm) {
  const double k = kSceneOffsetMm;
  return {-plateWidthMm / 2 - k, plateWidthMm / 2 - k, -plateHeightMm / 2 - k,
          plateHeightMm / 2 - k};
}

tFootprint Grown(const tFootprint& f, double reach) {
  if (reach <= 0 || f.empty()) return f;
  // A 16-gon around each corner, its sides touching the circle of the reach: the hull holds
  // every point within the reach.
  constexpr int kSides = 16;
  const double pi = 3.141592653589793, r = reach / std::cos(pi / kSides);
  std::vector<tPoint2> pts;
  pts.reserve(f.size() * kSides);
  for (const tPoint2& p : f)
    for (int k = 0; k < kSides; ++k)
      pts.push_back(
          {p.x + r * std::cos(2 * pi * k / kSides), p.y + r * std::sin(2 * pi * k / kSides)});
  return ConvexHull(std::move(pts));
}

std::vector<tArrangeSpot> ArrangeModels(const std::vector<const tThreeDobj*>& models,
                                        const tPlateArea& area, double reachMm) {
  std::vector<tArrangeItem> items;
  for (const tThreeDobj* obj : models) items.push_back({Grown(TurnedFootprint(*obj), reachMm)});
  std::vector<tArrangeSpot> spots = ArrangeFootprints(items, area, kArrangeGap);
  for (size_t k = 0; k < models.size(); ++k)
    if (items[k].footprint.empty()) spots[k] = {false, models[k]->px, models[k]->py};
  return spots;
}

tModelTransform LaidFlat(const tThreeDobj& obj, int64_t facet) {
  const tModelTransform before = TransformOf(obj);
  if (facet < 0 || facet >= std::min<int64_t>(obj.stltype.size, obj.stltype.tri.Length()))
    return before;
  const tris& t = obj.stltype.tri[facet];
  const double u[3] = {double{t.b.X} - t.a.X, double{t.b.Y} - t.a.Y, double{t.b.Z} - t.a.Z};
  const double v[3] = {double{t.c.X} - t.a.X, double{t.c.Y} - t.a.Y, double{t.c.Z} - t.a.Z};
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // The winding says which side is out, unless the file's normal says otherwise.
  if (facet < obj.stltype.normals.Length()) {
    const tpoint_3d& s = obj.stltype.normals[facet];
    if (n[0] * s.x + n[1] * s.y + n[2] * s.z < 0) n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
  }
  const tMatrix34 m = PlacedMatrix(obj);
  // A normal goes with the cofactors of the turn and scale.
  double p[3];
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    double c[3];
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[j] = m.m[i1][j1] * m.m[i2][j2] - m.m[i1][j2] * m.m[i2][j1];
    }
    p[i] = c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
  }
  const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  if (!(len > 0) || !std::isfinite(len)) return before;
  for (double& x : p) x /= len;
  // The turn q that takes p to straight down (0, 0, -1), about the axis p x down.
  double q[3][3];
  const double axis[3] = {-p[1], p[0], 0}, cosine = -p[2];
  if (cosine < -1 + 1e-12) {
    const double flip[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    std::copy(&flip[0][0], &flip[0][0] + 9, &q[0][0]);
  } else {
    const double k = 1 / (1 + cosine);
    const double x[3][3] = {{0, -axis[2], axis[1]}, {axis[2], 0, -axis[0]}, {-axis[1], axis[0], 0}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double xx = 0;
        for (int l = 0; l < 3; ++l) xx += x[i][l] * x[l][j];
        q[i][j] = (i == j ? 1 : 0) + x[i][j] + k * xx;
      }
  }
  tMatrix34 turned;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j)
      turned.m[i][j] = q[i][0] * m.m[0][j] + q[i][1] * m.m[1][j] + q[i][2] * m.m[2][j];
  }
  std::optional<tModelTransform> after = DecomposeMatrix(turned, BoxCentre(obj));
  if (!after) return before;
  after->sx = before.sx, after->sy = before.sy, after->sz = before.sz;
  after->px = before.px, after->py = before.py;
  after->pz = static_cast<float>(0.0 - TurnedBoundsOf(obj, *after).zmin);
  return *after;
}
