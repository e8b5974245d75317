// Orient for printing on a wedge: whichever way it lies, as drawn or as turned by its
// placement, it ends standing on its big flat face, with its scale and its place across the
// plate kept, and it needs less support resin so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ModelOrientation.h"
#include "StlFiles.h"

namespace {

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

// The turn about y that lays the wedge on its long slant: its normal (-10, 0, 30) points down.
const double kOnSlant = std::atan2(10.0, 30.0) + std::numbers::pi;

TEST(OrientForPrinting, AWedgeOnItsSlantEndsOnItsFlatFace) {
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
    // The bottom's four corners (the first two facets of the profile's bottom edge) lie on the
    // plate, and nothing lies lower.
    const tMatrix34 m = PlacedMatrix(obj);
    const tris& b1 = obj.stltype.tri[4];
    const tris& b2 = obj.stltype.tri[5];
    for (const TPoint3D& p : {b1.a, b1.b, b1.c, b2.a, b2.b, b2.c})
      EXPECT_NEAR(MapPoint(m, p).Z, 0, 1e-3);
    EXPECT_NEAR(PlacedBounds(obj).zmin, 0, 1e-4);
    // Up is the file's direction away from the bottom: the profile's (0, 0, 1) as drawn.
    const double up[3] = {std::sin(c.drawn), 0, std::cos(c.drawn)};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.up[size_t(k)], up[k], 1e-6) << k;
    EXPECT_LT(o.resinAfterMl, o.resinBeforeMl);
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
