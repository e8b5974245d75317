// Navigation, picking and the rendered picture of a model through the real window: drags and
// wheel steps on the viewport, presses on the grid and on a model, frames grabbed from it.
#include <QApplication>
#include <QWheelEvent>

#include "WindowSuite.h"
#include "controls/Form.h"
#include "scene/Nodes3D.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

class SceneViewTest : public WindowSuite<SceneViewTest> {
 protected:
  // A 30 mm box standing on the middle of the plate.
  static void SetUpTestSuite() {
    WindowSuite::SetUpTestSuite();
    answer_ = Fixture("box.stl", stlfiles::Binary(stlfiles::Box(-15, -15, 0, 15, 15, 30)));
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(form_->ListBox1->count(), 1);
  }
  void SetUp() override {
    WindowSuite::SetUp();
    TForm1& f = Form();
    f.Dummy1->RotationAngle.SetY(0);
    f.Camera1->Position.SetPoint({0, -40, -100});
    TForm1Access::ResetPress(f);
  }
  TMesh* PlateMesh() { return Form().ThreeDobjList.ThreeDobjVet[0].meshes.at(0); }
  TMesh* BoxMesh() { return Form().ThreeDobjList.ThreeDobjVet[1].meshes.at(0); }

  TCameraView View() {
    TViewport3D* v = Form().Viewport3D1;
    return CameraViewOf(Form().Camera1, float(v->width()) / float(v->height()));
  }
  // Where the ray through a pixel of the viewport meets the plate's plane (y = 0).
  QVector3D OnPlatePlane(QPoint pixel) {
    TViewport3D* v = Form().Viewport3D1;
    const TRay ray = PickRay(View(), pixel.x(), pixel.y(), v->width(), v->height());
    return ray.Pos + (-ray.Pos.y() / ray.Dir.y()) * ray.Dir;
  }
  void Wheel(int delta) {
    TViewport3D* v = Form().Viewport3D1;
    const QPointF at(v->width() / 2.0, v->height() / 2.0);
    QWheelEvent e(at, v->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &e);
  }
};

TEST_F(SceneViewTest, ALeftDragOrbitsAndThePlateHidesAtOrBelowItsPlane) {
  TForm1& f = Form();
  TViewport3D* v = f.Viewport3D1;
  QTest::mousePress(v, Qt::LeftButton, {}, {10, 10});
  QTest::mouseMove(v, {30, 0});
  EXPECT_EQ(f.Dummy1->RotationAngle.Y(), float(20 * double(0.3f)));
  EXPECT_EQ(f.Camera1->Position.Y(), float(-40 + 10 * double(0.3f)));
  QTest::mouseRelease(v, Qt::LeftButton, {}, {30, 0});

  // Another button holds a press but does not turn the view.
  QTest::mousePress(v, Qt::RightButton, {}, {10, 10});
  QTest::mouseMove(v, {60, 60});
  QTest::mouseRelease(v, Qt::RightButton, {}, {60, 60});
  EXPECT_EQ(f.Dummy1->RotationAngle.Y(), float(20 * double(0.3f)));

  // 32 pixels up from 32 steps below the plane land the camera exactly on it.
  f.Camera1->Position.SetY(float(-32 * double(0.3f)));
  QTest::mousePress(v, Qt::LeftButton, {}, {10, 42});
  QTest::mouseMove(v, {10, 10});
  EXPECT_EQ(f.Camera1->Position.Y(), 0.f);
  EXPECT_FALSE(PlateMesh()->Visible());
  QTest::mouseMove(v, {10, 11});
  EXPECT_LT(f.Camera1->Position.Y(), 0.f);
  EXPECT_TRUE(PlateMesh()->Visible());
  QTest::mouseRelease(v, Qt::LeftButton, {}, {10, 11});
}

TEST_F(SceneViewTest, WheelStepsMoveTheCameraAndShowItsZInTheCaption) {
  TForm1& f = Form();
  Wheel(120);
  EXPECT_EQ(f.Camera1->Position.Z(), -88.f);
  EXPECT_EQ(f.Caption(), "-88.0000");
  Wheel(-120);
  Wheel(-120);
  EXPECT_EQ(f.Camera1->Position.Z(), -112.f);
  EXPECT_EQ(f.Caption(), "-112.0000");
}

// The marker lands where the pressed pixel's ray meets the grid, whether the press hit the grid,
// the plate or a model standing on it; its move is drawn over the kept picture of the plate.
TEST_F(SceneViewTest, APressDropsTheMarkerOnTheGridUnderThePointer) {
  TForm1& f = Form();
  TViewport3D* v = f.Viewport3D1;
  QObject* modelSender = nullptr;
  const TMouseEvent3D boxPress = BoxMesh()->OnMouseDown;
  BoxMesh()->OnMouseDown = [&](QObject* s, TMouseButton b, TShiftState sh, float x, float y,
                               TVector3D rp, TVector3D rd) {
    modelSender = s;
    boxPress(s, b, sh, x, y, rp, rd);
  };
  const QPoint onPlate = PixelOf({-30, 0, -20});
  const QPoint onModel = PixelOf({5, -4, -15});  // low on the box's front face
  for (const QPoint& at : {onPlate, onModel}) {
    const QVector3D want = OnPlatePlane(at);
    ASSERT_LT(std::max(std::abs(want.x()), std::abs(want.z())), 50.f) << "inside the square";
    v->GrabFrame();
    const int64_t scenes = v->SceneFramesDrawn();
    QTest::mousePress(v, Qt::LeftButton, {}, at);
    QTest::mouseRelease(v, Qt::LeftButton, {}, at);
    v->GrabFrame();
    if (at == onPlate) {
      EXPECT_EQ(v->SceneFramesDrawn(), scenes) << "the plate was drawn again";
    }
    const TPoint3D got = f.Cube1->Position.Point();
    EXPECT_NEAR(got.X, want.x(), 1e-3) << at.x() << "," << at.y();
    EXPECT_NEAR(got.Y, 0, 1e-3) << at.x() << "," << at.y();
    EXPECT_NEAR(got.Z, want.z(), 1e-3) << at.x() << "," << at.y();
    EXPECT_EQ(f.Cube1->Width(), 0.3f);
    EXPECT_EQ(f.Cube1->Depth(), 0.3f);
  }
  BoxMesh()->OnMouseDown = boxPress;
  EXPECT_EQ(modelSender, BoxMesh()) << "the second press hit the model";
}

// The box's top, under the light above the plate: resin green, then turquoise once selected.
TEST_F(SceneViewTest, TheModelShowsInTheResinColourAndInTheSelectionColour) {
  TForm1& f = Form();
  const QPoint top = PixelOf({0, -30, 0});
  auto middle = [&] {
    const QImage frame = f.Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
    return frame.pixel(top);
  };
  const QRgb resin = middle();
  EXPECT_GT(qGreen(resin) - qRed(resin), 30) << std::hex << resin;
  EXPECT_GT(qGreen(resin) - qBlue(resin), 15) << std::hex << resin;

  QListWidget* list = f.ListBox1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(0)).center());
  const QRgb selected = middle();
  EXPECT_GT(qBlue(selected) - qRed(selected), 50) << std::hex << selected;
  EXPECT_GT(qGreen(selected) - qRed(selected), 50) << std::hex << selected;
  EXPECT_GT(qBlue(selected), qBlue(resin) + 40) << std::hex << resin << " " << selected;
}

}  // namespace
