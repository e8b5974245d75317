#pragma once
// GPU copies of mesh data: one vertex array, one buffer holding the three vertex arrays one
// after the other (positions, normals, texture coordinates, copied straight from the mesh's
// own arrays), and a 32-bit index buffer. Uploads only when the data's revisions changed.
// Every object here must be made and destroyed with the viewport's context current.

#include <QImage>
#include <QOpenGLExtraFunctions>

#include "scene/MeshData.h"

// An OpenGL object name with its deleter.
class TGlName {
 public:
  using TDelete = void (*)(QOpenGLExtraFunctions&, GLuint);
  TGlName(QOpenGLExtraFunctions& gl, GLuint name, TDelete del) : gl_(&gl), name_(name), del_(del) {}
  TGlName(const TGlName&) = delete;
  TGlName& operator=(const TGlName&) = delete;
  ~TGlName() {
    if (name_ != 0) del_(*gl_, name_);
  }
  GLuint operator*() const { return name_; }

 private:
  QOpenGLExtraFunctions* gl_;
  GLuint name_;
  TDelete del_;
};

class TGpuMesh {
 public:
  explicit TGpuMesh(QOpenGLExtraFunctions& gl);
  // Uploads the data if it is not the data last uploaded; returns whether it uploaded.
  bool Sync(const TMeshData& data);
  // Draws count indices from first (count < 0: all) as triangles or lines.
  void Draw(GLenum mode, int64_t first = 0, int64_t count = -1);
  int64_t IndexCount() const { return indexCount_; }

 private:
  void UploadVertices(const TVertexBuffer& vb);
  QOpenGLExtraFunctions& gl_;
  TGlName vao_, vertices_, indices_;
  const TMeshData* source_ = nullptr;
  uint64_t positionsRevision_ = 0, attributesRevision_ = 0, indexRevision_ = 0;
  int64_t vertexCount_ = -1, indexCount_ = 0;
  int64_t indexLimit_ = 0;  // one past the largest index uploaded
};

// A texture from an image, row 0 at texture coordinate v = 0; clamped at its edges.
class TGpuTexture {
 public:
  TGpuTexture(QOpenGLExtraFunctions& gl, const QImage& image);
  GLuint Name() const { return *name_; }

 private:
  TGlName name_;
};
