#pragma once
// What the viewport draws over the scene without drawing the scene again: line segments in one
// colour, and the kept picture (colour and depth) of the scene they are drawn over. Made and
// destroyed with the context current.

#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSize>
#include <QVector3D>
#include <memory>
#include <vector>

#include "scene/Nodes3D.h"

class TOverlayLines {
 public:
  explicit TOverlayLines(QOpenGLExtraFunctions& gl);
  // Pairs of points in the scene frame; uploaded on the next draw.
  void Set(std::vector<QVector3D> segments, TAlphaColor color);
  // Depth-tested against what the target already holds, pulled a little towards the eye so
  // that a line lying on a surface is not hidden by it.
  void Draw(const QMatrix4x4& viewProjection);

 private:
  QOpenGLExtraFunctions& gl_;
  QOpenGLShaderProgram program_;
  QOpenGLVertexArrayObject vao_;
  QOpenGLBuffer vbo_{QOpenGLBuffer::VertexBuffer};
  std::vector<QVector3D> segments_;
  TAlphaColor color_ = 0xFFFF0000;
  bool dirty_ = false;
  int uploaded_ = 0;
};

// The scene's picture kept in an offscreen colour and depth buffer with the same samples as
// the target, so a frame that changes only the overlay copies it instead of drawing the scene.
class TSceneCache {
 public:
  explicit TSceneCache(QOpenGLExtraFunctions& gl) : gl_(gl) {}
  // Whether the kept picture shows the scene of this key at this size.
  bool Holds(uint64_t key, QSize size) const;
  bool Holds(QSize size) const { return fbo_ != nullptr && fbo_->size() == size; }
  // The kept picture also shows the scene of this key (what differs does not show in it).
  void Rekey(uint64_t key) { key_ = key; }
  GLuint Handle() const { return fbo_ ? fbo_->handle() : 0; }
  // Binds a buffer to draw the scene of this key into; false when the target cannot be matched
  // (then draw straight into the target).
  bool Begin(uint64_t key, QSize size, GLuint target);
  // Binds the buffer again to draw more of the scene of this key; false when it holds another.
  bool Resume(uint64_t key, QSize size);
  // Copies the kept picture into the target; false (and the cache dropped) when that failed.
  bool CopyTo(GLuint target);
  void Drop() { fbo_.reset(); }

 private:
  QOpenGLExtraFunctions& gl_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  uint64_t key_ = 0;
  bool unusable_ = false;  // the target's buffers could not be matched once: stop trying
};
