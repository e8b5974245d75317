// The main window after start-up: its state, its layout, the rendered picture, and the routing
// of a press on the plate to the grid's handler. One window serves every test, started from a
// working directory other than the executable's folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <utility>
#include <vector>

#include "Main_1F.h"
#include "WindowSuite.h"
#include "controls/Layer3D.h"
#include "controls/Shapes.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "viewport/Viewport3D.h"

void PrintTo(const QRect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

class MainWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    otherDir_ = std::make_unique<QTemporaryDir>();
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(otherDir_->path());
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  static void TearDownTestSuite() {
    form_.reset();
    QDir::setCurrent(previousDir_);
    otherDir_.reset();
  }
  TForm1& Form() { return *form_; }

  static std::unique_ptr<QTemporaryDir> otherDir_;
  static QString previousDir_;
  static std::unique_ptr<TForm1> form_;
};

std::unique_ptr<QTemporaryDir> MainWindowTest::otherDir_;
QString MainWindowTest::previousDir_;
std::unique_ptr<TForm1> MainWindowTest::form_;

bool Near(QRgb c, QRgb want, int tolerance) {
  return std::abs(qRed(c) - qRed(want)) <= tolerance &&
         std::abs(qGreen(c) - qGreen(want)) <= tolerance &&
         std::abs(qBlue(c) - qBlue(want)) <= tolerance;
}

// Thistle under any light: red and blue alike, green clearly below them.
bool Thistle(QRgb c) {
  return std::abs(qRed(c) - qBlue(c)) < 24 && qRed(c) - qGreen(c) > 12 && qRed(c) > 90;
}

TEST_F(MainWindowTest, StartsWithThePlateOnlyAndTheViewOfTheLayout) {
  TForm1& f = Form();
  EXPECT_EQ(Form1, &f);
  ASSERT_EQ(f.ThreeDobjList.length, 1);
  const tThreeDobj& plate = f.ThreeDobjList.ThreeDobjVet[0];
  EXPECT_EQ(plate.name, u"Piatto10cmC.stl");
  EXPECT_EQ(plate.px, 0.f);
  EXPECT_EQ(plate.py, 0.f);
  EXPECT_EQ(plate.pz, 0.f);
  ASSERT_GE(plate.meshNum, 1) << "the plate beside the executable was not loaded";
  EXPECT_EQ(plate.meshes[0]->MaterialSource(), f.material_piatto);
  EXPECT_EQ(plate.meshes[0]->RotationAngle.Point(), (TPoint3D{0, 0, 0}))
      << "the plate is loaded unturned";
  EXPECT_EQ(f.Current_Sel_ThreeDobj, 0);

  EXPECT_EQ(f.ListBox1->count(), 0);
  EXPECT_EQ(f.Label12->Text(), "There are no objects");
  EXPECT_FALSE(f.Circle1->isVisible());
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.Timer1->interval(), 2000);
  EXPECT_EQ(f.Camera1->Position.Point(), (TPoint3D{0, -40, -100}));
  EXPECT_EQ(TForm1Access::MoveZoomFactor(f), 0.3f);
  EXPECT_EQ(f.txt3d1_a->RotationAngle.Point(), (TPoint3D{270, 0, 180}));
  EXPECT_EQ(f.Fill().Kind, TBrushKind::Solid);
  EXPECT_EQ(f.Fill().Color, 0xFFFFFFFFu);
  EXPECT_EQ(f.Caption(), "Form1");
  EXPECT_TRUE(f.Obj_info_layer->isVisible());
  EXPECT_TRUE(f.Layer3D1->isVisible());
  EXPECT_TRUE(f.Path3D1->Path().IsEmpty());
  EXPECT_TRUE(f.TextureMaterialSource1->Texture().isNull());
}

// The rows over the viewport's top left corner stand inside it, from one left edge, so none is
// cut by the left panel.
TEST_F(MainWindowTest, TheRowsOverTheViewportStartAtItsLeftEdge) {
  const QWidget* viewport = Form().Viewport3D1;
  for (const char* name : {"PlateToolbar", "SupportToolbar", "IslandsBar", "OverlapBar"}) {
    const auto* row = viewport->findChild<QWidget*>(QLatin1String(name));
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->geometry().left(), 4) << name;
    EXPECT_LE(row->geometry().right(), viewport->width()) << name;
  }
}

// Where the layout puts each control, in its parent's coordinates.
TEST_F(MainWindowTest, PlacesEveryControlOfTheLayout) {
  struct Row {
    const char* name;
    QRect bounds;
  };
  const Row rows[] = {
      {"Layout_Scene", {0, 0, 193, 680}},
      {"GridPanelLayout1", {0, 0, 193, 72}},
      {"ObjListLayout", {0, 72, 193, 358}},
      {"Label12", {5, 5, 183, 17}},
      {"Line1", {0, 22, 193, 11}},
      {"ListBox1", {10, 43, 173, 262}},
      {"Label13", {5, 320, 183, 33}},
      {"Layout_material", {0, 430, 193, 100}},
      {"ResinLabel", {5, 0, 183, 17}},
      {"GridPanelLayout2", {5, 33, 183, 67}},
      {"ProgressBarLayout", {0, 530, 193, 150}},
      {"progressLabel", {0, 5, 193, 17}},
      {"Circle1", {46, 41, 100, 100}},
      {"Circle2", {16, 16, 68, 68}},
      {"Arc1", {1, 1, 98, 98}},
      {"Viewport3D1", {193, 0, 953, 680}},
      {"Obj_info_layer", {702, 124, 224, 464}},
      {"Layer3D1", {47, 427, 350, 216}},
      {"GroupBox5", {8, 248, 209, 161}},
      {"Button6", {176, 416, 41, 33}},
      {"editSz", {136, 32, 57, 22}},
      {"Memo1", {16, 8, 145, 161}},
  };
  // The ring as a load shows it.
  Form().Circle1->show();
  QCoreApplication::processEvents();
  for (const Row& r : rows) {
    const auto* w = Form().findChild<QWidget*>(QLatin1String(r.name));
    ASSERT_NE(w, nullptr) << r.name;
    EXPECT_EQ(w->geometry(), r.bounds) << r.name;
  }
  Form().Circle1->hide();
  EXPECT_EQ(Form().size(), QSize(1146, 680));
  const char* named[] = {"SpeedButton4", "SpeedButton5", "SpeedButton6", "Image4",    "Image1",
                         "Image3",       "Line2",        "Line3",        "Text1",     "ResinBox1",
                         "ResinBox6",    "ColorBox4",    "GroupBox1",    "GroupBox3", "GroupBox4",
                         "Image2",       "Button1",      "Button11",     "Button10",  "Button7",
                         "Faces_Label",  "Label16",      "Button2",      "Button4"};
  for (const char* name : named)
    EXPECT_NE(Form().findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST_F(MainWindowTest, DrawsThePlateOnTheGridOverAWhiteBackgroundUnderThePanels) {
  TForm1& f = Form();
  const QImage frame = f.Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(frame.size(), QSize(953, 680));
  EXPECT_TRUE(Near(frame.pixel(4, 4), qRgb(255, 255, 255), 3)) << "background corner";

  // Across the middle: mostly plate, crossed by grid lines darker than the plate beside them.
  const int y = frame.height() / 2 + 10;
  int thistle = 0, lines = 0;
  bool inLine = false;
  for (int x = frame.width() / 2 - 200; x <= frame.width() / 2 + 200; ++x) {
    const QRgb c = frame.pixel(x, y);
    const int beside = std::max(qGray(frame.pixel(x - 4, y)), qGray(frame.pixel(x + 4, y)));
    const bool dark = qGray(c) < beside - 20;
    thistle += Thistle(c) && !dark;
    lines += dark && !inLine;
    inLine = dark;
  }
  EXPECT_GT(thistle, 300) << "plate colour across the middle";
  EXPECT_GE(lines, 3) << "grid lines over the plate";

  // The panels lie over the scene where the layout puts them.
  const QImage window = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint viewport = f.Viewport3D1->pos();
  const QPoint inspectorBlank = viewport + f.Obj_info_layer->pos() + QPoint(4, 240);
  const QPoint toolBlank = viewport + f.Layer3D1->pos() + QPoint(300, 100);
  EXPECT_TRUE(Near(window.pixel(inspectorBlank), qRgb(0xF0, 0xF0, 0xF0), 2)) << "inspector panel";
  EXPECT_TRUE(Near(window.pixel(toolBlank), qRgb(0xF0, 0xF0, 0xF0), 2)) << "tool panel";
  EXPECT_TRUE(Near(window.pixel(2, 675), qRgb(255, 255, 255), 2))
      << "white fill behind the left panel";
}

// The front side of the plate is the only thing under the pointer just above the plate's lower
// front edge, so a press there reaches the plate's first mesh and nothing else.
TEST_F(MainWindowTest, PressOnThePlateRunsTheGridPressHandler) {
  TForm1& f = Form();
  TMesh* mesh = f.ThreeDobjList.ThreeDobjVet[0].meshes.at(0);
  ASSERT_TRUE(mesh->OnMouseDown);
  const QImage frame = f.Viewport3D1->GrabFrame().convertToFormat(QImage::Format_RGB32);
  const int x = frame.width() / 2 + 25;
  int edge = frame.height() - 1;
  while (edge > 0 && Near(frame.pixel(x, edge), qRgb(255, 255, 255), 3)) --edge;
  ASSERT_GT(edge, frame.height() / 2) << "no plate below the middle of the view";

  QObject* sender = nullptr;
  const TMouseEvent3D gridPress = mesh->OnMouseDown;
  mesh->OnMouseDown = [&](QObject* s, TMouseButton b, TShiftState sh, float px, float py,
                          TVector3D rp, TVector3D rd) {
    sender = s;
    gridPress(s, b, sh, px, py, rp, rd);
  };
  TForm1Access::ResetPress(f);
  const QPoint at(x, edge - 6);
  QTest::mousePress(f.Viewport3D1, Qt::LeftButton, {}, at);
  QTest::mouseRelease(f.Viewport3D1, Qt::LeftButton, {}, at);
  mesh->OnMouseDown = gridPress;

  EXPECT_EQ(sender, mesh);
  // The grid's press handler starts a drag at the pressed point.
  EXPECT_EQ(TForm1Access::MousePoint(f), (TPointF{float(at.x()), float(at.y())}));
}

// A start without the plate file leaves the plate element without meshes; an orbit step,
// which shows or hides the plate's first mesh, must then still turn the view.
TEST_F(MainWindowTest, OrbitsWithAPlateThatHasNoMesh) {
  TForm1& f = Form();
  tThreeDobj& plate = f.ThreeDobjList.ThreeDobjVet[0];
  std::vector<TMesh*> meshes = std::move(plate.meshes);
  const int32_t meshNum = std::exchange(plate.meshNum, 0);
  plate.meshes.clear();

  f.myOnMouseDown(10, 10);
  f.myOnMouseMove(TShiftState{ssLeft}, 20, 30);
  f.myOnMouseUp();
  EXPECT_FLOAT_EQ(f.Dummy1->RotationAngle.Y(), 3.0f);
  EXPECT_FLOAT_EQ(f.Camera1->Position.Y(), -46.0f);

  plate.meshes = std::move(meshes);
  plate.meshNum = meshNum;
  f.Dummy1->RotationAngle.SetY(0);
  f.Camera1->Position.SetY(-40);
}

}  // namespace
