#include "DrainHoles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kDirections = 16;

// How far a level ray from (x, y) runs before it first crosses a contour; HUGE_VAL for none.
double FirstCrossing(const std::vector<tContour>& contours, double x, double y, double dx,
                     double dy) {
  double best = HUGE_VAL;
  for (const tContour& c : contours) {
    for (size_t a = 0, b = c.size() - 1; a < c.size(); b = a++) {
      const double ex = c[a].x - c[b].x, ey = c[a].y - c[b].y;
      const double den = dx * ey - dy * ex;
      if (den == 0) continue;
      const double wx = c[b].x - x, wy = c[b].y - y;
      const double t = (wx * ey - wy * ex) / den;  // along the ray
      const double u = (wx * dy - wy * dx) / den;  // along the edge
      if (t > 0 && u >= 0 && u <= 1) best = std::min(best, t);
    }
  }
  return best;
}

double Angle(int k) {
  return 2 * std::numbers::pi * k / kDirections;
}

}  // namespace

std::vector<tDrainHole> AutoDrainHoles(const TLayerSlicer& model, const tSTLtype& cavity,
                                       int32_t first, int32_t end, double radius) {
  if (end <= first) return {};
  double zmin = HUGE_VAL;
  for (int32_t f = first; f < end; ++f) {
    const tris& t = cavity.tri[f];
    zmin = std::min({zmin, double{t.a.Z}, double{t.b.Z}, double{t.c.Z}});
  }
  // The middle of the floor: the corners within a radius of its lowest point.
  double sx = 0, sy = 0;
  int64_t n = 0;
  for (int32_t f = first; f < end; ++f) {
    for (const TPoint3D& p : {cavity.tri[f].a, cavity.tri[f].b, cavity.tri[f].c}) {
      if (p.Z > zmin + radius) continue;
      sx += p.X, sy += p.Y, ++n;
    }
  }
  const double cx = sx / double(n), cy = sy / double(n);
  // Half a radius under the floor: the cavity's lowest layers open into the hole, however
  // flat or round the floor.
  const double zh = zmin + radius / 2;
  std::vector<std::vector<tContour>> cuts;
  for (const double z : {zh - radius, zh, zh + radius}) {
    tRepairCounts repairs;
    cuts.push_back(model.Cut(z, repairs));
  }
  // Each direction's way out: the farthest of its first crossings over the hole's height.
  double exit[kDirections];
  for (int k = 0; k < kDirections; ++k) {
    exit[k] = -1;
    for (const std::vector<tContour>& cut : cuts) {
      const double t = FirstCrossing(cut, cx, cy, std::cos(Angle(k)), std::sin(Angle(k)));
      if (t != HUGE_VAL) exit[k] = std::max(exit[k], t);
    }
  }
  std::vector<tDrainHole> holes;
  int chosen = -1;
  for (int pass = 0; pass < 2; ++pass) {
    int best = -1;
    for (int k = 0; k < kDirections; ++k) {
      if (exit[k] < 0) continue;
      if (chosen >= 0) {
        const int apart = std::abs(k - chosen) % kDirections;
        if (std::min(apart, kDirections - apart) < kDirections / 4) continue;
      }
      if (best < 0 || exit[k] < exit[best]) best = k;
    }
    if (best < 0) break;
    chosen = best;
    const double len = exit[best] + radius + 1;
    holes.push_back({{cx, cy, zh},
                     {cx + len * std::cos(Angle(best)), cy + len * std::sin(Angle(best)), zh},
                     radius});
  }
  return holes;
}

std::shared_ptr<const tSTLtype> DrainHoleMesh(const std::vector<tDrainHole>& holes) {
  if (holes.empty()) return nullptr;
  TSupportMeshBuilder builder;
  // The solid's sides are flat: its corners lie out so the hole is at least its diameter.
  const double grow = 1 / std::cos(std::numbers::pi / kSupportSides);
  for (const tDrainHole& h : holes)
    builder.Frustum(h.inside, h.radius * grow, h.outside, h.radius * grow);
  auto store = std::make_shared<tSTLtype>();
  builder.MoveInto(*store);
  return store;
}
