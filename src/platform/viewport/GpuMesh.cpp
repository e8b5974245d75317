#include "GpuMesh.h"

#include <algorithm>
#include <utility>

namespace {

GLuint NewVertexArray(QOpenGLExtraFunctions& gl) {
  GLuint n = 0;
  gl.glGenVertexArrays(1, &n);
  return n;
}
GLuint NewBuffer(QOpenGLExtraFunctions& gl) {
  GLuint n = 0;
  gl.glGenBuffers(1, &n);
  return n;
}
GLuint NewTexture(QOpenGLExtraFunctions& gl) {
  GLuint n = 0;
  gl.glGenTextures(1, &n);
  return n;
}
void DeleteVertexArray(QOpenGLExtraFunctions& gl, GLuint n) {
  gl.glDeleteVertexArrays(1, &n);
}
void DeleteBuffer(QOpenGLExtraFunctions& gl, GLuint n) {
  gl.glDeleteBuffers(1, &n);
}
void DeleteTexture(QOpenGLExtraFunctions& gl, GLuint n) {
  gl.glDeleteTextures(1, &n);
}

GLsizeiptr Bytes(int64_t count, size_t size) {
  return static_cast<GLsizeiptr>(count * size);
}

int64_t gByteLimit = -1;

}  // namespace

int64_t SetGpuBufferByteLimit(int64_t bytes) {
  return std::exchange(gByteLimit, bytes);
}

TGpuMesh::TGpuMesh(QOpenGLExtraFunctions& gl)
    : gl_(gl),
      vao_(gl, NewVertexArray(gl), DeleteVertexArray),
      vertices_(gl, NewBuffer(gl), DeleteBuffer),
      indices_(gl, NewBuffer(gl), DeleteBuffer) {}

bool TGpuMesh::Sync(const TMeshData& data) {
  int64_t budget = std::numeric_limits<int64_t>::max();
  const bool started = upload_.has_value() || Start(data);
  if (started) Sync(data, budget);
  return started && !failed_;
}

int64_t TGpuMesh::Sync(const TMeshData& data, int64_t& budget) {
  const TVertexBuffer& vb = data.VertexBuffer;
  const TIndexBuffer& ib = data.IndexBuffer;
  if (upload_ &&
      (source_ != &data || attributesRevision_ != vb.AttributesRevision() ||
       positionsRevision_ != vb.PositionsRevision() || indexRevision_ != ib.Revision())) {
    upload_.reset();
    resend_ = true;
  }
  if (budget <= 0 || (!upload_ && !Start(data))) return 0;
  gl_.glBindVertexArray(*vao_);
  const int64_t sent = SendVertices(vb, budget);
  if (upload_->vertexDone == vb.Length() || !(upload_->attributes || upload_->positions))
    SendIndices(ib, budget);
  gl_.glBindVertexArray(0);
  const bool done = (!upload_->positions || upload_->vertexDone == vb.Length()) &&
                    (!upload_->indices || upload_->indexDone == ib.Length());
  if (done || refused_) Complete(data);
  return sent;
}

// Begins an upload of what changed since the data last tried; false when nothing did.
bool TGpuMesh::Start(const TMeshData& data) {
  const TVertexBuffer& vb = data.VertexBuffer;
  const TIndexBuffer& ib = data.IndexBuffer;
  const bool same = source_ == &data;
  const bool retry = failed_ || resend_;
  if (failed_ && same && attributesRevision_ == vb.AttributesRevision() &&
      positionsRevision_ == vb.PositionsRevision() && indexRevision_ == ib.Revision())
    return false;  // refused at this very data: wait for a change
  TUpload u;
  u.attributes = retry || !same || attributesRevision_ != vb.AttributesRevision() ||
                 vertexCount_ != vb.Length();
  u.positions = u.attributes || positionsRevision_ != vb.PositionsRevision();
  u.indices = retry || !same || indexRevision_ != ib.Revision();
  if (!u.positions && !u.indices) return false;
  TakeErrors();  // flags left by earlier calls are not this upload's
  refused_ = false;
  resend_ = false;
  failed_ = false;
  source_ = &data;
  positionsRevision_ = vb.PositionsRevision();
  attributesRevision_ = vb.AttributesRevision();
  indexRevision_ = ib.Revision();
  gl_.glBindVertexArray(*vao_);
  if (u.attributes) AllocateVertices(vb);
  if (u.indices) {
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *indices_);
    Allocate(GL_ELEMENT_ARRAY_BUFFER, Bytes(ib.Length(), sizeof(uint32_t)), nullptr);
  }
  gl_.glBindVertexArray(0);
  upload_ = u;
  return true;
}

// Positions, and with them normals and texture coordinates when those changed too.
int64_t TGpuMesh::SendVertices(const TVertexBuffer& vb, int64_t& budget) {
  TUpload& u = *upload_;
  if (!u.positions || refused_) return 0;
  const int64_t n = vb.Length(), first = u.vertexDone;
  const int64_t each =
      u.attributes ? int64_t(2 * sizeof(TPoint3D) + sizeof(TPointF)) : int64_t(sizeof(TPoint3D));
  const int64_t count = std::min(n - first, std::max<int64_t>(1, budget / each));
  if (count <= 0) return 0;
  const GLsizeiptr pos = Bytes(n, sizeof(TPoint3D));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *vertices_);
  gl_.glBufferSubData(GL_ARRAY_BUFFER, Bytes(first, sizeof(TPoint3D)),
                      Bytes(count, sizeof(TPoint3D)), vb.VerticesData() + first);
  if (u.attributes) {
    gl_.glBufferSubData(GL_ARRAY_BUFFER, pos + Bytes(first, sizeof(TPoint3D)),
                        Bytes(count, sizeof(TPoint3D)), vb.NormalsData() + first);
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 2 * pos + Bytes(first, sizeof(TPointF)),
                        Bytes(count, sizeof(TPointF)), vb.TexCoord0Data() + first);
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  u.vertexDone += count;
  budget -= count * each;
  return count;
}

void TGpuMesh::SendIndices(const TIndexBuffer& ib, int64_t& budget) {
  TUpload& u = *upload_;
  if (!u.indices || refused_ || budget <= 0) return;
  const int64_t first = u.indexDone;
  const int64_t count =
      std::min(ib.Length() - first, std::max<int64_t>(1, budget / int64_t(sizeof(uint32_t))));
  if (count <= 0) return;
  const uint32_t* from = ib.Data() + first;
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *indices_);
  gl_.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, Bytes(first, sizeof(uint32_t)),
                      Bytes(count, sizeof(uint32_t)), from);
  u.largest = std::max(u.largest, *std::max_element(from, from + count));
  u.indexDone += count;
  budget -= count * int64_t(sizeof(uint32_t));
}

// A failed upload is recorded as tried, not as done: no retry every frame, but everything is
// sent again (and the buffers made anew) once the data changes.
void TGpuMesh::Complete(const TMeshData& data) {
  const TUpload u = *upload_;
  upload_.reset();
  if (u.attributes) vertexCount_ = data.VertexBuffer.Length();
  if (u.indices) {
    indexCount_ = data.IndexBuffer.Length();
    indexLimit_ = indexCount_ == 0 ? 0 : int64_t(u.largest) + 1;
  }
  failed_ = TakeErrors() || refused_;
  if (failed_) vertexCount_ = -1;
}

void TGpuMesh::Allocate(GLenum target, GLsizeiptr bytes, const void* data) {
  if (gByteLimit >= 0 && bytes > gByteLimit) {
    refused_ = true;
    return;
  }
  gl_.glBufferData(target, bytes, data, GL_STATIC_DRAW);
}

bool TGpuMesh::TakeErrors() {
  bool any = false;
  // Bounded: a lost context may keep reporting.
  for (int i = 0; i < 8 && gl_.glGetError() != GL_NO_ERROR; ++i) any = true;
  return any;
}

// Called with the vertex array bound, which records the attribute layout.
void TGpuMesh::AllocateVertices(const TVertexBuffer& vb) {
  const int64_t n = vb.Length();
  const GLsizeiptr pos = Bytes(n, sizeof(TPoint3D)), tex = Bytes(n, sizeof(TPointF));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *vertices_);
  if (n != vertexCount_) Allocate(GL_ARRAY_BUFFER, 2 * pos + tex, nullptr);
  gl_.glEnableVertexAttribArray(0);
  gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl_.glEnableVertexAttribArray(1);
  gl_.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(pos));
  gl_.glEnableVertexAttribArray(2);
  gl_.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(2 * pos));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  vertexCount_ = -1;  // until all of them are up
}

void TGpuMesh::Draw(GLenum mode, int64_t first, int64_t count) {
  if (count < 0) count = indexCount_ - first;
  // Data caught half-built (an index past the vertices) is not drawn until it is complete.
  if (failed_ || upload_ || count <= 0 || indexLimit_ > vertexCount_) return;
  gl_.glBindVertexArray(*vao_);
  gl_.glDrawElements(mode, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(first * sizeof(uint32_t)));
  gl_.glBindVertexArray(0);
}

TGpuTexture::TGpuTexture(QOpenGLExtraFunctions& gl, const QImage& image)
    : name_(gl, NewTexture(gl), DeleteTexture) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  gl.glBindTexture(GL_TEXTURE_2D, *name_);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.constBits());
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}
