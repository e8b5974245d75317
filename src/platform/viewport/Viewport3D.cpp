#include "Viewport3D.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <bit>
#include <cstdio>

#include "controls/Forms.h"
#include "scene/ShiftState.h"
#include "viewport/CameraView.h"
#include "viewport/KeptFrames.h"
#include "viewport/OverlayPass.h"
#include "viewport/ScenePicker.h"
#include "viewport/SceneRenderer.h"
#include "viewport/SceneSignature.h"

namespace {

// How often the viewport looks for changes that the scene does not announce.
constexpr int kWatchMilliseconds = 40;
// How long the view and the scene stay as they are before a big scene is drawn whole again:
// longer than the pause between two steps of a drag.
constexpr int kSettleMilliseconds = 150;

TMouseButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return TMouseButton::mbRight;
  if (b == Qt::MiddleButton) return TMouseButton::mbMiddle;
  return TMouseButton::mbLeft;
}

// The pick ray in a node's own frame, as handlers receive it.
struct TLocalRay {
  TVector3D Pos, Dir;
};
TLocalRay LocalRayOf(const TControl3D& node, const TRay& ray) {
  TVector3D pos = node.AbsoluteToLocalVector({ray.Pos.x(), ray.Pos.y(), ray.Pos.z(), 1});
  TVector3D dir = node.AbsoluteToLocalVector({ray.Dir.x(), ray.Dir.y(), ray.Dir.z(), 0});
  const QVector3D unit = QVector3D(dir.X, dir.Y, dir.Z).normalized();
  return {pos, {unit.x(), unit.y(), unit.z(), 0}};
}

}  // namespace

struct TViewport3D::Impl {
  TDummy root{nullptr};
  QPointer<TCamera> camera;
  TAlphaColor background = 0xFFFFFFFF;
  TShapeCache shapes;
  TScenePicker picker{shapes};
  std::unique_ptr<TSceneRenderer> renderer;
  std::unique_ptr<TOverlayLines> overlay;
  std::unique_ptr<TKeptFrames> kept;
  std::vector<QVector3D> overlaySegments;
  TAlphaColor overlayColor = 0xFFFF0000;
  bool overlayChanged = false;
  // Bumped by every change the scene announces: the kept picture no longer shows it.
  uint64_t sceneChanges = 0;
  int64_t frames = 0, sceneFrames = 0, repaints = 0;
  // Spent drawing frames (in paintGL, and composing and swapping them), for benchmarks that
  // tell drawing from the rest.
  int64_t paintNs = 0;
  int64_t uploadedVertices = 0;
  int64_t uploadedFrusta = 0;
  QElapsedTimer composing;
  // While a button is held, events go to whatever took the press (a node, or the viewport).
  QPointer<TControl3D> capturedNode;
  bool capturedByViewport = false;
  QTimer watch;
  uint64_t signature = 0;
  // The scene's key of the last frame; settled once it stayed so for a moment.
  uint64_t lastKey = 0;
  bool settled = false;
  bool still = true;  // the last frame showed the complete still frame
  QTimer settle, nextPart;
};

TViewport3D::TViewport3D(QWidget* parent) : QOpenGLWidget(parent), d_(std::make_unique<Impl>()) {
  QSurfaceFormat f = format();
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setDepthBufferSize(24);
  f.setSamples(4);
  setFormat(f);
  setMouseTracking(true);
  connect(this, &QOpenGLWidget::aboutToCompose, this, [this] { d_->composing.start(); });
  connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
    if (d_->composing.isValid()) d_->paintNs += d_->composing.nsecsElapsed();
    d_->composing.invalidate();
  });
  d_->root.SetOnSceneChanged([this](const TControl3D& changed, TSceneChange what) {
    // Overlays are drawn over the kept picture: it still shows the rest. A new paint shows in
    // the scene's fingerprint, and the kept picture can be recoloured.
    if (what != TSceneChange::Paint && !BelowOverlay(changed)) ++d_->sceneChanges;
    update();
  });
  d_->nextPart.setSingleShot(true);
  d_->nextPart.setTimerType(Qt::PreciseTimer);
  d_->nextPart.setInterval(1);
  connect(&d_->nextPart, &QTimer::timeout, this, &TViewport3D::DrawNextPart);
  d_->settle.setSingleShot(true);
  d_->settle.setInterval(kSettleMilliseconds);
  connect(&d_->settle, &QTimer::timeout, this, [this] {
    d_->settled = true;
    update();
  });
  connect(&d_->watch, &QTimer::timeout, this, [this] {
    const uint64_t s = SceneSignature(d_->root);
    if (s != d_->signature && isVisible()) update();
    // Picking structures of changed meshes are built between events, not on the first press.
    Application.Guard([this] { d_->picker.Prepare(d_->root); });
  });
  d_->watch.start(kWatchMilliseconds);
}

TViewport3D::~TViewport3D() {
  ReleaseGpu();
  // The base class destroys the context after this object's own parts are gone.
  if (context() != nullptr) disconnect(context(), nullptr, this, nullptr);
}

void TViewport3D::ReleaseGpu() {
  if (!d_->renderer) return;
  makeCurrent();
  d_->kept.reset();
  d_->overlay.reset();
  d_->renderer.reset();
  doneCurrent();
}

TDummy& TViewport3D::Root() {
  return d_->root;
}

void TViewport3D::SetCamera(TCamera* camera) {
  d_->camera = camera;
  update();
}

TCamera* TViewport3D::Camera() const {
  return d_->camera;
}

void TViewport3D::SetColor(TAlphaColor background) {
  d_->background = background;
  update();
}

void TViewport3D::SetOverlayLines(std::vector<QVector3D> segments, TAlphaColor color) {
  if (segments.empty() && d_->overlaySegments.empty()) return;
  d_->overlaySegments = std::move(segments);
  d_->overlayColor = color;
  d_->overlayChanged = true;
  update();
}

const std::vector<QVector3D>& TViewport3D::OverlayLines() const {
  return d_->overlaySegments;
}

int64_t TViewport3D::FramesDrawn() const {
  return d_->frames;
}

int64_t TViewport3D::SceneFramesDrawn() const {
  return d_->sceneFrames;
}

int64_t TViewport3D::RepaintsDrawn() const {
  return d_->repaints;
}

bool TViewport3D::ShowsStillFrame() const {
  return d_->still;
}

int64_t TViewport3D::PaintNs() const {
  return d_->paintNs;
}

int64_t TViewport3D::UploadedVertices() const {
  return d_->uploadedVertices;
}

int64_t TViewport3D::UploadedFrusta() const {
  return d_->uploadedFrusta;
}

QImage TViewport3D::GrabFrame() {
  return grabFramebuffer();
}

void TViewport3D::initializeGL() {
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &TViewport3D::ReleaseGpu);
  try {
    QOpenGLExtraFunctions& gl = *context()->extraFunctions();
    d_->renderer = std::make_unique<TSceneRenderer>(gl, d_->shapes);
    d_->overlay = std::make_unique<TOverlayLines>(gl);
    d_->kept = std::make_unique<TKeptFrames>(gl, *d_->renderer);
    d_->overlayChanged = true;
  } catch (const std::exception& e) {
    // Without a renderer the viewport stays blank; the rest of the window still works.
    std::fprintf(stderr, "3D viewport: %s\n", e.what());
  }
}

void TViewport3D::resizeGL(int, int) {}

TCameraView TViewport3D::CurrentView() const {
  const float aspect = height() > 0 ? float(width()) / float(height()) : 1.0f;
  return CameraViewOf(d_->camera, aspect);
}

QSize TViewport3D::PixelSize() const {
  return {qRound(width() * devicePixelRatioF()), qRound(height() * devicePixelRatioF())};
}

// What the scene's picture depends on: the scene, its changes, the background and the camera's
// matrices, whatever moved it; and the same without the materials of its shapes.
TSceneKeys TViewport3D::SceneKeys(const TCameraView& view) const {
  TSceneKeys keys{SceneSignature(d_->root, false), SceneSignature(d_->root, false, false)};
  for (uint64_t* key : {&keys.Whole, &keys.Shape}) {
    for (const uint64_t part : {d_->sceneChanges, uint64_t(d_->background)})
      *key = (*key ^ part) * 1099511628211ull;
    for (const QMatrix4x4* m : {&view.View, &view.Projection}) {
      for (int i = 0; i < 16; ++i)
        *key = (*key ^ std::bit_cast<uint32_t>(m->constData()[i])) * 1099511628211ull;
    }
  }
  return keys;
}

void TViewport3D::CountDrawing(const QElapsedTimer& clock) {
  d_->uploadedVertices += d_->renderer->TakeUploadedVertices();
  d_->uploadedFrusta += d_->renderer->TakeUploadedFrusta();
  if (const int64_t refused = d_->renderer->TakeRefusedTriangles()) ReportRefused(refused);
  d_->paintNs += clock.nsecsElapsed();
}

// A part of the still frame (or of its recolouring, which waits for nothing to settle) is drawn
// into its own buffer between frames: the window is only repainted (and composed) once the
// picture is complete.
void TViewport3D::DrawNextPart() {
  if (!d_->kept || !(d_->settled || d_->kept->Repainting())) return;
  makeCurrent();
  if (d_->kept->PartInFlight()) {
    doneCurrent();
    return d_->nextPart.start();
  }
  QElapsedTimer clock;
  clock.start();
  const TCameraView view = CurrentView();
  bool complete = true;
  try {
    const TSceneKeys keys = SceneKeys(view);
    if (keys.Whole == d_->lastKey) {
      const TPartDrawn drawn = d_->kept->DrawPart(d_->root, view, d_->background, keys, PixelSize(),
                                                  defaultFramebufferObject());
      complete = drawn.Complete;
      ++(drawn.Repaint ? d_->repaints : d_->sceneFrames);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "3D viewport: %s\n", e.what());
  }
  CountDrawing(clock);
  doneCurrent();
  if (complete) return update();
  d_->nextPart.start();
}

void TViewport3D::paintGL() {
  d_->signature = SceneSignature(d_->root);
  if (!d_->renderer) return;
  ++d_->frames;
  QElapsedTimer clock;
  clock.start();
  const TCameraView view = CurrentView();
  try {
    DrawScene(view);
    d_->renderer->RenderOverlays(d_->root, view);
    if (d_->overlayChanged) d_->overlay->Set(d_->overlaySegments, d_->overlayColor);
    d_->overlayChanged = false;
    d_->overlay->Draw(view.Projection * view.View);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "3D viewport: %s\n", e.what());
  }
  CountDrawing(clock);
}

// The scene (all but the overlays) comes from a kept picture when it shows this key;
// while the key keeps changing, big models are drawn from their stand-ins, and once it has
// settled the still frame is drawn in parts, one per turn of the event loop.
void TViewport3D::DrawScene(const TCameraView& view) {
  const GLuint target = defaultFramebufferObject();
  const QSize size = PixelSize();
  const TSceneKeys keys = SceneKeys(view);
  const bool changed = keys.Whole != d_->lastKey;
  if (changed) {
    d_->lastKey = keys.Whole;
    d_->settled = false;
  }
  const TShownFrame shown = d_->kept->Show(d_->root, view, d_->background, keys, size, target);
  if (shown.Drew) ++d_->sceneFrames;
  if (shown.Recoloured) ++d_->repaints;
  d_->still = shown.Still;
  if (shown.Still) return d_->settle.stop();
  if (shown.Repainting) {
    d_->settle.stop();
    if (!d_->nextPart.isActive()) d_->nextPart.start();
    return;
  }
  if (!d_->settled) {
    if (changed || !d_->settle.isActive()) d_->settle.start();
    return;
  }
  // The next part on a later turn of the loop, after the events and timers waiting now: a
  // queued call would chain the parts in one pass of the posted events.
  if (!d_->nextPart.isActive()) d_->nextPart.start();
}

// Told once per refusal, after the frame: a message box must not open inside paintGL.
void TViewport3D::ReportRefused(int64_t triangles) {
  const QString text =
      QStringLiteral(
          "Not enough graphics memory to show a model of %1 triangles; the model stays "
          "loaded but is not drawn.")
          .arg(QString::fromStdString(
              FloatToStrF(double(triangles), TFloatFormat::ffNumber, 15, 0)));
  QMetaObject::invokeMethod(
      this, [text] { Application.Guard([&] { ShowMessage(text); }); }, Qt::QueuedConnection);
}

void TViewport3D::Route(QMouseEvent* e, TMouseKind kind) {
  const float x = static_cast<float>(e->position().x()), y = static_cast<float>(e->position().y());
  const TShiftState shift = ShiftStateOf(e->buttons(), e->modifiers());
  const TMouseButton button = ButtonOf(e->button());
  const bool released = kind == TMouseKind::Up && e->buttons() == Qt::NoButton;
  // Picking and handlers run under the application's guard: whatever they throw is reported
  // and stays out of Qt's event loop.
  Application.Guard([&] {
    const float aspect = height() > 0 ? float(width()) / float(height()) : 1.0f;
    const TRay ray = PickRay(CameraViewOf(d_->camera, aspect), x, y, width(), height());
    QPointer<TControl3D> node = d_->capturedNode;
    if (node == nullptr && !d_->capturedByViewport) {
      const TPickKind pickKind = kind == TMouseKind::Move ? TPickKind::Hover : TPickKind::Press;
      if (const auto pick = d_->picker.Pick(d_->root, ray, pickKind)) node = pick->Node;
    }
    if (kind == TMouseKind::Down) {
      d_->capturedNode = node;
      d_->capturedByViewport = node == nullptr;
    }
    Deliver(node, kind, ray, button, shift, x, y);
  });
  if (released) {
    d_->capturedNode = nullptr;
    d_->capturedByViewport = false;
  }
}

void TViewport3D::Deliver(TControl3D* node, TMouseKind kind, const TRay& ray, TMouseButton button,
                          TShiftState shift, float x, float y) {
  // Handlers are copied before the call: one may rebind them.
  if (node != nullptr) {
    const TLocalRay local = LocalRayOf(*node, ray);
    if (kind == TMouseKind::Move) {
      if (auto h = node->OnMouseMove) h(node, shift, x, y, local.Pos, local.Dir);
    } else {
      auto h = kind == TMouseKind::Down ? node->OnMouseDown : node->OnMouseUp;
      if (h) h(node, button, shift, x, y, local.Pos, local.Dir);
    }
  } else if (kind == TMouseKind::Move) {
    if (auto h = OnMouseMove) h(this, shift, x, y);
  } else {
    auto h = kind == TMouseKind::Down ? OnMouseDown : OnMouseUp;
    if (h) h(this, button, shift, x, y);
  }
}

void TViewport3D::mousePressEvent(QMouseEvent* e) {
  Route(e, TMouseKind::Down);
}
void TViewport3D::mouseMoveEvent(QMouseEvent* e) {
  Route(e, TMouseKind::Move);
}
void TViewport3D::mouseReleaseEvent(QMouseEvent* e) {
  Route(e, TMouseKind::Up);
}

void TViewport3D::wheelEvent(QWheelEvent* e) {
  bool handled = false;
  if (auto h = OnMouseWheel) {
    Application.Guard(
        [&] { h(this, ShiftStateOf(e->buttons(), e->modifiers()), e->angleDelta().y(), handled); });
  }
  e->accept();
}
