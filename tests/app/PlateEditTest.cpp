// Turning, scaling, deleting, undoing, laying flat and arranging models through the real
// window: the inspector's fields and buttons, the plate's buttons and keys, presses on a model,
// and the layer export of a turned model against rq7-slice.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <map>

#include "ArchiveLayers.h"
#include "ExportCommand.h"
#include "GenStl.h"
#include "PlateArrange.h"
#include "PrinterFrame.h"
#include "PrinterProfile.h"
#include "PrinterSettingsDialog.h"
#include "WindowSuite.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

class PlateEditTest : public WindowSuite<PlateEditTest> {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the profile beside the program, not the user's
    QFile::remove(QString::fromStdString(UserProfilePath()));
    WindowSuite::SetUpTestSuite();
  }

  int Count() { return Form().ThreeDobjList.length - 1; }

  // Adds a model and selects its row.
  void AddAndSelect(const QString& name, const std::vector<stlfiles::Facet>& facets) {
    ClickAdd(Fixture(name, stlfiles::Binary(facets)));
    ClickRow(Form().ListBox1->count() - 1);
  }
  // Keys of the plate go to the window, not to an edit.
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    // Window shortcuts act in the active window only; other tests' windows on the same display
    // may hold the display's focus, so the window is made Qt's active one directly.
    QApplication::setActiveWindow(&Form());
    Form().ListBox1->setFocus();
    QTest::keyClick(Form().ListBox1, key, mods);
  }
  void Apply() { QTest::mouseClick(Form().Button11, Qt::LeftButton); }
  void SetUp() override {
    WindowSuite::SetUp();
    ClearPlate();
  }
};

TEST_F(PlateEditTest, RotationAboutXSwapsTheSizeLabels) {
  AddAndSelect("box.stl", stlfiles::Box(0, 0, 0, 10, 20, 30));
  TForm1& f = Form();
  EXPECT_EQ(f.editRX->text(), QStringLiteral("0.0000"));
  EXPECT_EQ(f.editSX->text(), QStringLiteral("100.0000"));
  Type(f.editRX, QStringLiteral("90"));
  Apply();
  EXPECT_EQ(f.LabelXsize->Text(), QStringLiteral("Size (X) 10.0000mm"));
  EXPECT_EQ(f.labelYsize->Text(), QStringLiteral("Size (Y) 30.0000mm"));
  EXPECT_EQ(f.LabelZsize->Text(), QStringLiteral("Size (Z) 20.0000mm"));
  EXPECT_EQ(f.Label16->Text(), QStringLiteral("Z: (5 to 25)"));
  EXPECT_EQ(Obj(1).rx, 90);
  // The turn is the meshes' placement: the vertices stay the file's corners (the turned box
  // keeps its lowest point on the plate).
  EXPECT_EQ(Obj(1).pz, -5);
  EXPECT_EQ(Obj(1).meshes[0]->Data().VertexBuffer.Vertices(0), Obj(1).stltype.tri[0].a);
  EXPECT_FALSE(Obj(1).meshes[0]->Placement().isIdentity());
}

TEST_F(PlateEditTest, BadFieldChangesNothingAndScaleLockKeepsProportions) {
  AddAndSelect("box.stl", stlfiles::Box(0, 0, 0, 10, 20, 30));
  TForm1& f = Form();
  ASSERT_TRUE(f.ScaleLock->isChecked());
  Type(f.editSX, QStringLiteral("50"));
  EXPECT_EQ(f.editSY->text(), QStringLiteral("50.0000"));
  EXPECT_EQ(f.editSz->text(), QStringLiteral("50.0000"));
  struct Row {
    QLineEdit* edit;
    const char* text;
    const char* message;
  };
  const Row rows[] = {{f.editRY, "abc", "'abc' is not a valid floating point value"},
                      {f.editSY, "0", "'0' is not a valid scale: it must be above 0%"},
                      {f.editSz, "-5", "'-5' is not a valid scale: it must be above 0%"}};
  for (const Row& r : rows) {
    const QString before = r.edit->text();
    Type(f.editRX, QStringLiteral("45"));
    f.ScaleLock->setChecked(false);
    Type(r.edit, QLatin1String(r.text));
    f.ScaleLock->setChecked(true);
    messages_.clear();
    Apply();
    EXPECT_EQ(messages_, QStringList{QLatin1String(r.message)}) << r.text;
    EXPECT_EQ(TransformOf(Obj(1)), tModelTransform{}) << r.text;
    r.edit->setText(before);
  }
}

TEST_F(PlateEditTest, RotateThenScaleThenUndoTwiceReturnsExactly) {
  AddAndSelect("box.stl", stlfiles::Box(-5, -5, 0, 5, 5, 8));
  TForm1& f = Form();
  Type(f.editPX, QStringLiteral("3.25"));
  Apply();
  const tModelTransform start = TransformOf(Obj(1));
  const QMatrix4x4 placed = Obj(1).meshes[0]->Placement();
  Type(f.editRZ, QStringLiteral("33"));
  Apply();
  Type(f.editSX, QStringLiteral("150"));
  Apply();
  EXPECT_EQ(Obj(1).sy, 1.5f);
  EXPECT_EQ(Obj(1).rz, 33);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Obj(1).sx, 1);
  EXPECT_EQ(f.editSX->text(), QStringLiteral("100.0000"));
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TransformOf(Obj(1)), start);
  EXPECT_EQ(Obj(1).meshes[0]->Placement(), placed);
  // Both ways of redo.
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Obj(1).rz, 33);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Obj(1).sz, 1.5f);
}

// A model standing on the plate stays on it when turned or scaled, a raised one keeps the
// height of its lowest point, a typed height is taken as typed; undo puts each back.
TEST_F(PlateEditTest, ATurnOrScaleKeepsTheLowestPointWhereItWas) {
  AddAndSelect("box.stl", stlfiles::Box(-15, -10, 0, 15, 10, 10));
  TForm1& f = Form();
  struct tStep {
    QLineEdit* edit;
    const char* text;
    double zmin, zmax;
  };
  const tStep steps[] = {{f.editRX, "90", 0, 20},
                         {f.editRX, "0", 0, 10},
                         {f.editPZ, "3", 3, 13},
                         {f.editSX, "200", 3, 23},
                         {f.editRX, "90", 3, 43}};
  for (const tStep& s : steps) {
    SCOPED_TRACE(s.text);
    Type(s.edit, QLatin1String(s.text));
    Apply();
    const tBox3 b = PlacedBounds(Obj(1));
    EXPECT_NEAR(b.zmin, s.zmin, 1e-4);
    EXPECT_NEAR(b.zmax, s.zmax, 1e-4);
    if (s.edit != f.editPZ) {
      EXPECT_EQ(f.editPZ->text(),
                QString::fromStdString(FloatToStrF(Obj(1).pz, TFloatFormat::ffFixed, 8, 4)));
    }
  }
  for (int k = 4; k > 0; --k) {
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, steps[k - 1].zmin, 1e-4) << k;
    EXPECT_NEAR(PlacedBounds(Obj(1)).zmax, steps[k - 1].zmax, 1e-4) << k;
  }
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TransformOf(Obj(1)), tModelTransform{});
}

TEST_F(PlateEditTest, DeleteThenUndoRestoresTheRowAndTheModel) {
  AddAndSelect("first.stl", stlfiles::Box(0, 0, 0, 4, 4, 4));
  AddAndSelect("second.stl", stlfiles::Box(0, 0, 0, 6, 6, 6));
  AddAndSelect("third.stl", stlfiles::Box(0, 0, 0, 8, 8, 8));
  TForm1& f = Form();
  ClickRow(1);
  const tris* store = Obj(2).stltype.tri.data();
  TMesh* mesh = Obj(2).meshes[0];
  QTest::mouseClick(f.Button7, Qt::LeftButton);
  EXPECT_EQ(f.ListBox1->count(), 2);
  EXPECT_EQ(f.ListBox1->item(1)->text(), QStringLiteral("third.stl"));
  EXPECT_EQ(f.Label12->Text(), QStringLiteral("There are 2 objects"));
  EXPECT_EQ(mesh->ParentNode(), nullptr) << "out of the scene";
  EXPECT_FALSE(f.Obj_info_layer->isVisible());
  Key(Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(f.ListBox1->count(), 3);
  EXPECT_EQ(f.ListBox1->item(1)->text(), QStringLiteral("second.stl"));
  EXPECT_EQ(f.Label12->Text(), QStringLiteral("There are 3 objects"));
  EXPECT_EQ(Obj(2).stltype.tri.data(), store) << "the same store, not a copy";
  EXPECT_EQ(mesh->ParentNode(), f.Dummy2);
  // The Delete key does the same to the selected model; undoing it and the three adds empties
  // the plate.
  ClickRow(2);
  Key(Qt::Key_Delete);
  EXPECT_EQ(f.Label12->Text(), QStringLiteral("There are 2 objects"));
  for (int i = 0; i < 4; ++i) Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(f.ListBox1->count(), 0);
  EXPECT_EQ(f.Label12->Text(), QStringLiteral("There are 0 objects"));
}

TEST_F(PlateEditTest, LayFlatPutsTheSlantedFaceOfAWedgeOnThePlate) {
  // 40 long, 30 deep, rising to 20 at the far end: facets 0 and 1 are its slanted top.
  const stlfiles::Facet top[2] = {stlfiles::Tri(-20, -15, 0, 20, -15, 20, 20, 15, 20),
                                  stlfiles::Tri(-20, -15, 0, 20, 15, 20, -20, 15, 0)};
  std::vector<stlfiles::Facet> wedge(top, top + 2);
  for (const stlfiles::Facet& b : {stlfiles::Tri(-20, -15, 0, -20, 15, 0, 20, 15, 0),
                                   stlfiles::Tri(-20, -15, 0, 20, 15, 0, 20, -15, 0),
                                   stlfiles::Tri(20, -15, 0, 20, 15, 0, 20, 15, 20),
                                   stlfiles::Tri(20, -15, 0, 20, 15, 20, 20, -15, 20),
                                   stlfiles::Tri(-20, -15, 0, 20, -15, 0, 20, -15, 20),
                                   stlfiles::Tri(-20, 15, 0, 20, 15, 20, 20, 15, 0)})
    wedge.push_back(b);
  AddAndSelect("wedge.stl", wedge);
  TForm1& f = Form();
  QTest::mouseClick(f.LayFlatButton, Qt::LeftButton);
  TMesh* mesh = Obj(1).meshes[0];
  // A point inside facet 0 of the top, as the scene shows it.
  const QVector3D onTop = AbsoluteMatrix(*mesh).map(QVector3D(10, -5, 15));
  const QPoint at = PixelOf(onTop);
  QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, at);
  QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, at);
  EXPECT_FALSE(f.LayFlatButton->isChecked());
  const tMatrix34 m = PlacedMatrix(Obj(1));
  for (const TPoint3D& c : {Obj(1).stltype.tri[0].a, Obj(1).stltype.tri[0].b,
                            Obj(1).stltype.tri[0].c, Obj(1).stltype.tri[1].c})
    EXPECT_NEAR(MapPoint(m, c).Z, 0, 1e-4);
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, 0, 1e-4);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(TransformOf(Obj(1)), tModelTransform{});
}

TEST_F(PlateEditTest, ArrangeSetsFourBoxesApartOnThePlate) {
  for (const int size : {30, 20, 20, 12}) {
    AddAndSelect(QStringLiteral("box%1.stl").arg(size), stlfiles::Box(0, 0, 0, size, size, 5));
  }
  Key(Qt::Key_A);
  const tPrinterFrame frame = PrinterFrame(Form().Export->Profile());
  std::vector<tFootprint> footprints;
  for (int i = 1; i <= 4; ++i) {
    footprints.push_back(FootprintUnder(Obj(i).stltype, PlacedMatrix(Obj(i))));
    for (const tPoint2& p : footprints.back()) {  // plate point = placed point + 1
      EXPECT_LE(std::abs(p.x + 1), frame.plateWidthMm / 2 + 1e-6) << i;
      EXPECT_LE(std::abs(p.y + 1), frame.plateHeightMm / 2 + 1e-6) << i;
    }
  }
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b) EXPECT_FALSE(Closer(footprints[a], footprints[b], 1.99));
  // The group stands in the middle of the plate, not in a corner.
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const tFootprint& f : footprints)
    for (const tPoint2& p : f)
      x0 = std::min(x0, p.x + 1), x1 = std::max(x1, p.x + 1), y0 = std::min(y0, p.y + 1),
      y1 = std::max(y1, p.y + 1);
  EXPECT_NEAR(x0 + x1, 0, 1e-3);
  EXPECT_NEAR(y0 + y1, 0, 1e-3);
  EXPECT_TRUE(messages_.isEmpty());
  // One step: a single undo puts all four back.
  Key(Qt::Key_Z, Qt::ControlModifier);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Obj(i).px, 0);
}

TEST_F(PlateEditTest, ExportOfATurnedModelMatchesRq7Slice) {
  const std::string file = Fixture("part.stl", stlfiles::Binary(stlfiles::Box(-6, -4, 0, 6, 4, 5)));
  ClickAdd(file);
  ClickRow(0);
  TForm1& f = Form();
  Type(f.editRX, QStringLiteral("30"));
  Type(f.editRZ, QStringLiteral("-20"));
  f.ScaleLock->setChecked(false);
  Type(f.editSY, QStringLiteral("150"));
  f.ScaleLock->setChecked(true);
  Apply();
  QTest::mouseClick(f.Button10, Qt::LeftButton);  // Level
  const std::string window = PathOf("window.sl1"), headless = PathOf("headless.sl1");
  const TSaveDialogHook previous =
      SetSaveDialogHook([&](const std::string&, const QString&) { return std::optional(window); });
  QTest::mouseClick(f.ExportLayersButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Export->Exporting(); }, 120000));
  SetSaveDialogHook(previous);
  QProcess slice;
  slice.start(QStringLiteral(RQ7_SLICE_EXE),
              {"--rotate", "30,0,-20", "--scale", "100,150,100", "--level", "-o",
               QString::fromStdString(headless), QString::fromStdString(file)});
  ASSERT_TRUE(slice.waitForFinished(60000));
  ASSERT_EQ(slice.exitCode(), 0) << slice.readAllStandardError().toStdString();
  const auto a = archive::LayerPngs(window), b = archive::LayerPngs(headless);
  EXPECT_GT(a.size(), 10u);
  EXPECT_TRUE(a == b) << a.size() << " window layers, " << b.size() << " headless";
}

// A turn that rounds to zero in the panel's four decimals reads 0.0000, not -0.0000.
TEST_F(PlateEditTest, ATurnThatRoundsToZeroReadsWithoutASign) {
  AddAndSelect("box.stl", stlfiles::Box(0, 0, 0, 10, 20, 30));
  TForm1& f = Form();
  Type(f.editRX, QStringLiteral("-0.00001"));
  Apply();
  ASSERT_EQ(Obj(1).rx, -0.00001f);
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // the panel shows the turn anew
  ASSERT_EQ(Obj(1).rx, -0.00001f);
  EXPECT_EQ(f.editRX->text(), QStringLiteral("0.0000"));
}

// Screen readers say a command button's caption; its tip is the description.
TEST_F(PlateEditTest, CommandButtonsTellScreenReadersTheirCaption) {
  for (QWidget* row : {Form().PlateToolbar, Form().SupportToolbar}) {
    const auto buttons = row->findChildren<QToolButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const QToolButton* b : buttons) {
      EXPECT_EQ(b->accessibleName(), b->text()) << b->objectName().toStdString();
      EXPECT_EQ(b->accessibleDescription(), b->toolTip()) << b->objectName().toStdString();
    }
  }
}

// A model too big for meshes is drawn from a stand-in: a delete takes the stand-in off the
// scene, its undo brings it back, undoing the add takes it off again, and once the undo step
// that held the model is dropped its meshes go.
TEST_F(PlateEditTest, ABigModelsStandInGoesAndComesBackWithTheModel) {
  WriteBinaryStl(PathOf(QStringLiteral("big.stl")), 2'400'000);
  ClickAdd(PathOf(QStringLiteral("big.stl")));
  ASSERT_EQ(Count(), 1);
  ASSERT_TRUE(Obj(1).meshes.empty());
  std::vector<QPointer<TMesh>> standIn;
  for (TMesh* mesh : Obj(1).displayMeshes) standIn.emplace_back(mesh);
  ASSERT_FALSE(standIn.empty());
  TForm1& f = Form();
  const auto drawn = [&] {
    int n = 0;
    for (const QPointer<TMesh>& mesh : standIn) n += mesh && mesh->ParentNode() == f.Dummy2;
    return n;
  };
  const int all = static_cast<int>(standIn.size());
  EXPECT_EQ(drawn(), all);
  ClickRow(0);
  QTest::mouseClick(f.Button7, Qt::LeftButton);
  EXPECT_EQ(drawn(), 0);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(drawn(), all);
  Key(Qt::Key_Z, Qt::ControlModifier);  // the add
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(drawn(), 0);
  f.History.Clear();
  for (const QPointer<TMesh>& mesh : standIn) EXPECT_TRUE(mesh.isNull());
}

// Models whose footprints overlap would print as one piece: they are tinted and named over the
// viewport until they are moved apart.
TEST_F(PlateEditTest, OverlappingModelsAreMarkedUntilMovedApart) {
  AddAndSelect("a.stl", stlfiles::Box(-5, -5, 0, 5, 5, 8));
  AddAndSelect("b.stl", stlfiles::Box(-3, -3, 0, 7, 7, 8));
  TForm1& f = Form();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.OverlapBar->isHidden(); }, 5000));
  EXPECT_EQ(f.OverlapLabel->text(), QStringLiteral("Overlapping: a.stl and b.stl"));
  EXPECT_EQ(Obj(1).meshes[0]->MaterialSource(), f.material_overlap);  // b is selected
  // Ok tints b as well: recolourings of the kept picture, no scene drawn, the picture a whole
  // frame shows.
  TViewport3D* v = f.Viewport3D1;
  v->GrabFrame();
  const int64_t scenes = v->SceneFramesDrawn();
  QTest::mouseClick(f.Button6, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Obj(2).meshes[0]->MaterialSource() == f.material_overlap; }, 5000));
  const QImage tinted = v->GrabFrame();
  EXPECT_EQ(v->SceneFramesDrawn(), scenes) << "the scene was drawn again";
  v->Root().SetVisible(true);  // lets the kept picture go
  EXPECT_TRUE(v->GrabFrame() == tinted) << "the picture differs from a whole frame";
  ClickRow(1);
  Type(f.editPX, QStringLiteral("30"));
  Apply();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.OverlapBar->isHidden(); }, 5000));
  EXPECT_EQ(Obj(1).meshes[0]->MaterialSource(), f.Material_oggetto);
}

}  // namespace
