// The lighting of a model through the real window: every part of a sphere seen from the
// start-up camera shows its shape, neither black nor washed out to full brightness.
#include "GenStl.h"
#include "WindowSuite.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"
#include "viewport/Viewport3D.h"

namespace {

class LightingTest : public WindowSuite<LightingTest> {
 protected:
  // The generated sphere: radius 20 on the middle of the plate, its centre 20 mm up.
  static void SetUpTestSuite() {
    WindowSuite::SetUpTestSuite();
    const std::string path = PathOf("sphere.stl");
    WriteBinaryStl(path, 20000);
    answer_ = path;
    QTest::mouseClick(form_->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(form_->ListBox1->count(), 1);
  }
};

TEST_F(LightingTest, EveryPartOfTheSphereFacingTheCameraIsNeitherBlackNorSaturated) {
  TForm1& f = Form();
  const QImage frame = f.Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
  // The sphere's centre, 20 mm above the plate, where the window draws it.
  const QVector3D centre =
      AbsoluteMatrix(*f.ThreeDobjList.ThreeDobjVet[1].meshes.at(0)).map(QVector3D(0, 0, 20));
  TViewport3D* v = f.Viewport3D1;
  const TCameraView view = CameraViewOf(f.Camera1, float(v->width()) / float(v->height()));
  const QVector3D ahead = (view.Eye - centre).normalized();
  const QVector3D right = QVector3D::crossProduct(ahead, {0, -1, 0}).normalized();
  const QVector3D up = QVector3D::crossProduct(right, ahead).normalized();
  int centreBrightness = 0, rimBrightness = 0;
  // Points of the sphere up to 70 degrees from the one nearest the camera, all round.
  for (int ring = 0; ring <= 7; ++ring) {
    const float tilt = qDegreesToRadians(10.0f * ring);
    for (int k = 0; k < (ring == 0 ? 1 : 12); ++k) {
      const float turn = qDegreesToRadians(30.0f * k);
      const QVector3D dir =
          std::cos(tilt) * ahead + std::sin(tilt) * (std::cos(turn) * right + std::sin(turn) * up);
      const QPoint at = PixelOf(centre + 20 * dir);
      const QRgb c = frame.pixel(at);
      const int brightest = std::max({qRed(c), qGreen(c), qBlue(c)});
      EXPECT_GE(brightest, 60) << "dark at " << ring * 10 << " deg, turn " << k * 30 << " "
                               << std::hex << c;
      EXPECT_LT(brightest, 250) << "saturated at " << ring * 10 << " deg, turn " << k * 30 << " "
                                << std::hex << c;
      if (ring == 0) centreBrightness = brightest;
      if (ring == 7) rimBrightness += brightest;
    }
  }
  // Shape, not a flat disc: the face turned to the camera is brighter than the rim.
  EXPECT_GT(centreBrightness, rimBrightness / 12 + 15);
}

}  // namespace
