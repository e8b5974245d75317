/*
 * Checks how a facet store becomes display meshes: where a model is split, how a new mesh is
 * placed, and how facets turn into vertices, normals, texture coordinates and indices. The small
 * tests call the split, create and fill functions directly with hand-made input. The last one
 * loads a whole file just above the first split point, so the same steps run together while the
 * event loop turns, and follows facets on both sides of the seam.
 */
#include <QTimer>

#include "ModelFixture.h"

namespace {

// MeshSplit gives the end of each run, exclusive, and the differences are the run lengths. For
// 600,000 the ends are 400011 and 600000, giving 400011 and 199989. No ends give an empty list.
std::vector<int64_t> FacetsPerMesh(int32_t n) {
  std::vector<int64_t> counts;
  int32_t first = 0;
  for (int32_t end : MeshSplit(n)) {
    counts.push_back(end - first);
    first = end;
  }
  return counts;
}

}  // namespace

TEST(MeshSplit, RunsAtTheTableBoundaries) {
  struct Case {
    int32_t n;
    std::vector<int64_t> facets;
  };
  // The counts in a row add up to N except in the last two, where no mesh is made at all:
  // 2,400,000 is already too many, and a negative count is treated like none.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {599999, {599999}},
      {600000, {400011, 199989}},
      {1199999, {400011, 799988}},
      {1200000, {400011, 399990, 399999}},
      {1799999, {400011, 399990, 999998}},
      {1800000, {400011, 399990, 400005, 599994}},
      {2399999, {400011, 399990, 400005, 1199993}},
      {2400000, {}},
      {-1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FacetsPerMesh(c.n), c.facets) << "N = " << c.n;
}

TEST_F(ModelTest, NewMeshIsPlacedOneUnitOutAndTurnedOnlyWhenAsked) {
  for (bool rot : {false, true}) {
    TMesh* mesh = nullptr;
    CreateMesh(mesh, dummy, &owner, rot);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->parent(), &owner);
    EXPECT_EQ(mesh->ParentNode(), &dummy);
    EXPECT_EQ(mesh->Position.Point(), (TPoint3D{1, 1, 1}));
    EXPECT_EQ(mesh->Scale.Point(), (TPoint3D{1, 1, 1}));
    EXPECT_EQ(mesh->RotationAngle.Point(), (TPoint3D{rot ? 90.0f : 0.0f, 0, 0})) << "rot " << rot;
    EXPECT_EQ(mesh->WrapMode(), TMeshWrapMode::Original);
  }
}

TEST_F(ModelTest, VertexLayoutNormalsTexCoordsAndReversedIndices) {
  struct Case {
    float nz;
    float u;
  };
  // The expected u is 0.3 + nz / 3: nz = 1 gives 0.6333 and nz = -1 gives -0.0333. The row with nz
  // = 2 shows that a normal longer than one is neither normalised nor clamped.
  const std::vector<Case> normals = {
      {1, 0.633333333f}, {0, 0.3f}, {-1, -0.0333333333f}, {2, 0.966666667f}};
  tSTLtype store;
  store.normals.SetLength(4);
  store.tri.SetLength(4);
  store.size = 4;
  for (int f = 0; f < 4; ++f) {
    store.normals[f] = {f == 1 ? 1.0f : 0.0f, 0, normals[f].nz};
    store.tri[f] = {{1.0f * f, 2, 3}, {4, 5.0f * f, 6}, {7, 8, 9.0f * f}};
  }
  TMesh mesh(&owner);
  // The range is half open and starts at 1, so mesh facet m must come from store facet m + 1; a
  // start at 0 would hide a mix-up of the two numberings.
  LoadStructIntoMesh(mesh, store, 1, 4);  // facets 1 to 3
  const TVertexBuffer& vb = mesh.Data().VertexBuffer;
  ASSERT_EQ(vb.Length(), 9);
  ASSERT_EQ(mesh.Data().IndexBuffer.Length(), 9);
  for (int m = 0; m < 3; ++m) {
    const int f = m + 1;
    SCOPED_TRACE("facet " + std::to_string(f));
    EXPECT_EQ(vb.Vertices(3 * m), store.tri[f].a);
    EXPECT_EQ(vb.Vertices(3 * m + 1), store.tri[f].b);
    EXPECT_EQ(vb.Vertices(3 * m + 2), store.tri[f].c);
    for (int x = 3 * m; x < 3 * m + 3; ++x) {
      EXPECT_EQ(vb.Normals(x), (TPoint3D{store.normals[f].x, 0, normals[f].nz}));
      EXPECT_EQ(vb.TexCoord0(x), (TPointF{normals[f].u, 0}));
      // Indices run backwards within a facet: for m = 1, positions 3, 4, 5 hold 5, 4, 3. The
      // vertices stay in file order, so the winding is turned by the indices alone.
      EXPECT_EQ(mesh.Data().IndexBuffer.Indices(x), static_cast<uint32_t>(3 * m + 2 - (x - 3 * m)));
    }
  }
}

TEST_F(ModelTest, BufferAccessOutsideTheBufferIsRefused) {
  TMesh mesh(&owner);
  mesh.Data().VertexBuffer.SetLength(3);
  // The nearest invalid index on each side of a buffer of length 3, whose valid range is 0 to 2.
  for (int64_t i : {int64_t{-1}, int64_t{3}}) {
    try {
      mesh.Data().VertexBuffer.SetVertices(i, {});
      FAIL() << "index " << i;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), "EArgumentOutOfRangeException");
    }
  }
  // Growing keeps what is there and adds zeros.
  mesh.Data().VertexBuffer.SetVertices(2, {1, 2, 3});
  mesh.Data().VertexBuffer.SetLength(5);
  EXPECT_EQ(mesh.Data().VertexBuffer.Vertices(2), (TPoint3D{1, 2, 3}));
  EXPECT_EQ(mesh.Data().VertexBuffer.Vertices(4), (TPoint3D{0, 0, 0}));
}

// The meshes are built a run of facets at a time with the event loop turning in between, hidden
// until they are complete.
TEST_F(ModelTest, LargeModelIsSplitAndEveryFacetLandsInOneMesh) {
  const int n = 600001;
  tThreeDobj obj;
  int turnsWhileBuilding = 0, shownHalfBuilt = 0;
  QTimer tick;
  // Runs whenever the loader lets the event loop turn. Turns before the first mesh exists are not
  // counted, and a mesh already visible adds one to shownHalfBuilt, which has to stay 0.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (obj.meshes.empty()) return;
    ++turnsWhileBuilding;
    for (const TMesh* mesh : obj.meshes) shownHalfBuilt += mesh->Visible();
  });
  tick.start(0);
  Load(WriteFile("big.stl", stlfiles::Binary(stlfiles::Strip(n))), obj);
  tick.stop();
  EXPECT_GT(turnsWhileBuilding, 10);
  EXPECT_EQ(shownHalfBuilt, 0);
  ASSERT_EQ(obj.meshNum, 2);
  for (const TMesh* mesh : obj.meshes) EXPECT_TRUE(mesh->Visible());
  const TIndexBuffer& indices = obj.meshes[1]->Data().IndexBuffer;
  // Samples the first facet, facet 25,000 and the last. The second mesh numbers its vertices from
  // 0 again, so the index values depend on k and not on the facet's place in the model.
  for (const int64_t k : {int64_t{0}, int64_t{3 * 25000}, indices.Length() - 3}) {
    EXPECT_EQ(indices.Indices(k), k + 2) << "facet " << k / 3;
    EXPECT_EQ(indices.Indices(k + 2), k) << "facet " << k / 3;
  }
  const TVertexBuffer& first = obj.meshes[0]->Data().VertexBuffer;
  const TVertexBuffer& second = obj.meshes[1]->Data().VertexBuffer;
  EXPECT_EQ(first.Length(), 3 * 400011);
  EXPECT_EQ(second.Length(), 3 * (n - 400011));
  // The seam: store facet 400010 ends the first mesh and 400011 begins the second, so no facet is
  // lost or doubled there.
  EXPECT_EQ(second.Vertices(0), obj.stltype.tri[400011].a);
  EXPECT_EQ(second.Vertices(second.Length() - 1), obj.stltype.tri[n - 1].c);
  EXPECT_EQ(first.Vertices(first.Length() - 1), obj.stltype.tri[400010].c);
  EXPECT_EQ(reports.size(), 62u);  // 0 to 600,000 by 10,000, then the last
  EXPECT_EQ(reports.back(), (ProgressReport{"600001 / 600001", 360}));
}
