// Supports through the real window: generation and its export, the structures' colour, points
// added with a press and taken back with undo, and a cancelled generation.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <functional>

#include "ArchiveLayers.h"
#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "GenShapes.h"
#include "HeldCheck.h"
#include "LayerPreview.h"
#include "ModelSupports.h"
#include "PlateArrange.h"
#include "PlateJobs.h"
#include "PrinterFrame.h"
#include "PrinterSettingsDialog.h"
#include "SlicingForm.h"
#include "SupportSettingsDialog.h"
#include "WindowSuite.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

// The layer images of an archive, in layer order.
std::vector<QImage> LayerImages(const std::string& path) {
  std::vector<QImage> images;
  for (const std::string& png : archive::LayerPngs(path))
    images.push_back(QImage::fromData(QByteArray::fromStdString(png))
                         .convertToFormat(QImage::Format_Grayscale8));
  return images;
}

// Pixels of the structures' amber: red well above blue, green between.
int64_t AmberPixels(const QImage& frame) {
  int64_t n = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) {
      const QColor c = frame.pixelColor(x, y);
      if (c.red() > 90 && c.red() - c.blue() > 60 && c.green() > c.blue() + 20 &&
          c.red() > c.green())
        ++n;
    }
  return n;
}

int32_t Heads(const tModelSupports& s) {
  int32_t n = 0;
  for (const tSupportPart& p : s.parts) n += p.kind == TSupportPartKind::head;
  return n;
}

class SupportsWindowTest : public WindowSuite<SupportsWindowTest> {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the profile beside the program, not the user's
    QFile::remove(QString::fromStdString(UserProfilePath()));
    previousSave_ = SetSaveDialogHook([](const std::string&, const QString&) { return save_; });
    WindowSuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    WindowSuite::TearDownTestSuite();
    SetSaveDialogHook(std::move(previousSave_));
  }
  void SetUp() override {
    WindowSuite::SetUp();
    TForm1& f = Form();
    ClearPlate();
    if (f.SupportsButton->isChecked()) QTest::mouseClick(f.SupportsButton, Qt::LeftButton);
    if (f.EditPointsButton->isChecked()) QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  }

  // Adds a generated shape, levelled at the plate's centre, and selects it.
  void AddShape(const std::string& name, const std::vector<tGenFacet>& facets) {
    const std::string path = PathOf(QString::fromStdString(name + ".stl"));
    WriteFacetsStl(path, facets);
    ClickAdd(path);
    ClickRow(Form().ListBox1->count() - 1);
    QTest::mouseClick(Form().Button10, Qt::LeftButton);  // level
  }
  void Generate() {
    QTest::mouseClick(Form().GenerateSupportsButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().SupportJob->Running(); }, 120000));
  }
  void WaitForStructures() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().SupportsPending(); }, 60000));
  }
  std::vector<QImage> ExportLayers() {
    save_ = PathOf(QStringLiteral("t.sl1"));
    QTest::mouseClick(Form().ExportLayersButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().Export->Exporting(); }, 120000));
    return LayerImages(*save_);
  }
  tHeldReport HeldCheck(const std::vector<QImage>& layers) {
    const tPrinterFrame frame = PrinterFrame(Form().Export->Profile());
    THeldCheck check(frame.plateWidthMm / frame.pixelsX);
    for (const QImage& layer : layers) {
      EXPECT_EQ(layer.bytesPerLine(), layer.width());
      check.AddLayer(layer.constBits(), layer.width(), layer.height());
    }
    return check.Report();
  }
  QImage Frame() {
    Form().Viewport3D1->update();
    QTest::qWait(50);
    return Form().Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
  }

  static std::optional<std::string> save_;
  static TSaveDialogHook previousSave_;
};

std::optional<std::string> SupportsWindowTest::save_;
TSaveDialogHook SupportsWindowTest::previousSave_;

TEST_F(SupportsWindowTest, GeneratedSupportsHoldEveryLayerOfTheExportAndUndoTakesThemAway) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  ASSERT_TRUE(Obj(1).supports);
  EXPECT_TRUE(f.SupportsButton->isChecked());
  // On the pad, the model's lowest point at the elevation above it.
  const tSupportSettings s = LoadUserSupportSettings();  // the defaults: no user file in tests
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, s.padThicknessMm + s.elevationMm, 0.01);
  EXPECT_TRUE(f.SupportsLabel->text().contains(QStringLiteral("support resin")));

  const std::vector<QImage> layers = ExportLayers();
  ASSERT_GT(layers.size(), 100u);  // the pad and the lift are printed too
  const tHeldReport held = HeldCheck(layers);
  EXPECT_TRUE(held.Held()) << held.islands << " islands, reach " << held.maxReachMm;

  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_FALSE(Obj(1).supports);
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, 0, 1e-4);
  EXPECT_EQ(f.findChild<TMesh*>(QStringLiteral("SupportMesh")), nullptr);
}

// With every point cleared nothing holds the model up at its elevation: it comes down onto
// the pad, and the export prints it from there, its first layer on the pad's last.
TEST_F(SupportsWindowTest, ClearPointsPutsTheModelDownOnItsPad) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  const double height = PlacedBounds(Obj(1)).zmax - PlacedBounds(Obj(1)).zmin;
  QTest::mouseClick(f.ClearPointsButton, Qt::LeftButton);
  WaitForStructures();
  const tSupportSettings s = LoadUserSupportSettings();
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, s.padThicknessMm, 0.01);
  EXPECT_NEAR(Obj(1).supports->lift, s.padThicknessMm, 0.01);
  const std::vector<QImage> layers = ExportLayers();
  const double h = f.Export->Profile().layerHeightMm;
  EXPECT_EQ(layers.size(), size_t(std::ceil((s.padThicknessMm + height) / h - 0.5)));
  // Nothing starts in mid-air (the bar's arms, with no point under them, still reach far).
  EXPECT_EQ(HeldCheck(layers).islands, 0);
  // Undo puts the points back, and the model up on them.
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, s.padThicknessMm + s.elevationMm, 0.01);
}

TEST_F(SupportsWindowTest, TheLayerPreviewShowsThePadAndTheLiftedModel) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  const auto slicing = std::make_unique<TForm2>();
  TLayerPreview& p = *slicing->LayerPreview;
  QSignalSpy ready(&p, &TLayerPreview::IndexReady);
  QTest::mouseClick(f.Button4, Qt::LeftButton);
  ASSERT_TRUE(ready.count() > 0 || ready.wait(20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.Busy(); }, 20000));
  const double top = PlacedBounds(Obj(1)).zmax;  // 19 mm of model over pad and lift
  EXPECT_EQ(p.LayerCount(), int32_t(std::ceil(top / p.LayerHeight() - 0.5)));
  // The first layer is the pad: wider than the model's 10 mm stem.
  p.SpinBox->setValue(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.ImageLayer() == 0; }, 20000));
  const std::vector<tContour>& pad = p.ShownContours();
  ASSERT_FALSE(pad.empty());
  double xmin = 1e9, xmax = -1e9;
  for (const tContour& c : pad)
    for (const tPlatePoint& q : c) xmin = std::min(xmin, q.x), xmax = std::max(xmax, q.x);
  EXPECT_GT(xmax - xmin, 20);
  slicing->hide();
}

TEST_F(SupportsWindowTest, StructuresDrawInTheirOwnColourAndGoWithTheToggle) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  ClickRow(0);
  EXPECT_LT(AmberPixels(Frame()), 20);
  Generate();
  EXPECT_GT(AmberPixels(Frame()), 500);
  QTest::mouseClick(f.SupportsButton, Qt::LeftButton);  // off: back on the plate
  EXPECT_FALSE(SupportsUsed(Obj(1)));
  EXPECT_NEAR(PlacedBounds(Obj(1)).zmin, 0, 1e-4);
  EXPECT_LT(AmberPixels(Frame()), 20);
  QTest::mouseClick(f.SupportsButton, Qt::LeftButton);  // on again: the same supports
  EXPECT_TRUE(SupportsUsed(Obj(1)));
  EXPECT_GT(AmberPixels(Frame()), 500);
}

TEST_F(SupportsWindowTest, PressesAddAndRemovePointsAndUndoCoversEachEdit) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  const std::shared_ptr<const tModelSupports> generated = Obj(1).supports;
  ASSERT_TRUE(generated);
  ASSERT_GT(Heads(*generated), 0);
  QTest::mouseClick(f.ClearPointsButton, Qt::LeftButton);
  WaitForStructures();
  EXPECT_TRUE(Obj(1).supports->points.empty());
  EXPECT_EQ(Heads(*Obj(1).supports), 0);

  // A drag up takes the camera below the plate, where the bar's underside faces it (and the
  // plate hides).
  DragUp(270);
  ASSERT_GT(f.Camera1->Position.Y(), 30);
  QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  // Under the bar, halfway out along its left arm, where the file's corners put it.
  const QVector3D under(-14 + Obj(1).px, 1.5f + Obj(1).py, 15 + Obj(1).pz);
  const auto press = [&] {
    const QPoint at = PixelOf(AbsoluteMatrix(*Obj(1).meshes[0]).map(under));
    QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, at);
    QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, at);
    WaitForStructures();
  };
  press();
  ASSERT_EQ(Obj(1).supports->points.size(), 1u);
  const tSupportPoint added = Obj(1).supports->points[0];
  EXPECT_EQ(added.kind, TSupportPointKind::manual);
  EXPECT_NEAR(added.z, PlacedBounds(Obj(1)).zmin + 15, 0.2);
  EXPECT_EQ(Heads(*Obj(1).supports), 1);  // one column for the one point
  const std::shared_ptr<const tModelSupports> one = Obj(1).supports;

  press();  // on the new column, under the point: takes it away
  EXPECT_TRUE(Obj(1).supports->points.empty());
  QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  DragUp(-270);

  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).supports, one);  // the rebuilt record, not the one waiting for it
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).supports, generated);
  QTest::mouseClick(f.RedoButton, Qt::LeftButton);
  QTest::mouseClick(f.RedoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).supports, one);
}

TEST_F(SupportsWindowTest, CancelledGenerationLeavesTheModelAsItWas) {
  const tGenSphere sphere(400000);
  std::vector<tGenFacet> facets;
  for (int32_t k = 0; k < sphere.Count(); ++k) facets.push_back(sphere.Facet(k));
  AddShape("sphere", facets);
  TForm1& f = Form();
  const size_t steps = f.History.UndoCount();
  const tModelTransform placed = TransformOf(Obj(1));
  // Cancel as soon as the generation reports its first progress.
  QMetaObject::Connection c = QObject::connect(f.SupportJob, &TBackgroundJob::Progress, [&] {
    auto* dialog = f.findChild<QProgressDialog*>(QStringLiteral("SupportProgress"));
    if (dialog == nullptr) return;
    if (auto* cancel = dialog->findChild<QPushButton*>(); cancel && cancel->isEnabled())
      QTest::mouseClick(cancel, Qt::LeftButton);
  });
  QTest::mouseClick(f.GenerateSupportsButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.SupportJob->Running(); }, 120000));
  QObject::disconnect(c);
  EXPECT_FALSE(Obj(1).supports);
  EXPECT_EQ(Obj(1).lift, 0);
  EXPECT_EQ(TransformOf(Obj(1)), placed);
  EXPECT_EQ(f.History.UndoCount(), steps);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QStringLiteral("; ")).toStdString();
}

// While supports are generated the job reads the plate: a file dropped or added meanwhile is
// refused with the job rule's message. Escape and the close button each cancel the job; the
// dialog stays, saying so, until it has stopped, and nothing of the job is left.
TEST_F(SupportsWindowTest, EscapeOrCloseCancelsAGenerationAndNoFileComesInMeanwhile) {
  const tGenSphere sphere(400000);
  std::vector<tGenFacet> facets;
  for (int32_t k = 0; k < sphere.Count(); ++k) facets.push_back(sphere.Facet(k));
  AddShape("sphere", facets);
  const std::string other = PathOf(QStringLiteral("other.stl"));
  WriteFacetsStl(other, GenShape("t"));
  TForm1& f = Form();
  const size_t steps = f.History.UndoCount();
  const int32_t count = f.ThreeDobjList.length;
  const struct {
    const char* how;
    std::function<void(QProgressDialog&)> cancel;
  } rows[] = {{"Escape", [](QProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
              {"close button", [](QProgressDialog& d) { d.close(); }}};
  for (const auto& row : rows) {
    QTest::mouseClick(f.GenerateSupportsButton, Qt::LeftButton);
    const QPointer<QProgressDialog> dialog =
        f.findChild<QProgressDialog*>(QStringLiteral("SupportProgress"));
    ASSERT_NE(dialog, nullptr) << row.how;
    ASSERT_TRUE(f.SupportJob->Running()) << row.how;
    f.AddFiles({other});
    EXPECT_EQ(f.ThreeDobjList.length, count) << row.how;
    EXPECT_EQ(messages_, QStringList{TPlateJobs::RefusedText(
                             QStringLiteral("The supports are still being generated"))})
        << row.how;
    messages_.clear();
    row.cancel(*dialog);
    EXPECT_TRUE(dialog->isVisible()) << row.how;
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Cancelling...")) << row.how;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.SupportJob->Running(); }, 60000)) << row.how;
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << row.how;
    EXPECT_FALSE(Obj(1).supports) << row.how;
    EXPECT_EQ(f.History.UndoCount(), steps) << row.how;
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QStringLiteral("; ")).toStdString();
  }
}

// A model deleted while its structures are rebuilt comes back with its undo, and they are
// rebuilt then: the export waits for them, not for ever.
TEST_F(SupportsWindowTest, AModelDeletedDuringARebuildIsRebuiltWhenItComesBack) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  ASSERT_TRUE(Obj(1).supports);
  QTest::mouseClick(f.ClearPointsButton, Qt::LeftButton);
  ASSERT_TRUE(f.RebuildJob->Running());
  QTest::mouseClick(f.Button7, Qt::LeftButton);  // delete, the rebuild still under way
  ASSERT_EQ(f.ThreeDobjList.length, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.RebuildJob->Running(); }, 60000));
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  ASSERT_EQ(f.ThreeDobjList.length, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.SupportsPending(); }, 60000));
  EXPECT_FALSE(Obj(1).supports->structuresStale);
  EXPECT_TRUE(Obj(1).supports->points.empty());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(QStringLiteral("; ")).toStdString();
}

// A rebuild that fails says why once and is not started again for the same points; the export
// says the supports are broken instead of waiting for them.
TEST_F(SupportsWindowTest, ARebuildThatFailsSaysSoOnceAndIsNotRestarted) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Generate();
  ASSERT_TRUE(Obj(1).supports);
  auto broken = std::make_shared<tModelSupports>(*Obj(1).supports);
  broken->settings.tipDiameterMm = broken->settings.columnDiameterMm * 2;  // refused
  broken->structuresStale = true;
  Obj(1).supports = broken;
  // Undoing its delete puts the model back, which asks for its rebuild.
  QTest::mouseClick(f.Button7, Qt::LeftButton);
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.RebuildJob->Running(); }, 20000));
  QTest::qWait(0);
  EXPECT_FALSE(f.RebuildJob->Running());
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_.front().startsWith(QStringLiteral("The supports could not be rebuilt: ")))
      << messages_.front().toStdString();
  messages_.clear();
  save_ = PathOf(QStringLiteral("broken.sl1"));
  QTest::mouseClick(f.ExportLayersButton, Qt::LeftButton);
  EXPECT_FALSE(f.Export->Exporting());
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_.front().contains(QStringLiteral("could not be rebuilt")))
      << messages_.front().toStdString();
}

// Apply changes only what the user typed: a turn the panel shows rounded keeps its exact value,
// so a model moved across the plate keeps the supports it stands on.
TEST_F(SupportsWindowTest, MovingASupportedModelWithApplyKeepsItsTurnAndSupports) {
  AddShape("t", GenShape("t"));
  TForm1& f = Form();
  Type(f.editRZ, QStringLiteral("33.33333"));
  QTest::mouseClick(f.Button11, Qt::LeftButton);
  Generate();
  ASSERT_TRUE(Obj(1).supports);
  const std::shared_ptr<const tModelSupports> held = Obj(1).supports;
  tModelTransform expected = TransformOf(Obj(1));
  ClickRow(0);  // the panel shows the model's values anew, rounded
  ASSERT_EQ(f.editRZ->text(), QStringLiteral("33.3333"));
  Type(f.editPX, QStringLiteral("4"));
  QTest::mouseClick(f.Button11, Qt::LeftButton);
  expected.px = 4;
  EXPECT_EQ(TransformOf(Obj(1)), expected);
  EXPECT_EQ(Obj(1).supports, held);
}

// The mushroom turned by Orient lies on its side, where the printer's pixels light regions the
// supports' cells take for held. Its generated supports hold every layer of the export at the
// printer's pixels, also once the model is moved across the plate, and the export names the
// fleck too small for a tip that it left out.
TEST_F(SupportsWindowTest, TheMushroomTurnedByOrientIsHeldAtThePrintersPixels) {
  AddShape("mushroom", GenShape("mushroom"));
  TForm1& f = Form();
  QTest::mouseClick(f.OrientButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Orient->Running(); }, 120000));
  Generate();
  ASSERT_TRUE(Obj(1).supports);
  ClickRow(0);
  f.editPX->setText(QStringLiteral("4"));
  QTest::mouseClick(f.Button11, Qt::LeftButton);
  ASSERT_TRUE(Obj(1).supports);
  // A cancelled export wrote nothing, so it has nothing to say of the specks it would leave out.
  messages_.clear();
  save_ = PathOf(QStringLiteral("cancelled.sl1"));
  QTest::mouseClick(f.ExportLayersButton, Qt::LeftButton);
  f.Export->CancelAndWait();
  QTest::qWait(50);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
  const tHeldReport held = HeldCheck(ExportLayers());
  EXPECT_TRUE(held.Held()) << held.islands << " islands, reach " << held.maxReachMm;
  EXPECT_EQ(messages_, QStringList{QStringLiteral(
                           "\"mushroom.stl\": a speck smaller than a support tip would start in "
                           "mid-air at layer 82; it is left out of the layer image")});
}

// Arranged on supports, the models stand far enough apart and from the edges that every pad
// lies on the plate and no two pads touch (they would close a pocket of resin between them).
TEST_F(SupportsWindowTest, ArrangeOnSupportsKeepsEveryPadOnThePlateAndApart) {
  TForm1& f = Form();
  for (const char* name : {"t", "slope45", "arch"}) {
    AddShape(name, GenShape(name));
    Generate();
  }
  QTest::mouseClick(f.ArrangeButton, Qt::LeftButton);
  WaitForStructures();
  const tPrinterFrame frame = PrinterFrame(f.Export->Profile());
  std::vector<tFootprint> pads;
  for (int32_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Obj(i).supports && Obj(i).supportsOn) << i;
    pads.push_back(FootprintUnder(*Obj(i).supports->mesh, SupportsMatrix(Obj(i))));
    for (const tPoint2& p : pads.back()) {  // plate point = placed point + 1
      EXPECT_LE(std::abs(p.x + 1), frame.plateWidthMm / 2 + 1e-6) << i;
      EXPECT_LE(std::abs(p.y + 1), frame.plateHeightMm / 2 + 1e-6) << i;
    }
  }
  for (size_t a = 0; a < pads.size(); ++a)
    for (size_t b = a + 1; b < pads.size(); ++b)
      EXPECT_FALSE(Closer(pads[a], pads[b], 1.99)) << a << " and " << b;
}

}  // namespace
