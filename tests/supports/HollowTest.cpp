// Hollowing: walls measured in 3D, drain holes, and the resin traps and suction cups of a plate.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "DrainHoles.h"
#include "Hollow.h"
#include "ResinTraps.h"
#include "StlFiles.h"

namespace {

constexpr double kPixelMm = 0.05;  // a pixel of a fine printer
constexpr double kLayerMm = 0.05;

// Facets with normals from their winding (counter-clockwise seen from outside).
class TSolid {
 public:
  void Tri(const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) { tris_.push_back({a, b, c}); }
  void Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    for (const stlfiles::Facet& f : stlfiles::Box(x0, y0, z0, x1, y1, z1))
      Tri({f.v[0], f.v[1], f.v[2]}, {f.v[3], f.v[4], f.v[5]}, {f.v[6], f.v[7], f.v[8]});
  }
  // A hole in the solid: a box wound inward.
  void Void(float x0, float y0, float z0, float x1, float y1, float z1) {
    for (const stlfiles::Facet& f : stlfiles::Box(x0, y0, z0, x1, y1, z1))
      Tri({f.v[0], f.v[1], f.v[2]}, {f.v[6], f.v[7], f.v[8]}, {f.v[3], f.v[4], f.v[5]});
  }
  // A prism over the counter-clockwise polygon `xz` (x, z pairs), from y0 to y1.
  void Prism(const std::vector<std::pair<float, float>>& xz, float y0, float y1) {
    const size_t n = xz.size();
    for (size_t i = 0; i < n; ++i) {
      const auto [ax, az] = xz[i];
      const auto [bx, bz] = xz[(i + 1) % n];
      Tri({ax, y1, az}, {bx, y1, bz}, {bx, y0, bz});
      Tri({ax, y1, az}, {bx, y0, bz}, {ax, y0, az});
    }
    for (size_t i = 1; i + 1 < n; ++i) {
      Tri({xz[0].first, y0, xz[0].second}, {xz[i].first, y0, xz[i].second},
          {xz[i + 1].first, y0, xz[i + 1].second});
      Tri({xz[0].first, y1, xz[0].second}, {xz[i + 1].first, y1, xz[i + 1].second},
          {xz[i].first, y1, xz[i].second});
    }
  }
  // A UV sphere.
  void Sphere(double r, double cx, double cy, double cz, int n) {
    auto p = [&](int i, int j) {
      const double th = std::numbers::pi * i / n, ph = std::numbers::pi * j / n;
      return TPoint3D{float(cx + r * std::sin(th) * std::cos(ph)),
                      float(cy + r * std::sin(th) * std::sin(ph)), float(cz + r * std::cos(th))};
    };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < 2 * n; ++j) {
        if (i > 0) Tri(p(i, j), p(i + 1, j), p(i, j + 1));
        if (i + 1 < n) Tri(p(i, j + 1), p(i + 1, j), p(i + 1, j + 1));
      }
    }
  }
  const tSTLtype& Store() {
    store_.size = int32_t(tris_.size());
    store_.tri.SetLength(store_.size);
    store_.normals.SetLength(store_.size);
    for (int32_t i = 0; i < store_.size; ++i) {
      const tris& t = tris_[size_t(i)];
      store_.tri[i] = t;
      const double u[3] = {t.b.X - t.a.X, t.b.Y - t.a.Y, t.b.Z - t.a.Z};
      const double v[3] = {t.c.X - t.a.X, t.c.Y - t.a.Y, t.c.Z - t.a.Z};
      const double nx = u[1] * v[2] - u[2] * v[1], ny = u[2] * v[0] - u[0] * v[2],
                   nz = u[0] * v[1] - u[1] * v[0], l = std::sqrt(nx * nx + ny * ny + nz * nz);
      store_.normals[i] = {float(nx / l), float(ny / l), float(nz / l)};
    }
    return store_;
  }

 private:
  std::vector<tris> tris_;
  tSTLtype store_;
};

double Area(const tContour& c) {
  double a = 0;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
    a += c[j].x * c[i].y - c[i].x * c[j].y;
  return a / 2;
}

struct tHollowed {
  tLayerObject model;
  tHollowResult hollow;
  std::vector<tLayerObject> Objects() const {
    std::vector<tLayerObject> o{model};
    hollow.AddRemovedObjects(o);
    return o;
  }
};

// Closing 0 and no holes: the cavity is all the interior beyond the wall.
tHollowSettings Exact() {
  tHollowSettings s;
  s.closingMm = 0;
  s.drainHoles = false;
  return s;
}

tHollowed Hollow(const tSTLtype& store, tHollowSettings s) {
  tHollowed h{{&store, 0, 0, 0}, {}};
  h.hollow = HollowModel(h.model, s, 2, {}, nullptr);
  h.model.index = h.hollow.modelIndex;  // as the command hands it on to the export
  return h;
}

// The holes (clockwise contours) of a layer: the cavity where it is cut.
std::vector<tContour> CavityAt(const TLayerSlicer& slicer, double z) {
  tRepairCounts repairs;
  std::vector<tContour> holes;
  for (tContour& c : slicer.Cut(z, repairs))
    if (Area(c) < 0) holes.push_back(std::move(c));
  return holes;
}

void BoxOf(const tContour& c, double& x0, double& y0, double& x1, double& y1) {
  x0 = y0 = HUGE_VAL, x1 = y1 = -HUGE_VAL;
  for (const tPlatePoint& p : c)
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
}

// At the default accuracy the cavity's sharp edges and corners are the inset cube's: within a
// pixel in every layer, the layers beside the floor and the ceiling too, whether the cube's
// faces pass through rows of the grid's nodes or between them, with a closing distance too (a
// wide cavity keeps the interior beyond the wall as it is).
TEST(Hollow, CubeInteriorIsTheInsetCubeInEveryLayer) {
  struct tCase {
    tVec3 at;
    double closingMm;
  } cases[] = {{{0, 0, 0}, 0},
               {{0.13, 0.29, 0.21}, 0},
               {{0.13, 0.29, 0.21}, 2},
               {{0, 0, 0}, 2},
               {{0.13, 0.29, 0}, 2}};
  TSolid cube;
  cube.Box(0, 0, 0, 30, 30, 30);
  for (const auto& [at, closing] : cases) {
    tHollowSettings s = Exact();
    s.closingMm = closing;
    tHollowed h{{&cube.Store(), at.x, at.y, at.z}, {}};
    h.hollow = HollowModel(h.model, s, 2, {}, nullptr);
    h.model.index = h.hollow.modelIndex;  // as the command hands it on to the export
    ASSERT_EQ(h.hollow.cavities, 1);
    EXPECT_NEAR(h.hollow.interiorMm3, 24.0 * 24 * 24, 24.0 * 24 * 6 * kPixelMm);
    EXPECT_EQ(HeightIndexOf(h.model), h.hollow.modelIndex) << "the layers build their own index";
    const TLayerSlicer slicer(h.Objects());
    for (int32_t k = 0; (k + 0.5) * kLayerMm < 30; ++k) {
      const double z = (k + 0.5) * kLayerMm;
      const std::string where = "cube at x " + std::to_string(at.x) + ", closing " +
                                std::to_string(closing) + ", z " + std::to_string(z);
      const std::vector<tContour> cavity = CavityAt(slicer, at.z + z);
      if (z < 3 || z > 27) {
        EXPECT_TRUE(cavity.empty()) << "a cavity inside the 3 mm floor or ceiling, " << where;
        continue;
      }
      ASSERT_EQ(cavity.size(), 1u) << where;
      double x0, y0, x1, y1;
      BoxOf(cavity[0], x0, y0, x1, y1);
      for (const auto& [v, wall] :
           {std::pair{x0, at.x + 3}, {y0, at.y + 3}, {x1, at.x + 27}, {y1, at.y + 27}})
        EXPECT_NEAR(v, wall, kPixelMm) << where;
      EXPECT_NEAR(-Area(cavity[0]), 24.0 * 24, 4 * 24 * kPixelMm) << where;
    }
  }
}

// A 30 mm cube with a 7.2 mm slab along its foot: the slab's interior beyond the wall is 1.2 mm
// high, narrower than a closing of 2 mm, which leaves it solid (at most r (sqrt 3 - 1) of it
// beside the cube's cavity is taken); without a closing it is hollowed out to its far wall.
// Above the slab the cube's cavity is the inset cube either way.
TEST(Hollow, AClosingLeavesAnInteriorNarrowerThanItSolid) {
  TSolid l;
  l.Prism({{0, 0}, {60, 0}, {60, 7.2f}, {30, 7.2f}, {30, 30}, {0, 30}}, 0, 30);
  for (const double closing : {0.0, 2.0}) {
    tHollowSettings s = Exact();
    s.closingMm = closing;
    const tHollowed h = Hollow(l.Store(), s);
    const std::string where = "closing " + std::to_string(closing);
    ASSERT_EQ(h.hollow.cavities, 1) << where;
    const TLayerSlicer slicer(h.Objects());
    for (const double z : {3.2, 3.6, 4.0}) {
      double far = -HUGE_VAL;
      for (const tContour& c : CavityAt(slicer, z))
        for (const tPlatePoint& p : c) far = std::max(far, p.x);
      if (closing > 0)
        EXPECT_LT(far, 30) << "a hollow in the slab at z " << z << ", " << where;
      else
        EXPECT_NEAR(far, 57, kPixelMm) << "the slab's interior at z " << z << ", " << where;
    }
    for (const double z : {8.0, 15.0, 26.9}) {
      const std::vector<tContour> cavity = CavityAt(slicer, z);
      ASSERT_EQ(cavity.size(), 1u) << "z " << z << ", " << where;
      double x0, y0, x1, y1;
      BoxOf(cavity[0], x0, y0, x1, y1);
      for (const auto& [v, wall] : {std::pair{x0, 3.0}, {y0, 3.0}, {x1, 27.0}, {y1, 27.0}})
        EXPECT_NEAR(v, wall, kPixelMm) << "z " << z << ", " << where;
    }
  }
}

// Turned against the grid, the cube's cavity has edges and corners along no row of nodes: every
// point of it in every layer lies within a pixel of the inset cube, and it reaches from the
// inset cube's lowest corner to its highest.
TEST(Hollow, ATurnedCubesCavityIsTheInsetCube) {
  TSolid cube;
  cube.Box(0, 0, 0, 30, 30, 30);
  // 30 degrees about z after 20 about x.
  const double a = std::numbers::pi / 6, b = std::numbers::pi / 9;
  const double turn[3][3] = {{std::cos(a), -std::sin(a) * std::cos(b), std::sin(a) * std::sin(b)},
                             {std::sin(a), std::cos(a) * std::cos(b), -std::cos(a) * std::sin(b)},
                             {0, std::sin(b), std::cos(b)}};
  const tVec3 at{30, 10, 5};
  tHollowed h{{&cube.Store(), at.x, at.y, at.z}, {}};
  std::copy_n(&turn[0][0], 9, &h.model.turn[0][0]);
  h.hollow = HollowModel(h.model, Exact(), 2, {}, nullptr);
  ASSERT_EQ(h.hollow.cavities, 1);
  EXPECT_NEAR(h.hollow.interiorMm3, 24.0 * 24 * 24, 24.0 * 24 * 6 * kPixelMm);
  // The inset cube's corners rise from its middle by up to 12 (|t20| + |t21| + |t22|).
  const double middle = at.z + 15 * (turn[2][0] + turn[2][1] + turn[2][2]);
  const double reach = 12 * (std::abs(turn[2][0]) + std::abs(turn[2][1]) + std::abs(turn[2][2]));
  const TLayerSlicer slicer(h.Objects());
  for (int32_t k = 0; (k + 0.5) * kLayerMm < 50; ++k) {
    const double z = (k + 0.5) * kLayerMm;
    const std::vector<tContour> cavity = CavityAt(slicer, z);
    const double fromMiddle = std::abs(z - middle);
    if (fromMiddle > reach + kPixelMm || fromMiddle < reach - kPixelMm) {
      EXPECT_EQ(cavity.empty(), fromMiddle > reach) << "z " << z;
    }
    for (const tContour& c : cavity) {
      for (const tPlatePoint& p : c) {
        // How far the point lies from the middle in the cube's own axes, the farthest of them.
        const double q[3] = {p.x - at.x, p.y - at.y, z - at.z};
        double out = 0;
        for (int32_t i = 0; i < 3; ++i)
          out = std::max(out,
                         std::abs(turn[0][i] * q[0] + turn[1][i] * q[1] + turn[2][i] * q[2] - 15));
        ASSERT_NEAR(out, 12, kPixelMm) << "at x " << p.x << ", y " << p.y << ", z " << z;
      }
    }
  }
}

// Wherever the cube stands against the grid's nodes (a face through a row of them, or between
// two), the default grid finds the same cavity, its flat walls within a pixel.
TEST(Hollow, TheCavityDoesNotDependOnWhereTheModelStandsOnTheGrid) {
  TSolid cube;
  cube.Box(0, 0, 0, 30, 30, 30);
  tHollowSettings s = Exact();
  for (const double dx : {0.1, 0.2, -15.0}) {
    tHollowed h{{&cube.Store(), dx, 0, 0}, {}};
    h.hollow = HollowModel(h.model, s, 2, {}, nullptr);
    EXPECT_NEAR(h.hollow.interiorMm3, 24.0 * 24 * 24, 0.01 * 24 * 24 * 24) << "at x " << dx;
    const TLayerSlicer slicer(h.Objects());
    const std::vector<tContour> cavity = CavityAt(slicer, 15);
    ASSERT_EQ(cavity.size(), 1u) << "at x " << dx;
    double x0, y0, x1, y1;
    BoxOf(cavity[0], x0, y0, x1, y1);
    EXPECT_NEAR(x0, dx + 3, kPixelMm) << "at x " << dx;
    EXPECT_NEAR(x1, dx + 27, kPixelMm) << "at x " << dx;
  }
}

// In-plane hollowing would leave a wall of T * sin(20 degrees) under a 20 degree slope and
// shave the sphere's caps; walls measured in 3D keep T along the normal.
TEST(Hollow, WallsAreTheThicknessAlongTheSurfaceNormal) {
  const double wall = 3, slope = 20 * std::numbers::pi / 180;
  TSolid wedge;
  const float run = 60, rise = float(run * std::tan(slope));
  wedge.Prism({{0, 0}, {run, 0}, {run, rise}}, 0, 30);
  tHollowSettings s = Exact();
  const tHollowed w = Hollow(wedge.Store(), s);
  const TLayerSlicer wedgeSlicer(w.Objects());
  for (const double z : {4.0, 8.0, 12.0}) {
    const std::vector<tContour> cavity = CavityAt(wedgeSlicer, z);
    ASSERT_EQ(cavity.size(), 1u) << "wedge at z " << z;
    double x0, y0, x1, y1;
    BoxOf(cavity[0], x0, y0, x1, y1);
    // The cavity's edge under the slope lies T from it along the slope's normal.
    const double expected = (wall + z * std::cos(slope)) / std::sin(slope);
    EXPECT_NEAR(x0, expected, kPixelMm) << "wedge at z " << z;
    EXPECT_NEAR(x1, run - wall, kPixelMm) << "wedge at z " << z;
  }
  TSolid ball;
  const double r = 20;
  ball.Sphere(r, 0, 0, r, 120);
  const tHollowed b = Hollow(ball.Store(), s);
  const TLayerSlicer ballSlicer(b.Objects());
  for (const double dz : {-16.0, -12.0, 0.0, 8.0, 15.0}) {
    const std::vector<tContour> cavity = CavityAt(ballSlicer, r + dz);
    ASSERT_EQ(cavity.size(), 1u) << "sphere at height " << dz << " from its centre";
    const double radius = std::sqrt(-Area(cavity[0]) / std::numbers::pi);
    EXPECT_NEAR(radius, std::sqrt((r - wall) * (r - wall) - dz * dz), kPixelMm)
        << "sphere at height " << dz << " from its centre";
  }
}

// Beside a model's inside edge the wall's inner side is a cylinder of radius T about the edge:
// an L prism hollowed at the defaults keeps every point of its cavity's surface T from the
// model's surface within a pixel there as on its faces.
TEST(Hollow, TheWallBesideAnInsideEdgeIsTheThickness) {
  const std::vector<std::pair<float, float>> l = {{0, 0},   {30, 0},  {30, 15},
                                                  {15, 15}, {15, 30}, {0, 30}};
  TSolid prism;
  prism.Prism(l, 0, 20);
  tHollowSettings s;
  s.drainHoles = false;
  const tHollowed h = Hollow(prism.Store(), s);
  ASSERT_TRUE(h.hollow.cavity);
  // The distance of a point inside the prism to its surface: its ends and its sides.
  const auto depth = [&](double x, double y, double z) {
    double d = std::min(y, 20 - y);
    for (size_t i = 0; i < l.size(); ++i) {
      const auto [ax, az] = l[i];
      const auto [bx, bz] = l[(i + 1) % l.size()];
      const double dx = bx - ax, dz = bz - az;
      const double t = std::clamp(((x - ax) * dx + (z - az) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
      d = std::min(d, std::hypot(x - ax - t * dx, z - az - t * dz));
    }
    return d;
  };
  double nearest = 1e9, farthest = 0;
  const tSTLtype& c = *h.hollow.cavity;
  for (int32_t i = 0; i < c.size; ++i) {
    const tris& t = c.tri[i];
    for (int32_t u = 0; u <= 10; ++u)
      for (int32_t v = 0; u + v <= 10; ++v) {
        const double p[3] = {t.a.X + (u * (t.b.X - t.a.X) + v * (t.c.X - t.a.X)) / 10.0,
                             t.a.Y + (u * (t.b.Y - t.a.Y) + v * (t.c.Y - t.a.Y)) / 10.0,
                             t.a.Z + (u * (t.b.Z - t.a.Z) + v * (t.c.Z - t.a.Z)) / 10.0};
        const double d = depth(p[0], p[1], p[2]);
        nearest = std::min(nearest, d), farthest = std::max(farthest, d);
      }
  }
  EXPECT_GE(nearest, s.wallMm - kPixelMm);
  EXPECT_LE(farthest, s.wallMm + kPixelMm);
}

// A slab thinner than two walls has no interior; one of 7.2 mm has 1.2 mm of it, narrower than
// the default closing.
TEST(Hollow, AModelWithNoInteriorWiderThanTheClosingStaysSolid) {
  for (const float thick : {5.5f, 7.2f}) {
    TSolid slab;
    slab.Box(0, 0, 0, 40, 40, thick);
    const tHollowed h = Hollow(slab.Store(), tHollowSettings{});
    EXPECT_EQ(h.hollow.cavities, 0) << thick << " mm";
    EXPECT_FALSE(h.hollow.cavity) << thick << " mm";
    EXPECT_TRUE(h.hollow.drainHoles.empty()) << thick << " mm";
  }
}

// An L: a 30 mm cube with a 2.5 mm fin along its foot. The fin, thinner than two walls, keeps
// no hollow of its own beside the cube's.
TEST(Hollow, AThinPartBesideACavityStaysSolid) {
  TSolid l;
  l.Prism({{0, 0}, {60, 0}, {60, 2.5f}, {30, 2.5f}, {30, 30}, {0, 30}}, 0, 30);
  tHollowSettings s = Exact();
  const tHollowed h = Hollow(l.Store(), s);
  ASSERT_EQ(h.hollow.cavities, 1);
  EXPECT_NEAR(h.hollow.interiorMm3, 24.0 * 24 * 24, 0.01 * 24 * 24 * 24);
  const TLayerSlicer slicer(h.Objects());
  for (const double z : {0.6, 1.25, 2.0})
    EXPECT_TRUE(CavityAt(slicer, z).empty()) << "a hollow in the fin at z " << z;
}

// Each cavity is one piece, the walls of the solid islands in it included: two cubes side by
// side have a cavity each; a cube around a hollow has one cavity around the hollow's wall, and
// with a block standing free in the hollow, that block's cavity is a second one. The hollow's
// wall is the hollow grown by 3 mm, its edges and corners rounded.
TEST(Hollow, ACavityKeepsTheIslandsInItAndNoOther) {
  constexpr double pi = std::numbers::pi;
  auto grown = [&](double a) { return a * a * a + 18 * a * a + 27 * pi * a + 36 * pi; };
  auto grownSquare = [&](double a) { return a * a + 12 * a + 9 * pi; };
  struct tCase {
    const char* name;
    std::vector<std::array<float, 6>> boxes, voids;
    int32_t cavities;
    double interiorMm3, areaAtZ20;  // the layer's area at z 20, cavities taken out
  } cases[] = {
      {"two cubes",
       {{0, 0, 0, 30, 30, 30}, {40, 0, 0, 70, 30, 30}},
       {},
       2,
       2 * 24.0 * 24 * 24,
       2 * (30.0 * 30 - 24 * 24)},
      {"a cube around a hollow",
       {{0, 0, 0, 40, 40, 40}},
       {{15, 15, 15, 25, 25, 25}},
       1,
       34.0 * 34 * 34 - grown(10),
       40.0 * 40 - 34 * 34 + grownSquare(10) - 10 * 10},
      {"a block in the hollow",
       {{0, 0, 0, 60, 60, 60}, {20, 20, 15, 40, 40, 45}},
       {{10, 10, 10, 50, 50, 50}},
       2,
       54.0 * 54 * 54 - grown(40) + 14 * 14 * 24,
       60.0 * 60 - 54 * 54 + grownSquare(40) - 40 * 40 + 20 * 20 - 14 * 14},
  };
  for (const tCase& c : cases) {
    TSolid solid;
    for (const auto& b : c.boxes) solid.Box(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (const auto& b : c.voids) solid.Void(b[0], b[1], b[2], b[3], b[4], b[5]);
    const tHollowed h = Hollow(solid.Store(), Exact());
    EXPECT_EQ(h.hollow.cavities, c.cavities) << c.name;
    EXPECT_NEAR(h.hollow.interiorMm3, c.interiorMm3, 0.005 * c.interiorMm3) << c.name;
    const TLayerSlicer slicer(h.Objects());
    tRepairCounts repairs;
    double area = 0;
    for (const tContour& contour : slicer.Cut(20, repairs)) area += Area(contour);
    EXPECT_NEAR(area, c.areaAtZ20, 0.01 * c.areaAtZ20) << c.name;
  }
}

// The cavity is taken out of every object it meets, as the holes are: a second model standing
// in it is cut there too.
TEST(Hollow, ACavityCutsAnotherModelInIt) {
  TSolid cube, block;
  cube.Box(0, 0, 0, 30, 30, 30);
  block.Box(10, 10, 10, 20, 20, 20);
  tHollowSettings s = Exact();
  const tHollowed h = Hollow(cube.Store(), s);
  std::vector<tLayerObject> objects = h.Objects();
  objects.push_back({&block.Store(), 0, 0, 0});
  const TLayerSlicer slicer(objects);
  tRepairCounts repairs;
  double area = 0;
  for (const tContour& c : slicer.Cut(15, repairs)) area += Area(c);
  EXPECT_NEAR(area, 30.0 * 30 - 24 * 24, 30 * 4 * kPixelMm);
}

TEST(Hollow, SettingsOutOfRangeAreRefusedByName) {
  tHollowSettings s;
  s.wallMm = 12;
  try {
    CheckHollowSettings(s);
    FAIL() << "a 12 mm wall was taken";
  } catch (const EHollowError& e) {
    EXPECT_STREQ(e.ClassName(), "EHollowError");
    EXPECT_EQ(e.Message(), "Wall 12 mm is out of range (1 to 10 mm)");
  }
}

tTrapReport Traps(const std::vector<tLayerObject>& objects) {
  return CheckResinTraps(objects, kLayerMm, 2, {}, nullptr);
}

TEST(ResinTraps, AClosedHollowIsATrapAndItsDrainHolesEmptyIt) {
  TSolid cube;
  cube.Box(0, 0, 0, 30, 30, 30);
  tHollowSettings s;
  s.drainHoles = false;
  const tHollowed sealed = Hollow(cube.Store(), s);
  const tTrapReport r = Traps(sealed.Objects());
  ASSERT_EQ(r.Count(TTrapKind::trap), 1);
  EXPECT_NEAR(r.traps[0].volumeMm3, sealed.hollow.interiorMm3, 0.03 * sealed.hollow.interiorMm3);
  EXPECT_EQ(r.Count(TTrapKind::suctionCup), 1) << "sealed against the film while it prints";

  s.drainHoles = true;
  const tHollowed drained = Hollow(cube.Store(), s);
  ASSERT_EQ(drained.hollow.drainHoles.size(), 2u);
  for (const tDrainHole& hole : drained.hollow.drainHoles) {
    // Level, through the wall: from inside the cavity to past the outer face.
    EXPECT_EQ(hole.inside.z, hole.outside.z);
    EXPECT_GT(hole.inside.x, 3);
    EXPECT_LT(hole.inside.x, 27);
    EXPECT_TRUE(hole.outside.x < 0 || hole.outside.x > 30 || hole.outside.y < 0 ||
                hole.outside.y > 30);
    EXPECT_LT(hole.inside.z, 3 + 2.5) << "at the cavity's floor";
  }
  const tTrapReport none = Traps(drained.Objects());
  EXPECT_TRUE(none.traps.empty()) << none.traps.size() << " left, the first at layer "
                                  << none.traps[0].firstLayer;
}

// A bowl of five slabs: floor 2 mm, walls 2 mm, 20 x 20 x 12 outside; upside down its floor
// is on top; raised, it stands on four legs under its rim's corners.
std::vector<tLayerObject> Bowl(TSolid& bowl, bool upsideDown, float raise) {
  const float z0 = raise, z1 = raise + 12;
  const float floor0 = upsideDown ? z1 - 2 : z0, floor1 = upsideDown ? z1 : z0 + 2;
  bowl.Box(0, 0, floor0, 20, 20, floor1);
  bowl.Box(0, 0, z0, 2, 20, z1);
  bowl.Box(18, 0, z0, 20, 20, z1);
  bowl.Box(0, 0, z0, 20, 2, z1);
  bowl.Box(0, 18, z0, 20, 20, z1);
  if (raise > 0)
    for (const float x : {0.f, 18.f})
      for (const float y : {0.f, 18.f}) bowl.Box(x, y, 0, x + 2, y + 2, raise);
  return {{&bowl.Store(), 0, 0, 0}};
}

TEST(ResinTraps, BowlsSealAgainstTheFilmUnlessRaised) {
  struct tCase {
    const char* name;
    bool upsideDown;
    float raise;
    int cups;
  } cases[] = {
      {"upright on the plate", false, 0, 1},
      {"turned over, rim on the plate", true, 0, 1},
      {"turned over on legs", true, 3, 0},
  };
  for (const tCase& c : cases) {
    TSolid bowl;
    const tTrapReport r = Traps(Bowl(bowl, c.upsideDown, c.raise));
    EXPECT_EQ(r.Count(TTrapKind::suctionCup), c.cups) << c.name;
    EXPECT_EQ(r.Count(TTrapKind::trap), 0) << c.name << ": it drains once off the plate";
    if (c.cups == 0 || r.traps.empty()) continue;
    // The whole inside, 16 x 16 x 10, is sealed by the time the last wall layer is cured.
    EXPECT_NEAR(r.traps[0].volumeMm3, 16 * 16 * 10, 16 * 16 * 10 * 0.05) << c.name;
  }
}

}  // namespace
