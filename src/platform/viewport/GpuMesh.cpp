/*
 * Mirrors a mesh's vertices and indices into OpenGL buffers and draws them, and makes textures
 * from images. Sync compares the data's address and revisions with those of the last attempt and
 * sends only what changed; Draw relies on the counts and index limit that Sync stored, so Sync has
 * to run first. Byte-limit refusals and GL errors both end in failed_, which stops drawing until a
 * later upload succeeds.
 */
#include "GpuMesh.h"

#include <algorithm>
#include <utility>

namespace {

// If GL creates nothing the name stays 0, which TGlName's destructor skips.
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
  const TVertexBuffer& vb = data.VertexBuffer;
  const TIndexBuffer& ib = data.IndexBuffer;
  const bool same = source_ == &data;
  const bool retry = failed_;
  if (retry && same && attributesRevision_ == vb.AttributesRevision() &&
      positionsRevision_ == vb.PositionsRevision() && indexRevision_ == ib.Revision())
    return false;  // refused at this very data: wait for a change
  // A different object or vertex count, or an earlier failure, sends all three vertex arrays,
  // since their offsets inside the buffer follow from the count.
  const bool attributes = retry || !same || attributesRevision_ != vb.AttributesRevision() ||
                          vertexCount_ != vb.Length();
  const bool positions = attributes || positionsRevision_ != vb.PositionsRevision();
  const bool indices = retry || !same || indexRevision_ != ib.Revision();
  if (!positions && !indices) return false;
  TakeErrors();  // flags left by earlier calls are not this upload's
  refused_ = false;
  gl_.glBindVertexArray(*vao_);
  if (attributes) {
    UploadVertices(vb);
  } else if (positions) {
    // A move rewrites positions only: the normals and texture coordinates stay on the GPU.
    gl_.glBindBuffer(GL_ARRAY_BUFFER, *vertices_);
    // Writes into the existing store, which has the right size because a changed vertex count
    // takes the other branch.
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, Bytes(vb.Length(), sizeof(TPoint3D)),
                        vb.VerticesData());
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  if (indices) {
    // The vertex array records this binding, so it must be bound here, and the index buffer is not
    // reset to 0 while it is.
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *indices_);
    Allocate(GL_ELEMENT_ARRAY_BUFFER, Bytes(ib.Length(), sizeof(uint32_t)), ib.Data());
    const uint32_t* first = ib.Data();
    // Indices 0, 2, 5 give 6, the least vertex count that covers them; the empty case is split off
    // because max_element would return the end pointer, which must not be read.
    indexLimit_ = ib.Length() == 0 ? 0 : int64_t(*std::max_element(first, first + ib.Length())) + 1;
  }
  gl_.glBindVertexArray(0);
  // A failed upload is recorded as tried, not as done: no retry every frame, but everything is
  // sent again (and the buffers made anew) once the data changes.
  failed_ = TakeErrors() || refused_;
  source_ = &data;
  positionsRevision_ = vb.PositionsRevision();
  attributesRevision_ = vb.AttributesRevision();
  indexRevision_ = ib.Revision();
  indexCount_ = ib.Length();
  // No real count equals -1, so the next UploadVertices allocates afresh.
  if (failed_) vertexCount_ = -1;
  return !failed_;
}

void TGpuMesh::Allocate(GLenum target, GLsizeiptr bytes, const void* data) {
  if (gByteLimit >= 0 && bytes > gByteLimit) {
    // A refusal by the limit raises no GL error, so it needs its own flag.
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
void TGpuMesh::UploadVertices(const TVertexBuffer& vb) {
  const int64_t n = vb.Length();
  const GLsizeiptr pos = Bytes(n, sizeof(TPoint3D)), tex = Bytes(n, sizeof(TPointF));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *vertices_);
  // With an unchanged count the old store is reused. For 100 vertices of 12-byte points and 8-byte
  // texture coordinates, normals start at byte 1200, texture coordinates at 2400, and the whole
  // takes 3200.
  if (n != vertexCount_) Allocate(GL_ARRAY_BUFFER, 2 * pos + tex, nullptr);
  gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, pos, vb.VerticesData());
  gl_.glBufferSubData(GL_ARRAY_BUFFER, pos, pos, vb.NormalsData());
  gl_.glBufferSubData(GL_ARRAY_BUFFER, 2 * pos, tex, vb.TexCoord0Data());
  gl_.glEnableVertexAttribArray(0);
  gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl_.glEnableVertexAttribArray(1);
  // With a buffer bound, the pointer argument is a byte offset into it; stride 0 means tightly
  // packed. The offset depends on the count, so the layout is recorded again with each full
  // upload.
  gl_.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(pos));
  gl_.glEnableVertexAttribArray(2);
  gl_.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(2 * pos));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  vertexCount_ = n;
}

void TGpuMesh::Draw(GLenum mode, int64_t first, int64_t count) {
  // With 36 indices and first = 6, the default count becomes 30.
  if (count < 0) count = indexCount_ - first;
  // Data caught half-built (an index past the vertices) is not drawn until it is complete.
  if (failed_ || count <= 0 || indexLimit_ > vertexCount_) return;
  gl_.glBindVertexArray(*vao_);
  // GL wants the start in bytes, so first = 6 becomes 24.
  gl_.glDrawElements(mode, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(first * sizeof(uint32_t)));
  gl_.glBindVertexArray(0);
}

TGpuTexture::TGpuTexture(QOpenGLExtraFunctions& gl, const QImage& image)
    : name_(gl, NewTexture(gl), DeleteTexture) {
  // Four bytes a pixel make each row a multiple of 4, matching the unpack alignment set below.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  gl.glBindTexture(GL_TEXTURE_2D, *name_);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, rgba.constBits());
  // GL's default minifying filter needs mipmaps; with level 0 alone the texture would count as
  // incomplete.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}
