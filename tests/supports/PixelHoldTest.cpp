// Islands at the printer's own pixels: the supports hold what the printer lights, and a speck
// too small for a tip is named and left out of its layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeldLayers.h"
#include "IslandCheck.h"
#include "LayerRule.h"
#include "ModelOrientation.h"
#include "ModelTransform.h"
#include "StlFiles.h"

namespace {

// A box whose x moves by lean per millimetre up from z = 6, added to facets.
void AddLeaning(std::vector<tGenFacet>& facets, const std::vector<stlfiles::Facet>& box,
                float lean) {
  for (const stlfiles::Facet& f : box) {
    tGenFacet g{{f.n[0], f.n[1], f.n[2]}, {}};
    for (int k = 0; k < 3; ++k)
      g.corner[k][0] = f.v[3 * k] + lean * (f.v[3 * k + 2] - 6), g.corner[k][1] = f.v[3 * k + 1],
      g.corner[k][2] = f.v[3 * k + 2];
    facets.push_back(g);
  }
}

tPrinterFrame FineFrame() {
  tPrinterFrame fine = kFrame;
  fine.pixelsX = fine.pixelsY = 2000;  // 0.05 mm pixels
  return fine;
}

// A wall on the plate and a blade 0.06 mm thin leaning on it: the blade's foot stands 3 mm
// out from the wall in mid-air and rises steeply (no overhang) into the wall's side. Thinner
// than the supports' 0.1 mm cells, it may miss every cell's centre, but a printer with 0.05 mm
// pixels lights it wherever it lies: at each offset across a cell its foot gets a point, and
// every layer at those pixels hangs from the one below.
TEST(Supports, ABladeThinnerThanACellIsHeldAtThePrintersPixels) {
  const tPrinterFrame fine = FineFrame();
  for (const float offset : {0.f, 0.025f, 0.05f, 0.075f}) {
    SCOPED_TRACE(offset);
    std::vector<tGenFacet> facets;
    AddLeaning(facets, stlfiles::Box(-5, -5, 0, 0, 5, 15), 0);
    AddLeaning(facets, stlfiles::Box(3, 1 + offset, 6, 3.5f, 1.06f + offset, 13), -0.5f);
    const tThreeDobj obj = ObjectOfFacets(facets);
    ASSERT_EQ(Check({PlaceOnPlate(obj)}, fine).islands, 1);  // the blade's foot
    const tSupportResult r = GenerateSupports(PlaceOnPlate(obj), {}, kLayerMm, 2, {}, nullptr);
    const tHeldReport held = Check({r.model, r.SupportObject()}, fine);
    EXPECT_TRUE(held.Held()) << Describe(held);
  }
}

// A piece starting in mid-air 0.06 mm from a wall's side: the wall and the piece touch one
// 0.1 mm cell, so the grid holds the piece, but at 0.05 mm pixels a dark pixel lies between
// them. A spar's tip three pixels wide and 1 mm long, leaning away as it rises, gets a point;
// a fleck of two by two pixels in one layer is too small for a tip, so it is named and left
// out of its layer, and the layers hang from the ones below.
TEST(Supports, IslandsBesideALayerBelowAreHeldAtThePrintersPixels) {
  struct tCase {
    const char* name;
    float x1, y1, z0, z1, lean;
    bool speck;
  };
  const tCase cases[] = {
      {"a spar's tip", 0.24f, 1, 6, 10, 0.5f, false},
      {"a fleck", 0.19f, 0.1f, 8.02f, 8.08f, 0, true},
  };
  const tPrinterFrame fine = FineFrame();
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tGenFacet> facets;
    AddLeaning(facets, stlfiles::Box(-5, -5, 0, 0.03f, 5, 15), 0);
    AddLeaning(facets, stlfiles::Box(0.09f, 0, c.z0, c.x1, c.y1, c.z1), c.lean);
    const tThreeDobj obj = ObjectOfFacets(facets);
    const tSupportResult grid = GenerateSupports(PlaceOnPlate(obj), {}, kLayerMm, 2, {}, nullptr);
    ASSERT_EQ(Check({grid.model, grid.SupportObject()}, fine).islands, 1);

    const tSupportResult r =
        GenerateSupports(PlaceOnPlate(obj), {}, kLayerMm, 2, {}, nullptr, &fine);
    const tHeldReport held = Check({r.model, r.SupportObject()}, fine, r.specks);
    EXPECT_TRUE(held.Held()) << Describe(held);
    EXPECT_EQ(r.points.size(), grid.points.size() + (c.speck ? 0 : 1));
    ASSERT_EQ(r.specks.size(), c.speck ? 1u : 0u);
    if (!c.speck) continue;
    const double lift = r.model.dz - PlaceOnPlate(obj).dz;
    EXPECT_EQ(r.specks[0].layer, LayersWithin(c.z0 + lift, c.z1 + lift, kLayerMm).first);
    EXPECT_EQ(Check({r.model, r.SupportObject()}, fine).islands, 1);  // unless left out
  }
}

TEST(Supports, TheSpeckWarningNamesTheModelAndItsLayers) {
  const tLayerSpeck at3{3}, at7{7};
  const struct {
    std::vector<tLayerSpeck> specks;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{at3},
       "\"m.stl\": a speck smaller than a support tip would start in mid-air at layer 3; "
       "it is left out of the layer image"},
      {{at7, at3, at7},
       "\"m.stl\": 3 specks smaller than a support tip would start in mid-air at layers 3, 7; "
       "they are left out of the layer images"},
      {{at3, at3},
       "\"m.stl\": 2 specks smaller than a support tip would start in mid-air at "
       "layer 3; they are left out of the layer image"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeckWarning("\"m.stl\"", c.specks), c.text);
}

// The mushroom turned for printing lies on its side: its cap's rim and stem meet the layers
// below them edge-on, where the grid's cells hold them and the printer's pixels may not.
// With supports every layer at the printer's pixels hangs from the one below.
TEST(Supports, TheMushroomTurnedForPrintingIsHeldAtThePrintersPixels) {
  const tPrinterFrame fine = FineFrame();
  tShape shape("mushroom");
  const tModelOrientation o = OrientForPrinting(shape.obj, {}, kLayerMm, 2, {}, nullptr);
  ASSERT_FALSE(o.kept);
  StoreTransform(shape.obj, o.placement);
  const tSupportResult r =
      GenerateSupports(PlaceOnPlate(shape.obj), {}, kLayerMm, 2, {}, nullptr, &fine);
  const tHeldReport held = Check({r.model, r.SupportObject()}, fine, r.specks);
  EXPECT_TRUE(held.Held()) << Describe(held);
}

// The live check's cells miss a part of a layer narrower than a cell, which the printer lights:
// the upright mushroom on its supports shows a reach under its cap's rim that its pixels do not
// have. A shelf 3 mm out reaches too far at any pixels; both as they stand and moved across the
// plate.
TEST(Supports, ReachesAreConfirmedAtThePrintersPixels) {
  tShape mushroom("mushroom");
  const tSupportResult r =
      GenerateSupports(PlaceOnPlate(mushroom.obj), {}, kLayerMm, 2, {}, nullptr, &kFrame);
  std::vector<tGenFacet> facets;
  AddLeaning(facets, stlfiles::Box(0, 0, 0, 4, 4, 5), 0);
  AddLeaning(facets, stlfiles::Box(0, 0, 5, 7, 4, 6), 0);
  const tThreeDobj shelf = ObjectOfFacets(facets);
  const struct {
    const char* name;
    std::vector<tLayerObject> objects;
    int64_t confirmed;
  } cases[] = {
      {"the mushroom on its supports", {r.model, r.SupportObject()}, 0},
      {"a shelf 3 mm out", {PlaceOnPlate(shelf)}, 1},
  };
  for (const auto& c : cases) {
    const TLayerSlicer slicer(c.objects);
    const tIslandReport grid =
        CheckIslands(slicer, PlateCellFrame(c.objects), kLayerMm, 2, nullptr);
    ASSERT_EQ(grid.reaches, 1) << c.name;
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {7.33, -4.21}}) {
      SCOPED_TRACE(std::string(c.name) + " moved by " + std::to_string(dx));
      tIslandReport moved = grid;
      ShiftIslandReport(moved, dx, dy);
      ConfirmReachesAtPixels(slicer, dx, dy, kFrame, kLayerMm, moved);
      EXPECT_EQ(moved.reaches, c.confirmed);
      EXPECT_EQ(moved.marks.size(), size_t(c.confirmed));
    }
  }
}

}  // namespace
