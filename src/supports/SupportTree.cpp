#include "SupportTree.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ConvexHull.h"
#include "SupportMesh.h"

namespace {

constexpr double kClearanceMm = 0.2;  // air kept between a column and the model
constexpr int kMaxBranches = 6;       // columns merged into one trunk

// A trunk of that many columns of radius r has their section together.
double TrunkRadius(double r, size_t columns) {
  return r * std::cbrt(double(columns));
}

// How far the pad reaches past a foot, and how far a foot's polygon reaches past its circle.
double PadGrow(const tSupportSettings& s) {
  return s.padMarginMm + s.padThicknessMm;
}
double AroundCircle(double r) {
  return r / std::cos(3.141592653589793 / kSupportSides);
}

// Tests parts of the structures against the model's layers.
class TClearance {
 public:
  explicit TClearance(const TModelGrid& g) : g_(g), f_(g.Frame()) {}

  // Where going down from zTop to zBottom a disc of radius r at (x, y), with the clearance
  // around it, first meets the model: the top of that layer and the model's cell there nearest
  // the centre. Nothing when the way is clear. r < 0: only the centre's own cell.
  std::optional<tVec3> FirstHit(double x, double y, double r, double zTop, double zBottom) const {
    const int32_t top = std::min(g_.LayerAt(zTop), g_.Layers() - 1);
    const int32_t bottom = std::max(0, g_.LayerAt(zBottom));
    for (int32_t k = top; k >= bottom; --k) {
      if (r < 0) {
        if (g_.At(k, f_.Col(x), f_.Row(y))) return tVec3{x, y, g_.CutZ(k) + g_.LayerHeight() / 2};
      } else if (const auto c = Nearest(k, x, y, r)) {
        return tVec3{c->x, c->y, g_.CutZ(k) + g_.LayerHeight() / 2};
      }
    }
    return std::nullopt;
  }

  // A straight part of radius r from a to b keeps clear of the model at every layer.
  bool SegmentClear(const tVec3& a, const tVec3& b, double r) const {
    const double lo = std::min(a.z, b.z), hi = std::max(a.z, b.z);
    const int32_t k0 = std::max(0, g_.LayerAt(lo)),
                  k1 = std::min(g_.Layers() - 1, g_.LayerAt(hi) + 1);
    if (hi - lo < 1e-9)
      return !Meets(g_.LayerAt(lo), a.x, a.y, r) && !Meets(g_.LayerAt(lo), b.x, b.y, r);
    for (int32_t k = k0; k <= k1; ++k) {
      const double t = std::clamp((g_.CutZ(k) - a.z) / (b.z - a.z), 0.0, 1.0);
      // A slanted part's section is stretched along its way; its reach grows by the slope.
      const double run = std::hypot(b.x - a.x, b.y - a.y) / (hi - lo);
      if (Meets(k, a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), r + run * g_.LayerHeight()))
        return false;
    }
    return true;
  }

 private:
  bool Meets(int32_t k, double x, double y, double r) const {
    return Nearest(k, x, y, r).has_value();
  }

  std::optional<tPlatePoint> Nearest(int32_t k, double x, double y, double r) const {
    if (k < 0 || k >= g_.Layers()) return std::nullopt;
    const double reach = r + kClearanceMm + f_.cell * 0.71;
    const int32_t i0 = f_.Col(x - reach), i1 = f_.Col(x + reach);
    const int32_t j0 = f_.Row(y - reach), j1 = f_.Row(y + reach);
    std::optional<tPlatePoint> best;
    double bestD = reach;
    for (int32_t j = j0; j <= j1; ++j)
      for (int32_t i = i0; i <= i1; ++i) {
        const double d = std::hypot(f_.X(i) - x, f_.Y(j) - y);
        if (d <= bestD && g_.At(k, i, j)) bestD = d, best = tPlatePoint{f_.X(i), f_.Y(j)};
      }
    return best;
  }

  const TModelGrid& g_;
  const tGridFrame& f_;
};

// A column that reaches the ground: its point's place and the bottom of its head.
struct tGroundColumn {
  double x, y, headBottom;
  int32_t trunk = -1;
};

struct tFoot {
  double x, y, r;
};

class TTreeBuilder {
 public:
  TTreeBuilder(const TModelGrid& g, const tSupportSettings& s)
      : g_(g),
        s_(s),
        clear_(g),
        ground_(GroundZ(s)),
        tipR_(s.tipDiameterMm / 2),
        colR_(s.columnDiameterMm / 2) {}

  void Point(const tSupportPoint& p) {
    const double top = p.z + s_.tipSinkMm;
    const double headBottom = p.z - s_.headLengthMm;
    if (const auto under = clear_.FirstHit(p.x, p.y, -1, p.z - g_.LayerHeight(), headBottom)) {
      // The model right below is closer than a head: one thin rod joins the two surfaces.
      ++stats.onModel;
      mesh_.Frustum(Into(*under, p), tipR_, {p.x, p.y, top}, tipR_, TSupportPartKind::rod);
      return;
    }
    // Below the head the column keeps its clearance; the head itself may graze a slope.
    mesh_.Frustum({p.x, p.y, headBottom}, colR_, {p.x, p.y, top}, tipR_, TSupportPartKind::head);
    const auto hit = clear_.FirstHit(p.x, p.y, colR_, headBottom, ground_);
    if (!hit) {
      columns_.push_back({p.x, p.y, headBottom});
      return;
    }
    ++stats.onModel;
    // A foot, slanted towards the model's nearest cell when the model lies beside the centre.
    const double footTop = std::min(headBottom, hit->z + s_.headLengthMm);
    if (footTop < headBottom)
      mesh_.Frustum({p.x, p.y, footTop}, colR_, {p.x, p.y, headBottom}, colR_);
    mesh_.Frustum(Into(*hit, p), tipR_, {p.x, p.y, footTop}, colR_, TSupportPartKind::foot);
  }

  // Where a foot ends: sunk into the model at the contact, moved a tip's width further in
  // from the column's side when the model is solid there, so no sliver of it hangs outside.
  tVec3 Into(const tVec3& contact, const tSupportPoint& from) const {
    tVec3 end{contact.x, contact.y, contact.z - s_.tipSinkMm};
    const double dx = contact.x - from.x, dy = contact.y - from.y, d = std::hypot(dx, dy);
    if (d < 1e-9) return end;
    const tVec3 in{end.x + dx / d * (tipR_ + g_.Frame().cell),
                   end.y + dy / d * (tipR_ + g_.Frame().cell), end.z};
    const int32_t k = g_.LayerAt(in.z);
    const tGridFrame& f = g_.Frame();
    return g_.At(k, f.Col(in.x), f.Row(in.y)) && g_.At(k - 1, f.Col(in.x), f.Row(in.y)) ? in : end;
  }

  // Nearby columns join one trunk by branches at 45 degrees; the rest stand alone.
  void Columns() {
    std::sort(columns_.begin(), columns_.end(),
              [](const tGroundColumn& a, const tGroundColumn& b) { return a.x < b.x; });
    for (size_t a = 0; a < columns_.size(); ++a) {
      if (columns_[a].trunk >= 0) continue;
      if (s_.mergeDistanceMm > 0) Merge(a);
      if (columns_[a].trunk >= 0) continue;
      const tGroundColumn& c = columns_[a];
      Stand(c.x, c.y, c.headBottom, colR_);
    }
  }

  void Braces() {
    for (size_t a = 0; a < feet_.size(); ++a) {
      if (tops_[a] - ground_ < s_.braceHeightMm) continue;
      size_t best = a;
      double bestD = 10;
      for (size_t b = 0; b < feet_.size(); ++b) {
        const double d = std::hypot(feet_[a].x - feet_[b].x, feet_[a].y - feet_[b].y);
        if (b != a && d >= 2 && d < bestD && tops_[b] - ground_ >= s_.braceHeightMm &&
            !(b < a && Nearest(b) == a))
          best = b, bestD = d;
      }
      if (best != a) Brace(a, best, bestD);
    }
  }

  void Pad() {
    if (!s_.pad || (feet_.empty() && s_.elevationMm > 0)) return;
    std::vector<tPlatePoint> around;
    const double grow = PadGrow(s_);
    for (const tFoot& f : feet_) Circle(f.x, f.y, f.r + grow, around);
    if (s_.elevationMm == 0) {
      // The model stands on the pad: its lowest layer's outline joins the pad's. The pad is a
      // convex hull, so only the first and last cell of each row can be on it: memory follows
      // the outline, not the area.
      const tGridFrame& f = g_.Frame();
      for (int32_t j = 0; j < f.h; ++j) {
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < f.w; ++i)
          if (g_.At(0, i, j)) last = i, first = first < 0 ? i : first;
        if (first < 0) continue;
        Circle(f.X(first), f.Y(j), grow, around);
        if (last != first) Circle(f.X(last), f.Y(j), grow, around);
      }
    }
    mesh_.Slab(ConvexHull(std::move(around)), s_.padThicknessMm, 0, s_.padThicknessMm);
  }

  void Finish(tSTLtype& store, std::vector<tSupportPart>* parts) {
    if (parts != nullptr) *parts = mesh_.Parts();
    mesh_.MoveInto(store);
  }

  tSupportStats stats;

 private:
  static void Circle(double x, double y, double r, std::vector<tPlatePoint>& out) {
    for (int i = 0; i < kSupportSides; ++i) {
      const double t = 2 * 3.141592653589793 * (i + 0.5) / kSupportSides;
      out.push_back({x + AroundCircle(r) * std::cos(t), y + AroundCircle(r) * std::sin(t)});
    }
  }

  size_t Nearest(size_t a) const {
    size_t best = a;
    double bestD = 10;
    for (size_t b = 0; b < feet_.size(); ++b) {
      const double d = std::hypot(feet_[a].x - feet_[b].x, feet_[a].y - feet_[b].y);
      if (b != a && d >= 2 && d < bestD && tops_[b] - ground_ >= s_.braceHeightMm)
        best = b, bestD = d;
    }
    return best;
  }

  // A column or trunk from top down into the pad (or onto the plate with a wider base).
  void Stand(double x, double y, double top, double r) {
    ++stats.columns;
    const double bottom = s_.pad ? ground_ - std::min(0.2, s_.padThicknessMm / 2) : 0;
    mesh_.Frustum({x, y, bottom}, r, {x, y, top}, r);
    if (!s_.pad)
      mesh_.Frustum({x, y, 0}, 2 * r, {x, y, std::min(1.0, top)}, r, TSupportPartKind::foot);
    feet_.push_back({x, y, r});
    tops_.push_back(top);
  }

  void Merge(size_t a) {
    std::vector<size_t> near;
    for (size_t b = a; b < columns_.size() && columns_[b].x - columns_[a].x <= s_.mergeDistanceMm;
         ++b) {
      const tGroundColumn& c = columns_[b];
      if (c.trunk < 0 && std::hypot(c.x - columns_[a].x, c.y - columns_[a].y) <= s_.mergeDistanceMm)
        near.push_back(b);
    }
    std::sort(near.begin(), near.end(), [&](size_t p, size_t q) {
      return std::hypot(columns_[p].x - columns_[a].x, columns_[p].y - columns_[a].y) <
             std::hypot(columns_[q].x - columns_[a].x, columns_[q].y - columns_[a].y);
    });
    if (near.size() > kMaxBranches) near.resize(kMaxBranches);
    while (near.size() >= 2) {
      double cx = 0, cy = 0;
      for (const size_t b : near) cx += columns_[b].x, cy += columns_[b].y;
      cx /= double(near.size()), cy /= double(near.size());
      double join = 1e300;
      for (const size_t b : near)
        join = std::min(
            join, columns_[b].headBottom - std::hypot(columns_[b].x - cx, columns_[b].y - cy));
      join -= colR_;
      const double trunkR = TrunkRadius(colR_, near.size());
      if (join - ground_ < 2 || clear_.FirstHit(cx, cy, trunkR, join, ground_).has_value()) return;
      // Drop the branches that would touch the model, then try again without them.
      std::vector<size_t> ok;
      for (const size_t b : near) {
        const tGroundColumn& c = columns_[b];
        const double d = std::hypot(c.x - cx, c.y - cy);
        if (clear_.SegmentClear({c.x, c.y, join + d}, {cx, cy, join}, colR_)) ok.push_back(b);
      }
      if (ok.size() == near.size()) {
        Trunk(near, cx, cy, join, trunkR);
        return;
      }
      near = std::move(ok);
    }
  }

  void Trunk(const std::vector<size_t>& members, double cx, double cy, double join, double r) {
    for (const size_t b : members) {
      tGroundColumn& c = columns_[b];
      const double d = std::hypot(c.x - cx, c.y - cy);
      c.trunk = static_cast<int32_t>(feet_.size());
      mesh_.Frustum({c.x, c.y, join + d - colR_}, colR_, {c.x, c.y, c.headBottom}, colR_);
      mesh_.Frustum({cx, cy, join}, colR_, {c.x, c.y, join + d}, colR_, TSupportPartKind::branch);
      ++stats.merged;
    }
    Stand(cx, cy, join + colR_, r);
  }

  // A zigzag of slanted struts between two tall columns.
  void Brace(size_t a, size_t b, double d) {
    const double r = 0.6 * colR_;
    double z = std::min(tops_[a], tops_[b]) - 1;
    bool fromA = true;
    while (z - d > ground_ + 1) {
      const tFoot& p = fromA ? feet_[a] : feet_[b];
      const tFoot& q = fromA ? feet_[b] : feet_[a];
      const tVec3 top{p.x, p.y, z}, bottom{q.x, q.y, z - d};
      if (clear_.SegmentClear(top, bottom, r)) {
        mesh_.Frustum(bottom, r, top, r, TSupportPartKind::brace);
        ++stats.braces;
      }
      z -= d;
      fromA = !fromA;
    }
  }

  const TModelGrid& g_;
  const tSupportSettings& s_;
  TClearance clear_;
  double ground_, tipR_, colR_;
  TSupportMeshBuilder mesh_;
  std::vector<tGroundColumn> columns_;
  std::vector<tFoot> feet_;
  std::vector<double> tops_;
};

}  // namespace

double GroundZ(const tSupportSettings& s) {
  return s.pad ? s.padThicknessMm : 0;
}

double SupportReachMm(const tSupportSettings& s) {
  // Columns stand under points of the model, trunks amid their columns; a foot's octagon lies
  // around its circle.
  const double trunkR = TrunkRadius(s.columnDiameterMm / 2, kMaxBranches);
  const double foot = AroundCircle(s.pad ? trunkR : 2 * trunkR);
  const double pad = s.pad ? PadGrow(s) : 0;
  constexpr double kRoundingMm = 0.5;  // points and outlines come from the grid's cells
  return foot + pad + kRoundingMm;
}

tSupportStats BuildSupports(const TModelGrid& grid, const std::vector<tSupportPoint>& points,
                            const tSupportSettings& settings, tSTLtype& store,
                            std::vector<tSupportPart>* parts) {
  CheckSupportSettings(settings);
  TTreeBuilder tree(grid, settings);
  for (const tSupportPoint& p : points) tree.Point(p);
  tree.Columns();
  tree.Braces();
  tree.Pad();
  tree.Finish(store, parts);
  tree.stats.points = static_cast<int32_t>(points.size());
  return tree.stats;
}

double SupportResinMl(const TModelGrid& grid, const tSTLtype& store, int32_t threads,
                      const std::atomic<bool>* cancel) {
  if (store.size <= 0) return 0;
  const TLayerSlicer slicer({tLayerObject{&store, 0, 0, 0}});
  const double h = grid.LayerHeight();
  const int32_t layers = LayerCount(slicer.MaxZ(), h);
  const tGridFrame& f = grid.Frame();
  std::vector<int64_t> cells(std::max(0, layers), 0);
  ParallelLayers(layers, threads, cancel, [&](int32_t i) {
    tRepairCounts repairs;
    thread_local std::vector<uint8_t> lit;
    lit.resize(size_t(f.w) * f.h);
    FillContours(slicer.Cut(LayerCutHeight(i, h), repairs), f, lit.data());
    const int32_t k = i - grid.FirstLayer();
    int64_t n = 0;
    for (int32_t j = 0; j < f.h; ++j)
      for (int32_t c = 0; c < f.w; ++c)
        if (lit[size_t(j) * f.w + c] && !grid.At(k, c, j)) ++n;
    cells[i] = n;
  });
  int64_t total = 0;
  for (const int64_t n : cells) total += n;
  return double(total) * f.cell * f.cell * h / 1000;
}
