// Hollowing through the real window: the toggle on a worker, a drain hole drilled with a press,
// undo and redo of each, the export's layers read back, a cancel and the plate held meanwhile.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <algorithm>
#include <numbers>

#include "ArchiveLayers.h"
#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "GenStl.h"
#include "HollowSettingsDialog.h"
#include "HollowSettingsFile.h"
#include "IslandMarks.h"
#include "LayerImageView.h"
#include "LayerPreview.h"
#include "ModelHollow.h"
#include "PlateJobs.h"
#include "PrinterFrame.h"
#include "PrinterSettingsDialog.h"
#include "SlicingForm.h"
#include "WindowSuite.h"

namespace {

constexpr float kSide = 20;  // the cube's edge, mm

int64_t LitPixels(const QImage& layer) {
  int64_t n = 0;
  for (int y = 0; y < layer.height(); ++y) {
    const uchar* row = layer.constScanLine(y);
    for (int x = 0; x < layer.width(); ++x) n += row[x] > 127;
  }
  return n;
}

class HollowWindowTest : public WindowSuite<HollowWindowTest> {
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
    QFile::remove(QString::fromStdString(UserHollowSettingsPath()));
  }
  void SetUp() override {
    WindowSuite::SetUp();
    TForm1& f = Form();
    while (f.ThreeDobjList.length > 1) {
      ClickRow(0);
      QTest::mouseClick(f.Button7, Qt::LeftButton);
    }
    f.History.Clear();
    if (f.DrainHolesButton->isChecked()) QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);
    if (f.SupportsButton->isChecked()) QTest::mouseClick(f.SupportsButton, Qt::LeftButton);
    // Without automatic holes, so the only holes are those the test drills.
    tHollowSettings s;
    s.drainHoles = false;
    QDir().mkpath(QFileInfo(QString::fromStdString(UserHollowSettingsPath())).absolutePath());
    SaveHollowSettings(s, UserHollowSettingsPath());
  }

  tThreeDobj& Obj(int i) { return Form().ThreeDobjList.ThreeDobjVet[i]; }
  void AddModel(const std::string& file) {
    ClickAdd(file);
    ClickRow(Form().ListBox1->count() - 1);
    QTest::mouseClick(Form().Button10, Qt::LeftButton);  // level
  }
  void Hollow() {
    QTest::mouseClick(Form().HollowButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().HollowJob->Running(); }, 120000));
  }
  std::vector<QImage> ExportLayers() {
    save_ = PathOf(QStringLiteral("hollow.sl1"));
    QFile::remove(QString::fromStdString(*save_));
    QTest::mouseClick(Form().ExportLayersButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().Export->Exporting(); }, 120000));
    std::vector<QImage> images;
    for (const std::string& png : archive::LayerPngs(*save_))
      images.push_back(QImage::fromData(QByteArray::fromStdString(png))
                           .convertToFormat(QImage::Format_Grayscale8));
    return images;
  }
  // Lit area of a layer at a height, mm².
  double LitMm2(const std::vector<QImage>& layers, double z) {
    const double h = Form().Export->Profile().layerHeightMm;
    const auto k = static_cast<size_t>(z / h);
    EXPECT_LT(k, layers.size());
    if (k >= layers.size()) return 0;
    return double(LitPixels(layers[k])) * PrinterFrame(Form().Export->Profile()).PixelAreaMm2();
  }
  // A press and release at a point of the model's vertex frame (the file's corners moved by
  // the offsets).
  void PressModel(QVector3D vertex) {
    const QPoint at = PixelOf(AbsoluteMatrix(*Obj(1).meshes[0]).map(vertex));
    QTest::mousePress(Form().Viewport3D1, Qt::LeftButton, {}, at);
    QTest::mouseRelease(Form().Viewport3D1, Qt::LeftButton, {}, at);
  }
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  QVector3D Centre() {
    const float c = kSide / 2;
    return {c + Obj(1).px, c + Obj(1).py, c + Obj(1).pz};
  }

  static std::optional<std::string> save_;
  static TSaveDialogHook previousSave_;
};

std::optional<std::string> HollowWindowTest::save_;
TSaveDialogHook HollowWindowTest::previousSave_;

TEST_F(HollowWindowTest, HollowAndAHoleAreUndoableAndTheExportShowsTheInteriorAndTheHole) {
  AddModel(Fixture(QStringLiteral("cube.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  TForm1& f = Form();
  const auto* facets = Obj(1).stltype.tri.data();
  const size_t steps = f.History.UndoCount();
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  ASSERT_TRUE(Obj(1).hollow->result.cavity);
  EXPECT_TRUE(Obj(1).hollow->result.drainHoles.empty());
  EXPECT_TRUE(f.HollowButton->isChecked());
  EXPECT_EQ(f.History.UndoCount(), steps + 1);
  EXPECT_EQ(Obj(1).stltype.tri.data(), facets);  // the facets are never changed
  EXPECT_EQ(Obj(1).stltype.size, 12);
  const std::shared_ptr<const tModelHollow> hollowed = Obj(1).hollow;

  // The press goes through the middle of the cube on screen: it meets the side facing the
  // camera, above the middle.
  QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);
  PressModel(Centre());
  ASSERT_EQ(Obj(1).hollow->result.drainHoles.size(), 1u);
  const tDrainHole hole = Obj(1).hollow->result.drainHoles[0];
  EXPECT_DOUBLE_EQ(hole.inside.z, hole.outside.z);  // level
  EXPECT_GT(hole.inside.z, kSide / 2);
  EXPECT_LT(hole.inside.z, kSide - 3 - hole.radius);
  const std::shared_ptr<const tModelHollow> drilled = Obj(1).hollow;
  EXPECT_TRUE(f.findChild<TMesh*>(QStringLiteral("DrainHoleMesh")));

  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).hollow, hollowed);
  EXPECT_FALSE(f.findChild<TMesh*>(QStringLiteral("DrainHoleMesh")));
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_FALSE(Obj(1).hollow);
  EXPECT_FALSE(f.HollowButton->isChecked());
  QTest::mouseClick(f.RedoButton, Qt::LeftButton);
  QTest::mouseClick(f.RedoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).hollow, drilled);

  QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);

  const std::vector<QImage> layers = ExportLayers();
  ASSERT_FALSE(layers.empty());
  const double wall = 3;
  const double shell = kSide * kSide - (kSide - 2 * wall) * (kSide - 2 * wall);
  EXPECT_NEAR(LitMm2(layers, kSide / 2), shell, 0.06 * shell);          // the interior is open
  EXPECT_NEAR(LitMm2(layers, 1), kSide * kSide, 0.03 * kSide * kSide);  // the floor is solid
  // The hole takes the wall away across its width at its height.
  const double hole2 = 2 * hole.radius * wall;
  EXPECT_LT(LitMm2(layers, hole.inside.z), LitMm2(layers, kSide / 2) - 0.6 * hole2);
}

// A second press on the same spot meets the hole's mouth and takes the hole away. A move
// across the plate takes the hollow along in the layers; a turn takes it away, and Undo brings
// it back.
TEST_F(HollowWindowTest, APressOnAHoleRemovesItAndTheHollowFollowsAMoveButNotATurn) {
  AddModel(Fixture(QStringLiteral("moved.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  TForm1& f = Form();
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);
  PressModel(Centre());
  ASSERT_EQ(Obj(1).hollow->result.drainHoles.size(), 1u);
  PressModel(Centre());
  EXPECT_TRUE(Obj(1).hollow->result.drainHoles.empty());
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).hollow->result.drainHoles.size(), 1u);
  QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);
  const std::shared_ptr<const tModelHollow> held = Obj(1).hollow;

  Type(f.editPX, QString::number(Obj(1).px + 4));
  QTest::mouseClick(f.Button11, Qt::LeftButton);  // Apply
  EXPECT_EQ(Obj(1).hollow, held);
  const auto slicing = std::make_unique<TForm2>();
  TLayerPreview& p = *slicing->LayerPreview;
  QTest::mouseClick(f.Button4, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.Busy() && p.LayerCount() > 0; }, 20000));
  p.SpinBox->setValue(int(kSide / 4 / p.LayerHeight()));  // under the hole
  ASSERT_EQ(p.ShownContours().size(), 2u);
  // The cavity's wall stays the wall's thickness inside the outside on both sides.
  double x[2][2];
  for (int c = 0; c < 2; ++c) {
    x[c][0] = 1e9, x[c][1] = -1e9;
    for (const tPlatePoint& q : p.ShownContours()[size_t(c)])
      x[c][0] = std::min(x[c][0], q.x), x[c][1] = std::max(x[c][1], q.x);
  }
  const int outer = x[0][1] - x[0][0] > x[1][1] - x[1][0] ? 0 : 1, inner = 1 - outer;
  EXPECT_NEAR(x[inner][0] - x[outer][0], 3, 0.3);
  EXPECT_NEAR(x[outer][1] - x[inner][1], 3, 0.3);
  slicing->hide();

  Type(f.editRZ, QStringLiteral("30"));
  QTest::mouseClick(f.Button11, Qt::LeftButton);
  EXPECT_FALSE(Obj(1).hollow);
  EXPECT_FALSE(f.HollowButton->isChecked());
  EXPECT_FALSE(f.findChild<TMesh*>(QStringLiteral("DrainHoleMesh")));
  QTest::mouseClick(f.UndoButton, Qt::LeftButton);
  EXPECT_EQ(Obj(1).hollow, held);
  EXPECT_TRUE(f.HollowButton->isChecked());
}

// The hollow settings from the export button's menu: a bad value is named and the dialog stays;
// OK saves the file, and the next hollow follows it, with its automatic drain holes.
TEST_F(HollowWindowTest, HollowSettingsFromTheMenuAreSavedAndUsed) {
  TForm1& f = Form();
  QTest::mouseClick(f.HollowButton, Qt::LeftButton);  // nothing on the plate to hollow
  EXPECT_EQ(messages_, QStringList{QStringLiteral("Select a model to hollow.")});
  EXPECT_FALSE(f.HollowButton->isChecked());
  messages_.clear();
  f.findChild<QAction*>(QStringLiteral("HollowSettingsAction"))->trigger();
  auto* dialog = f.findChild<THollowSettingsDialog*>();
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->HolesBox->isChecked());  // as the suite's file says
  const auto type = [&](const char* name, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(name));
    edit->clear();
    QTest::keyClicks(edit, text);
  };
  const auto ok = [&] {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  };
  type("wall", QStringLiteral("12"));
  ok();
  EXPECT_EQ(messages_, QStringList{QStringLiteral("Wall 12 mm is out of range (1 to 10 mm)")});
  EXPECT_TRUE(dialog->isVisible());
  type("wall", QStringLiteral("2.5"));
  type("hole_diameter", QStringLiteral("4"));
  dialog->HolesBox->setChecked(true);
  ok();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.findChild<THollowSettingsDialog*>() == nullptr; }));
  tHollowSettings expected;
  expected.wallMm = 2.5;
  expected.holeDiameterMm = 4;
  EXPECT_EQ(LoadUserHollowSettings(), expected);

  AddModel(Fixture(QStringLiteral("settings.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  EXPECT_EQ(Obj(1).hollow->settings, expected);
  EXPECT_EQ(Obj(1).hollow->result.drainHoles.size(), 2u);
  EXPECT_TRUE(f.findChild<TMesh*>(QStringLiteral("DrainHoleMesh")));
}

// Supports lift the model after it was hollowed: its cavity goes up with it, so the floor stays
// solid over the supports.
TEST_F(HollowWindowTest, TheCavityRisesWithTheModelOntoItsSupports) {
  AddModel(Fixture(QStringLiteral("lifted.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  TForm1& f = Form();
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  QTest::mouseClick(f.GenerateSupportsButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.SupportJob->Running(); }, 120000));
  const double lift = Obj(1).lift;
  ASSERT_GT(lift, 3);
  EXPECT_TRUE(Obj(1).hollow);
  // One press mode at a time.
  QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  QTest::mouseClick(f.DrainHolesButton, Qt::LeftButton);
  EXPECT_FALSE(f.EditPointsButton->isChecked());
  QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  EXPECT_FALSE(f.DrainHolesButton->isChecked());
  QTest::mouseClick(f.EditPointsButton, Qt::LeftButton);
  EXPECT_FALSE(f.EditPointsButton->isChecked());
  const auto slicing = std::make_unique<TForm2>();
  TLayerPreview& p = *slicing->LayerPreview;
  QTest::mouseClick(f.Button4, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.Busy() && p.LayerCount() > 0; }, 20000));
  const auto contoursAt = [&](double z) {
    p.SpinBox->setValue(int(z / p.LayerHeight()));
    return p.ShownContours().size();
  };
  EXPECT_EQ(contoursAt(lift + 1.5), 1u);  // the floor
  EXPECT_EQ(contoursAt(lift + kSide / 2), 2u);
  slicing->hide();
}

// Pixels of the traps' violet in a preview picture.
int64_t VioletPixels(const QImage& shown) {
  int64_t n = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb c = shown.pixel(x, y);
      n += qRed(c) > 120 && qBlue(c) > 200 && qGreen(c) < 110;
    }
  return n;
}

// The preview cuts the cavity out of the layers while the model is hollow and paints the
// resin it traps, and follows Undo.
TEST_F(HollowWindowTest, TheLayerPreviewShowsTheInteriorWhileTheModelIsHollow) {
  AddModel(Fixture(QStringLiteral("preview.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  const auto slicing = std::make_unique<TForm2>();
  TLayerPreview& p = *slicing->LayerPreview;
  QTest::mouseClick(Form().Button4, Qt::LeftButton);
  const int middle = int(kSide / 2 / p.LayerHeight());
  // Each poll picks the shown layer again, so the answer of a newer build is read.
  const auto shows = [&](size_t contours) {
    return QTest::qWaitFor(
        [&] {
          if (p.Busy() || p.LayerCount() == 0) return false;
          p.SpinBox->setValue(middle - 1);
          p.SpinBox->setValue(middle);
          return p.ShownContours().size() == contours;
        },
        20000);
  };
  const auto violet = [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Form().Islands->TrapsBusy(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.ImageLayer() == middle - 1; }, 20000));
    QTest::qWait(50);  // the marks' repaint
    return VioletPixels(p.ImageView->Item().pixmap().toImage());
  };
  EXPECT_TRUE(shows(2));  // the outside and the cavity's wall
  EXPECT_GT(violet(), 0);
  QTest::mouseClick(Form().UndoButton, Qt::LeftButton);
  EXPECT_TRUE(shows(1));
  EXPECT_EQ(violet(), 0);
  slicing->hide();
}

// At the default closing distance the cavity's edges are the inset cube's: the layer just above
// the cavity's floor shows its wall 3 mm inside the outside on every side, to a pixel, with the
// cube standing off the grid's rows of nodes.
TEST_F(HollowWindowTest, AtTheDefaultClosingTheCavitysEdgesAreSharpInTheLayers) {
  tHollowSettings s;
  s.drainHoles = false;
  SaveHollowSettings(s, UserHollowSettingsPath());
  AddModel(Fixture(QStringLiteral("sharp.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  TForm1& f = Form();
  Type(f.editPX, QString::number(Obj(1).px + 0.13));
  Type(f.editPY, QString::number(Obj(1).py + 0.29));
  QTest::mouseClick(f.Button11, Qt::LeftButton);  // Apply
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  const auto slicing = std::make_unique<TForm2>();
  TLayerPreview& p = *slicing->LayerPreview;
  QTest::mouseClick(f.Button4, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.Busy() && p.LayerCount() > 0; }, 20000));
  p.SpinBox->setValue(int(std::ceil(3 / p.LayerHeight())) + 1);
  ASSERT_EQ(p.ShownContours().size(), 2u);
  double box[2][4];  // x0, y0, x1, y1 of each contour
  for (int c = 0; c < 2; ++c) {
    box[c][0] = box[c][1] = 1e9, box[c][2] = box[c][3] = -1e9;
    for (const tPlatePoint& q : p.ShownContours()[size_t(c)]) {
      box[c][0] = std::min(box[c][0], q.x), box[c][1] = std::min(box[c][1], q.y);
      box[c][2] = std::max(box[c][2], q.x), box[c][3] = std::max(box[c][3], q.y);
    }
  }
  const int outer = box[0][2] - box[0][0] > box[1][2] - box[1][0] ? 0 : 1, inner = 1 - outer;
  constexpr double kPixelMm = 0.05;
  for (int side = 0; side < 4; ++side)
    EXPECT_NEAR(std::abs(box[inner][side] - box[outer][side]), 3, kPixelMm) << "side " << side;
  slicing->hide();
}

// A cube hollowed without holes traps its whole cavity: the export names it and still
// writes every layer.
TEST_F(HollowWindowTest, TheExportNamesTheTrappedResinAndStillWritesTheLayers) {
  AddModel(Fixture(QStringLiteral("trap.stl"),
                   stlfiles::Binary(stlfiles::Box(0, 0, 0, kSide, kSide, kSide))));
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  // The window marks them first.
  TIslandMarks& marks = *Form().Islands;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !marks.TrapsBusy(); }, 20000));
  ASSERT_EQ(marks.Traps().size(), 2u);
  EXPECT_EQ(marks.TrapsLabel->text(), QStringLiteral("Traps: 1 · Suction cups: 1"));
  EXPECT_TRUE(marks.TrapMesh->Visible());
  const std::vector<QImage> layers = ExportLayers();
  EXPECT_EQ(layers.size(), size_t(kSide / Form().Export->Profile().layerHeightMm + 0.5));
  ASSERT_EQ(messages_.size(), 1) << messages_.join(QStringLiteral("; ")).toStdString();
  const QStringList lines = messages_[0].split(QLatin1Char('\n'));
  // The closed cavity also holds on the film while its roof is cured.
  ASSERT_EQ(lines.size(), 3) << messages_[0].toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("The layers were written, but the print holds resin:"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("resin trap of "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("suction cup of "))) << lines[2].toStdString();
}

// While the hollow is made the plate is held: an add is refused with the job rule's message.
// Cancel leaves the model solid, with no step to undo and nothing said.
TEST_F(HollowWindowTest, CancelLeavesTheModelSolidAndThePlateIsHeldMeanwhile) {
  const std::string path = PathOf(QStringLiteral("sphere.stl"));
  WriteBinaryStl(path, 400000);
  AddModel(path);
  TForm1& f = Form();
  const size_t steps = f.History.UndoCount();
  const std::string other =
      Fixture(QStringLiteral("other.stl"), stlfiles::Binary(stlfiles::Box(0, 0, 0, 5, 5, 5)));
  bool cancelled = false;
  QMetaObject::Connection c = QObject::connect(f.HollowJob, &TBackgroundJob::Progress, [&] {
    auto* dialog = f.findChild<QProgressDialog*>(QStringLiteral("HollowProgress"));
    if (dialog == nullptr || cancelled) return;
    cancelled = true;
    ClickAdd(other);
    if (auto* cancel = dialog->findChild<QPushButton*>()) QTest::mouseClick(cancel, Qt::LeftButton);
  });
  Hollow();
  QObject::disconnect(c);
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(Obj(1).hollow);
  EXPECT_FALSE(f.HollowButton->isChecked());
  EXPECT_EQ(f.History.UndoCount(), steps);
  EXPECT_EQ(f.ThreeDobjList.length, 2);
  EXPECT_EQ(
      messages_,
      QStringList{TPlateJobs::RefusedText(QStringLiteral("The model is still being hollowed"))});
}

// A cube with a hollow in its middle has one cavity, around the hollow's wall: the layers keep
// that wall (the hollow grown by the 3 mm wall, its corners rounded), and the hollow stays open.
TEST_F(HollowWindowTest, ACubeAroundAHollowHasOneCavityAndKeepsTheHollowsWall) {
  std::vector<stlfiles::Facet> facets = stlfiles::Box(0, 0, 0, 30, 30, 30);
  for (stlfiles::Facet f : stlfiles::Box(10, 10, 10, 20, 20, 20)) {  // wound inward
    std::swap_ranges(f.v + 3, f.v + 6, f.v + 6);
    for (float& n : f.n) n = -n;
    facets.push_back(f);
  }
  AddModel(Fixture(QStringLiteral("around.stl"), stlfiles::Binary(facets)));
  Hollow();
  ASSERT_TRUE(Obj(1).hollow);
  EXPECT_EQ(Obj(1).hollow->result.cavities, 1);
  const std::vector<QImage> layers = ExportLayers();
  const double outer = 30.0 * 30 - 24 * 24, around = 4 * 10 * 3 + 9 * std::numbers::pi;
  EXPECT_NEAR(LitMm2(layers, 15), outer + around, 0.04 * (outer + around));
}

}  // namespace
