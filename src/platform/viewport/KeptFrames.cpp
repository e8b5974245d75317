#include "KeptFrames.h"

#include <utility>

TKeptFrames::TKeptFrames(QOpenGLExtraFunctions& gl, TSceneRenderer& renderer)
    : gl_(gl),
      renderer_(renderer),
      still_{std::make_unique<TSceneCache>(gl), 0, {}},
      parts_{std::make_unique<TSceneCache>(gl), 0, {}},
      moving_(std::make_unique<TSceneCache>(gl)) {}

TKeptFrames::~TKeptFrames() {
  for (GLsync s : partsDone_) gl_.glDeleteSync(s);
}

void TKeptFrames::Fence() {
  partsDone_.push_back(gl_.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  gl_.glFlush();
}

bool TKeptFrames::PartInFlight() {
  while (!partsDone_.empty() &&
         gl_.glClientWaitSync(partsDone_.front(), 0, 0) != GL_TIMEOUT_EXPIRED) {
    gl_.glDeleteSync(partsDone_.front());
    partsDone_.pop_front();
  }
  return partsDone_.size() >= kPartsInFlight;
}

TShownFrame TKeptFrames::Show(const TControl3D& root, const TCameraView& view,
                              TAlphaColor background, TSceneKeys keys, QSize size, GLuint target) {
  if (still_.Cache->Holds(keys.Whole, size) && still_.Cache->CopyTo(target)) return {false, true};
  if (const std::optional<TShownFrame> shown = Recolour(root, view, keys, size, target))
    return *shown;
  repaint_.reset();
  if (TSceneRenderer::Triangles(root, TFrameKind::Still) <= kPartTriangles)
    return Whole(root, view, background, keys, size, target);
  if (moving_->Holds(keys.Whole, size) && moving_->CopyTo(target)) return {false, false};
  if (!Moving(root, view, background, keys.Whole, size, target))
    return Whole(root, view, background, keys, size, target);
  return {true, false};
}

TShownFrame TKeptFrames::Whole(const TControl3D& root, const TCameraView& view,
                               TAlphaColor background, TSceneKeys keys, QSize size, GLuint target) {
  if (still_.Cache->Begin(keys.Whole, size, target)) {
    renderer_.Render(root, view, background);
    still_.Shape = keys.Shape;
    still_.Paints = TSceneRenderer::Paints(root);
    if (still_.Cache->CopyTo(target)) return {true, true};
  }
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  renderer_.Render(root, view, background);
  return {true, true};
}

bool TKeptFrames::Moving(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                         uint64_t key, QSize size, GLuint target) {
  if (!moving_->Begin(key, size, target)) return false;
  renderer_.Render(root, view, background, TFrameKind::Moving);
  return moving_->CopyTo(target);
}

namespace {

int64_t TrianglesOf(const TNodeSet& nodes) {
  int64_t n = 0;
  for (const TControl3D* node : nodes)
    if (const auto* mesh = dynamic_cast<const TMesh*>(node))
      n += mesh->Data().IndexBuffer.Length() / 3;
  return n;
}

}  // namespace

// When only paints changed since the kept still frame, it is shown: recoloured at once when
// that takes one part (a small model), else as it was while the parts follow between frames.
// None when it must be drawn again.
std::optional<TShownFrame> TKeptFrames::Recolour(const TControl3D& root, const TCameraView& view,
                                                 TSceneKeys keys, QSize size, GLuint target) {
  if (still_.Shape != keys.Shape || !still_.Cache->Holds(size)) return std::nullopt;
  bool recoloured = false;
  if (!repaint_ || repaint_->Key != keys.Whole) {
    repaint_.reset();
    if (!StartRepaint(root, keys)) return std::nullopt;
    recoloured = repaint_ && TrianglesOf(repaint_->Nodes) <= kPartTriangles;
    if (recoloured) RepaintPart(root, view, size, target);
  }
  if (!still_.Cache->CopyTo(target)) return std::nullopt;
  const bool done = still_.Cache->Holds(keys.Whole, size);
  return TShownFrame{false, done, !done && repaint_.has_value(), recoloured};
}

// The surfaces to recolour, or (when only what a still frame leaves out changed) the kept still
// frame taken as it is; false when it cannot show these keys.
bool TKeptFrames::StartRepaint(const TControl3D& root, TSceneKeys keys) {
  TPaints now = TSceneRenderer::Paints(root);
  std::optional<TNodeSet> nodes = Repainted(still_.Paints, now);
  if (!nodes) return false;
  if (nodes->empty()) {
    still_.Cache->Rekey(keys.Whole);
    still_.Paints = std::move(now);
    return true;
  }
  parts_.Shape = keys.Shape;
  parts_.Paints = std::move(now);
  partsStarted_ = false;
  repaint_ = TRepaint{keys.Whole, std::move(*nodes), {}};
  return true;
}

// The kept still frame into the buffer of parts, to be recoloured there.
bool TKeptFrames::CopyForRepaint(QSize size, GLuint target) {
  if (!parts_.Cache->Begin(repaint_->Key, size, target) ||
      !still_.Cache->CopyTo(parts_.Cache->Handle()))
    return false;
  gl_.glStencilMask(0xFF);
  gl_.glClear(GL_STENCIL_BUFFER_BIT);
  repaint_->Copied = true;
  return true;
}

// The next part of the recolouring; true once complete (the recoloured picture is the kept
// still frame). Gives up the recolouring when its buffer was lost. Leaves the target bound.
bool TKeptFrames::RepaintPart(const TControl3D& root, const TCameraView& view, QSize size,
                              GLuint target) {
  const bool ready =
      repaint_->Copied ? parts_.Cache->Resume(repaint_->Key, size) : CopyForRepaint(size, target);
  if (!ready) {
    repaint_.reset();
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
    return false;
  }
  const bool complete =
      renderer_.RenderRepaint(root, view, repaint_->Nodes, repaint_->Cursor, kPartTriangles);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  if (!complete) return false;
  repaint_.reset();
  std::swap(still_, parts_);
  return true;
}

// Draws the next part into the buffer of parts, which becomes the kept still frame once
// complete; complete then, or when the picture cannot be kept (a frame draws it whole). A
// recolouring under way goes on instead, unless the scene changed otherwise since (the next
// frame decides again). Leaves the target bound.
TPartDrawn TKeptFrames::DrawPart(const TControl3D& root, const TCameraView& view,
                                 TAlphaColor background, TSceneKeys keys, QSize size,
                                 GLuint target) {
  if (still_.Cache->Holds(keys.Whole, size)) return {};
  if (repaint_) {
    if (repaint_->Key != keys.Whole) return repaint_.reset(), TPartDrawn{true, true};
    // The copy of the kept picture is a turn of its own: on a software renderer it takes
    // about as long as a part.
    if (!repaint_->Copied) {
      if (!CopyForRepaint(size, target)) repaint_.reset();
      gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
      return {!repaint_, true};
    }
    const bool complete = RepaintPart(root, view, size, target);
    Fence();
    return {complete || !repaint_, true};
  }
  if (!partsStarted_ || partsKey_ != keys.Whole || !parts_.Cache->Resume(keys.Whole, size)) {
    if (!parts_.Cache->Begin(keys.Whole, size, target)) return {};
    parts_.Shape = keys.Shape;
    parts_.Paints = TSceneRenderer::Paints(root);
    cursor_ = {};
    partsKey_ = keys.Whole;
    partsStarted_ = true;
  }
  const bool complete =
      renderer_.RenderPart(root, view, background, cursor_, kPartTriangles, kPartUploadBytes);
  Fence();
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  if (!complete) return {false};
  partsStarted_ = false;
  std::swap(still_, parts_);
  return {};
}
