// Moves through the real window: whichever command moves a model (Apply, Level, Arrange, undo,
// redo), it sends no vertex to the GPU again and the next frame shows the model as if it had
// been added where it went; presses find it there; supports go along the same way.
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <functional>

#include "BackgroundJob.h"
#include "GenShapes.h"
#include "GenStl.h"
#include "IslandMarks.h"
#include "ModelSupports.h"
#include "PrinterSettingsDialog.h"
#include "SupportsPlateSuite.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

// A box with the given offset in its corners.
std::vector<stlfiles::Facet> BoxAt(float dx, float dy, float dz) {
  return stlfiles::Box(-6 + dx, -4 + dy, dz, 6 + dx, 4 + dy, 10 + dz);
}

class MoveWindowTest : public SupportsPlateSuite<MoveWindowTest> {
 protected:
  void AddAndSelect(const QString& name, const std::vector<stlfiles::Facet>& facets) {
    ClickAdd(Fixture(name, stlfiles::Binary(facets)));
    ClickRow(Form().ListBox1->count() - 1);
  }
  void Apply() { QTest::mouseClick(Form().Button11, Qt::LeftButton); }
  QImage Frame() { return Form().Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32); }
  int64_t Uploaded() { return Form().Viewport3D1->UploadedVertices(); }
};

// Each way of moving, from the box added at the plate's centre: the frame after it equals the
// frame of the box whose file has the same corners already moved, added and left in place.
TEST_F(MoveWindowTest, AMoveSendsNoVertexAgainAndDrawsTheModelWhereItWent) {
  TForm1& f = Form();
  struct Case {
    const char* name;
    std::function<void()> before, move;
  };
  const auto none = [] {};
  const auto typed = [&] {
    Type(f.editPX, QStringLiteral("12.5"));
    Type(f.editPY, QStringLiteral("-7.25"));
    Type(f.editPZ, QStringLiteral("3"));
    Apply();
  };
  const auto undo = [&] { f.UndoCommand(); };
  const std::vector<Case> cases = {
      {"Apply", none, typed},
      {"Level", typed, [&] { QTest::mouseClick(f.Button10, Qt::LeftButton); }},
      {"Arrange", typed, [&] { QTest::mouseClick(f.ArrangeButton, Qt::LeftButton); }},
      {"Undo", typed, undo},
      {"Redo", [&] { typed(), undo(); }, [&] { f.RedoCommand(); }},
  };
  for (const Case& c : cases) {
    SetUp();
    AddAndSelect(QStringLiteral("box.stl"), BoxAt(0, 0, 0));
    c.before();
    const QImage start = Frame();  // every pending upload done
    const int64_t uploaded = Uploaded();
    c.move();
    const QImage moved = Frame();
    EXPECT_EQ(Uploaded(), uploaded) << c.name;
    EXPECT_NE(moved, start) << c.name;
    const tModelTransform t = TransformOf(Obj(1));
    ASSERT_EQ(TransformOf(Obj(1)), (tModelTransform{0, 0, 0, 1, 1, 1, t.px, t.py, t.pz}));

    SetUp();
    AddAndSelect(QStringLiteral("there.stl"), BoxAt(t.px, t.py, t.pz));
    ASSERT_EQ(TransformOf(Obj(1)), tModelTransform{}) << c.name;
    EXPECT_EQ(Frame(), moved) << c.name << " at " << t.px << ", " << t.py << ", " << t.pz;
  }
}

// A press goes to the model where it is drawn after a move, and reaches it as a ray in the frame
// of its vertices (the file's corners); where it stood before, the press finds the plate.
TEST_F(MoveWindowTest, APressAfterAMoveFindsTheModelWhereItIsDrawn) {
  TForm1& f = Form();
  AddAndSelect(QStringLiteral("box.stl"), BoxAt(0, 0, 0));
  TMesh* mesh = Obj(1).meshes.at(0);
  const QVector3D top(0, 0, 10);  // the middle of the box's top, in the file's frame
  const QPoint before = PixelOf(AbsoluteMatrix(*mesh).map(top));
  Type(f.editPX, QStringLiteral("20"));
  Type(f.editPY, QStringLiteral("15"));
  Apply();
  Frame();
  const QPoint after = PixelOf(AbsoluteMatrix(*mesh).map(top));
  ASSERT_GT((after - before).manhattanLength(), 40);
  std::vector<std::optional<QVector3D>> hits;  // where each press met the box, in its frame
  const TMouseEvent3D press = mesh->OnMouseDown;
  mesh->OnMouseDown = [&](QObject*, TMouseButton, TShiftState, float, float, TVector3D p,
                          TVector3D d) {
    const TRay ray{{p.X, p.Y, p.Z}, {d.X, d.Y, d.Z}};
    const std::optional<float> t = RayTriangles(ray, mesh->Data());
    hits.push_back(t ? std::optional(ray.Pos + *t * ray.Dir) : std::nullopt);
  };
  QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, before);
  QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, before);
  EXPECT_TRUE(hits.empty()) << "the box is no longer there";
  hits.clear();
  QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, after);
  QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, after);
  mesh->OnMouseDown = press;
  ASSERT_EQ(hits.size(), 1u);
  ASSERT_TRUE(hits[0]);
  EXPECT_NEAR(hits[0]->x(), 0, 0.5);
  EXPECT_NEAR(hits[0]->y(), 0, 0.5);
  EXPECT_NEAR(hits[0]->z(), 10, 1e-3);
}

// Supports built where the model stood go across the plate with it: the same structures, placed
// by a matrix, nothing sent again.
TEST_F(MoveWindowTest, SupportsGoAlongWithTheirModelWithoutBeingSentAgain) {
  TForm1& f = Form();
  const std::string path = PathOf(QStringLiteral("t.stl"));
  WriteFacetsStl(path, GenShape("t"));
  ClickAdd(path);
  ClickRow(0);
  QTest::mouseClick(f.Button10, Qt::LeftButton);  // level
  QTest::mouseClick(f.GenerateSupportsButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.SupportJob->Running(); }, 120000));
  const std::shared_ptr<const tModelSupports> held = Obj(1).supports;
  ASSERT_TRUE(held && held->mesh && held->mesh->size > 0);
  const auto structures = f.findChildren<TMesh*>(QStringLiteral("SupportMesh"));
  ASSERT_EQ(structures.size(), 1);
  Frame();
  const int64_t uploaded = Uploaded();
  Type(f.editPX, QStringLiteral("-9.5"));
  Type(f.editPY, QStringLiteral("6"));
  Apply();
  Frame();
  EXPECT_EQ(Uploaded(), uploaded);
  EXPECT_EQ(Obj(1).supports, held);
  EXPECT_EQ(f.findChildren<TMesh*>(QStringLiteral("SupportMesh")), structures);
  // A corner of the structures shows where the plate point it was built at, moved as the
  // model was, shows.
  const TPoint3D c = held->mesh->tri[0].a;
  const TPoint3D want = SceneOfPlate(c.X - 9.5, c.Y + 6, c.Z);
  const QVector3D got = AbsoluteMatrix(*structures[0]).map(QVector3D(c.X, c.Y, c.Z));
  EXPECT_NEAR(got.x(), want.X, 1e-4);
  EXPECT_NEAR(got.y(), want.Y, 1e-4);
  EXPECT_NEAR(got.z(), want.Z, 1e-4);
}

}  // namespace
