/*
 * Draws coloured line segments over a scene, and keeps a scene's picture in an offscreen
 * framebuffer to blit back later. New segments wait in memory until the next draw uploads them.
 * For the picture, Begin binds the buffer without clearing it, the caller draws, and CopyTo blits
 * the result to a target. A buffer that cannot be matched or copied turns its cache off for good.
 */
#include "OverlayPass.h"

#include "rtl/SysUtils.h"

namespace {

// The shift is scaled by w so that it survives the perspective divide as a constant: a depth of
// 0.500 becomes 0.498 at any distance.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uMvp;
void main() {
  gl_Position = uMvp * vec4(aPos, 1.0);
  gl_Position.z -= 0.002 * gl_Position.w;
}
)";

const char* kFragment = R"(#version 330 core
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = uColor; }
)";

}  // namespace

TOverlayLines::TOverlayLines(QOpenGLExtraFunctions& gl) : gl_(gl) {
  if (!program_.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex) ||
      !program_.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) || !program_.link())
    throw Exception("The overlay's shaders do not build: " + program_.log().toStdString());
  vao_.create();
  vbo_.create();
}

void TOverlayLines::Set(std::vector<QVector3D> segments, TAlphaColor color) {
  segments_ = std::move(segments);
  color_ = color;
  dirty_ = true;
}

void TOverlayLines::Draw(const QMatrix4x4& viewProjection) {
  // An emptied set still goes through once, so that uploaded_ falls to 0 and the old lines vanish.
  if (segments_.empty() && !dirty_) return;
  vao_.bind();
  vbo_.bind();
  if (dirty_) {
    vbo_.allocate(segments_.data(), static_cast<int>(segments_.size() * sizeof(QVector3D)));
    gl_.glEnableVertexAttribArray(0);
    gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QVector3D), nullptr);
    uploaded_ = static_cast<int>(segments_.size());
    dirty_ = false;
  }
  if (uploaded_ > 0) {
    program_.bind();
    program_.setUniformValue("uMvp", viewProjection);
    // Alpha is the top byte, then red, green and blue: 0xFFFF0000 gives (1, 0, 0, 1), opaque red.
    const auto channel = [this](int shift) { return float((color_ >> shift) & 0xFF) / 255.0f; };
    program_.setUniformValue("uColor", channel(16), channel(8), channel(0), channel(24));
    gl_.glEnable(GL_DEPTH_TEST);
    gl_.glDepthFunc(GL_LEQUAL);
    gl_.glDrawArrays(GL_LINES, 0, uploaded_);
    program_.release();
  }
  vbo_.release();
  vao_.release();
}

bool TSceneCache::Holds(uint64_t key, QSize size) const {
  return fbo_ != nullptr && key_ == key && fbo_->size() == size;
}

bool TSceneCache::Begin(uint64_t key, QSize size, GLuint target) {
  if (unusable_) return false;
  GLint samples = 0;
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  gl_.glGetIntegerv(GL_SAMPLES, &samples);
  if (!fbo_ || fbo_->size() != size) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(samples);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(size, format);
    GLint made = 0;
    fbo_->bind();
    gl_.glGetIntegerv(GL_SAMPLES, &made);
    // The driver may give more samples than asked for, and a blit between multisampled buffers
    // needs equal counts.
    if (!fbo_->isValid() || made != samples) {
      fbo_.reset();
      unusable_ = true;
      gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
      return false;
    }
  }
  fbo_->bind();
  // Set before anything is drawn, so Holds is true even for a half-drawn picture.
  key_ = key;
  return true;
}

bool TSceneCache::Resume(uint64_t key, QSize size) {
  if (!fbo_ || key_ != key || fbo_->size() != size) return false;
  fbo_->bind();
  return true;
}

bool TSceneCache::CopyTo(GLuint target) {
  if (!fbo_) return false;
  while (gl_.glGetError() != GL_NO_ERROR) {
  }
  const QSize s = fbo_->size();
  gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_->handle());
  gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  gl_.glBlitFramebuffer(0, 0, s.width(), s.height(), 0, 0, s.width(), s.height(),
                        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  // Rebinds the read side too, so later calls find the target on both, whether or not the blit
  // worked.
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, target);
  if (gl_.glGetError() == GL_NO_ERROR) return true;
  fbo_.reset();
  unusable_ = true;
  return false;
}
