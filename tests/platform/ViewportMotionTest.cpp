// A big scene in the viewport (run under xvfb): while it moves, a mesh with a stand-in is drawn
// from the stand-in; once still, the whole scene comes back in parts, the same picture as one
// drawn without the stand-in; shapes on top change over the kept picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "scene/Materials.h"
#include "viewport/KeptFrames.h"
#include "viewport/Viewport3D.h"

namespace {

// A flat square of side 2 * half at local y = -1, its outside up (-Y), cut into cells^2 pairs
// of facets stored as the mesh builder stores them (indices c, b, a).
void FillSquare(TMeshData& data, float half, int cells) {
  const int64_t facets = int64_t{2} * cells * cells;
  data.VertexBuffer.SetLength(3 * facets);
  data.IndexBuffer.SetLength(3 * facets);
  TPoint3D* v = data.VertexBuffer.VerticesData();
  TPoint3D* n = data.VertexBuffer.NormalsData();
  uint32_t* idx = data.IndexBuffer.Data();
  const float step = 2 * half / float(cells);
  int64_t k = 0;
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const float x0 = -half + float(i) * step, z0 = -half + float(j) * step;
      const float x1 = x0 + step, z1 = z0 + step;
      for (const TPoint3D& p : {TPoint3D{x0, -1, z0}, TPoint3D{x1, -1, z1}, TPoint3D{x0, -1, z1},
                                TPoint3D{x0, -1, z0}, TPoint3D{x1, -1, z0}, TPoint3D{x1, -1, z1}})
        v[k++] = p;
    }
  }
  for (int64_t m = 0; m < 3 * facets; ++m) n[m] = {0, -1, 0};
  for (int64_t m = 0; m < 3 * facets; m += 3) {
    idx[m] = uint32_t(m + 2), idx[m + 1] = uint32_t(m + 1), idx[m + 2] = uint32_t(m);
  }
}

// A camera above a big red square (more facets than one part draws) with a small blue
// stand-in, and a green mark on top of both.
class ViewportMotion : public testing::Test {
 protected:
  void SetUp() override {
    view.resize(320, 240);
    view.SetColor(0xFFFFFFFF);
    TDummy& root = view.Root();
    camera.Position.SetPoint({0, -60, -1});
    camera.Target = &aim;
    root.AddObject(&aim);
    root.AddObject(&camera);
    view.SetCamera(&camera);
    red.SetColor(0xFFFF0000);
    blue.SetColor(0xFF0000FF);
    green.SetColor(0xFF00FF00);
    FillSquare(big.Data(), 20, 250);  // 125,000 facets
    ASSERT_GT(big.Data().IndexBuffer.Length() / 3, kPartTriangles);
    big.SetMaterialSource(&red);
    big.SetDrawnIn(TFrameKind::Still);
    FillSquare(standIn.Data(), 10, 2);
    standIn.SetMaterialSource(&blue);
    standIn.SetDrawnIn(TFrameKind::Moving);
    FillSquare(mark.Data(), 3, 1);
    mark.Position.SetPoint({-12, 0, 0});
    mark.SetMaterialSource(&green);
    mark.SetOnTop(true);
    for (TMesh* node : {&big, &standIn, &mark}) root.AddObject(node);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.isVisible());
  }

  // Turns the event loop until the viewport shows the whole scene again.
  void WaitForStill() {
    QElapsedTimer clock;
    clock.start();
    do {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while ((!view.ShowsStillFrame() || clock.elapsed() < 50) && clock.elapsed() < 20000);
  }
  // The frame shown once still (grabbing draws it again).
  QImage StillFrame() {
    WaitForStill();
    QImage frame = view.GrabFrame();
    EXPECT_TRUE(view.ShowsStillFrame()) << "the picture was not kept";
    return frame;
  }
  QColor Middle(const QImage& frame) const { return frame.pixelColor(frame.rect().center()); }

  TViewport3D view;
  TDummy aim{nullptr};
  TCamera camera{nullptr};
  TColorMaterialSource red{nullptr}, blue{nullptr}, green{nullptr};
  TMesh big{nullptr}, standIn{nullptr}, mark{nullptr};
};

TEST_F(ViewportMotion, AMovingSceneShowsTheStandInAndTheStillOneTheWholeMesh) {
  WaitForStill();
  camera.Position.SetX(1);
  const QImage moving = view.GrabFrame();
  EXPECT_FALSE(view.ShowsStillFrame());
  EXPECT_EQ(Middle(moving), QColor(Qt::blue)) << "the stand-in while the view moves";

  const QImage still = StillFrame();
  EXPECT_EQ(Middle(still), QColor(Qt::red)) << "the whole mesh once still";

  // The same scene drawn without the stand-in.
  standIn.SetVisible(false);
  big.SetDrawnIn(TFrameKind::Any);
  const QImage reference = StillFrame();
  EXPECT_TRUE(still == reference) << "the still frame differs from one without the stand-in";
}

// The parts of a still frame go into a buffer of their own: the window is repainted once the
// picture is complete, not composed again for every part.
TEST_F(ViewportMotion, ThePartsOfAStillFrameDoNotRepaintTheWindow) {
  WaitForStill();
  camera.Position.SetX(1);
  view.GrabFrame();
  int64_t frames = view.FramesDrawn(), scenes = view.SceneFramesDrawn();
  int parts = 0, repainted = 0;  // turns of the event loop that drew a part; and a frame too
  QTimer turns;
  QObject::connect(&turns, &QTimer::timeout, [&] {
    if (view.SceneFramesDrawn() > scenes) {
      ++parts;
      if (view.FramesDrawn() > frames) ++repainted;
    }
    frames = view.FramesDrawn(), scenes = view.SceneFramesDrawn();
  });
  turns.start(0);
  WaitForStill();
  ASSERT_GT(parts, 1) << "the still frame came in one part";
  EXPECT_LE(repainted, 1) << "a frame for every part";
}

// A change while the still frame is drawn in parts starts it again: no part of the old scene
// stays in the picture.
TEST_F(ViewportMotion, AChangeBetweenThePartsOfAStillFrameStartsItAgain) {
  WaitForStill();
  camera.Position.SetX(8);
  view.GrabFrame();
  const int64_t moving = view.SceneFramesDrawn();
  QElapsedTimer clock;
  clock.start();
  while (view.SceneFramesDrawn() == moving && clock.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_FALSE(view.ShowsStillFrame()) << "the still frame came in one part";
  camera.Position.SetX(-8);
  const QImage still = StillFrame();

  // The same view drawn again from the start.
  big.SetVisible(true);
  const QImage reference = StillFrame();
  EXPECT_TRUE(still == reference) << "a part of the earlier view stayed in the picture";
}

// A big mesh goes up to the GPU over several frames; a change of its data before all of it is
// up sends it all again: no block of the old data stays in the picture.
TEST_F(ViewportMotion, ABigMeshGoesUpInPiecesAndAChangeMeanwhileSendsItAgain) {
  const int64_t vertices = big.Data().VertexBuffer.Length();
  std::vector<int64_t> sent;  // vertices sent by each turn of the event loop that sent any
  int64_t before = view.UploadedVertices();
  QTimer turns;  // parts are drawn between frames: look after every turn
  QObject::connect(&turns, &QTimer::timeout, [&] {
    if (view.UploadedVertices() != before) sent.push_back(view.UploadedVertices() - before);
    before = view.UploadedVertices();
  });
  turns.start(0);
  QElapsedTimer clock;
  clock.start();
  while (sent.empty() && clock.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_FALSE(sent.empty());
  EXPECT_LT(sent.front(), vertices) << "the whole mesh went up in one frame";
  TPoint3D* v = big.Data().VertexBuffer.VerticesData();
  for (int64_t k = 0; k < vertices; ++k) v[k].X += 5;
  const QImage still = StillFrame();
  EXPECT_LT(*std::max_element(sent.begin(), sent.end()), vertices);

  big.Data().VertexBuffer.NormalsData();  // all of it sent again, in one go or not
  const QImage reference = StillFrame();
  EXPECT_TRUE(still == reference) << "a block of the data before the change stayed";
}

// A new material alone recolours the kept picture where the mesh shows, in parts, and the
// grid's translucent lines over it come back; a translucent material, before or after, was or
// would be blended with what lies behind, so the scene is drawn again. Either way the picture
// is the one a whole frame shows.
TEST_F(ViewportMotion, ANewMaterialRecoloursTheKeptPictureUnlessTranslucent) {
  TGrid3D grid{nullptr};
  grid.Width = grid.Height = 60;  // wider than the square
  grid.Frequency = 4;
  grid.LineColor = 0x40000000;  // its major lines twice as dark, still translucent
  grid.RotationAngle.SetX(90);
  grid.Position.SetY(-2);  // between the camera and the square
  view.Root().AddObject(&grid);
  TColorMaterialSource yellow{nullptr}, glass{nullptr};
  yellow.SetColor(0xFFFFFF00);
  glass.SetColor(0x80FFFF00);
  const struct {
    const char* Name;
    TMaterialSource* Material;
    bool Recoloured;
  } steps[] = {{"opaque", &yellow, true},
               {"to translucent", &glass, false},
               {"from translucent", &red, false},
               {"opaque again", &yellow, true}};
  WaitForStill();
  for (const auto& step : steps) {
    const int64_t scenes = view.SceneFramesDrawn(), repaints = view.RepaintsDrawn();
    big.SetMaterialSource(step.Material);
    const QImage shown = StillFrame();
    if (step.Recoloured) {
      EXPECT_EQ(view.SceneFramesDrawn(), scenes) << step.Name;
      EXPECT_GE(view.RepaintsDrawn() - repaints, 2) << step.Name << ": not in parts";
    } else {
      EXPECT_GT(view.SceneFramesDrawn(), scenes) << step.Name;
    }
    big.SetVisible(true);  // the same scene drawn whole
    const QImage whole = StillFrame();
    EXPECT_TRUE(shown == whole) << step.Name << ": differs from a whole frame";
  }
}

// The first column of the middle row showing this colour (-1: none).
int ColumnOf(const QImage& frame, QColor color) {
  for (int x = 0; x < frame.width(); ++x)
    if (frame.pixelColor(x, frame.height() / 2) == color) return x;
  return -1;
}

TEST_F(ViewportMotion, AChangeOfAShapeOnTopIsDrawnOverTheKeptPicture) {
  WaitForStill();
  const QImage before = view.GrabFrame();
  const int column = ColumnOf(before, Qt::green);
  ASSERT_GE(column, 0) << "the mark shows";
  const int64_t scenes = view.SceneFramesDrawn();
  mark.SetMaterialSource(&blue);
  mark.Position.SetPoint({12, 0, 0});
  const QImage frame = view.GrabFrame();
  EXPECT_EQ(view.SceneFramesDrawn(), scenes) << "the scene was drawn again";
  EXPECT_TRUE(view.ShowsStillFrame());
  EXPECT_EQ(frame.pixelColor(column, frame.height() / 2), QColor(Qt::red))
      << "the mark left its old place";
  EXPECT_GE(ColumnOf(frame, Qt::blue), 0) << "the mark shows at its new place";
}

}  // namespace
