// The live islands check: what would start in mid-air or reach too far, layer by layer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "GenShapes.h"
#include "IslandCheck.h"
#include "ModelSupports.h"
#include "StlFiles.h"
#include "Supports.h"

namespace {

// The expected marks below depend on this height: a layer's z is its middle, so layer 10 lies at
// 10.5 * 0.1 = 1.05 mm.
constexpr double kLayerMm = 0.1;

// Both arrays get their full length first, because the loop writes them by index. Normals are
// copied from the facet, not worked out from its corners.
tSTLtype Store(const std::vector<stlfiles::Facet>& facets) {
  tSTLtype s;
  s.tri.SetLength(int64_t(facets.size()));
  s.normals.SetLength(int64_t(facets.size()));
  s.size = int32_t(facets.size());
  for (size_t k = 0; k < facets.size(); ++k) {
    const float* v = facets[k].v;
    s.tri[int64_t(k)] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
    std::memcpy(&s.normals[int64_t(k)], facets[k].n, 12);
  }
  return s;
}

// Repacks generated facets so that both overloads share one fill. The 36 bytes are three corners
// of three floats, in the same a, b, c order as v.
tSTLtype Store(const std::vector<tGenFacet>& facets) {
  std::vector<stlfiles::Facet> f(facets.size());
  for (size_t k = 0; k < facets.size(); ++k) {
    std::memcpy(f[k].n, facets[k].normal, 12);
    std::memcpy(f[k].v, facets[k].corner, 36);
  }
  return Store(f);
}

// Each array is x0, y0, z0, x1, y1, z1. The boxes are only strung together, not merged, so boxes
// that touch or overlap keep their inner faces.
std::vector<stlfiles::Facet> Boxes(std::initializer_list<std::array<float, 6>> boxes) {
  std::vector<stlfiles::Facet> all;
  for (const auto& b : boxes) {
    const auto one = stlfiles::Box(b[0], b[1], b[2], b[3], b[4], b[5]);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Spells out a report for failure messages. The totals cover the whole report, but at most six
// marks are listed.
std::string Describe(const tIslandReport& r) {
  std::string s = std::to_string(r.islands) + " islands, " + std::to_string(r.reaches) +
                  " reaches over " + std::to_string(r.layers) + " layers";
  for (size_t k = 0; k < r.marks.size() && k < 6; ++k) {
    const tIslandMark& m = r.marks[k];
    s += std::string("; ") + (m.kind == TIslandKind::island ? "island" : "reach") + " at layer " +
         std::to_string(m.layer) + " x " + std::to_string(m.x0) + ".." + std::to_string(m.x1) +
         " y " + std::to_string(m.y0) + ".." + std::to_string(m.y1) + " area " +
         std::to_string(m.areaMm2);
  }
  return s;
}

// Boxes of whole tenths, so the cells' centres never fall on a face: the areas are exact.
TEST(IslandCheck, MarksWhatStartsInMidAirOrReachesTooFar) {
  // The reach cases allow 2 mm from what lies below. A shelf from x = 4 to 7 is marked from 6 to
  // 7, 1 x 4 = 4 mm2; a bridge from 2 to 12 is held 2 mm in from each post, leaving 4 to 10, 6 x 2
  // = 12 mm2.
  struct tCase {
    const char* name;
    std::vector<stlfiles::Facet> facets;
    int64_t islands, reaches;
    // Lowest by height, not by the order of the boxes: of the blocks at 2 and 1.5 mm, the second
    // gives this mark, at layer 15.
    tIslandMark first;  // the lowest mark, when there is one
  } cases[] = {
      {"a block on the plate", Boxes({{0, 0, 0, 10, 10, 5}}), 0, 0, {}},
      {"a block standing 1 mm above the plate",
       Boxes({{0, 0, 1, 10, 4, 5}}),
       1,
       0,
       {TIslandKind::island, 10, 1.05, 0, 0, 10, 4, 40}},
      {"two blocks over nothing, one lower",
       Boxes({{0, 0, 2, 2, 2, 3}, {5, 0, 1.5, 7, 2, 3}}),
       2,
       0,
       {TIslandKind::island, 15, 1.55, 5, 0, 7, 2, 4}},
      {"a shelf 1.5 mm out: within the reach",
       Boxes({{0, 0, 0, 4, 4, 5}, {0, 0, 5, 5.5, 4, 6}}),
       0,
       0,
       {}},
      {"a shelf 3 mm out",
       Boxes({{0, 0, 0, 4, 4, 5}, {0, 0, 5, 7, 4, 6}}),
       0,
       1,
       {TIslandKind::reach, 50, 5.05, 6, 0, 7, 4, 4}},
      {"a bridge 10 mm wide between two posts",
       Boxes({{0, 0, 0, 2, 2, 5}, {12, 0, 0, 14, 2, 5}, {0, 0, 5, 14, 2, 6}}),
       0,
       1,
       {TIslandKind::reach, 50, 5.05, 4, 0, 10, 2, 12}},
      {"a block sunk into the plate", Boxes({{0, 0, -1, 3, 3, 2}}), 0, 0, {}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a named local because the layer object holds its address during the check.
    const tSTLtype store = Store(c.facets);
    const tIslandReport r = CheckIslands({{&store, 0, 0, 0}}, kLayerMm, 2, nullptr);
    EXPECT_EQ(r.islands, c.islands) << Describe(r);
    EXPECT_EQ(r.reaches, c.reaches) << Describe(r);
    EXPECT_EQ(r.marks.size(), size_t(c.islands + c.reaches));
    // The EXPECTs above do not end the test, so this keeps front() off an empty list and skips
    // cases whose first mark is only a blank.
    if (r.marks.empty() || c.islands + c.reaches == 0) continue;
    const tIslandMark& m = r.marks.front();
    EXPECT_EQ(m.kind, c.first.kind);
    EXPECT_EQ(m.layer, c.first.layer);
    EXPECT_NEAR(m.z, c.first.z, 1e-9);
    EXPECT_NEAR(m.x0, c.first.x0, 1e-6);
    EXPECT_NEAR(m.x1, c.first.x1, 1e-6);
    EXPECT_NEAR(m.y0, c.first.y0, 1e-6);
    EXPECT_NEAR(m.y1, c.first.y1, 1e-6);
    EXPECT_NEAR(m.areaMm2, c.first.areaMm2, 1e-6);
  }
}

// Objects() builds its list anew from obj, so supports attached and switched on between two calls
// show up in the second.
struct tRing {
  tRing() {
    obj.stltype = Store(GenShape("ring"));
    obj.sx = obj.sy = obj.sz = 1;
    obj.px = obj.py = -1;  // at the plate's centre
  }
  std::vector<tLayerObject> Objects() const {
    std::vector<tLayerObject> out;
    AddPrintObjects(obj, out);
    return out;
  }
  tThreeDobj obj;
};

// The ring's bottom starts in mid-air; the bar over it reaches past the posts and the ring's
// top on both sides. On its supports, everything is held.
TEST(IslandCheck, ARingHangingFromABarHasOneIslandUntilSupported) {
  tRing ring;
  const tIslandReport alone = CheckIslands(ring.Objects(), kLayerMm, 2, nullptr);
  EXPECT_EQ(alone.islands, 1) << Describe(alone);
  EXPECT_EQ(alone.reaches, 2) << Describe(alone);
  // An ASSERT, since front() below needs at least one mark.
  ASSERT_FALSE(alone.marks.empty());
  const tIslandMark& bottom = alone.marks.front();
  EXPECT_EQ(bottom.kind, TIslandKind::island);
  EXPECT_EQ(bottom.layer, 135);  // the ring's lowest point is 13.5 mm up
  // The mark's box must span x = 0, on either side of the ring's middle.
  EXPECT_LT(bottom.x0, 0);
  EXPECT_GT(bottom.x1, 0);

  tSupportResult r = GenerateSupports(PlaceOnPlate(ring.obj), {}, kLayerMm, 2, {}, nullptr);
  auto supports = std::make_shared<tModelSupports>();
  supports->placement = TransformOf(ring.obj);
  // The lift is how far the generator raised the model above its plain place on the plate, so it
  // is the difference of the two dz values.
  supports->lift = r.model.dz - PlaceOnPlate(ring.obj).dz;
  supports->mesh = std::move(r.mesh);
  ring.obj.supports = supports;
  // Attaching the record is not enough: until this call AddPrintObjects gives the model alone,
  // standing on the plate.
  UseSupports(ring.obj, true);
  const tIslandReport held = CheckIslands(ring.Objects(), kLayerMm, 2, nullptr);
  EXPECT_TRUE(held.Held()) << Describe(held);
}

TEST(IslandCheck, RefusesABadLayerHeightAndStopsOnCancel) {
  tRing ring;
  try {
    CheckIslands(ring.Objects(), 0, 2, nullptr);
    // Reached only if nothing was thrown. The try block is there so the message can be compared as
    // well as the type.
    ADD_FAILURE() << "accepted";
  } catch (const ESupportError& e) {
    EXPECT_EQ(e.Message(), "The layer height must be above 0 mm for the islands check");
  }
  // Set before the check starts, so the outcome does not hang on timing between threads.
  std::atomic<bool> cancel{true};
  EXPECT_THROW(CheckIslands(ring.Objects(), kLayerMm, 2, &cancel), ESupportCancelled);
}

}  // namespace
