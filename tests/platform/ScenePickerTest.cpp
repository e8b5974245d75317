// Picking through the scene: which node a ray finds, and what a pick does while the hierarchy
// of a large mesh is still being built on the worker thread. No display needed.
#include <gtest/gtest.h>

#include <memory>

#include "scene/Nodes3D.h"
#include "viewport/ScenePicker.h"

namespace {

// A flat square of two facets at local y = 0, half-width half, stored like the mesh builder.
void FillSquare(TMeshData& data, float half) {
  const TPoint3D corners[6] = {{-half, 0, -half}, {half, 0, half},  {-half, 0, half},
                               {-half, 0, -half}, {half, 0, -half}, {half, 0, half}};
  data.VertexBuffer.SetLength(6);
  data.IndexBuffer.SetLength(6);
  for (int v = 0; v < 6; ++v) data.VertexBuffer.SetVertices(v, corners[v]);
  for (int k = 0; k < 6; k += 3) {
    data.IndexBuffer.SetIndices(k, k + 2);
    data.IndexBuffer.SetIndices(k + 1, k + 1);
    data.IndexBuffer.SetIndices(k + 2, k);
  }
}

void Shift(TMeshData& data, float dx) {
  TPoint3D* v = data.VertexBuffer.VerticesData();
  for (int64_t i = 0; i < data.VertexBuffer.Length(); ++i) v[i].X += dx;
}

class ScenePickerTest : public testing::Test {
 protected:
  void SetUp() override {
    FillSquare(mesh.Data(), 10);
    mesh.Position.SetPoint({1, 1, 1});
    mesh.OnMouseMove = [](QObject*, TShiftState, float, float, TVector3D, TVector3D) {};
    root.AddObject(&mesh);
    grid.Width = grid.Height = 100;
    grid.RotationAngle.SetX(90);
    grid.Position.SetY(5);  // under the mesh
    grid.OnMouseMove = mesh.OnMouseMove;
    root.AddObject(&grid);
  }
  // The node found straight down onto scene (x, z), and its distance.
  TControl3D* Found(TScenePicker& picker, TPickKind kind, float x = 0, float* distance = nullptr) {
    const auto pick = picker.Pick(root, {{x, -50, 1}, {0, 1, 0}}, kind);
    if (pick && distance != nullptr) *distance = pick->Distance;
    return pick ? pick->Node : nullptr;
  }

  TDummy root{nullptr};
  TMesh mesh{nullptr};
  TGrid3D grid{nullptr};
  TShapeCache shapes;
};

// Every mesh counts as large here, so each change goes through the worker thread.
TEST_F(ScenePickerTest, WhileAHierarchyIsBuiltHoversPassThroughAndPressesScan) {
  TScenePicker picker(shapes, 0);
  float distance = 0;
  EXPECT_EQ(Found(picker, TPickKind::Hover), &grid) << "first hover: the mesh is being built";
  EXPECT_EQ(Found(picker, TPickKind::Press, 0, &distance), &mesh) << "a press scans";
  EXPECT_NEAR(distance, 51, 1e-4);
  picker.WaitForBuilds();
  EXPECT_EQ(Found(picker, TPickKind::Hover, 0, &distance), &mesh) << "built: hovers find it";
  EXPECT_NEAR(distance, 51, 1e-4);
  EXPECT_GT(picker.MemoryBytes(), 0);

  // A move rewrites the positions: the old hierarchy is of no use any more.
  Shift(mesh.Data(), 30);
  EXPECT_EQ(Found(picker, TPickKind::Hover, 35), &grid) << "moved: being built again";
  EXPECT_EQ(Found(picker, TPickKind::Press, 35), &mesh) << "a press finds it at its new place";
  EXPECT_EQ(Found(picker, TPickKind::Press, 0), &grid) << "and no longer at its old one";
  picker.WaitForBuilds();
  EXPECT_EQ(Found(picker, TPickKind::Hover, 35), &mesh);
  EXPECT_EQ(Found(picker, TPickKind::Hover, 0), &grid);
}

// Prepare starts builds between events, so the first hover after it already finds the mesh;
// a node freed while its build runs leaves nothing behind.
TEST_F(ScenePickerTest, PrepareBuildsAheadAndFreedNodesAreForgotten) {
  TScenePicker picker(shapes, 0);
  picker.Prepare(root);
  picker.WaitForBuilds();
  EXPECT_EQ(Found(picker, TPickKind::Hover), &mesh);

  auto other = std::make_unique<TMesh>(nullptr);
  FillSquare(other->Data(), 5);
  other->Position.SetY(-10);
  other->OnMouseMove = mesh.OnMouseMove;
  root.AddObject(other.get());
  picker.Prepare(root);
  other.reset();  // leaves its visual parent
  EXPECT_EQ(Found(picker, TPickKind::Press), &mesh);
  picker.WaitForBuilds();
  EXPECT_EQ(Found(picker, TPickKind::Hover), &mesh);
}

// A mesh bigger than one call copies is copied over several calls; a move meanwhile starts the
// copy again, so the hierarchy built is of the moved mesh.
TEST_F(ScenePickerTest, ABigMeshIsCopiedOverSeveralCallsAndAMoveMeanwhileStartsAgain) {
  TMeshData& d = mesh.Data();
  const int64_t facetBytes = 3 * int64_t(sizeof(TPoint3D) + sizeof(uint32_t));
  const int64_t facets = TScenePicker::kCopyBytes / facetBytes + 1000;
  TMeshData square;
  FillSquare(square, 10);
  d.VertexBuffer.SetLength(3 * facets);
  d.IndexBuffer.SetLength(3 * facets);
  for (int64_t k = 0; k < 3 * facets; ++k) {
    d.VertexBuffer.SetVertices(k, square.VertexBuffer.Vertices(k % 6));
    d.IndexBuffer.SetIndices(k, uint32_t(k - k % 3 + 2 - k % 3));
  }
  TScenePicker picker(shapes, 0);
  picker.Prepare(root);
  picker.WaitForBuilds();
  EXPECT_EQ(Found(picker, TPickKind::Hover), &grid) << "one call copied all of it";
  Shift(d, 30);
  int calls = 0;
  for (; Found(picker, TPickKind::Hover, 35) != &mesh && calls < 20; ++calls) {
    picker.Prepare(root);
    picker.WaitForBuilds();
  }
  EXPECT_LT(calls, 20) << "never built";
  EXPECT_EQ(Found(picker, TPickKind::Hover, 0), &grid) << "built of the mesh before the move";
}

// Small meshes are built on the spot: even the first hover is exact.
TEST_F(ScenePickerTest, SmallMeshesArePickedExactlyFromTheFirstHover) {
  TScenePicker picker(shapes);
  EXPECT_EQ(Found(picker, TPickKind::Hover), &mesh);
  EXPECT_EQ(Found(picker, TPickKind::Hover, 12), &grid);
  Shift(mesh.Data(), 30);
  EXPECT_EQ(Found(picker, TPickKind::Hover, 35), &mesh);
}

}  // namespace
