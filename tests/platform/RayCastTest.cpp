// Picking math: node transforms along the parent chain, scene-to-local conversion, the ray
// tests behind hit testing and the hierarchy that speeds them up. No display needed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "scene/MeshBvh.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"

namespace {

// The tolerance is absolute, since quarter turns in floating point leave tiny remainders where the
// exact result is 0.
void ExpectNear(const QVector3D& got, const QVector3D& want, const char* what) {
  EXPECT_NEAR(got.x(), want.x(), 1e-4) << what;
  EXPECT_NEAR(got.y(), want.y(), 1e-4) << what;
  EXPECT_NEAR(got.z(), want.z(), 1e-4) << what;
}

// Scale, then Z, Y, X rotations (right-handed, degrees), then position, along the chain.
TEST(RayCast, NodeTransformsComposeAlongTheParentChain) {
  TDummy rig(nullptr), turned(nullptr), text(nullptr);
  TMesh model(nullptr);
  TCamera camera(nullptr);
  // A turn of 90 about Y maps (x, y, z) to (z, y, -x), which takes the camera from (0, -40, -100)
  // to (-100, -40, 0).
  rig.RotationAngle.SetY(90);
  camera.Position.SetPoint({0, -40, -100});
  rig.AddObject(&camera);
  // The turn about X maps (x, y, z) to (x, -z, y), so the file's +Z becomes -Y. The parent's scale
  // then doubles both the direction and the position, giving (0, -2, 0) and (2, 2, 2).
  model.Position.SetPoint({1, 1, 1});
  model.RotationAngle.SetX(90);
  turned.Scale.SetPoint({2, 2, 2});
  turned.AddObject(&model);
  // Z turns first: the text's top (0, -1, 0) becomes (0, 1, 0) after 180 about Z, and 270 about X
  // then takes it to (0, 0, -1). With the order swapped it would end at (0, 0, 1).
  text.RotationAngle.SetPoint({270, 0, 180});

  struct Row {
    const char* what;
    const TControl3D& node;
    QVector3D local;
    bool point;
    QVector3D scene;
  } rows[] = {
      {"camera turned with its rig", camera, {}, true, {-100, -40, 0}},
      {"a model's file +Z points up (scene -Y)", model, {0, 0, 1}, false, {0, -2, 0}},
      {"a model's file +Y points away (scene +Z)", model, {0, 1, 0}, false, {0, 0, 2}},
      {"model placement is scaled by its parent", model, {}, true, {2, 2, 2}},
      {"a text at (270, 0, 180) still faces up", text, {0, 0, -1}, false, {0, -1, 0}},
      {"a text at (270, 0, 180) reads along -X", text, {1, 0, 0}, false, {-1, 0, 0}},
      {"a text at (270, 0, 180) has its top toward the camera",
       text,
       {0, -1, 0},
       false,
       {0, 0, -1}},
  };
  for (const Row& r : rows) {
    const QMatrix4x4 m = AbsoluteMatrix(r.node);
    // mapVector leaves out the translation but keeps the scale, which is why the model's
    // directions come out with length 2.
    ExpectNear(r.point ? m.map(r.local) : m.mapVector(r.local), r.scene, r.what);
  }
}

TEST(RayCast, AbsoluteToLocalVectorTakesPointsAndDirections) {
  TDummy parent(nullptr);
  TMesh mesh(nullptr);
  parent.Position.SetPoint({5, 0, 0});
  mesh.Position.SetPoint({1, 1, 1});
  mesh.RotationAngle.SetX(90);
  parent.AddObject(&mesh);

  // The mesh's origin lies at (6, 1, 1) in the scene. Subtracting it gives (0, -2, 3), and undoing
  // the turn about X gives (0, 3, 2). A W of 1 makes the input a point, so the translations count.
  const TVector3D point = mesh.AbsoluteToLocalVector({6, -1, 4, 1});
  EXPECT_NEAR(point.X, 0, 1e-5);
  EXPECT_NEAR(point.Y, 3, 1e-5);
  EXPECT_NEAR(point.Z, 2, 1e-5);
  EXPECT_EQ(point.W, 1);
  // A direction ignores the translations.
  const TVector3D up = mesh.AbsoluteToLocalVector({0, -1, 0, 0});
  // Only the turn is undone here, so scene up, -Y, becomes the mesh's +Z.
  EXPECT_NEAR(up.X, 0, 1e-6);
  EXPECT_NEAR(up.Y, 0, 1e-6);
  EXPECT_NEAR(up.Z, 1, 1e-6);
  EXPECT_EQ(up.W, 0);
}

// The plate grid as the main window lays it out: 100 x 100, turned 90 about X, so its square
// lies in the scene's X-Z plane. Rays are given in scene terms and handed over in local ones.
TEST(RayCast, GridRayCastIntersectMeetsItsSquareOnly) {
  TDummy root(nullptr);
  TGrid3D grid(nullptr);
  // The square is centred on the grid's origin, so it reaches from -50 to 50 on both sides; the
  // border row hits exactly its corner.
  grid.Width = 100;
  grid.Height = 100;
  grid.RotationAngle.SetX(90);
  root.AddObject(&grid);
  struct Row {
    const char* what;
    QVector3D pos, dir;
    bool hit;
    TPoint3D at;
  } rows[] = {
      {"straight down inside", {10, -50, 20}, {0, 1, 0}, true, {10, 0, 20}},
      {"slanted, from the start-up camera", {0, -40, -100}, {0, 40, 100}, true, {0, 0, 0}},
      {"on the border still counts", {50, -5, -50}, {0, 1, 0}, true, {50, 0, -50}},
      {"outside the square", {60, -50, 0}, {0, 1, 0}, false, {}},
      {"parallel to the plane", {0, -1, 0}, {1, 0, 0}, false, {}},
      {"pointing away from the plane", {0, -10, 0}, {0, -1, 0}, false, {}},
      {"from below, upwards", {-30, 10, 5}, {0, -2, 0}, true, {-30, 0, 5}},
  };
  for (const Row& r : rows) {
    const TVector3D p = grid.AbsoluteToLocalVector({r.pos.x(), r.pos.y(), r.pos.z(), 1});
    const TVector3D d = grid.AbsoluteToLocalVector({r.dir.x(), r.dir.y(), r.dir.z(), 0});
    TPoint3D at{7, 7, 7};
    // The ray goes in with local coordinates but the hit comes back in scene ones. For the first
    // row the local start is (10, 20, 50) and the direction (0, 0, -1); the plane is met at local
    // (10, 20, 0), reported as (10, 0, 20).
    EXPECT_EQ(grid.RayCastIntersect({p.X, p.Y, p.Z}, {d.X, d.Y, d.Z}, at), r.hit) << r.what;
    const TPoint3D want = r.hit ? r.at : TPoint3D{7, 7, 7};  // a miss leaves it alone
    EXPECT_NEAR(at.X, want.X, 1e-4) << r.what;
    EXPECT_NEAR(at.Y, want.Y, 1e-4) << r.what;
    EXPECT_NEAR(at.Z, want.Z, 1e-4) << r.what;
  }
}

// Two facets, one above the other, stored the way the mesh builder stores them.
TEST(RayCast, RayMeshFindsTheNearestFacetAfterItsBoundsTest) {
  TMeshData data;
  // Scene up is -Y, so the facet at y -5 is the upper one. From y -20 it is met after 15, and from
  // y 20 the lower one, at y 0, after 20.
  data.SetPoints("0 0 0  10 0 0  0 0 10   0 -5 0  10 -5 0  0 -5 10");
  data.IndexBuffer.SetLength(6);
  // Indices are reversed within each facet: 2, 1, 0, then 5, 4, 3.
  for (int k = 0; k < 6; k += 3) {
    data.IndexBuffer.SetIndices(k, k + 2);
    data.IndexBuffer.SetIndices(k + 1, k + 1);
    data.IndexBuffer.SetIndices(k + 2, k);
  }
  const TBox bounds = *BoundsOf(data.VertexBuffer);
  ExpectNear(bounds.Min, {0, -5, 0}, "bounds min");
  ExpectNear(bounds.Max, {10, 0, 10}, "bounds max");
  struct Row {
    const char* what;
    TRay ray;
    std::optional<float> t;
  } rows[] = {
      {"from above: the upper facet", {{2, -20, 2}, {0, 1, 0}}, 15},
      {"from below: the lower facet", {{2, 20, 2}, {0, -1, 0}}, 20},
      {"beside the facets, inside the bounds", {{9, -20, 9}, {0, 1, 0}}, std::nullopt},
      {"outside the bounds", {{20, -20, 2}, {0, 1, 0}}, std::nullopt},
      {"the mesh behind the ray", {{2, 20, 2}, {0, 1, 0}}, std::nullopt},
  };
  // The row beside the facets passes the bounds test, as 9 lies within 0 to 10 on both axes, but
  // misses the triangles, whose long edge is x + z = 10. It shows that a bounds hit alone is not
  // reported.
  for (const Row& r : rows) {
    const auto t = RayMesh(r.ray, data, bounds);
    ASSERT_EQ(t.has_value(), r.t.has_value()) << r.what;
    if (t) {
      EXPECT_NEAR(*t, *r.t, 1e-4) << r.what;
    }
  }
}

TEST(RayCast, RayBoxCountsAStartInsideAsAHitAtZero) {
  const TBox box{{-1, -1, -1}, {1, 1, 1}};
  // The result is the entry, clamped to the start, not the exit at 1.
  EXPECT_EQ(RayBox({{0, 0, 0}, {1, 0, 0}}, box), 0.0f);
  // The result counts in lengths of the direction, not in scene units: the face at x -1 is 4 away
  // and the direction is 2 long, so 2.
  EXPECT_NEAR(*RayBox({{-5, 0.5f, 0}, {2, 0, 0}}, box), 2.0f, 1e-6);
  // The ray runs parallel to the Y sides at y 2, outside them, so no distance along it can help.
  EXPECT_FALSE(RayBox({{-5, 2, 0}, {1, 0, 0}}, box));
  EXPECT_FALSE(RayBox({{-5, 0, 0}, {-1, 0, 0}}, box));
}

// The hierarchy against the linear scan, on meshes stored the way the mesh builder stores
// them: three vertices per facet, indices reversed.
class MeshBvhTest : public testing::Test {
 protected:
  // The number of corners must be a multiple of three: the index loop writes three entries per
  // step and would otherwise run past the buffer.
  static void Store(TMeshData& data, const std::vector<QVector3D>& corners) {
    const auto n = static_cast<int64_t>(corners.size());
    data.VertexBuffer.SetLength(n);
    data.IndexBuffer.SetLength(n);
    // The raw pointers are taken only after both lengths are set, when there is room to write to.
    TPoint3D* v = data.VertexBuffer.VerticesData();
    uint32_t* idx = data.IndexBuffer.Data();
    for (int64_t i = 0; i < n; ++i) v[i] = {corners[i].x(), corners[i].y(), corners[i].z()};
    for (int64_t k = 0; k < n; k += 3) idx[k] = k + 2, idx[k + 1] = k + 1, idx[k + 2] = k;
  }
  // A closed UV sphere of 2 * stacks * slices facets.
  static std::vector<QVector3D> Sphere(int stacks, int slices, float r, QVector3D c) {
    // i runs from pole to pole and j around the axis; j equal to slices comes back to the first
    // meridian, which closes the surface.
    auto at = [&](int i, int j) {
      const double th = M_PI * i / stacks, ph = 2 * M_PI * j / slices;
      return c + r * QVector3D(float(std::sin(th) * std::cos(ph)),
                               float(std::sin(th) * std::sin(ph)), float(std::cos(th)));
    };
    std::vector<QVector3D> out;
    // At the poles one of the two facets in each cell shrinks to a line, because a whole row of
    // points falls together there. Both searches therefore also meet facets without area.
    for (int i = 0; i < stacks; ++i)
      for (int j = 0; j < slices; ++j)
        for (QVector3D p :
             {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)})
          out.push_back(p);
    return out;
  }
  static void ExpectSame(const TMeshBvh& bvh, const TMeshData& data, const TRay& ray,
                         const std::string& what) {
    const auto want = RayTriangles(ray, data);
    const auto got = bvh.Cast(ray, data);
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
      EXPECT_EQ(*got, *want) << what;  // the same triangle test: the same bits
    }
  }
};

TEST_F(MeshBvhTest, TableOfRaysGivesTheLinearScansNearestHit) {
  // Two facets one above the other, plus a square of two facets sharing an edge.
  TMeshData data;
  Store(data, {{0, 0, 0},
               {10, 0, 0},
               {0, 0, 10},
               {0, -5, 0},
               {10, -5, 0},
               {0, -5, 10},
               {20, 0, 0},
               {30, 0, 0},
               {30, 0, 10},
               {20, 0, 0},
               {30, 0, 10},
               {20, 0, 10}});
  // Build reads a snapshot while Cast is handed the mesh data itself, so the data must stay
  // unchanged between the two for the answers to match.
  const TMeshBvh bvh = TMeshBvh::Build(TMeshSnapshot::Of(data));
  struct Row {
    const char* what;
    TRay ray;
    std::optional<float> t;
  } rows[] = {
      {"from above: the upper facet", {{2, -20, 2}, {0, 1, 0}}, 15},
      {"from below: the lower facet's back", {{2, 20, 2}, {0, -1, 0}}, 20},
      {"on a corner", {{10, -20, 0}, {0, 1, 0}}, 15},
      {"on the shared corner of the square", {{20, -20, 0}, {0, 1, 0}}, 20},
      {"on the square's shared edge", {{25, -20, 5}, {0, 1, 0}}, 20},
      {"on an outer edge", {{5, -20, 5}, {0, 1, 0}}, 15},
      {"slanted onto the lower facet's long edge", {{10, -10, 0}, {-5, 10, 5}}, 0.5f},
      {"beside the facets, inside the bounds", {{9, -20, 9}, {0, 1, 0}}, std::nullopt},
      {"between the two objects", {{15, -20, 5}, {0, 1, 0}}, std::nullopt},
      {"the mesh behind the ray", {{2, 20, 2}, {0, 1, 0}}, std::nullopt},
      {"in the facets' plane", {{-5, 0, 2}, {1, 0, 0}}, std::nullopt},
      {"starting on the facet", {{2, 0, 2}, {0, 1, 0}}, 0},
  };
  // The linear scan is first held against the known distances and then serves as the reference for
  // the hierarchy. Without the first step, an error shared by both would go unnoticed. Distances
  // count in direction lengths: the slanted row reaches (7.5, -5, 2.5), on the edge x + z = 10,
  // halfway along its direction, so 0.5.
  for (const Row& r : rows) {
    const auto want = RayTriangles(r.ray, data);
    ASSERT_EQ(want.has_value(), r.t.has_value()) << r.what << " (linear)";
    if (want) {
      EXPECT_NEAR(*want, *r.t, 1e-4) << r.what;
    }
    ExpectSame(bvh, data, r.ray, r.what);
  }
}

// Rays from all around at the sphere's corners, edge middles and random points, from outside
// and from its centre (inside faces count), and rays that only graze or miss it.
TEST_F(MeshBvhTest, GeneratedSphereAgreesWithTheLinearScanRayByRay) {
  TMeshData data;
  const QVector3D centre(3, -2, 18);
  const std::vector<QVector3D> corners = Sphere(40, 60, 18, centre);
  Store(data, corners);
  const TMeshBvh bvh = TMeshBvh::Build(TMeshSnapshot::Of(data));
  // With this many nodes the casts really walk down a tree and do not just scan a single leaf.
  EXPECT_GT(bvh.NodeCount(), 100);
  // The fixed seed repeats the same rays on every run with the same library, so a reported ray
  // number can be looked up again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> u(-1, 1);
  auto randomPoint = [&](float r) {
    return centre + r * QVector3D(u(random), u(random), u(random));
  };
  int hits = 0;
  // The sphere has 40 * 60 * 6 = 14400 corners, so the last k is 14399. There k / 7 is 2057, an
  // odd number, which picks corners[k] and leaves corners[k + 1], past the end, unread. Check this
  // again when changing the step or the sphere's size.
  for (size_t k = 0; k < corners.size(); k += 7) {
    const QVector3D target = (k / 7) % 2 ? corners[k] : (corners[k] + corners[k + 1]) / 2;
    // One ray in three starts at the centre and so meets the facets from inside.
    const QVector3D from = k % 3 ? randomPoint(60) : centre;
    const TRay ray{from, target - from};
    // Hits are counted because two searches that both find nothing would agree as well.
    hits += RayTriangles(ray, data).has_value();
    ExpectSame(bvh, data, ray, "ray " + std::to_string(k));
  }
  for (int k = 0; k < 500; ++k) {
    // Targets spread up to 25 from the centre on each axis while the radius is 18, so rays that
    // miss are part of the mix.
    const QVector3D from = randomPoint(80), to = randomPoint(25);
    ExpectSame(bvh, data, {from, to - from}, "random ray " + std::to_string(k));
  }
  // Two components of each direction are 0, so along those axes the start alone decides whether a
  // box can be hit. The grazing rays pass 18.001 from the centre on at least one such axis, just
  // outside the radius of 18.
  for (const QVector3D dir : {QVector3D(1, 0, 0), QVector3D(0, 0, -1), QVector3D(0, 1, 0)}) {
    ExpectSame(bvh, data, {centre - 40 * dir + QVector3D(0, 0, 0.5f), dir}, "axis-parallel ray");
    ExpectSame(bvh, data, {centre - 40 * dir + QVector3D(18.001f, 18.001f, 0), dir}, "grazing ray");
  }
  EXPECT_GT(hits, 0);
}

// A corner that is not a number, an index past the vertices: the scan skips neither silently
// differently from the hierarchy; a cancelled build gives an empty hierarchy.
TEST_F(MeshBvhTest, BadTrianglesAndCancelledBuilds) {
  TMeshData data;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Store(data, {{0, 0, 0},
               {10, 0, 0},
               {0, 0, 10},
               {0, -5, 0},
               {nan, -5, 0},
               {0, -5, 10},
               {0, -8, 0},
               {10, -8, 0},
               {0, -8, 10}});
  data.IndexBuffer.SetIndices(6, 99);  // the lowest facet points past the vertices
  const TMeshBvh bvh = TMeshBvh::Build(TMeshSnapshot::Of(data));
  // One ray comes from each side, so the good facet at y 0 is looked for both behind the bad ones
  // and in front of them.
  for (const TRay& ray : {TRay{{2, -20, 2}, {0, 1, 0}}, TRay{{2, 20, 2}, {0, -1, 0}}})
    ExpectSame(bvh, data, ray, "past a bad facet");
  // The known distance, from y 20 to the good facet at y 0, is checked as well, since the
  // comparison above would also hold if both searches lost that facet.
  EXPECT_NEAR(*bvh.Cast({{2, 20, 2}, {0, -1, 0}}, data), 20, 1e-4) << "through both bad facets";

  // The flag is set before the build starts, so the outcome does not depend on timing between
  // threads.
  const std::atomic<bool> cancelled{true};
  TMeshData big;
  Store(big, Sphere(200, 200, 10, {}));
  const TMeshBvh none = TMeshBvh::Build(TMeshSnapshot::Of(big), &cancelled);
  EXPECT_EQ(none.NodeCount(), 0);
  // This ray runs through the middle of the sphere, yet an empty hierarchy answers with a miss.
  // After a cancelled build, a miss therefore says nothing about the mesh.
  EXPECT_FALSE(none.Cast({{0, 0, -50}, {0, 0, 1}}, big));
}

}  // namespace
