// The viewport on a real OpenGL context (run under xvfb): what a frame shows, that GPU buffers
// follow mesh data without uploading every frame, and where mouse events go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWheelEvent>
#include <array>
#include <stdexcept>
#include <tuple>

#include "controls/Forms.h"
#include "scene/Materials.h"
#include "viewport/GpuMesh.h"
#include "viewport/Viewport3D.h"

namespace {

// A flat square at local y = -1 with its outside up (-Y), stored as the mesh builder stores
// facets: corners a, b, c counter-clockwise seen from outside, indices c, b, a.
void FillSquare(TMeshData& data, float half, TPointF texCoord) {
  const std::array<TPoint3D, 6> corners = {{{-half, -1, -half},
                                            {half, -1, half},
                                            {-half, -1, half},
                                            {-half, -1, -half},
                                            {half, -1, -half},
                                            {half, -1, half}}};
  data.VertexBuffer.SetLength(6);
  data.IndexBuffer.SetLength(6);
  for (int v = 0; v < 6; ++v) {
    data.VertexBuffer.SetVertices(v, corners[v]);
    data.VertexBuffer.SetNormals(v, {0, -1, 0});
    data.VertexBuffer.SetTexCoord0(v, texCoord);
  }
  for (int k = 0; k < 6; k += 3) {
    data.IndexBuffer.SetIndices(k, k + 2);
    data.IndexBuffer.SetIndices(k + 1, k + 1);
    data.IndexBuffer.SetIndices(k + 2, k);
  }
}

void ExpectColor(const QColor& got, QRgb want, int tolerance, const char* what) {
  EXPECT_NEAR(got.red(), qRed(want), tolerance) << what;
  EXPECT_NEAR(got.green(), qGreen(want), tolerance) << what;
  EXPECT_NEAR(got.blue(), qBlue(want), tolerance) << what;
}

// The start-up view of the main window, shrunk: a camera rig, a 100 x 100 grid, a light above,
// a lit red square under a placed parent, and two textured and one outlined shape aside.
class ViewportScene : public testing::Test {
 protected:
  void SetUp() override {
    view.resize(480, 360);
    view.SetColor(0xFFFFFFFF);
    TDummy& root = view.Root();
    root.AddObject(&rig);
    camera.Position.SetPoint({0, -40, -100});
    rig.AddObject(&camera);
    grid.Width = grid.Height = 100;
    grid.Frequency = 10;
    grid.Marks = 1;
    grid.LineColor = 0x50505050;
    grid.RotationAngle.SetX(90);
    root.AddObject(&grid);
    camera.Target = &grid;
    view.SetCamera(&camera);
    light.LightType = TLightType::Point;
    light.Position.SetPoint({0, -40, 0});
    root.AddObject(&light);

    red.SetDiffuse(0xFFFF0000);
    red.SetAmbient(0xFF000000);
    red.SetSpecular(0xFF000000);
    placed.Position.SetPoint({1, 1, 1});  // the placement every model mesh gets
    root.AddObject(&placed);
    FillSquare(square.Data(), 20, {0, 0});
    square.SetMaterialSource(&red);
    placed.AddObject(&square);

    QImage strip(2, 1, QImage::Format_RGB32);
    strip.setPixel(0, 0, qRgb(0, 200, 0));
    strip.setPixel(1, 0, qRgb(0, 0, 200));
    texture.SetTexture(strip);
    for (auto [mesh, x, u] : {std::tuple{&leftTex, -35.0f, -0.5f}, {&rightTex, 35.0f, 1.5f}}) {
      FillSquare(mesh->Data(), 5, {u, 0});
      mesh->Position.SetPoint({x, 1, 25});
      mesh->SetMaterialSource(&texture);
      root.AddObject(mesh);
    }
    blue.SetColor(0xFF0000C0);
    // The original wrap mode keeps the path's coordinates: a square around (2.5, 0).
    outline.Path().MoveTo({-2.5f, -5});
    outline.Path().LineTo({7.5f, -5});
    outline.Path().LineTo({7.5f, 5});
    outline.Path().LineTo({-2.5f, 5});
    outline.Path().ClosePath();
    outline.Width = outline.Height = 4;
    outline.WrapMode = TMeshWrapMode::Original;
    outline.Depth = 0.5f;
    outline.RotationAngle.SetX(90);
    outline.Position.SetPoint({0, 0, -35});
    outline.SetMaterialSource(&blue);
    root.AddObject(&outline);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.isVisible());
  }

  // Where a scene point shows, by the camera's own definition: at (0, -40, -100), looking at
  // the origin with the scene's -Y up, 45 degrees from the line of sight to the top edge.
  QPoint Pixel(QVector3D scene) const {
    QMatrix4x4 m;
    m.perspective(90, float(view.width()) / float(view.height()), 1, 1000);
    m.lookAt({0, -40, -100}, {0, 0, 0}, {0, -1, 0});
    const QVector3D ndc = m.map(scene);
    return {int((ndc.x() + 1) / 2 * view.width()), int((1 - ndc.y()) / 2 * view.height())};
  }
  static QColor At(const QImage& frame, QPoint p) { return frame.pixelColor(p); }

  void Send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &e);
  }

  TViewport3D view;
  TDummy rig{nullptr}, placed{nullptr};
  TCamera camera{nullptr};
  TGrid3D grid{nullptr};
  TLight light{nullptr};
  TLightMaterialSource red{nullptr};
  TTextureMaterialSource texture{nullptr};
  TColorMaterialSource blue{nullptr};
  TMesh square{nullptr}, leftTex{nullptr}, rightTex{nullptr};
  TPath3D outline{nullptr};
};

TEST_F(ViewportScene, FrameShowsLitMeshGridTexturesPathAndBackground) {
  const QImage frame = view.GrabFrame();
  ASSERT_EQ(frame.size(), view.size());
  // Lit almost straight from above with no ambient: nearly its full diffuse colour. Also shows
  // that the builder's reversed corners make the outside the front face (back faces are culled).
  ExpectColor(At(frame, Pixel({-4, 0, 5})), qRgb(252, 0, 0), 8, "square under the light");
  ExpectColor(At(frame, {2, 2}), qRgb(255, 255, 255), 0, "background corner");
  ExpectColor(At(frame, Pixel({2.5f, 0, -35})), qRgb(0, 0, 192), 0,
              "outline filled where its path lies");
  // Texture coordinates outside 0..1 clamp to the strip's end texels.
  ExpectColor(At(frame, Pixel({-35, 0, 23})), qRgb(0, 200, 0), 0, "texel at u = -0.5");
  ExpectColor(At(frame, Pixel({35, 0, 23})), qRgb(0, 0, 200), 0, "texel at u = 1.5");

  // The grid line x = 0 runs over the square: a darker, still reddish pixel there.
  const QPoint line = Pixel({0, 0, 5});
  int darkened = 0;
  for (int dx = -2; dx <= 2; ++dx) {
    const QColor c = At(frame, line + QPoint(dx, 0));
    darkened += c.red() < 220 && c.red() > 100 && c.green() > 20;
  }
  EXPECT_GT(darkened, 0) << "a translucent grid line over the square";
}

TEST_F(ViewportScene, PressOnMeshReachesItsHandlerWithTheRayInItsOwnFrame) {
  const QImage frame = view.GrabFrame();
  int meshDowns = 0, meshMoves = 0, meshUps = 0, viewportEvents = 0;
  QObject* sender = nullptr;
  TVector3D rayPos, rayDir;
  float px = 0, py = 0;
  square.OnMouseDown = [&](QObject* s, TMouseButton, TShiftState sh, float x, float y, TVector3D p,
                           TVector3D d) {
    ++meshDowns, sender = s, rayPos = p, rayDir = d, px = x, py = y;
    EXPECT_TRUE(sh.Contains(ssLeft));
  };
  square.OnMouseMove = [&](QObject*, TShiftState, float, float, TVector3D, TVector3D) {
    ++meshMoves;
  };
  square.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, float, float, TVector3D, TVector3D) {
    ++meshUps;
  };
  view.OnMouseDown = [&](QObject*, TMouseButton, TShiftState, float, float) { ++viewportEvents; };
  view.OnMouseMove = [&](QObject*, TShiftState, float, float) { ++viewportEvents; };
  view.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, float, float) { ++viewportEvents; };

  const QPointF centre(view.width() / 2.0, view.height() / 2.0);
  Send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(meshDowns, 1);
  EXPECT_EQ(sender, &square);
  EXPECT_FLOAT_EQ(px, float(centre.x()));
  EXPECT_FLOAT_EQ(py, float(centre.y()));
  EXPECT_EQ(rayPos.W, 1);
  EXPECT_EQ(rayDir.W, 0);
  // The centre ray passes the scene origin: local (-1, -1, -1) under the (1, 1, 1) placement.
  const float t = (-1 - rayPos.Y) / rayDir.Y;
  EXPECT_NEAR(rayPos.X + t * rayDir.X, -1, 0.5);
  EXPECT_NEAR(rayPos.Z + t * rayDir.Z, -1, 0.5);

  // The mesh keeps the drag while the button is held, even off the mesh.
  const QPointF corner(3, 3);
  Send(QEvent::MouseMove, corner, Qt::NoButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(meshMoves, 1);
  EXPECT_EQ(meshUps, 1);
  EXPECT_EQ(viewportEvents, 0);
}

TEST_F(ViewportScene, PressOnEmptySpaceAndWheelReachTheViewport) {
  view.GrabFrame();
  bool meshPressed = false;
  square.OnMouseDown = [&](QObject*, TMouseButton, TShiftState, float, float, TVector3D,
                           TVector3D) { meshPressed = true; };
  QObject* sender = nullptr;
  TMouseButton button = TMouseButton::mbLeft;
  TShiftState shift;
  view.OnMouseDown = [&](QObject* s, TMouseButton b, TShiftState sh, float, float) {
    sender = s, button = b, shift = sh;
  };
  int delta = 0;
  view.OnMouseWheel = [&](QObject*, TShiftState, int d, bool&) { delta = d; };

  Send(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(sender, &view);
  EXPECT_EQ(button, TMouseButton::mbRight);
  EXPECT_TRUE(shift.Contains(ssRight));
  EXPECT_FALSE(shift.Contains(ssLeft));
  EXPECT_FALSE(meshPressed);

  QWheelEvent wheel(QPointF(5, 5), view.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  EXPECT_EQ(delta, 120);
}

// Whatever a handler throws is reported through the message path and goes no further; the
// viewport keeps routing events, and the press that threw still ends with its release.
TEST_F(ViewportScene, AThrowingHandlerIsReportedAndTheViewportKeepsWorking) {
  view.GrabFrame();
  QStringList messages;
  const TMessageHook previous = SetMessageHook([&](const QString& m) { messages << m; });
  int meshDowns = 0, viewportDowns = 0;
  square.OnMouseDown = [&](QObject*, TMouseButton, TShiftState, float, float, TVector3D,
                           TVector3D) {
    if (++meshDowns == 1) throw EConvertError("'x' is not a valid floating point value");
  };
  square.OnMouseUp = [&](QObject*, TMouseButton, TShiftState, float, float, TVector3D, TVector3D) {
    throw Exception("release failed");
  };
  view.OnMouseDown = [&](QObject*, TMouseButton, TShiftState, float, float) { ++viewportDowns; };
  // Not only the platform's own exceptions.
  view.OnMouseWheel = [&](QObject*, TShiftState, int, bool&) {
    throw std::runtime_error("wheel failed");
  };

  const QPointF centre(view.width() / 2.0, view.height() / 2.0), corner(5, 5);
  Send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
  QWheelEvent wheel(corner, view.mapToGlobal(corner), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&view, &wheel);
  // Not captured by the mesh any more: a press on empty space reaches the viewport.
  Send(QEvent::MouseButtonPress, corner, Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, corner, Qt::LeftButton, Qt::NoButton);
  Send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  SetMessageHook(previous);

  EXPECT_EQ(messages.join(" | ").toStdString(),
            "'x' is not a valid floating point value | release failed | wheel failed");
  EXPECT_EQ(viewportDowns, 1);
  EXPECT_EQ(meshDowns, 2);
}

// An upload the GPU refuses: the mesh is not drawn, the user is told once (after the frame,
// through the message path), the window goes on, and the next change of the data uploads.
TEST_F(ViewportScene, ARefusedUploadIsToldOnceAndTheMeshIsDrawnAfterTheNextChange) {
  view.GrabFrame();
  QStringList messages;
  const TMessageHook previous = SetMessageHook([&](const QString& m) { messages << m; });
  // A corner moved far down the vertex buffer makes the square's block the one big allocation
  // of the scene.
  TVertexBuffer& vb = square.Data().VertexBuffer;
  vb.SetLength(40000);
  vb.SetVertices(39999, vb.Vertices(3));
  vb.SetNormals(39999, vb.Normals(3));
  vb.SetTexCoord0(39999, vb.TexCoord0(3));
  square.Data().IndexBuffer.SetIndices(5, 39999);
  const int64_t limit = SetGpuBufferByteLimit(512 * 1024);
  const QPoint onSquare = Pixel({-4, 0, 5});
  EXPECT_GT(At(view.GrabFrame(), onSquare).green(), 150) << "not drawn: the plate's white shows";
  EXPECT_TRUE(messages.isEmpty()) << "no message box from inside a frame";
  QApplication::processEvents();
  view.GrabFrame();
  QApplication::processEvents();
  EXPECT_EQ(messages.join(" | ").toStdString(),
            "Not enough graphics memory to show a model of 2 triangles; the model stays loaded "
            "but is not drawn.");
  SetGpuBufferByteLimit(limit);
  square.Data().VertexBuffer.SetVertices(0, square.Data().VertexBuffer.Vertices(0));
  const QColor drawn = At(view.GrabFrame(), onSquare);
  EXPECT_GT(drawn.red(), 200) << "drawn after the next change";
  EXPECT_LT(drawn.green(), 30);
  QApplication::processEvents();
  SetMessageHook(previous);
  EXPECT_EQ(messages.size(), 1);
}

// A move rewrites positions only; the frame shows the square at its new place, still lit by
// the normals uploaded before.
TEST_F(ViewportScene, MovedVerticesShowAtTheirNewPlaceWithTheirNormals) {
  view.GrabFrame();
  TVertexBuffer& vb = square.Data().VertexBuffer;
  TPoint3D* vertices = vb.VerticesData();
  for (int64_t v = 0; v < vb.Length(); ++v) vertices[v].Z += 15;
  const QImage frame = view.GrabFrame();
  const QColor moved = At(frame, Pixel({-4, 0, 25}));
  EXPECT_GT(moved.red(), 150) << "lit at its new place";
  EXPECT_LT(moved.green(), 30);
  EXPECT_GT(At(frame, Pixel({-4, 0, -13})).green(), 200) << "nothing red left behind";
}

// Uploads happen when a mesh's data changes, never for a repeated frame.
TEST(GpuMesh, UploadsOnlyWhenTheDataChanged) {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));
  {
    TMeshData data;
    FillSquare(data, 1, {0, 0});
    TGpuMesh gpu(*context.extraFunctions());
    EXPECT_TRUE(gpu.Sync(data));
    EXPECT_FALSE(gpu.Sync(data));
    data.VertexBuffer.SetVertices(0, {2, 2, 2});  // a move rewrites positions
    EXPECT_TRUE(gpu.Sync(data));
    EXPECT_FALSE(gpu.Sync(data));
    data.VertexBuffer.SetTexCoord0(0, {0.5f, 0});  // a rebuilt attribute
    EXPECT_TRUE(gpu.Sync(data));
    EXPECT_FALSE(gpu.Sync(data));
    EXPECT_EQ(gpu.IndexCount(), 6);
  }
  context.doneCurrent();
}

// A refused upload is not taken as done, is not tried again every frame, and is tried again
// (whole) when the data changes.
TEST(GpuMesh, ARefusedUploadWaitsForTheNextChangeOfTheData) {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  ASSERT_TRUE(context.create());
  ASSERT_TRUE(context.makeCurrent(&surface));
  {
    TMeshData data;
    FillSquare(data, 1, {0, 0});
    TGpuMesh gpu(*context.extraFunctions());
    const int64_t limit = SetGpuBufferByteLimit(64);
    EXPECT_FALSE(gpu.Sync(data));
    EXPECT_TRUE(gpu.Failed());
    SetGpuBufferByteLimit(limit);
    EXPECT_FALSE(gpu.Sync(data)) << "the same data is not tried again";
    EXPECT_TRUE(gpu.Failed());
    data.VertexBuffer.SetVertices(0, {2, 2, 2});  // a move rewrites positions only
    EXPECT_TRUE(gpu.Sync(data));
    EXPECT_FALSE(gpu.Failed());
    EXPECT_FALSE(gpu.Sync(data));
  }
  context.doneCurrent();
}

}  // namespace
