// The live islands check through the real window: a ring hanging from a bar added with the add
// command, its counts in the bar over the viewport, its red marks in the rendered frame, the
// marks following a move, a turn, a delete and their undo, the layer preview naming and marking
// the faulty layers, and none left once the model stands on its supports, nor a reach that the
// printer's pixels do not have.
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QToolButton>

#include "ExportCommand.h"
#include "GenShapes.h"
#include "IslandMarks.h"
#include "LayerImageView.h"
#include "LayerPreview.h"
#include "ModelSupports.h"
#include "PrinterSettingsDialog.h"
#include "SlicingForm.h"
#include "StoreCopy.h"
#include "Supports.h"
#include "ThreeD.h"
#include "WindowSuite.h"
#include "scene/Nodes3D.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

class IslandsWindowTest : public WindowSuite<IslandsWindowTest> {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the profile beside the program
    QFile::remove(QString::fromStdString(UserProfilePath()));
    WindowSuite::SetUpTestSuite();
  }
  void SetUp() override {
    WindowSuite::SetUp();
    while (Form().ThreeDobjList.length > 1) {
      Form().Current_Sel_ThreeDobj = 1;
      Form().Button7Click(nullptr);
    }
    // The undo steps free the models they hold: the worker lets go of their stores first.
    Islands().ReleaseStores();
    Form().History.Clear();
    Islands().Toggle->setChecked(true);
    Settle();
  }

  TIslandMarks& Islands() { return *Form().Islands; }
  tThreeDobj& Ring() { return Form().ThreeDobjList.ThreeDobjVet[1]; }

  void AddRing() {
    static const std::string file = [] {
      const std::string path = PathOf(QStringLiteral("ring.stl"));
      WriteFacetsStl(path, GenShape("ring"));
      return path;
    }();
    ClickAdd(file);
    ASSERT_EQ(Form().ThreeDobjList.length, 2);
    Settle();
  }
  // Until the newest change has its answer.
  void Settle() {
    for (int i = 0; i < 3000 && Islands().Busy(); ++i) QTest::qWait(10);
    ASSERT_FALSE(Islands().Busy());
  }
  QString Counts() { return Islands().Label->text(); }
  const tIslandMark& IslandMark() {
    for (const tIslandMark& m : Islands().Marks())
      if (m.kind == TIslandKind::island) return m;
    static const tIslandMark none{TIslandKind::island, -1};
    return none;
  }
  void Apply(QLineEdit* edit, const QString& text) {
    QListWidget* list = Form().ListBox1;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    edit->setText(text);
    QTest::mouseClick(Form().Button11, Qt::LeftButton);
    Settle();
  }

  // Pure red pixels of the frame within a square of the given half size around p.
  int RedAround(const QImage& frame, QPoint p, int half) {
    int red = 0;
    for (int y = std::max(0, p.y() - half); y <= std::min(frame.height() - 1, p.y() + half); ++y)
      for (int x = std::max(0, p.x() - half); x <= std::min(frame.width() - 1, p.x() + half); ++x) {
        const QRgb c = frame.pixel(x, y);
        red += qRed(c) > 240 && qGreen(c) < 16 && qBlue(c) < 16;
      }
    return red;
  }
  // The pixel of the viewport that shows a plate point at a height (scene (x, 1 - h, y)).
  QPoint PixelOf(double x, double y, double h) {
    TViewport3D* v = Form().Viewport3D1;
    const TCameraView view = CameraViewOf(Form().Camera1, float(v->width()) / float(v->height()));
    const QVector3D ndc =
        (view.Projection * view.View).map(QVector3D(float(x), float(1 - h), float(y)));
    return {qRound((ndc.x() + 1) / 2 * v->width()), qRound((1 - ndc.y()) / 2 * v->height())};
  }

  // Supports generated for the model where it stands, and the model put on them.
  void Support(tThreeDobj& obj) {
    const double layer = Form().Export->Profile().layerHeightMm;
    tSupportResult r = GenerateSupports(PlaceOnPlate(obj), {}, layer, 2, {}, nullptr);
    auto s = std::make_shared<tModelSupports>();
    s->placement = TransformOf(obj);
    s->layerHeight = layer;
    s->lift = r.model.dz - PlaceOnPlate(obj).dz;
    s->points = r.points;
    s->mesh = std::move(r.mesh);
    obj.supports = std::move(s);
    UseSupports(obj, true);
    PlaceMeshes(obj);
  }
};

// The ring's bottom starts in mid-air; the bar's underside reaches too far on both sides of the
// ring. The island's mark shows in red over the ring's bottom; on its supports, none is left.
TEST_F(IslandsWindowTest, ARingHangingFromABarShowsOneIslandUntilSupported) {
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 0 · Unheld: 0"));
  AddRing();
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 1 · Unheld: 2"));
  ASSERT_EQ(Islands().Marks().size(), 3u);
  EXPECT_TRUE(Islands().Mesh->Visible());
  const tIslandMark& m = IslandMark();
  const tBox3 ring = PlacedBox(PlaceOnPlate(Ring()));
  EXPECT_NEAR(m.z, ring.zmin + 22 - 8.5, 0.1);  // the ring's lowest point
  EXPECT_NEAR((m.x0 + m.x1) / 2, (ring.xmin + ring.xmax) / 2, 0.2);
  EXPECT_NEAR((m.y0 + m.y1) / 2, (ring.ymin + ring.ymax) / 2, 0.2);

  const QPoint at = PixelOf((m.x0 + m.x1) / 2, (m.y0 + m.y1) / 2, m.z);
  EXPECT_GT(RedAround(Form().Viewport3D1->GrabFrame(), at, 3), 0);
  Islands().Toggle->click();
  EXPECT_EQ(Counts(), QStringLiteral("off"));
  const QImage off = Form().Viewport3D1->GrabFrame();
  EXPECT_EQ(RedAround(off, off.rect().center(), off.width()), 0);
  Islands().Toggle->click();
  Settle();

  Support(Ring());
  Form().IslandsChanged();
  Settle();
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 0 · Unheld: 0"));
  EXPECT_FALSE(Islands().Mesh->Visible());
  const QImage held = Form().Viewport3D1->GrabFrame();
  EXPECT_EQ(RedAround(held, held.rect().center(), held.width()), 0);
}

// A move carries the marks along without a new check; a turn checks again; a delete clears the
// counts and its undo brings them back.
TEST_F(IslandsWindowTest, TheMarksFollowEveryChangeOfTheModel) {
  AddRing();
  const tIslandMark before = IslandMark();
  // The ring stands in the x-z plane, 3 mm thick: its bottom is narrower along x.
  EXPECT_LT(before.x1 - before.x0, before.y1 - before.y0);
  const int64_t checked = Islands().Worker().ModelsChecked();
  Apply(Form().editPX, QString::number(Ring().px + 7));
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 1 · Unheld: 2"));
  EXPECT_NEAR(IslandMark().x0, before.x0 + 7, 1e-4);
  EXPECT_EQ(Islands().Worker().ModelsChecked(), checked);

  Apply(Form().editRZ, QStringLiteral("90"));
  EXPECT_EQ(Islands().Worker().ModelsChecked(), checked + 1);
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 1 · Unheld: 2"));
  EXPECT_GT(IslandMark().x1 - IslandMark().x0, IslandMark().y1 - IslandMark().y0);

  Form().Current_Sel_ThreeDobj = 1;
  QTest::mouseClick(Form().Button7, Qt::LeftButton);
  Settle();
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 0 · Unheld: 0"));
  EXPECT_FALSE(Islands().Mesh->Visible());
  Form().UndoCommand();
  Settle();
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 1 · Unheld: 2"));
  Form().UndoCommand();  // the turn
  Form().UndoCommand();  // the move
  Settle();
  EXPECT_NEAR(IslandMark().x0, before.x0, 1e-4);
}

// The preview names the layers with marks and paints the shown layer's marks red.
TEST_F(IslandsWindowTest, TheLayerPreviewNamesAndMarksTheFaultyLayers) {
  AddRing();
  const tIslandMark island = IslandMark();
  TForm2 slicing;
  slicing.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slicing));
  TLayerPreview& p = *slicing.LayerPreview;
  for (int i = 0; i < 2000 && (p.Busy() || p.LayerCount() == 0); ++i) QTest::qWait(10);
  ASSERT_GT(p.LayerCount(), island.layer);
  std::vector<int32_t> layers;
  for (const tIslandMark& m : Islands().Marks()) layers.push_back(m.layer + 1);
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(
      p.FaultsLabel->text(),
      QStringLiteral("Islands or unheld parts at layers %1, %2").arg(layers[0]).arg(layers[1]));

  const auto redPixels = [&] {
    const QImage shown = p.ImageView->Item().pixmap().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb c = shown.pixel(x, y);
        red += qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120;
      }
    return red;
  };
  p.Slider->setValue(island.layer + 1);
  for (int i = 0; i < 1000 && p.ImageLayer() != island.layer; ++i) QTest::qWait(10);
  ASSERT_EQ(p.ImageLayer(), island.layer);
  EXPECT_GT(redPixels(), 0);
  p.Slider->setValue(island.layer);
  for (int i = 0; i < 1000 && p.ImageLayer() != island.layer - 1; ++i) QTest::qWait(10);
  ASSERT_EQ(p.ImageLayer(), island.layer - 1);
  EXPECT_EQ(redPixels(), 0);
}

// The upright mushroom on the supports the window generates: the cells miss the thin rim of a
// layer under the cap that the printer lights, and took a part of the next layer for reaching
// too far. The printer's pixels hold it, where it stands and once it is moved.
TEST_F(IslandsWindowTest, AModelOnGeneratedSupportsShowsNoReachItsPixelsDoNotHave) {
  const std::string file = PathOf(QStringLiteral("mushroom.stl"));
  WriteFacetsStl(file, GenShape("mushroom"));
  ClickAdd(file);
  ASSERT_EQ(Form().ThreeDobjList.length, 2);
  Settle();
  QTest::mouseClick(Form().GenerateSupportsButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Form().SupportJob->Running(); }, 120000));
  ASSERT_TRUE(Ring().supports);
  Settle();
  EXPECT_EQ(Counts(), QStringLiteral("Islands: 0 · Unheld: 0"));
  EXPECT_FALSE(Islands().Mesh->Visible());
  for (const char* px : {"3.37", "-11.02"}) {
    Apply(Form().editPX, QString::fromLatin1(px));
    EXPECT_EQ(Counts(), QStringLiteral("Islands: 0 · Unheld: 0")) << px;
  }
}

// The workers share one copy of a store while one of them holds it; a store whose facets
// differ from the copy's (another model put where a freed one was) gets a copy of its own.
TEST(SharedCopy, OneCopyWhileHeldAndANewOneForOtherFacets) {
  const std::vector<stlfiles::Facet> box = stlfiles::Box(0, 0, 0, 10, 10, 10);
  tSTLtype store;
  store.tri.SetLength(int64_t(box.size()));
  store.size = int32_t(box.size());
  for (size_t k = 0; k < box.size(); ++k) {
    const float* v = box[k].v;
    store.tri[int64_t(k)] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
  }
  const std::atomic<bool> stop{false};
  const auto a = SharedCopy(SourceOf(store), stop);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SharedCopy(SourceOf(store), stop), a);
  store.tri[0].a.X += 1;
  const auto b = SharedCopy(SourceOf(store), stop);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->tri[0].a.X, store.tri[0].a.X);
}

}  // namespace
