#include "GpuMesh.h"

#include <algorithm>
#include <limits>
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

TGlName GlBuffer(QOpenGLExtraFunctions& gl) {
  return TGlName(gl, NewBuffer(gl), DeleteBuffer);
}

TGlName GlVertexArray(QOpenGLExtraFunctions& gl) {
  return TGlName(gl, NewVertexArray(gl), DeleteVertexArray);
}

int64_t SetGpuBufferByteLimit(int64_t bytes) {
  return std::exchange(gByteLimit, bytes);
}

// A block holds at most this many vertices (4 MB of them) unless a single primitive group spans
// more; it is cut at multiples of six indices, so triangles and lines stay whole.
constexpr int64_t kBlockVertices = 1 << 17;
constexpr int64_t kGroup = 6;
constexpr int64_t kVertexBytes = int64_t(2 * sizeof(TPoint3D) + sizeof(TPointF));

struct TGpuMesh::TBlock {
  explicit TBlock(QOpenGLExtraFunctions& gl)
      : vao(gl, NewVertexArray(gl), DeleteVertexArray),
        vertices(gl, NewBuffer(gl), DeleteBuffer),
        indices(gl, NewBuffer(gl), DeleteBuffer) {}
  TGlName vao, vertices, indices;
  int64_t firstIndex = 0, indexCount = 0;    // its run of the mesh's index buffer
  int64_t firstVertex = 0, vertexCount = 0;  // the vertices it holds
};

// What an upload under way sends, and how far it got.
struct TGpuMesh::TUpload {
  bool rebuild = false;  // new blocks (attributes or indices changed); else positions only
  std::vector<std::unique_ptr<TBlock>> fresh;
  size_t block = 0;
  int64_t nextIndex = 0;
  uint32_t largest = 0;
};

TGpuMesh::TGpuMesh(QOpenGLExtraFunctions& gl) : gl_(gl) {}

TGpuMesh::~TGpuMesh() = default;

bool TGpuMesh::Uploading() const {
  return upload_ != nullptr;
}

bool TGpuMesh::Sync(const TMeshData& data) {
  int64_t budget = std::numeric_limits<int64_t>::max();
  const bool started = upload_ != nullptr || Start(data);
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
  int64_t sent = 0;
  // Another block only while a whole one still fits the budget.
  while (!refused_) {
    TUpload& u = *upload_;
    int64_t n = 0;
    if (u.rebuild && u.nextIndex < ib.Length()) {
      n = SendBlock(data);
    } else if (!u.rebuild && u.block < blocks_.size()) {
      n = SendPositions(vb, *blocks_[u.block++]);
    } else {
      break;
    }
    sent += n;
    const int64_t each = u.rebuild ? kVertexBytes : int64_t(sizeof(TPoint3D));
    budget -= std::max<int64_t>(1, n) * each;
    if (budget < kBlockVertices * each) break;
  }
  const TUpload& u = *upload_;
  if (refused_ || (u.rebuild ? u.nextIndex >= ib.Length() : u.block >= blocks_.size()))
    Complete(data);
  return sent;
}

// Begins an upload of what changed since the data last tried; false when nothing did.
bool TGpuMesh::Start(const TMeshData& data) {
  const TVertexBuffer& vb = data.VertexBuffer;
  const TIndexBuffer& ib = data.IndexBuffer;
  const bool same = source_ == &data;
  if (failed_ && same && attributesRevision_ == vb.AttributesRevision() &&
      positionsRevision_ == vb.PositionsRevision() && indexRevision_ == ib.Revision())
    return false;  // refused at this very data: wait for a change
  const bool rebuild = failed_ || resend_ || !same || vertexCount_ != vb.Length() ||
                       attributesRevision_ != vb.AttributesRevision() ||
                       indexRevision_ != ib.Revision();
  if (!rebuild && positionsRevision_ == vb.PositionsRevision()) return false;
  TakeErrors();  // flags left by earlier calls are not this upload's
  refused_ = resend_ = failed_ = false;
  source_ = &data;
  positionsRevision_ = vb.PositionsRevision();
  attributesRevision_ = vb.AttributesRevision();
  indexRevision_ = ib.Revision();
  upload_ = std::make_unique<TUpload>();
  upload_->rebuild = rebuild;
  return true;
}

// The next run of indices whose vertices fit a block, with those vertices; returns them.
int64_t TGpuMesh::SendBlock(const TMeshData& data) {
  const TVertexBuffer& vb = data.VertexBuffer;
  const TIndexBuffer& ib = data.IndexBuffer;
  TUpload& u = *upload_;
  const uint32_t* index = ib.Data();
  const int64_t first = u.nextIndex;
  int64_t end = first;
  uint32_t low = index[first], high = index[first];
  while (end < ib.Length()) {
    const int64_t groupEnd = std::min(end + kGroup, ib.Length());
    const auto [lo, hi] = std::minmax_element(index + end, index + groupEnd);
    const uint32_t l = std::min(low, *lo), h = std::max(high, *hi);
    if (end > first && int64_t(h) - int64_t(l) >= kBlockVertices) break;
    low = l, high = h, end = groupEnd;
  }
  u.largest = std::max(u.largest, high);
  u.nextIndex = end;
  auto block = std::make_unique<TBlock>(gl_);
  block->firstIndex = first;
  block->indexCount = end - first;
  block->firstVertex = low;
  // Indices past the vertices (data caught half-built) are kept out of the copy; such a mesh is
  // not drawn.
  block->vertexCount = std::max<int64_t>(0, std::min<int64_t>(high + 1, vb.Length()) - low);
  std::vector<uint32_t> local(index + first, index + end);
  for (uint32_t& i : local) i -= low;
  const int64_t v = block->vertexCount, from = block->firstVertex;
  const GLsizeiptr pos = Bytes(v, sizeof(TPoint3D));
  gl_.glBindVertexArray(*block->vao);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *block->vertices);
  Allocate(GL_ARRAY_BUFFER, Bytes(v, kVertexBytes), nullptr);
  if (!refused_ && v > 0) {
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, pos, vb.VerticesData() + from);
    gl_.glBufferSubData(GL_ARRAY_BUFFER, pos, pos, vb.NormalsData() + from);
    gl_.glBufferSubData(GL_ARRAY_BUFFER, 2 * pos, Bytes(v, sizeof(TPointF)),
                        vb.TexCoord0Data() + from);
  }
  gl_.glEnableVertexAttribArray(0);
  gl_.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  gl_.glEnableVertexAttribArray(1);
  gl_.glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(pos));
  gl_.glEnableVertexAttribArray(2);
  gl_.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(2 * pos));
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, *block->indices);  // recorded by the vertex array
  if (!refused_)
    Allocate(GL_ELEMENT_ARRAY_BUFFER, Bytes(int64_t(local.size()), sizeof(uint32_t)), local.data());
  gl_.glBindVertexArray(0);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  u.fresh.push_back(std::move(block));
  return v;
}

// A move rewrites positions only: the normals and texture coordinates stay on the GPU.
int64_t TGpuMesh::SendPositions(const TVertexBuffer& vb, TBlock& block) {
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *block.vertices);
  gl_.glBufferSubData(GL_ARRAY_BUFFER, 0, Bytes(block.vertexCount, sizeof(TPoint3D)),
                      vb.VerticesData() + block.firstVertex);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  return block.vertexCount;
}

// A failed upload is recorded as tried, not as done: no retry every frame, but everything is
// sent again (and the buffers made anew) once the data changes.
void TGpuMesh::Complete(const TMeshData& data) {
  const std::unique_ptr<TUpload> u = std::move(upload_);
  if (u->rebuild) {
    blocks_ = std::move(u->fresh);
    vertexCount_ = data.VertexBuffer.Length();
    indexCount_ = data.IndexBuffer.Length();
    indexLimit_ = indexCount_ == 0 ? 0 : int64_t(u->largest) + 1;
  }
  failed_ = TakeErrors() || refused_;
  if (failed_) vertexCount_ = -1;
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

void TGpuMesh::Draw(GLenum mode, int64_t first, int64_t count) {
  if (count < 0) count = indexCount_ - first;
  // Data caught half-built (an index past the vertices) is not drawn until it is complete.
  if (failed_ || upload_ || count <= 0 || indexLimit_ > vertexCount_) return;
  const int64_t end = first + count;
  for (const auto& block : blocks_) {
    const int64_t from = std::max(first, block->firstIndex);
    const int64_t to = std::min(end, block->firstIndex + block->indexCount);
    if (from >= to) continue;
    gl_.glBindVertexArray(*block->vao);
    gl_.glDrawElements(mode, static_cast<GLsizei>(to - from), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>((from - block->firstIndex) * sizeof(uint32_t)));
  }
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
