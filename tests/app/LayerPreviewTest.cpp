// The layer preview in the slicing window, driven through the real windows: the outline in the
// viewport at a few layers (height, where it lies, how long it is), the layer's image (against
// the footprint and against the headless command's image of the same layer), a model
// added or moved while the preview is open, and the outline redrawn without the scene.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <vector>

#include "DisplayMesh.h"
#include "GenStl.h"
#include "LayerImageView.h"
#include "LayerPreview.h"
#include "Main_1F.h"
#include "PlateExport.h"
#include "PrinterSettingsDialog.h"
#include "SlicingForm.h"
#include "StlFiles.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "viewport/Viewport3D.h"

namespace {

using stlfiles::Box;

// Where a box's footprint lies on the plate, in plate millimetres.
struct TFootprint {
  double x0, y0, x1, y1;
};

class LayerPreviewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);  // the user's own profile stays untouched
  }
  void SetUp() override {
    QFile::remove(QString::fromStdString(UserProfilePath()));
    SetMessageHook([](const QString&) {});
    main_ = std::make_unique<TForm1>();
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    slicing_ = std::make_unique<TForm2>();
  }
  void TearDown() override {
    slicing_.reset();
    main_.reset();
    SetMessageHook(nullptr);
    QFile::remove(QString::fromStdString(UserProfilePath()));
  }
  TForm1& F1() { return *main_; }
  TLayerPreview& Preview() { return *slicing_->LayerPreview; }
  TViewport3D& Viewport() { return *F1().Viewport3D1; }

  // Adds a box model as the add command loads it; returns its footprint on the plate.
  TFootprint AddBox(const char* name, float x0, float y0, float x1, float y1, float top) {
    const QString path = dir_.filePath(QLatin1String(name));
    stlfiles::Write(path.toStdString(), stlfiles::Binary(Box(x0, y0, 0, x1, y1, top)));
    return AddFile(path);
  }
  // The generated sphere of n facets, 40 mm across, standing on the plate.
  tThreeDobj& AddSphere(int32_t n) {
    const QString path = dir_.filePath(QStringLiteral("sphere%1.stl").arg(n));
    WriteBinaryStl(path.toStdString(), n);
    AddFile(path);
    return F1().ThreeDobjList.ThreeDobjVet.back();
  }
  TFootprint AddFile(const QString& path) {
    TForm1& f = F1();
    AddObjToScene(path.toStdString(), f.ThreeDobjList, *f.Dummy2, *f.progressLabel, *f.Arc1, &f,
                  f.Material_oggetto, true);
    f.ListBox1->addItem(QString::fromStdU16String(f.ThreeDobjList.ThreeDobjVet.back().name));
    return PlacedFootprint(f.ThreeDobjList.ThreeDobjVet.back());
  }
  static TFootprint PlacedFootprint(const tThreeDobj& obj) {
    const tLayerObject p = PlaceOnPlate(obj);
    return {obj.xmin + p.dx, obj.ymin + p.dy, obj.xmax + p.dx, obj.ymax + p.dy};
  }
  void OpenPreview() {
    QSignalSpy ready(&Preview(), &TLayerPreview::IndexReady);
    QTest::mouseClick(F1().Button4, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(slicing_.get()));
    ASSERT_TRUE(ready.count() > 0 || ready.wait(20000));
  }
  // Waits until the viewport has presented a frame after the call.
  void WaitForFrame() {
    const int64_t before = Viewport().FramesDrawn();
    for (int i = 0; i < 500 && Viewport().FramesDrawn() == before; ++i) QTest::qWait(10);
  }
  void WaitForImage(int32_t layer) {
    for (int i = 0; i < 1000 && Preview().ImageLayer() != layer; ++i) QTest::qWait(10);
    ASSERT_EQ(Preview().ImageLayer(), layer);
  }

  // The outline must be closed rings on the footprint's border at the layer's height.
  void ExpectOutline(const TFootprint& box, double height) {
    const std::vector<QVector3D>& lines = Viewport().OverlayLines();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.size() % 2, 0u);
    double length = 0;
    for (size_t i = 0; i < lines.size(); i += 2) {
      for (const QVector3D& p : {lines[i], lines[i + 1]}) {
        // Plate point (x, y) at height h is scene (x, 1 - h, y).
        EXPECT_NEAR(p.y(), 1 - height, 1e-4);
        const bool onX = std::abs(p.x() - box.x0) < 1e-3 || std::abs(p.x() - box.x1) < 1e-3;
        const bool onY = std::abs(p.z() - box.y0) < 1e-3 || std::abs(p.z() - box.y1) < 1e-3;
        EXPECT_TRUE(onX || onY) << p.x() << ", " << p.z();
      }
      length += (lines[i + 1] - lines[i]).length();
    }
    EXPECT_NEAR(length, 2 * ((box.x1 - box.x0) + (box.y1 - box.y0)), 1e-2);
  }

  // The lit area of the layer's image, in pixels, and where it lies.
  static QRect LitBox(const QImage& image, double& area) {
    QRect box;
    area = 0;
    for (int y = 0; y < image.height(); ++y) {
      const uchar* row = image.constScanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        area += row[x] / 255.0;
        if (row[x] > 127) box |= QRect(x, y, 1, 1);
      }
    }
    return box;
  }

  QTemporaryDir dir_;
  std::unique_ptr<TForm1> main_;
  std::unique_ptr<TForm2> slicing_;
};

TEST_F(LayerPreviewTest, ShowsEachLayersOutlineAndImage) {
  const TFootprint box = AddBox("box.stl", 10, -30, 30, -10, 5);
  OpenPreview();
  TLayerPreview& p = Preview();
  const double h = p.LayerHeight();
  ASSERT_EQ(p.LayerCount(), LayerCount(5, h));
  EXPECT_EQ(p.Slider->maximum(), p.LayerCount());
  EXPECT_EQ(p.SpinBox->maximum(), p.LayerCount());
  for (const int layer : {1, p.LayerCount() / 2, p.LayerCount()}) {
    SCOPED_TRACE(layer);
    p.Slider->setFocus();
    p.Slider->setValue(layer);
    EXPECT_EQ(p.SpinBox->value(), layer);
    EXPECT_EQ(p.ShownLayer(), layer - 1);
    ExpectOutline(box, (layer - 0.5) * h);
    WaitForImage(layer - 1);
    // The footprint at the printer's resolution: 20 mm square, far side of the plate on top.
    const tPrinterFrame& f = p.Frame();
    const double pxPerMm = f.pixelsX / f.plateWidthMm;
    double area = 0;
    const QRect lit = LitBox(p.ShownImage(), area);
    EXPECT_NEAR(area, 20 * 20 * pxPerMm * pxPerMm, 2 * 80 * pxPerMm);
    EXPECT_NEAR(lit.left(), (box.x0 + f.plateWidthMm / 2) * pxPerMm, 1.5);
    EXPECT_NEAR(lit.top(), (f.plateHeightMm / 2 - box.y1) * pxPerMm, 1.5);
  }
  // The keyboard and the spin box move the same layer.
  QTest::keyClick(p.Slider, Qt::Key_Home);
  EXPECT_EQ(p.ShownLayer(), 0);
  p.SpinBox->setValue(3);
  EXPECT_EQ(p.Slider->value(), 3);
  ExpectOutline(box, 2.5 * h);
  // Zoom follows the wheel.
  const double before = p.ImageView->transform().m11();
  QWheelEvent wheel(QPointF(50, 50), p.ImageView->mapToGlobal(QPointF(50, 50)), {}, {0, 240},
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(p.ImageView->viewport(), &wheel);
  EXPECT_NEAR(p.ImageView->transform().m11(), before * 1.5625, 1e-6);
}

// Each step converts only what the view shows: a picture at the view's resolution stretched
// over the printer's pixels; a zoom past it brings a sharper one.
TEST_F(LayerPreviewTest, ShowsTheImageAtTheViewsResolution) {
  AddBox("box.stl", 10, -30, 30, -10, 5);
  OpenPreview();
  TLayerPreview& p = Preview();
  p.Slider->setValue(10);
  WaitForImage(9);
  const tRasterFrame f = p.Frame().AsSeen().Raster();
  EXPECT_EQ(p.ShownImage().size(), QSize(f.widthPx, f.heightPx));
  const QSize room = p.ImageView->viewport()->size() * p.ImageView->devicePixelRatioF();
  ASSERT_LT(room.width(), f.widthPx);
  const QPixmap shown = p.ImageView->Item().pixmap();
  EXPECT_LE(shown.width(), room.width() + 1);
  EXPECT_LE(shown.height(), room.height() + 1);
  const QRectF covered = p.ImageView->Item().sceneBoundingRect();
  EXPECT_NEAR(covered.width(), f.widthPx, 1);
  EXPECT_NEAR(covered.height(), f.heightPx, 1);

  QSignalSpy ready(&p, &TLayerPreview::ImageReady);
  QWheelEvent wheel(QPointF(50, 50), p.ImageView->mapToGlobal(QPointF(50, 50)), {}, {0, 480},
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(p.ImageView->viewport(), &wheel);
  ASSERT_TRUE(ready.wait(20000));
  EXPECT_GT(p.ImageView->Item().pixmap().width(), shown.width() * 2);
  EXPECT_NEAR(p.ImageView->Item().sceneBoundingRect().width(), f.widthPx, 1);
}

// Closing the window while an index is built stops the build, instead of the program waiting
// for it at exit.
TEST_F(LayerPreviewTest, ClosingStopsAnIndexBuild) {
  AddBox("box.stl", 10, -30, 30, -10, 5);
  OpenPreview();
  AddSphere(1'000'000);
  Preview().Refresh();
  ASSERT_TRUE(Preview().Busy());
  const int64_t stopped = TLayerPreview::StoppedBuilds();
  slicing_.reset();
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
  EXPECT_EQ(TLayerPreview::StoppedBuilds(), stopped + 1);
}

// Whatever frees a model's store first has the preview let go of it: a copy under way stops
// before the store goes, and the next build starts afresh from what is left.
TEST_F(LayerPreviewTest, ReleasedStoresAreNotReadAgain) {
  AddBox("box.stl", 10, -30, 30, -10, 5);
  OpenPreview();
  tThreeDobj& sphere = AddSphere(1'000'000);
  Preview().Refresh();
  ASSERT_TRUE(Preview().Busy());
  Preview().ReleaseStores();
  EXPECT_FALSE(Preview().Busy());
  sphere.stltype = tSTLtype{};  // freed, as a delete would
  QSignalSpy ready(&Preview(), &TLayerPreview::IndexReady);
  ASSERT_TRUE(ready.wait(20000));
  EXPECT_EQ(Preview().LayerCount(), LayerCount(5, Preview().LayerHeight()));
}

// A model of 2,400,000 facets or more keeps no meshes; it shows as a simplified stand-in that
// moves with it, while its layers still come from every facet.
TEST_F(LayerPreviewTest, AModelTooBigForMeshesShowsAStandIn) {
  WaitForFrame();
  const QImage empty = Viewport().GrabFrame().convertToFormat(QImage::Format_RGB32);
  tThreeDobj& big = AddSphere(2'400'000);
  EXPECT_EQ(big.stltype.size, 2'400'000);
  EXPECT_EQ(big.meshNum, 0);
  EXPECT_TRUE(big.meshes.empty());
  ASSERT_FALSE(big.displayMeshes.empty());
  int64_t facets = 0;
  for (const TMesh* mesh : big.displayMeshes) {
    EXPECT_TRUE(mesh->Visible());
    facets += mesh->Data().VertexBuffer.Length() / 3;
  }
  EXPECT_LE(facets, kDisplayFacets);
  EXPECT_GT(facets, kDisplayFacets / 2);
  // Drawn: a good part of the frame changes.
  const QImage shown = Viewport().GrabFrame().convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) changed += shown.pixel(x, y) != empty.pixel(x, y);
  EXPECT_GT(changed, shown.width() * shown.height() / 50);
  // It moves with the model.
  const TPoint3D v = std::as_const(*big.displayMeshes[0]).Data().VertexBuffer.VerticesData()[0];
  MoveObjAbs(big, 5, -3, 0, true, true);
  const QVector3D after = big.displayMeshes[0]->Placement().map(QVector3D(v.X, v.Y, v.Z));
  EXPECT_FLOAT_EQ(after.x(), v.X + 5);
  EXPECT_FLOAT_EQ(after.y(), v.Y - 3);
  EXPECT_FLOAT_EQ(after.z(), v.Z);
  // The preview cuts every facet, not the stand-in's.
  OpenPreview();
  TLayerPreview& p = Preview();
  p.Slider->setValue(p.LayerCount() / 2);
  TLayerSlicer whole({PlaceOnPlate(big)});
  tRepairCounts repairs;
  const std::vector<tContour> cut = whole.Cut(p.ShownHeight(), repairs);
  size_t points = 0, shownPoints = 0;
  for (const tContour& c : cut) points += c.size();
  for (const tContour& c : p.ShownContours()) shownPoints += c.size();
  EXPECT_EQ(shownPoints, points);
}

// The preview's image of a layer is the headless command's image of it, pixel for pixel, for
// a model placed where the window has it.
TEST_F(LayerPreviewTest, ImageMatchesTheHeadlessCommandsLayer) {
  AddBox("step.stl", 10, -30, 30, -10, 2);
  const QString file = dir_.filePath(QStringLiteral("step.stl"));
  OpenPreview();
  TLayerPreview& p = Preview();
  const tThreeDobj& box = F1().ThreeDobjList.ThreeDobjVet.back();
  const int layer = p.LayerCount() / 2;
  p.Slider->setValue(layer + 1);
  WaitForImage(layer);

  const QString out = dir_.filePath(QStringLiteral("pngs"));
  const QString move = QStringLiteral("%1,%2,%3")
                           .arg(double(box.px), 0, 'g', 9)
                           .arg(double(box.py), 0, 'g', 9)
                           .arg(double(box.pz), 0, 'g', 9);
  QProcess slice;
  slice.start(QStringLiteral(RQ7_SLICE_EXE),
              {"--move", move, "--png-dir", out, "-o", dir_.filePath("job.sl1"), file});
  ASSERT_TRUE(slice.waitForFinished(60000));
  ASSERT_EQ(slice.exitCode(), 0) << slice.readAllStandardError().toStdString();
  const QImage headless(out + QStringLiteral("/job%1.png").arg(layer, 5, 10, QLatin1Char('0')));
  ASSERT_FALSE(headless.isNull());
  EXPECT_EQ(headless.convertToFormat(QImage::Format_Grayscale8), p.ShownImage());
}

TEST_F(LayerPreviewTest, ModelsAddedOrMovedDuringAPreviewRefreshIt) {
  AddBox("low.stl", 10, -30, 30, -10, 2);
  OpenPreview();
  TLayerPreview& p = Preview();
  const int32_t low = p.LayerCount();
  QSignalSpy ready(&p, &TLayerPreview::IndexReady);
  AddBox("tall.stl", -30, 10, -20, 20, 6);
  ASSERT_TRUE(ready.wait(20000));
  EXPECT_EQ(p.LayerCount(), LayerCount(6, p.LayerHeight()));
  EXPECT_GT(p.LayerCount(), low);
  // Above the low box only the tall one is cut.
  p.Slider->setValue(p.LayerCount());
  tThreeDobj& tall = F1().ThreeDobjList.ThreeDobjVet.back();
  ExpectOutline(PlacedFootprint(tall), (p.LayerCount() - 0.5) * p.LayerHeight());

  MoveObjAbs(tall, tall.px + 5, tall.py - 3, tall.pz, true, true);
  ASSERT_TRUE(ready.wait(20000));
  ExpectOutline(PlacedFootprint(tall), (p.LayerCount() - 0.5) * p.LayerHeight());
}

TEST_F(LayerPreviewTest, FollowsTheLayerHeightOfThePrinterSettings) {
  const TFootprint box = AddBox("box.stl", 10, -30, 30, -10, 2);
  OpenPreview();
  TLayerPreview& p = Preview();
  const int32_t before = p.LayerCount();
  QSignalSpy ready(&p, &TLayerPreview::IndexReady);
  F1().ExportLayersButton->menu()->actions().front()->trigger();
  auto* dialog = F1().findChild<TPrinterSettingsDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("layer_height"));
  edit->clear();
  QTest::keyClicks(edit, QString::fromStdString(NumberText(p.LayerHeight() / 2)));
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(ready.wait(20000));
  EXPECT_EQ(p.LayerCount(), LayerCount(2, p.LayerHeight()));
  EXPECT_EQ(p.LayerCount(), 2 * before);
  p.Slider->setValue(3);
  ExpectOutline(box, 2.5 * p.LayerHeight());
}

TEST_F(LayerPreviewTest, OutlineStepsRedrawOnlyTheOutline) {
  AddBox("box.stl", 10, -30, 30, -10, 5);
  OpenPreview();
  TLayerPreview& p = Preview();
  // The first frames after opening draw the scene.
  for (int i = 0; i < 500 && Viewport().SceneFramesDrawn() == 0; ++i) QTest::qWait(10);
  QTest::qWait(100);
  const int64_t scenes = Viewport().SceneFramesDrawn();
  for (const int layer : {5, 20, 40}) {
    p.Slider->setValue(layer);
    WaitForFrame();
  }
  EXPECT_EQ(Viewport().SceneFramesDrawn(), scenes);
  // The outline shows: red pixels where the first frame had none.
  const QImage withOutline = Viewport().GrabFrame().convertToFormat(QImage::Format_RGB32);
  int red = 0;
  for (int y = 0; y < withOutline.height(); ++y)
    for (int x = 0; x < withOutline.width(); ++x) {
      const QRgb c = withOutline.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80) ++red;
    }
  EXPECT_GT(red, 20);
  // A camera change draws the scene again.
  F1().Dummy1->RotationAngle.SetY(F1().Dummy1->RotationAngle.Y() + 10);
  WaitForFrame();
  EXPECT_GT(Viewport().SceneFramesDrawn(), scenes);
}

}  // namespace
