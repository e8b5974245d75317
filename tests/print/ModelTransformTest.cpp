// The placement of a model (turn, scale, offsets) and what is built on it: bounds, levelling,
// lay flat, footprints and arrange, and the layer slicer's cut of a turned model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ModelTransform.h"
#include "PlateArrange.h"
#include "PrintFixtures.h"

namespace {

using printfix::AddBox;
using printfix::AddFacet;

// An object holding the given store, with the bounds the reader would have stored.
tThreeDobj ObjectOf(tSTLtype store) {
  tThreeDobj obj;
  obj.stltype = std::move(store);
  obj.sx = obj.sy = obj.sz = 1;
  const tBox3 b = BoundsUnder(obj.stltype, tMatrix34{});
  obj.xmin = float(b.xmin), obj.xmax = float(b.xmax), obj.ymin = float(b.ymin);
  obj.ymax = float(b.ymax), obj.zmin = float(b.zmin), obj.zmax = float(b.zmax);
  return obj;
}

tThreeDobj Box(double x0, double y0, double z0, double x1, double y1, double z1) {
  tSTLtype s;
  AddBox(s, x0, y0, z0, x1, y1, z1);
  return ObjectOf(std::move(s));
}

// A wedge: 10 long in x, 6 deep in y, rising from height 0 at x = 0 to 5 at x = 10. Facet 0 is
// its slanted top.
tThreeDobj Wedge() {
  tSTLtype s;
  const TPoint3D a{0, 0, 0}, b{10, 0, 0}, c{10, 6, 0}, d{0, 6, 0}, e{10, 0, 5}, f{10, 6, 5};
  AddFacet(s, a, e, f);  // top, two facets
  AddFacet(s, a, f, d);
  AddFacet(s, a, d, c);  // bottom
  AddFacet(s, a, c, b);
  AddFacet(s, b, c, f);  // the high end
  AddFacet(s, b, f, e);
  AddFacet(s, a, b, e);  // the two sides
  AddFacet(s, d, f, c);
  return ObjectOf(std::move(s));
}

void ExpectBox(const tBox3& b, const tBox3& want, const std::string& row) {
  EXPECT_NEAR(b.xmin, want.xmin, 1e-5) << row;
  EXPECT_NEAR(b.xmax, want.xmax, 1e-5) << row;
  EXPECT_NEAR(b.ymin, want.ymin, 1e-5) << row;
  EXPECT_NEAR(b.ymax, want.ymax, 1e-5) << row;
  EXPECT_NEAR(b.zmin, want.zmin, 1e-5) << row;
  EXPECT_NEAR(b.zmax, want.zmax, 1e-5) << row;
}

}  // namespace

// The box 0..10 x 0..20 x 0..30 (centre 5, 10, 15) under the convention: turned about the box's
// centre, X first, then Y, then Z, scale along the file's axes before the turn.
TEST(ModelTransform, TurnsAboutTheBoxCentreXThenYThenZ) {
  struct Row {
    const char* name;
    tModelTransform t;
    tBox3 want;
  };
  const Row rows[] = {
      {"as read", {}, {0, 10, 0, 20, 0, 30}},
      {"moved", {0, 0, 0, 1, 1, 1, 1, -2, 3}, {1, 11, -2, 18, 3, 33}},
      {"x 90: y and z swap", {90, 0, 0}, {0, 10, -5, 25, 5, 25}},
      {"z 90: x and y swap", {0, 0, 90}, {-5, 15, 5, 15, 0, 30}},
      // X first puts the 30 along y, then Z turns that y onto x.
      {"x 90 then z 90", {90, 0, 90}, {-10, 20, 5, 15, 5, 25}},
      {"scale about the centre", {0, 0, 0, 2, 1, 0.5f}, {-5, 15, 0, 20, 7.5, 22.5}},
      {"scale before the turn", {90, 0, 0, 1, 2, 1}, {0, 10, -5, 25, -5, 35}},
  };
  const tThreeDobj box = Box(0, 0, 0, 10, 20, 30);
  for (const Row& r : rows) {
    tThreeDobj obj = Box(0, 0, 0, 10, 20, 30);
    StoreTransform(obj, r.t);
    ExpectBox(PlacedBounds(obj), r.want, r.name);
  }
  // Quarter turns are exact, so a turned model keeps exact sizes.
  tThreeDobj turned = Box(0, 0, 0, 10, 20, 30);
  StoreTransform(turned, {90, 0, 0});
  const tBox3 b = TurnedBounds(turned);
  EXPECT_EQ(b.ymax - b.ymin, 30);
  EXPECT_EQ(b.zmax - b.zmin, 20);
  // Never turned: exactly the file's bounds, and offsets add exactly.
  EXPECT_TRUE(OnlyMoved(PlacedMatrix(box)));
  const tMatrix34 m = TransformMatrix({0, 0, 0, 1, 1, 1, 0.1f, -7.3f, 1e-3f}, {5, 10, 15});
  EXPECT_EQ(m.m[0][3], double{0.1f});
  EXPECT_EQ(m.m[1][3], double{-7.3f});
  EXPECT_EQ(m.m[2][3], double{1e-3f});
}

TEST(ModelTransform, DecomposeGivesBackTheFields) {
  const TPoint3D centre{3, -4, 12};
  const tModelTransform rows[] = {
      {},
      {30, -45, 170, 1, 1, 1, 5, 6, 7},
      {-120, 10, 5, 0.5f, 2, 3, -1, 0, 2},
      {0, 89, 0, 1.25f, 1.25f, 1.25f, 0, 0, 0},
  };
  for (const tModelTransform& t : rows) {
    const tMatrix34 m = TransformMatrix(t, centre);
    const auto back = DecomposeMatrix(m, centre);
    ASSERT_TRUE(back) << t.rx << " " << t.ry << " " << t.rz;
    const tMatrix34 again = TransformMatrix(*back, centre);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(again.m[i][j], m.m[i][j], 1e-4) << t.rx << " " << i << j;
    EXPECT_NEAR(back->sx, t.sx, 1e-6);
    EXPECT_NEAR(back->sz, t.sz, 1e-6);
    EXPECT_NEAR(back->px, t.px, 1e-4);
  }
  tMatrix34 shear;
  shear.m[0][1] = 0.5;
  EXPECT_FALSE(DecomposeMatrix(shear, centre));
  tMatrix34 mirror;
  mirror.m[0][0] = -1;
  EXPECT_FALSE(DecomposeMatrix(mirror, centre));
  tMatrix34 flat;
  flat.m[2][2] = 0;
  EXPECT_FALSE(DecomposeMatrix(flat, centre));
}

TEST(ModelTransform, LevelSetsThePlacedModelDown) {
  tThreeDobj obj = Box(0, 0, -3, 10, 20, 30);
  StoreTransform(obj, {0, 0, 0, 1, 1, 1, 4, 5, 6});
  EXPECT_EQ(Levelled(obj), (tModelTransform{0, 0, 0, 1, 1, 1, 0, 0, 3}));
  StoreTransform(obj, {90, 0, 0, 1, 1, 1, 4, 5, 6});
  StoreTransform(obj, Levelled(obj));
  EXPECT_NEAR(PlacedBounds(obj).zmin, 0, 1e-6);
}

TEST(LayFlat, PutsThePressedFaceOnThePlate) {
  for (const float rz : {0.0f, 30.0f}) {
    tThreeDobj wedge = Wedge();
    StoreTransform(wedge, {0, 0, rz, 1, 1, 1, 7, -3, 0});
    const tModelTransform flat = LaidFlat(wedge, 0);
    StoreTransform(wedge, flat);
    EXPECT_EQ(flat.px, 7);
    EXPECT_EQ(flat.py, -3);
    const tMatrix34 m = PlacedMatrix(wedge);
    for (const TPoint3D& corner : {wedge.stltype.tri[0].a, wedge.stltype.tri[0].b,
                                   wedge.stltype.tri[0].c, wedge.stltype.tri[1].c}) {
      EXPECT_NEAR(MapPoint(m, corner).Z, 0, 1e-5) << rz;
    }
    EXPECT_NEAR(PlacedBounds(wedge).zmin, 0, 1e-5) << rz;
    EXPECT_GT(PlacedBounds(wedge).zmax, 1) << rz;  // the rest stands up from the plate
  }
}

TEST(Arrange, FootprintsKeepTheGapAndStayOnThePlate) {
  // A diamond: the box turned 45 degrees about z has a footprint of four corners, not its box.
  tThreeDobj turned = Box(0, 0, 0, 10, 10, 2);
  StoreTransform(turned, {0, 0, 45});
  EXPECT_EQ(FootprintUnder(turned.stltype, PlacedMatrix(turned)).size(), 4u);

  const tPlateArea area{-30, 30, -20, 20};
  std::vector<tArrangeItem> items;
  for (const double size : {10.0, 25.0, 14.0, 14.0, 70.0}) {
    const tThreeDobj b = Box(0, 0, 0, size, size * 0.8, 3);
    items.push_back({FootprintUnder(b.stltype, PlacedMatrix(b))});
  }
  items.push_back({FootprintUnder(turned.stltype, PlacedMatrix(turned))});
  const std::vector<tArrangeSpot> spots = ArrangeFootprints(items, area, 2);
  ASSERT_EQ(spots.size(), items.size());
  EXPECT_FALSE(spots[4].fits);  // 70 mm wide on a 60 mm plate
  std::vector<tFootprint> placed;
  for (size_t i = 0; i < items.size(); ++i) {
    tFootprint f = items[i].footprint;
    for (tPoint2& p : f) p.x += spots[i].dx, p.y += spots[i].dy;
    for (const tPoint2& p : f) {
      const bool inside =
          p.x >= area.xmin && p.x <= area.xmax && p.y >= area.ymin && p.y <= area.ymax;
      EXPECT_EQ(inside, spots[i].fits) << i;
      if (!spots[i].fits) {
        EXPECT_GT(p.x, area.xmax) << i;  // waits beside the plate
      }
    }
    if (spots[i].fits) placed.push_back(f);
  }
  EXPECT_EQ(placed.size(), items.size() - 1);
  for (size_t a = 0; a < placed.size(); ++a)
    for (size_t b = a + 1; b < placed.size(); ++b)
      EXPECT_FALSE(Closer(placed[a], placed[b], 1.999)) << a << " " << b;
}

// The footprint a move shifts is the one the placed corners give, whatever came before it: a
// turn or a scale kept from an earlier ask is not taken for another.
TEST(Arrange, PlacedFootprintIsTheFootprintOfThePlacedCorners) {
  tThreeDobj box = Box(-3, 0, 0, 10, 4, 2);
  const tModelTransform steps[] = {{0, 0, 0, 1, 1, 1, 12.5f, -7, 3},
                                   {0, 0, 30, 1, 1, 1, 12.5f, -7, 3},
                                   {0, 0, 30, 1, 1, 1, -4, 9.25f, 0},
                                   {0, 0, 30, 2, 1, 1, -4, 9.25f, 0},
                                   {90, 0, 0, 1, 1, 1, 0, 0, 0},
                                   {0, 0, 0, 1, 1, 1, 1, 2, 0}};
  for (const tModelTransform& t : steps) {
    StoreTransform(box, t);
    const tFootprint want = FootprintUnder(box.stltype, PlacedMatrix(box));
    const tFootprint got = PlacedFootprint(box);
    ASSERT_EQ(got.size(), want.size()) << t.rz << " " << t.sx << " " << t.px;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].x, want[k].x, 1e-9) << t.rz << " " << t.sx << " " << t.px;
      EXPECT_NEAR(got[k].y, want[k].y, 1e-9) << t.rz << " " << t.sx << " " << t.px;
    }
  }
}

// The slicer cuts the placed model, the same one the bounds describe.
TEST(LayerSlicerTurned, CutsThePlacedModel) {
  tThreeDobj box = Box(0, 0, 0, 10, 20, 30);
  StoreTransform(box, {90, 0, 30, 1, 0.5f, 1, 0, 0, 0});
  StoreTransform(box, Levelled(box));
  const tLayerObject placed = PlaceOnPlate(box);
  ASSERT_TRUE(placed.Turned());
  const TLayerSlicer slicer({placed});
  const tBox3 b = PlacedBounds(box);
  EXPECT_NEAR(slicer.MinZ(), 0, 1e-9);
  EXPECT_NEAR(slicer.MaxZ(), b.zmax, 1e-9);
  tRepairCounts repairs;
  const std::vector<tContour> cut = slicer.Cut(b.zmax / 2, repairs);
  ASSERT_EQ(cut.size(), 1u);
  // Turned about X the 30 mm height lies across the plate, the 20 mm (scaled to 10) stands up:
  // the cross-section is 10 x 30, turned 30 degrees in the plate's plane.
  EXPECT_NEAR(printfix::SignedArea(cut[0]), 300, 1e-3);
  EXPECT_EQ(repairs.droppedChains, 0);
  for (const tPlatePoint& p : cut[0]) {
    EXPECT_GE(p.x, b.xmin + 1 - 1e-6);  // plate x = placed x + 1
    EXPECT_LE(p.x, b.xmax + 1 + 1e-6);
  }
}
