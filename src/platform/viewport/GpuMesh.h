#pragma once
// GPU copies of mesh data: one vertex array, one buffer holding the three vertex arrays one
// after the other (positions, normals, texture coordinates, copied straight from the mesh's
// own arrays), and a 32-bit index buffer. Uploads only when the data's revisions changed, at
// once or in pieces over several calls (a big mesh's first upload holds the window's thread for
// about a millisecond a megabyte on a software renderer); a mesh is drawn once all of it is up.
// Every upload is checked: one the driver refused (out of graphics memory, mostly) is not
// taken as done, the mesh is not drawn, and it is tried again when the data next changes.
// Every object here must be made and destroyed with the viewport's context current.

#include <QImage>
#include <QOpenGLExtraFunctions>
#include <limits>
#include <optional>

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

// Test seam: buffer allocations above this many bytes fail as if the GPU were out of memory
// (negative: no limit). Returns the previous limit.
int64_t SetGpuBufferByteLimit(int64_t bytes);

class TGpuMesh {
 public:
  explicit TGpuMesh(QOpenGLExtraFunctions& gl);
  // Uploads the data if it is not the data last tried; returns whether it uploaded. A refused
  // upload returns false and leaves Failed() set until an upload of changed data succeeds.
  bool Sync(const TMeshData& data);
  // The same in pieces: sends at most about `budget` bytes more of what changed (nothing when
  // the budget is spent) and takes them from it; returns the vertices sent. The rest goes on
  // later calls; a change of the data meanwhile sends all of it again.
  int64_t Sync(const TMeshData& data, int64_t& budget);
  // An upload is under way: the mesh is not drawn until it is complete.
  bool Uploading() const { return upload_.has_value(); }
  bool Failed() const { return failed_; }
  // Draws count indices from first (count < 0: all) as triangles or lines.
  void Draw(GLenum mode, int64_t first = 0, int64_t count = -1);
  int64_t IndexCount() const { return indexCount_; }

 private:
  // What an upload under way sends, and how far it got.
  struct TUpload {
    bool attributes = false, positions = false, indices = false;
    int64_t vertexDone = 0, indexDone = 0;
    uint32_t largest = 0;
  };
  bool Start(const TMeshData& data);
  int64_t SendVertices(const TVertexBuffer& vb, int64_t& budget);
  void SendIndices(const TIndexBuffer& ib, int64_t& budget);
  void Complete(const TMeshData& data);
  void AllocateVertices(const TVertexBuffer& vb);
  void Allocate(GLenum target, GLsizeiptr bytes, const void* data);
  // Reads and clears the GL error flags; whether any was set since the last call.
  bool TakeErrors();
  QOpenGLExtraFunctions& gl_;
  TGlName vao_, vertices_, indices_;
  const TMeshData* source_ = nullptr;
  uint64_t positionsRevision_ = 0, attributesRevision_ = 0, indexRevision_ = 0;
  int64_t vertexCount_ = -1, indexCount_ = 0;
  int64_t indexLimit_ = 0;  // one past the largest index uploaded
  std::optional<TUpload> upload_;
  bool resend_ = false;  // an upload was left unfinished: everything goes again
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
