// The plate mapping checked against the scene: the model's mesh node as the loader makes it,
// and the start-up camera.
#include <gtest/gtest.h>

#include "LayerSlicer.h"
#include "ThreeD.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"

// The same placement reaches the viewport (mesh vertices and node matrices) and the slicer.
TEST(PlaceOnPlate, MatchesWhereTheViewportShowsTheModel) {
  const tModelTransform rows[] = {{0, 0, 0, 1, 1, 1, 10, -20, 3.5f},
                                  {90, 0, 0, 1, 1, 1, 10, -20, 3.5f},
                                  {25, -40, 130, 1.5f, 0.5f, 2, -3, 4, 5}};
  for (const tModelTransform& row : rows) {
    QObject owner;
    TDummy dummy(&owner);
    tThreeDobj obj;
    obj.stltype.tri.SetLength(1);
    obj.stltype.normals.SetLength(1);
    obj.stltype.size = 1;
    obj.stltype.tri[0] = {{1.5f, -2, 0}, {4, 3, 7}, {-6, 8.25f, 2}};
    obj.xmin = -6, obj.xmax = 4, obj.ymin = -2, obj.ymax = 8.25f, obj.zmin = 0, obj.zmax = 7;
    TMesh* mesh = nullptr;
    CreateMesh(mesh, dummy, &owner, true);
    LoadStructIntoMesh(*mesh, obj.stltype, 0, 1);
    obj.meshes = {mesh};
    obj.meshNum = 1;
    SetObjTransform(obj, row);

    const tLayerObject placed = PlaceOnPlate(obj);
    EXPECT_EQ(placed.store, &obj.stltype);
    const QMatrix4x4 toScene = AbsoluteMatrix(*mesh);
    const tris& t = obj.stltype.tri[0];
    for (int k = 0; k < 3; ++k) {
      const TPoint3D& c = k == 0 ? t.a : k == 1 ? t.b : t.c;
      const double f[3] = {c.X, c.Y, c.Z};
      double at[3];
      for (int i = 0; i < 3; ++i)
        at[i] = placed.turn[i][0] * f[0] + placed.turn[i][1] * f[1] + placed.turn[i][2] * f[2];
      const TPoint3D v = mesh->Data().VertexBuffer.Vertices(k);
      const QVector3D scene = toScene.map(QVector3D(v.X, v.Y, v.Z));
      EXPECT_NEAR(at[0] + placed.dx, scene.x(), 1e-4) << row.rx << " " << k;
      EXPECT_NEAR(at[1] + placed.dy, scene.z(), 1e-4) << row.rx << " " << k;
      // The scene lifts models by 1 mm.
      EXPECT_NEAR(at[2] + placed.dz, 1 - scene.y(), 1e-4) << row.rx << " " << k;
    }
  }
}

TEST(PlaceOnPlate, PlateYRunsAwayFromTheStartUpCamera) {
  QObject owner;
  TDummy rig(&owner), grid(&owner);
  TCamera camera(&owner);
  rig.AddObject(&camera);
  camera.Position.SetPoint({0, -40, -100});
  camera.Target = &grid;
  const TCameraView view = CameraViewOf(&camera, 1);
  const auto screen = [&](double x, double y) {  // plate point to normalised screen point
    return (view.Projection * view.View).map(QVector3D(float(x), 0, float(y)));
  };
  EXPECT_GT(screen(0, 40).y(), screen(0, -40).y());  // far side higher up on the screen
  EXPECT_GT(screen(40, 0).x(), screen(-40, 0).x());
  EXPECT_GT(screen(40, 0).x(), 0);
}
