// Orient for printing on a wedge: whichever way it lies, as drawn or as turned by its
// placement, it is turned to a side that needs less support resin, set down on the plate, with
// its scale and its place across the plate kept. On a T it never picks a side that needs more
// support resin than the one the model stands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ModelOrientation.h"
#include "StlFiles.h"
#include "Supports.h"

namespace {

// A model record of the facets, placed as read.
tThreeDobj ObjectOf(const std::vector<std::array<TPoint3D, 3>>& facets) {
  tThreeDobj obj;
  obj.stltype.tri.SetLength(int64_t(facets.size()));
  obj.stltype.normals.SetLength(int64_t(facets.size()));
  obj.stltype.size = int32_t(facets.size());
  obj.xmin = obj.ymin = obj.zmin = 1e9f;
  obj.xmax = obj.ymax = obj.zmax = -1e9f;
  for (size_t f = 0; f < facets.size(); ++f) {
    obj.stltype.tri[int64_t(f)] = {facets[f][0], facets[f][1], facets[f][2]};
    for (const TPoint3D& p : facets[f]) {
      obj.xmin = std::min(obj.xmin, p.X), obj.xmax = std::max(obj.xmax, p.X);
      obj.ymin = std::min(obj.ymin, p.Y), obj.ymax = std::max(obj.ymax, p.Y);
      obj.zmin = std::min(obj.zmin, p.Z), obj.zmax = std::max(obj.zmax, p.Z);
    }
  }
  obj.sx = obj.sy = obj.sz = 1;
  return obj;
}

// A wedge 40 long and 30 deep, rising to 20 at its back, with its nose bevelled: its bottom
// (40 x 30) is a flat face to stand on. Lying on its long slant it stands a little lower, but
// the bevel then hangs over the plate at 27 degrees. (A plain wedge stands lowest on its slant
// and needs no more support there, so the search rightly leaves it lying.)
const float kProfile[4][2] = {{-20, 0}, {20, 0}, {20, 20}, {-10, 10}};  // x, z

// The wedge with every corner turned about y by angle (radians) as drawn.
tThreeDobj Wedge(double angle) {
  std::vector<std::array<TPoint3D, 3>> facets;
  const auto at = [&](int k, float y) {
    const double x = kProfile[k][0], z = kProfile[k][1];
    const double c = std::cos(angle), s = std::sin(angle);
    return TPoint3D{float(x * c + z * s), y, float(-x * s + z * c)};
  };
  for (const float y : {-15.f, 15.f}) {
    const bool near = y < 0;
    facets.push_back({at(0, y), at(near ? 1 : 2, y), at(near ? 2 : 1, y)});
    facets.push_back({at(0, y), at(near ? 2 : 3, y), at(near ? 3 : 2, y)});
  }
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    facets.push_back({at(k, -15), at(n, 15), at(n, -15)});
    facets.push_back({at(k, -15), at(k, 15), at(n, 15)});
  }
  return ObjectOf(facets);
}

// The turn about y that lays the wedge on its long slant: its normal (-10, 0, 30) points down.
const double kOnSlant = std::atan2(10.0, 30.0) + std::numbers::pi;

TEST(OrientForPrinting, AWedgeOnItsSlantIsTurnedToNeedLessSupport) {
  struct tCase {
    const char* name;
    double drawn;  // the turn of the file's corners
    tModelTransform placement;
  };
  tModelTransform turned;  // drawn standing, laid on its slant by its placement
  turned.ry = float(kOnSlant * 180 / std::numbers::pi - 360);
  turned.sy = 1.5f;
  turned.px = 7, turned.py = -4, turned.pz = 3;
  const tCase cases[] = {
      {"drawn on its slant", kOnSlant, {0, 0, 0, 1, 1, 1, 7, -4, 0}},
      {"turned onto its slant by its placement", 0, turned},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tThreeDobj obj = Wedge(c.drawn);
    StoreTransform(obj, c.placement);
    const tModelOrientation o = OrientForPrinting(obj, {}, 0.1, 2, {}, nullptr);
    const tModelTransform& t = o.placement;
    EXPECT_EQ(t.px, c.placement.px);
    EXPECT_EQ(t.py, c.placement.py);
    EXPECT_EQ(t.sx, c.placement.sx);
    EXPECT_EQ(t.sy, c.placement.sy);
    EXPECT_EQ(t.sz, c.placement.sz);
    StoreTransform(obj, t);
    // Its lowest point is on the plate.
    const tMatrix34 m = PlacedMatrix(obj);
    EXPECT_NEAR(PlacedBounds(obj).zmin, 0, 1e-4);
    // Up is the file's direction the placement turns straight up.
    const TPoint3D o0 = MapPoint(m, {0, 0, 0});
    const TPoint3D u = MapPoint(m, {float(o.up[0]), float(o.up[1]), float(o.up[2])});
    const double ux = u.X - o0.X, uy = u.Y - o0.Y, uz = u.Z - o0.Z;
    EXPECT_NEAR(std::hypot(ux, uy) / std::abs(uz), 0, 1e-5);
    EXPECT_GT(uz, 0);
    EXPECT_LT(o.resinAfterMl, o.resinBeforeMl);
  }
}

// A 10 x 10 x 20 mm stem under a 50 x 10 x 5 mm slab, two closed boxes.
tThreeDobj T() {
  std::vector<std::array<TPoint3D, 3>> facets;
  for (const auto& box : {stlfiles::Box(-5, -5, 0, 5, 5, 20.5f),
                          stlfiles::Box(-25, -5, 20, 25, 5, 25)})
    for (const stlfiles::Facet& f : box)
      facets.push_back({TPoint3D{f.v[0], f.v[1], f.v[2]}, TPoint3D{f.v[3], f.v[4], f.v[5]},
                        TPoint3D{f.v[6], f.v[7], f.v[8]}});
  return ObjectOf(facets);
}

TEST(OrientForPrinting, NeverPicksASideThatNeedsMoreSupportResin) {
  struct tCase {
    const char* name;
    tModelTransform placement;
  };
  const tCase cases[] = {
      {"upright", {0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {"standing on the end of its slab", {0, 90, 0, 1, 1, 1, 0, 0, 0}},
      {"upside down on its slab", {180, 0, 0, 1, 1, 1, 0, 0, 0}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tThreeDobj obj = T();
    StoreTransform(obj, c.placement);
    obj.pz = -PlacedBounds(obj).zmin;  // standing on the plate
    const tModelTransform before = TransformOf(obj);
    const tModelOrientation o = OrientForPrinting(obj, {}, 0.1, 2, {}, nullptr);
    EXPECT_LE(o.resinAfterMl, o.resinBeforeMl);
    // What it says is what the supports at the placement it gives take.
    StoreTransform(obj, o.placement);
    EXPECT_NEAR(GenerateSupports(PlaceOnPlate(obj), {}, 0.1, 2, {}, nullptr).stats.resinMl,
                o.resinAfterMl, 1e-9);
    if (o.kept) {
      EXPECT_EQ(o.resinAfterMl, o.resinBeforeMl);
      EXPECT_TRUE(TransformOf(obj) == before);
    } else {
      EXPECT_LT(o.resinAfterMl, o.resinBeforeMl);
    }
  }
}

TEST(OrientForPrinting, CancelRaisesAndProgressRunsToTheEnd) {
  const tThreeDobj obj = Wedge(kOnSlant);
  int32_t last = -1, total = 0;
  OrientForPrinting(
      obj, {}, 0.1, 2, [&](int32_t d, int32_t t) { last = d, total = t; }, nullptr);
  EXPECT_EQ(last, total);
  std::atomic<bool> cancel{true};
  EXPECT_THROW(OrientForPrinting(obj, {}, 0.1, 2, {}, &cancel), ESupportCancelled);
}

}  // namespace
