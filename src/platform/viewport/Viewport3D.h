#pragma once
// The 3D viewport: the only code that calls OpenGL. Draws the scene below Root() through the
// chosen camera, keeps GPU buffers in step with mesh data (upload on change only), and routes
// mouse presses, moves, releases and the wheel to the node hit, or to its own handlers when
// none is hit, under the application's error guard.

#include <QOpenGLWidget>
#include <QVector3D>
#include <functional>
#include <memory>
#include <vector>

#include "scene/Nodes3D.h"

struct TRay;

using TViewportMouseEvent =
    std::function<void(QObject* sender, TMouseButton button, TShiftState shift, float x, float y)>;
using TViewportMouseMoveEvent =
    std::function<void(QObject* sender, TShiftState shift, float x, float y)>;
using TViewportMouseWheelEvent =
    std::function<void(QObject* sender, TShiftState shift, int wheelDelta, bool& handled)>;

class TViewport3D : public QOpenGLWidget {
  Q_OBJECT
 public:
  explicit TViewport3D(QWidget* parent = nullptr);
  ~TViewport3D() override;

  // Scene root: every drawn node hangs below it (AddObject).
  TDummy& Root();
  void SetCamera(TCamera* camera);
  TCamera* Camera() const;
  void SetColor(TAlphaColor background);

  TViewportMouseEvent OnMouseDown;
  TViewportMouseMoveEvent OnMouseMove;
  TViewportMouseEvent OnMouseUp;
  TViewportMouseWheelEvent OnMouseWheel;

  // Line segments drawn over the scene (pairs of points in the scene frame), depth-tested
  // against it. While nothing else changes, a new set redraws only the lines over a kept
  // picture of the scene: a big model's outline can follow a slider at once.
  void SetOverlayLines(std::vector<QVector3D> segments, TAlphaColor color);
  const std::vector<QVector3D>& OverlayLines() const;
  // Frames drawn since creation, and of them those that drew the scene itself (a part of a
  // still frame counts as one).
  int64_t FramesDrawn() const;
  int64_t SceneFramesDrawn() const;
  // Parts of recolouring the kept picture where only surfaces' materials changed (a selection),
  // drawn instead of the scene.
  int64_t RepaintsDrawn() const;
  // Whether the last frame showed the scene whole: false while big models were drawn from
  // their stand-ins (the view or the scene moving) or the still frame is being drawn in parts.
  bool ShowsStillFrame() const;
  // Time spent drawing frames since creation: in paintGL, then composing the window and swapping
  // (on a software renderer the window's thread processes the scene's vertices and waits for
  // the rasteriser's threads there).
  int64_t PaintNs() const;
  // Vertices of the scene's meshes sent to the GPU since creation.
  int64_t UploadedVertices() const;
  // Frustum instances sent to the GPU since creation.
  int64_t UploadedFrusta() const;

  // Renders one frame now and returns it (for tests and screenshots).
  QImage GrabFrame();

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  enum class TMouseKind { Down, Move, Up };
  // Sends a mouse event to the node it hits (or that took the press), else to the viewport.
  void Route(QMouseEvent* e, TMouseKind kind);
  void Deliver(TControl3D* node, TMouseKind kind, const TRay& ray, TMouseButton button,
               TShiftState shift, float x, float y);
  void ReportRefused(int64_t triangles);
  void DrawScene(const struct TCameraView& view);
  void DrawNextPart();
  struct TCameraView CurrentView() const;
  QSize PixelSize() const;
  struct TSceneKeys SceneKeys(const struct TCameraView& view) const;
  void CountDrawing(const class QElapsedTimer& clock);
  // Frees GPU objects while their context still exists.
  void ReleaseGpu();

  struct Impl;
  std::unique_ptr<Impl> d_;
};
