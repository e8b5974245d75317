/*
 * Cuts small models at chosen heights and compares the closed contours and the repair counts with
 * values worked out by hand. The helpers build a mesh, sound or deliberately damaged; a slicer is
 * made from objects that point at that mesh, and its cuts are reduced to signed areas, so neither
 * the order of the contours nor their first point matters. Later tests cover placement by offsets,
 * handed-on height indexes, thinned cavity contours, a stopped build and cuts from several
 * threads. The last one feeds in random facets and checks only bounds and that each kind of repair
 * occurred.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

#include "PrintFixtures.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"

using namespace printfix;

namespace {

// Sorting makes the comparison independent of the order in which contours are joined. A hole has a
// negative area and so comes before the solids.
std::vector<double> SortedAreas(const std::vector<tContour>& contours) {
  std::vector<double> areas;
  for (const tContour& c : contours) areas.push_back(SignedArea(c));
  std::sort(areas.begin(), areas.end());
  return areas;
}

tSTLtype Box(const std::vector<double>& splits = {}) {
  tSTLtype s;
  AddBox(s, 0, 0, 0, 10, 10, 10, splits);
  return s;
}

// Rebuilds the store from the facets that `drop` rejects, in their old order. The count `size` is
// kept apart from the array lengths, so both arrays grow first and `size` goes up only with the
// second write; the triangle and its normal then share one index.
void RemoveFacets(tSTLtype& s, const std::function<bool(const tris&)>& drop) {
  tSTLtype kept;
  for (int32_t f = 0; f < s.size; ++f) {
    if (drop(s.tri[f])) continue;
    kept.tri.SetLength(kept.size + 1);
    kept.normals.SetLength(kept.size + 1);
    kept.tri[kept.size] = s.tri[f];
    kept.normals[kept.size++] = s.normals[f];
  }
  s = kept;
}

// The exact comparison works because the models put their walls at whole coordinates, which a
// float holds exactly.
bool OnPlaneX(const tris& t, float x) {
  return t.a.X == x && t.b.X == x && t.c.X == x;
}

// Swapping two corners turns the winding round but leaves the stored normal alone. A caller that
// wants the two to agree must recompute the normal afterwards.
void Reverse(tris& t) {
  std::swap(t.b, t.c);
}

// Two boxes side by side in one mesh whose common wall is the same two facets, once each way.
tSTLtype SharedWall() {
  tSTLtype s;
  AddBox(s, 0, 0, 0, 10, 10, 10);
  AddBox(s, 10, 0, 0, 20, 10, 10);
  RemoveFacets(s, [](const tris& t) { return OnPlaneX(t, 10) && t.a.Y == 10; });  // the right box's
  // The count is read once, before anything is added, so the reversed copies are not visited and
  // reversed again. The facet is copied out first because adding may move the array.
  for (int32_t f = 0, n = s.size; f < n; ++f) {
    if (!OnPlaneX(s.tri[f], 10)) continue;
    tris t = s.tri[f];
    Reverse(t);
    AddFacet(s, t.a, t.b, t.c);
  }
  return s;
}

// One model, the height to cut it at and what must come out. An empty `repairs` means that the
// model must need no repair at all.
struct JoinCase {
  const char* name;
  std::function<tSTLtype()> model;
  double z;
  std::vector<double> areas;  // signed, ascending
  tRepairCounts repairs;
};

}  // namespace

TEST(LayerSlicer, JoinsContoursOfWellFormedAndDefectiveModels) {
  const std::vector<JoinCase> cases = {
      {"cube", [] { return Box(); }, 5, {100}, {}},
      {"cube with a hole through it",
       [] {
         tSTLtype s;
         AddTube(s, 0, 0, 10, 10, 2, 0, 10);
         return s;
       },
       5,
       {-16, 100},
       {}},
      {"two cubes touching along a wall",
       [] {
         // Each box keeps its own wall at x = 10, so two contours of 100 touch there. In the next
         // case the shared wall's two facets are crossed once each way: four segments cancel and
         // one contour of 200 remains.
         tSTLtype s;
         AddBox(s, 0, 0, 0, 10, 10, 10);
         AddBox(s, 10, 0, 0, 20, 10, 10);
         return s;
       },
       5,
       {100, 100},
       {}},
      {"two cubes sharing one wall", SharedWall, 5, {200}, {.droppedSegments = 4}},
      {"corners exactly on the cut", [] { return Box({5}); }, 5, {100}, {}},
      {"cut through the top face", [] { return Box(); }, 10, {100}, {}},
      {"cut through the bottom face", [] { return Box(); }, 0, {}, {}},
      {"apex exactly on the cut",
       [] {
         // The cut meets the pyramid only in its tip, which must give no contour and count as no
         // repair. The two cases before it fix the rule for flat faces: a cut at the top height
         // still gives the box, one at the bottom height gives nothing.
         tSTLtype s;
         const TPoint3D apex{5, 5, 10}, p0{0, 0, 0}, p1{10, 0, 0}, p2{10, 10, 0}, p3{0, 10, 0};
         AddFacet(s, p0, p1, apex), AddFacet(s, p1, p2, apex), AddFacet(s, p2, p3, apex);
         AddFacet(s, p3, p0, apex), AddQuad(s, p3, p2, p1, p0);
         return s;
       },
       10,
       {},
       {}},
      {"one wall facet missing",
       [] {
         // Only one of the wall's two facets goes, which leaves a 5 mm gap in the contour at
         // height 5. Closing it with a straight edge runs along the missing wall, so the area
         // stays 100.
         tSTLtype s = Box();
         RemoveFacets(s, [](const tris& t) { return OnPlaneX(t, 10) && t.c.Y == 10; });
         return s;
       },
       5,
       {100},
       {.closedChains = 1}},
      {"one wall missing",
       [] {
         tSTLtype s = Box();
         RemoveFacets(s, [](const tris& t) { return OnPlaneX(t, 10); });
         return s;
       },
       5,
       {100},
       {.closedChains = 1}},
      {"a lone wall",
       [] {
         // The cut gives a single straight line. Closing it would enclose no area, so the chain is
         // expected to be dropped, not closed.
         tSTLtype s;
         AddQuad(s, {0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10});
         return s;
       },
       5,
       {},
       {.droppedChains = 1}},
      {"flipped facet",
       [] {
         tSTLtype s = Box();
         Reverse(s.tri[0]);
         // The normal is made to follow the wrong winding, so the facet is consistent in itself
         // and only its neighbours show that it is flipped.
         s.normals[0] = WindingNormal(s.tri[0]);
         return s;
       },
       5,
       {100},
       {.flippedFacets = 1}},
      {"no stored normals: the winding decides",
       [] {
         tSTLtype s = Box();
         for (tpoint_3d& n : s.normals) n = {};
         return s;
       },
       5,
       {100},
       {}},
      {"wound clockwise with outward normals: the normals decide",
       [] {
         tSTLtype s = Box();
         // Only the winding changes; the stored normals still point outward. No flipped facet may
         // be counted, since the normals already give the right direction.
         for (tris& t : s.tri) Reverse(t);
         return s;
       },
       5,
       {100},
       {}},
      {"inside out: normals and winding inward, turned round",
       [] {
         // Normals and winding agree here, so no single facet looks wrong. The count is 8 and not
         // 12 because the cut at height 5 crosses the two facets of each of the four walls, but
         // not the top or bottom.
         tSTLtype s = Box();
         for (int32_t f = 0; f < s.size; ++f)
           Reverse(s.tri[f]), s.normals[f] = WindingNormal(s.tri[f]);
         return s;
       },
       5,
       {100},
       {.flippedFacets = 8}},
      {"doubled facets",
       [] {
         tSTLtype s = Box();
         // The count is fixed before the loop, as each pass adds a facet. The cut then meets 16
         // wall facets instead of 8, and the 8 surplus segments must be dropped.
         for (int32_t f = 0, n = s.size; f < n; ++f) {
           const tris t = s.tri[f];  // adding may move the store
           AddFacet(s, t.a, t.b, t.c);
         }
         return s;
       },
       5,
       {100},
       {.droppedSegments = 8}},
      {"degenerate facets on an edge and a corner without a number",
       [] {
         // Two facets without area, one with a repeated corner and one with its corners on a line,
         // then one whose first corner has no valid x. The box's own contour must come through
         // unchanged.
         tSTLtype s = Box();
         AddFacet(s, {0, 0, 0}, {0, 0, 0}, {0, 0, 10});
         AddFacet(s, {0, 0, 0}, {10, 10, 10}, {5, 5, 5});
         const float nan = std::numeric_limits<float>::quiet_NaN();
         AddFacet(s, {nan, 0, 0}, {10, 0, 0}, {10, 0, 10});
         return s;
       },
       5,
       {100},
       {.droppedSegments = 2}},
      {"a wall not welded to its neighbours",
       [] {
         // The shift is tiny but survives in a float, so the wall's corners no longer equal those
         // of its neighbours and the contour comes apart at both ends of the wall. Bridging the
         // gaps gives an area of about 100.0002, within the 1e-3 allowed below.
         tSTLtype s = Box();
         for (tris& t : s.tri)
           if (OnPlaneX(t, 10)) t.a.X = t.b.X = t.c.X = 10.00002f;
         return s;
       },
       5,
       {100},
       {.closedChains = 2}},
  };
  for (const JoinCase& c : cases) {
    // The slicer is given a pointer to this store, so the store is declared first and outlives it.
    const tSTLtype store = c.model();
    const TLayerSlicer slicer({{&store}});
    tRepairCounts repairs;
    const std::vector<double> areas = SortedAreas(slicer.Cut(c.z, repairs));
    // Ends the test on a wrong number of contours, since the loop below indexes both lists by the
    // same position.
    ASSERT_EQ(areas.size(), c.areas.size()) << c.name;
    for (size_t i = 0; i < areas.size(); ++i) EXPECT_NEAR(areas[i], c.areas[i], 1e-3) << c.name;
    EXPECT_EQ(repairs.closedChains, c.repairs.closedChains) << c.name;
    EXPECT_EQ(repairs.droppedChains, c.repairs.droppedChains) << c.name;
    EXPECT_EQ(repairs.flippedFacets, c.repairs.flippedFacets) << c.name;
    EXPECT_EQ(repairs.droppedSegments, c.repairs.droppedSegments) << c.name;
  }
}

TEST(LayerSlicer, PlacesEachObjectByItsOffsets) {
  tSTLtype box;
  AddBox(box, 0, 0, 0, 10, 10, 10);
  // The first box spans x 5 to 15, y -3 to 7 and z 2 to 12, the second z 0 to 10. The lowest point
  // therefore comes from one object and the highest from the other.
  const TLayerSlicer slicer({{&box, 5, -3, 2}, {&box, -20, 0, 0}});
  EXPECT_EQ(slicer.MinZ(), 0);
  EXPECT_EQ(slicer.MaxZ(), 12);
  tRepairCounts repairs;
  const std::vector<tContour> high = slicer.Cut(11, repairs);  // only the lifted box reaches
  ASSERT_EQ(high.size(), 1u);
  const auto [xmin, xmax] = std::minmax_element(high[0].begin(), high[0].end(),
                                                [](auto& a, auto& b) { return a.x < b.x; });
  const auto [ymin, ymax] = std::minmax_element(high[0].begin(), high[0].end(),
                                                [](auto& a, auto& b) { return a.y < b.y; });
  EXPECT_EQ(xmin->x, 5);
  EXPECT_EQ(xmax->x, 15);
  EXPECT_EQ(ymin->y, -3);
  EXPECT_EQ(ymax->y, 7);
  // Overlapping objects stay two solid contours: the nonzero rule fills their union.
  const TLayerSlicer overlapping({{&box}, {&box, 5, 5, 0}});
  // The boxes overlap in a 5 x 5 square. A merged outline would have an area of 175; two separate
  // areas of 100 show that the slicer leaves the union to the fill.
  EXPECT_EQ(SortedAreas(overlapping.Cut(5, repairs)), (std::vector<double>{100, 100}));
}

// A height index built earlier (by the hollow) is taken by a later slicer only for the store, its
// size and the height it was built for; otherwise the slicer builds its own and cuts the same.
TEST(LayerSlicer, AHandedOnHeightIndexIsTakenOnlyWhereItWasBuilt) {
  tSTLtype box, other, grown;
  AddBox(box, 0, 0, 0, 10, 10, 10);
  AddBox(other, 0, 0, 0, 10, 10, 10);
  AddBox(grown, 0, 0, 0, 10, 10, 10);
  const tLayerObject built{&box, 3, 4, 0};
  const tLayerObject builtGrown{&grown, 0, 0, 0};
  // Both indexes are built before `grown` receives its second box, so `grownIndex` describes a
  // store that no longer exists in that form.
  const auto index = HeightIndexOf(built), grownIndex = HeightIndexOf(builtGrown);
  AddBox(grown, 0, 0, 20, 10, 10, 30);
  tLayerObject scaled = built;
  scaled.turn[2][2] = 2;
  const struct {
    const char* name;
    tLayerObject object;
    std::shared_ptr<const THeightIndex> index;
    bool taken;
  } cases[] = {
      {"moved across the plate", {&box, -7, 1, 0}, index, true},
      {"lifted", {&box, 3, 4, 5}, index, false},
      {"scaled in height", scaled, index, false},
      {"another store", {&other, 3, 4, 0}, index, false},
      {"the store grown since", builtGrown, grownIndex, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tLayerObject handed = c.object;
    handed.index = c.index;
    EXPECT_EQ(HeightIndexOf(handed) == c.index, c.taken);
    const TLayerSlicer with({handed}), without({c.object});
    EXPECT_EQ(with.MaxZ(), without.MaxZ());
    tRepairCounts repairs;
    // Heights at which a wrongly taken index would show: the unscaled, unlifted box ends at 10, so
    // 12 is reached only by the lifted and the scaled one, and 25 only by the box added to
    // `grown`.
    for (const double z : {5.0, 12.0, 25.0})
      EXPECT_EQ(SortedAreas(with.Cut(z, repairs)), SortedAreas(without.Cut(z, repairs))) << z;
  }
}

// A hollow's cavity has a point at every facet a cut crosses: its contours leave out the points
// within kEnclosedThinMm of a straight line and keep the rest, so the layer draws the same
// with fewer edges. The printed models keep every point.
TEST(LayerSlicer, EnclosedContoursLeaveOutThePointsOnAStraightLine) {
  std::vector<P2> ring;  // a square from 5 to 25 mm, ten points to a side
  for (const auto& [a, b] : std::vector<std::pair<P2, P2>>{
           {{5, 5}, {25, 5}}, {{25, 5}, {25, 25}}, {{25, 25}, {5, 25}}, {{5, 25}, {5, 5}}})
    for (int k = 0; k < 10; ++k)
      ring.push_back({a.x + (b.x - a.x) * k / 10, a.y + (b.y - a.y) * k / 10});
  // Points lie 2 mm apart, so this is (13, 5) moved to y = 4.99, and `ring[14]` is (25, 13) pushed
  // slightly outward.
  ring[4].y -= 0.01;                  // off its side by more than the tolerance
  ring[14].x += kEnclosedThinMm / 2;  // and by less
  tSTLtype room, model;
  AddWalls(room, ring, 2, 8);
  AddBox(model, 0, 0, 0, 30, 30, 10);
  tLayerObject cavity{&room};
  cavity.removed = cavity.enclosed = true;
  tRepairCounts repairs;
  const std::vector<tContour> all = TLayerSlicer({{&room}}).Cut(5, repairs);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].size(), 80u) << "a printed model keeps every point, two to a quad";
  // The cavity is passed second and its contour is read as `cut[1]`. It is removed material, so
  // its area has the opposite sign to the same walls cut as a model.
  const std::vector<tContour> cut = TLayerSlicer({{&model}, cavity}).Cut(5, repairs);
  ASSERT_EQ(cut.size(), 2u);
  const tContour& thin = cut[1];
  // The sides add up to 80 mm. An outline that moves by no more than the tolerance along them
  // changes the area by at most that length times the tolerance.
  EXPECT_NEAR(SignedArea(thin), -SignedArea(all[0]), 20 * 4 * kEnclosedThinMm);
  EXPECT_LT(thin.size(), 16u);
  // The exact search shows that thinning only selects from the original points and computes no new
  // ones.
  for (const tPlatePoint& p : thin)
    EXPECT_NE(std::find(all[0].begin(), all[0].end(), p), all[0].end()) << p.x << " " << p.y;
  // The displaced point is the only one with y below 5, so the smallest y finds it wherever the
  // contour starts.
  const auto off =
      std::min_element(all[0].begin(), all[0].end(),
                       [](const tPlatePoint& a, const tPlatePoint& b) { return a.y < b.y; });
  EXPECT_NE(std::find(thin.begin(), thin.end(), *off), thin.end()) << "the point off by more";
  for (const tPlatePoint& p : all[0]) {  // each point within the tolerance of the thin contour
    double nearest = HUGE_VAL;
    for (size_t i = 0; i < thin.size(); ++i) {
      const tPlatePoint &a = thin[i], &b = thin[(i + 1) % thin.size()];
      const double dx = b.x - a.x, dy = b.y - a.y;
      // Projects the point onto the edge and clamps to its ends. For an edge from (25, 5) to (25,
      // 25) and the point at y = 13, t is 8 * 20 / 400 = 0.4, the nearest spot is (25, 13) and the
      // distance is half the tolerance.
      const double t =
          std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
    }
    EXPECT_LE(nearest, kEnclosedThinMm * 1.0001) << p.x << " " << p.y;
  }
}

// A build told to stop (the window closing) ends at once with a slicer that cuts nothing.
TEST(LayerSlicer, AStoppedBuildCutsNothing) {
  tSTLtype sphere;
  AddGenSphere(sphere, 20000);
  // The run without a stop is the control: it shows that this model has height and is met by a cut
  // at 20, so the empty result of the other run comes from the flag.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    const std::atomic<bool> cancel{stop};
    const TLayerSlicer slicer({{&sphere}, {&sphere, 50, 0, 0}}, &cancel);
    tRepairCounts repairs;
    EXPECT_EQ(slicer.MaxZ() > 0, !stop);
    EXPECT_EQ(slicer.Cut(20, repairs).empty(), stop);
  }
}

TEST(LayerSlicer, CutsFromSeveralThreadsGiveTheSameContours) {
  tSTLtype sphere;
  AddGenSphere(sphere, 20000);
  const TLayerSlicer slicer({{&sphere}});
  std::vector<std::vector<tContour>> expected;
  tRepairCounts repairs;
  // The reference is cut on one thread. The threads below use the same expression for the height,
  // so they ask for identical doubles and the contours can be compared exactly.
  for (int i = 0; i < 400; ++i) expected.push_back(slicer.Cut(0.05 + 0.1 * i, repairs));
  EXPECT_EQ(repairs.closedChains + repairs.droppedChains + repairs.flippedFacets +
                repairs.droppedSegments,
            0);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it. Each thread has its own
    // repair counts and writes only its own element of `mismatches`, so no lock is needed; the
    // results are read after the joins.
    threads.emplace_back([&, t] {
      tRepairCounts r;
      // Threads 0 and 2 share the even heights, 1 and 3 the odd ones, so the same layer may be cut
      // by two threads at once.
      for (int i = t; i < 400; i += 2)
        mismatches[t] +=
            slicer.Cut(0.05 + 0.1 * (i % 400), r) != expected[static_cast<size_t>(i % 400)];
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

// Facets whose corners come from a small grid share edges in every way a broken file can:
// non-manifold, doubled, flipped, degenerate, open. Every layer must still come out as closed
// contours within the model's bounds.
TEST(LayerSlicer, TriangleSoupGivesBoundedContours) {
  tSTLtype soup;
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const auto corner = [&]() -> TPoint3D {
    // The shift keeps the top three of 32 bits, which gives whole coordinates from 0 to 7. With so
    // few positions, 3000 facets are bound to share corners.
    return {float(next() >> 29), float(next() >> 29), float(next() >> 29)};
  };
  for (int i = 0; i < 3000; ++i) {
    AddFacet(soup, corner(), corner(), corner());
    // Each seventh facet gets a normal with x of -1, 0 or 1 regardless of its winding, so the two
    // can contradict each other or the normal can be missing.
    if (i % 7 == 0) soup.normals[soup.size - 1] = {float(next() % 3) - 1, 0, 0};
  }
  const TLayerSlicer slicer({{&soup}});
  tRepairCounts repairs;
  tLayerImage image;
  // A step of 0.25 is exact in binary, so the loop reaches 7 itself, and each fourth cut passes
  // exactly through grid corners.
  for (double z = 0; z <= 7; z += 0.25) {
    const std::vector<tContour> contours = slicer.Cut(z, repairs);
    for (const tContour& c : contours) {
      ASSERT_GE(c.size(), 3u) << "z " << z;
      for (const tPlatePoint& p : c) {
        ASSERT_TRUE(p.x >= 0 && p.x <= 7 && p.y >= 0 && p.y <= 7) << "z " << z;
      }
    }
    const tPrinterFrame frame{20, 20, 80, 80};
    // The image is not examined; the call only makes the rasteriser work through contours from a
    // broken mesh.
    RasteriseLayer(frame.ToPixels(contours), frame.Raster(), image);
  }
  // Every kind of repair ran.
  EXPECT_GT(repairs.closedChains, 0);
  EXPECT_GT(repairs.droppedChains, 0);
  EXPECT_GT(repairs.flippedFacets, 0);
  EXPECT_GT(repairs.droppedSegments, 0);
}
