#pragma once
// GPU copies of mesh data, in blocks of a bounded size: each a run of the index buffer with the
// vertices it uses, in its own vertex array, one buffer holding the three vertex arrays one
// after the other (positions, normals, texture coordinates) and a 32-bit index buffer.
// Uploads only when the data's revisions changed, at once or a few blocks a call: on a
// software renderer making and filling a buffer holds the window's thread for about a
// millisecond a megabyte, so a big mesh's first upload is spread over several turns, and the
// mesh is drawn once all of it is up. Every upload is checked: one the driver refused (out of
// graphics memory, mostly) is not taken as done, the mesh is not drawn, and it is tried again
// when the data next changes.
// Every object here must be made and destroyed with the viewport's context current.

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <memory>
#include <vector>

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

// A new buffer, a new vertex array.
TGlName GlBuffer(QOpenGLExtraFunctions& gl);
TGlName GlVertexArray(QOpenGLExtraFunctions& gl);

// Test seam: buffer allocations above this many bytes fail as if the GPU were out of memory
// (negative: no limit). Returns the previous limit.
int64_t SetGpuBufferByteLimit(int64_t bytes);

class TGpuMesh {
 public:
  explicit TGpuMesh(QOpenGLExtraFunctions& gl);
  ~TGpuMesh();
  // Uploads the data if it is not the data last tried; returns whether it uploaded. A refused
  // upload returns false and leaves Failed() set until an upload of changed data succeeds.
  bool Sync(const TMeshData& data);
  // The same in pieces: sends a block of what changed, and more while a whole block still fits
  // `budget` bytes (nothing when it is spent), taking them from it; returns the vertices sent.
  // The rest goes on later calls; a change of the data meanwhile starts again.
  int64_t Sync(const TMeshData& data, int64_t& budget);
  // An upload is under way: the mesh is not drawn until it is complete.
  bool Uploading() const;
  bool Failed() const { return failed_; }
  // Draws count indices from first (count < 0: all) as triangles or lines.
  void Draw(GLenum mode, int64_t first = 0, int64_t count = -1);
  int64_t IndexCount() const { return indexCount_; }

 private:
  struct TBlock;
  struct TUpload;
  bool Start(const TMeshData& data);
  int64_t SendBlock(const TMeshData& data);
  int64_t SendPositions(const TVertexBuffer& vb, TBlock& block);
  void Complete(const TMeshData& data);
  void Allocate(GLenum target, GLsizeiptr bytes, const void* data);
  // Reads and clears the GL error flags; whether any was set since the last call.
  bool TakeErrors();
  QOpenGLExtraFunctions& gl_;
  std::vector<std::unique_ptr<TBlock>> blocks_;
  std::unique_ptr<TUpload> upload_;
  const TMeshData* source_ = nullptr;
  uint64_t positionsRevision_ = 0, attributesRevision_ = 0, indexRevision_ = 0;
  int64_t vertexCount_ = -1, indexCount_ = 0;
  int64_t indexLimit_ = 0;  // one past the largest index uploaded
  bool resend_ = false;     // an upload was left unfinished: everything goes again
  bool failed_ = false;
  bool refused_ = false;  // the byte limit refused an allocation during this upload
};

// A texture from an image, row 0 at texture coordinate v = 0; clamped at its edges.
class TGpuTexture {
 public:
  TGpuTexture(QOpenGLExtraFunctions& gl, const QImage& image);
  GLuint Name() const { return *name_; }

 private:
  TGlName name_;
};
