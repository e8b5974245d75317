// Supports on generated shapes, judged as a printer's user would judge the layer images.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "GenShapes.h"
#include "HeldCheck.h"
#include "HeldLayers.h"
#include "Orientation.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"
#include "ShapeObjects.h"
#include "StlFiles.h"
#include "SupportMesh.h"
#include "Supports.h"
#include "scene/MeshBvh.h"

namespace {

struct tHeldCase {
  const char* shape;
  bool heldAlone;  // on the plate without supports
  bool onPadToo;   // also check with elevation 0
};

class HeldShapes : public testing::TestWithParam<tHeldCase> {};

TEST_P(HeldShapes, EveryLayerHangsFromTheOneBelowWithSupports) {
  const tShape shape(GetParam().shape);
  const tHeldReport alone = Check({PlaceOnPlate(shape.obj)});
  EXPECT_EQ(alone.Held(), GetParam().heldAlone) << Describe(alone);

  const tSupportResult r = Supported(shape);
  EXPECT_GT(r.stats.points, 0);
  const tHeldReport held = Check({r.model, r.SupportObject()});
  EXPECT_TRUE(held.Held()) << Describe(held);

  if (!GetParam().onPadToo) return;
  tSupportSettings onPad;
  onPad.elevationMm = 0;
  const tSupportResult p = Supported(shape, onPad);
  const tHeldReport heldOnPad = Check({p.model, p.SupportObject()});
  EXPECT_TRUE(heldOnPad.Held()) << "on the pad: " << Describe(heldOnPad);
}

// Standing on the plate, the slopes and the sphere grow from their own layers; the others
// have islands (the ring's bottom) or flat overhangs far past the 2 mm reach.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HeldShapes,
    testing::Values(tHeldCase{"t", false, true}, tHeldCase{"mushroom", false, false},
                    tHeldCase{"arch", true, false}, tHeldCase{"ring", false, true},
                    tHeldCase{"slope45", true, false}, tHeldCase{"slope20", true, true},
                    tHeldCase{"sphere", true, false}),
    [](const auto& info) { return std::string(info.param.shape); });

// The check itself on small hand-drawn layers: '#' lit, '.' dark; 0.1 mm pixels.
TEST(HeldCheck, FindsIslandsAndMeasuresTheReach) {
  struct tCase {
    const char* name;
    std::vector<std::string> below, above;
    int64_t islands;
    double reachMm;
  };
  const tCase cases[] = {
      {"a region over nothing", {"##......", "##......"}, {"##....#.", "##....##"}, 1, 0.6},
      {"joined only corner to corner", {"##......", "##......"}, {"##......", "#.#....."}, 0, 0.1},
      {"a cantilever", {"#.......", "........"}, {"########", "........"}, 0, 0.7},
      {"two islands", {"........", "#......."}, {"#.#.#...", "#......."}, 2, std::sqrt(17.0) / 10},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    THeldCheck check(0.1, 0.6);
    for (const auto* layer : {&c.below, &c.above}) {
      std::vector<uint8_t> px;
      for (const std::string& row : *layer)
        for (const char ch : row) px.push_back(ch == '#' ? 255 : 0);
      check.AddLayer(px.data(), 8, int32_t(layer->size()));
    }
    const tHeldReport& r = check.Report();
    EXPECT_EQ(r.islands, c.islands);
    EXPECT_NEAR(r.maxReachMm, c.reachMm, 1e-6);
    EXPECT_EQ(r.Held(), c.islands == 0 && c.reachMm <= 0.6);
  }
}

// The model's triangles as placed, in the picking structure the window casts rays against.
struct tPicking {
  explicit tPicking(const tLayerObject& o) {
    const int64_t n = int64_t(o.store->size) * 3;
    mesh.VertexBuffer.SetLength(n);
    mesh.IndexBuffer.SetLength(n);
    TPoint3D* v = mesh.VertexBuffer.VerticesData();
    uint32_t* idx = mesh.IndexBuffer.Data();
    for (int32_t f = 0; f < o.store->size; ++f) {
      const tris& t = o.store->tri[f];
      const TPoint3D c[3] = {t.a, t.b, t.c};
      for (int k = 0; k < 3; ++k) {
        v[3 * f + k] = {float(c[k].X + o.dx), float(c[k].Y + o.dy), float(c[k].Z + o.dz)};
        idx[3 * f + k] = uint32_t(3 * f + k);
      }
    }
    bvh = TMeshBvh::Build(v, n, idx, n);
  }
  // Whether the segment from a to b crosses the model's surface.
  bool Crosses(const tVec3& a, const tVec3& b) const {
    const TRay ray{QVector3D(float(a.x), float(a.y), float(a.z)),
                   QVector3D(float(b.x - a.x), float(b.y - a.y), float(b.z - a.z))};
    const auto t = bvh.Cast(ray, mesh);
    return t && *t <= 1;
  }
  TMeshData mesh;
  TMeshBvh bvh;
};

// The columns, branches and braces keep out of the model: the axis and four lines along the
// surface of each meet none of its triangles. (Heads, feet and rods end inside it by design.)
TEST(Supports, ColumnsNeverEnterTheModel) {
  for (const char* name : {"ring", "arch", "t"}) {
    SCOPED_TRACE(name);
    const tShape shape(name);
    const tSupportResult r = Supported(shape);
    const tPicking model(r.model);
    int32_t tested = 0;
    for (const tSupportPart& p : r.parts) {
      if (p.kind != TSupportPartKind::column && p.kind != TSupportPartKind::branch &&
          p.kind != TSupportPartKind::brace)
        continue;
      ++tested;
      const double ux = p.b.x - p.a.x, uy = p.b.y - p.a.y, uz = p.b.z - p.a.z;
      const double len = std::sqrt(ux * ux + uy * uy + uz * uz);
      // Two directions across the part.
      double e1[3] = {-uy, ux, 0};
      if (std::hypot(ux, uy) < 1e-9 * len) e1[0] = 1, e1[1] = 0;
      const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1]);
      for (double& c : e1) c /= l1;
      const double e2[3] = {(uy * e1[2] - uz * e1[1]) / len, (uz * e1[0] - ux * e1[2]) / len,
                            (ux * e1[1] - uy * e1[0]) / len};
      const double r0 = std::min(p.ra, p.rb);
      const double offsets[5][2] = {{0, 0}, {r0, 0}, {-r0, 0}, {0, r0}, {0, -r0}};
      for (const auto& o : offsets) {
        const tVec3 d{o[0] * e1[0] + o[1] * e2[0], o[0] * e1[1] + o[1] * e2[1],
                      o[0] * e1[2] + o[1] * e2[2]};
        EXPECT_FALSE(model.Crosses({p.a.x + d.x, p.a.y + d.y, p.a.z + d.z},
                                   {p.b.x + d.x, p.b.y + d.y, p.b.z + d.z}))
            << "part from (" << p.a.x << ", " << p.a.y << ", " << p.a.z << ") to (" << p.b.x << ", "
            << p.b.y << ", " << p.b.z << ")";
      }
    }
    EXPECT_GT(tested, 0);
  }
}

// Each solid of the support mesh is closed: every edge is met once each way.
TEST(Supports, MeshIsWatertightWithOutwardNormals) {
  const tShape shape("ring");
  const tSupportResult r = Supported(shape);
  const tSTLtype& m = *r.mesh;
  ASSERT_GT(m.size, 0);
  using tKey = std::tuple<float, float, float, float, float, float>;
  std::map<tKey, int> edges;
  for (int32_t f = 0; f < m.size; ++f) {
    const TPoint3D c[3] = {m.tri[f].a, m.tri[f].b, m.tri[f].c};
    for (int k = 0; k < 3; ++k) {
      const TPoint3D &p = c[k], &q = c[(k + 1) % 3];
      ++edges[{p.X, p.Y, p.Z, q.X, q.Y, q.Z}];
    }
  }
  int64_t unmatched = 0;
  for (const auto& [e, n] : edges) {
    const auto& [px, py, pz, qx, qy, qz] = e;
    const auto back = edges.find({qx, qy, qz, px, py, pz});
    if (back == edges.end() || back->second != n) ++unmatched;
  }
  EXPECT_EQ(unmatched, 0);
  // Outward normals: every solid encloses a positive volume, so the sum does too, and the
  // stored normals agree with the winding.
  EXPECT_GT(SignedVolume(m), 0);
  for (int32_t f = 0; f < m.size; ++f) {
    const tris& t = m.tri[f];
    const double e1[3] = {t.b.X - t.a.X, t.b.Y - t.a.Y, t.b.Z - t.a.Z};
    const double e2[3] = {t.c.X - t.a.X, t.c.Y - t.a.Y, t.c.Z - t.a.Z};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    ASSERT_GE(n[0] * m.normals[f].x + n[1] * m.normals[f].y + n[2] * m.normals[f].z, 0) << f;
  }
}

struct tBadSetting {
  double tSupportSettings::*field;
  double value;
  const char* message;
};

TEST(Supports, SettingsOutOfRangeAreRefusedWithAMessage) {
  const tBadSetting cases[] = {
      {&tSupportSettings::elevationMm, 50, "Elevation 50 mm is out of range (0 to 30 mm)"},
      {&tSupportSettings::elevationMm, -1, "Elevation -1 mm is out of range (0 to 30 mm)"},
      {&tSupportSettings::density, 0, "Support density 0 is out of range (0.2 to 4)"},
      {&tSupportSettings::tipDiameterMm, 0.05,
       "Tip diameter 0.05 mm is out of range (0.1 to 2 mm)"},
      {&tSupportSettings::overhangAngleDeg, 90,
       "Overhang angle 90 degrees is out of range (0 to 89 degrees)"},
      {&tSupportSettings::padThicknessMm, std::nan(""),
       "Pad thickness nan mm is out of range (0.2 to 5 mm)"},
      {&tSupportSettings::tipDiameterMm, 1.5,
       "Tip diameter 1.5 mm is larger than the column diameter 0.8 mm"},
  };
  const tShape shape("t");
  for (const tBadSetting& c : cases) {
    SCOPED_TRACE(c.message);
    tSupportSettings s;
    s.*(c.field) = c.value;
    try {
      Supported(shape, s);
      ADD_FAILURE() << "accepted";
    } catch (const ESupportError& e) {
      EXPECT_STREQ(e.ClassName(), "ESupportError");
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Supports, CancelledGenerationLeavesNothing) {
  const tShape shape("t");
  std::atomic<bool> cancel{false};
  tSupportResult r;
  r.points = {{1, 2, 3, TSupportPointKind::manual}};
  int32_t calls = 0;
  EXPECT_THROW(r = GenerateSupports(
                   PlaceOnPlate(shape.obj), {}, kLayerMm, 2,
                   [&](int32_t, int32_t) { cancel = ++calls == 3; }, &cancel),
               ESupportCancelled);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(r.mesh, nullptr);  // the caller's result is as it was
  EXPECT_EQ(r.points.size(), 1u);
}

// Laid on its front (or back) the T is a flat plate 10 mm thick: it rests on that face and
// nothing overhangs, where upright its bar's underside does and upside down it stands taller.
// Turned that way it also needs less support resin.
TEST(Supports, OrientationSearchFindsTheObviousFace) {
  tShape shape("t");
  const tOrientation o = FindOrientation(shape.obj.stltype, 45, 2, {}, nullptr);
  EXPECT_NEAR(o.up[0], 0, 1e-9);
  EXPECT_NEAR(std::abs(o.up[1]), 1, 1e-9);
  EXPECT_NEAR(o.up[2], 0, 1e-9);
  EXPECT_LT(o.scoreAfter, SupportScore(shape.obj.stltype, {0, 0, -1}, 45));
  EXPECT_LT(o.scoreAfter, o.scoreBefore);

  const double before = Supported(shape).stats.resinMl;
  shape.obj.stltype = RotatedStore(shape.obj.stltype, o.rotation);
  const double after = Supported(shape).stats.resinMl;
  EXPECT_LT(after, before);
}

// Points are plain data: a caller's edit is what the structures are built from.
TEST(Supports, EditedPointsRebuildTheStructures) {
  const tShape shape("t");
  tSupportResult r = Supported(shape);
  const int32_t before = r.stats.points;
  r.points.push_back({0, 0, r.points.front().z, TSupportPointKind::manual});
  r.points.erase(r.points.begin());
  r.points.erase(r.points.begin());
  RebuildSupports(r.model, {}, kLayerMm, 2, r, nullptr);
  EXPECT_EQ(r.stats.points, before - 1);
  EXPECT_EQ(r.points.back().kind, TSupportPointKind::manual);
}

}  // namespace
