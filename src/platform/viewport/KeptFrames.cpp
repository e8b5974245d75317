#include "KeptFrames.h"

#include <utility>

TKeptFrames::TKeptFrames(QOpenGLExtraFunctions& gl, TSceneRenderer& renderer)
    : gl_(gl),
      renderer_(renderer),
      still_(std::make_unique<TSceneCache>(gl)),
      moving_(std::make_unique<TSceneCache>(gl)),
      parts_(std::make_unique<TSceneCache>(gl)) {}

TKeptFrames::~TKeptFrames() {
  for (GLsync s : partsDone_) gl_.glDeleteSync(s);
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
                              TAlphaColor background, uint64_t key, QSize size, GLuint target) {
  if (still_->Holds(key, size) && still_->CopyTo(target)) return {false, true};
  if (TSceneRenderer::Triangles(root, TFrameKind::Still) <= kPartTriangles)
    return Whole(root, view, background, key, size, target);
  if (moving_->Holds(key, size) && moving_->CopyTo(target)) return {false, false};
  if (!Moving(root, view, background, key, size, target))
    return Whole(root, view, background, key, size, target);
  return {true, false};
}

TShownFrame TKeptFrames::Whole(const TControl3D& root, const TCameraView& view,
                               TAlphaColor background, uint64_t key, QSize size, GLuint target) {
  if (still_->Begin(key, size, target)) {
    renderer_.Render(root, view, background);
    if (still_->CopyTo(target)) return {true, true};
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

// Draws the next part into the buffer of parts, which becomes the kept still frame once
// complete; true then, or when the picture cannot be kept (a frame draws it whole). Leaves the
// target bound.
bool TKeptFrames::DrawPart(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                           uint64_t key, QSize size, GLuint target) {
  if (still_->Holds(key, size)) return true;
  if (!partsStarted_ || partsKey_ != key || !parts_->Resume(key, size)) {
    if (!parts_->Begin(key, size, target)) return true;
    cursor_ = {};
    partsKey_ = key;
    partsStarted_ = true;
  }
  const bool complete =
      renderer_.RenderPart(root, view, background, cursor_, kPartTriangles, kPartUploadBytes);
  partsDone_.push_back(gl_.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  gl_.glFlush();
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  if (!complete) return false;
  partsStarted_ = false;
  std::swap(still_, parts_);
  return true;
}
