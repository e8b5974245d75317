/*
 * Draws many cones from one template shape and a buffer of per-cone records. Sync uploads the
 * template when the side count differs and the records when the mesh or its revision differs; Draw
 * then renders a run of them. The template holds no positions, only corner codes, which the vertex
 * program combines with the current instance's centres, radii and side vectors. The vertex array
 * keeps the attribute setup between calls, but its instance pointers are set anew for each draw.
 */
#include "GpuFrusta.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

// Template attributes 0 to 3 (the vertex's corner and its facet's three), instance attributes
// from 4: A, B, the radii, Side1, Side2.
constexpr GLuint kInstanceAttribute = 4;
constexpr int kCornerFloats = 4;

// The normal comes from the facet's three corners, so it is the same at all three vertices and the
// facet is shaded flat. A facet without area, as at a ring of radius 0, gets a zero normal instead
// of a division by zero. Scaling the bias by w makes it a constant shift in depth after the
// perspective divide.
const char* kFrustaVertex = R"(
layout(location = 0) in vec4 aCorner;
layout(location = 1) in vec4 aFacetA;
layout(location = 2) in vec4 aFacetB;
layout(location = 3) in vec4 aFacetC;
layout(location = 4) in vec3 iA;
layout(location = 5) in vec3 iB;
layout(location = 6) in vec2 iRadii;
layout(location = 7) in vec3 iSide1;
layout(location = 8) in vec3 iSide2;
uniform mat4 uMvp;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform float uDepthBias;
out vec3 vPos;
out vec3 vNormal;
// A corner code: (cos, sin) of its turn, on ring B (else A), on a ring (else a centre).
vec3 Corner(vec4 c) {
  bool onB = c.z > 0.5;
  vec3 centre = onB ? iB : iA;
  if (c.w < 0.5) return centre;
  float r = onB ? iRadii.y : iRadii.x;
  return centre + r * (c.x * iSide1 + c.y * iSide2);
}
void main() {
  vec3 pos = Corner(aCorner);
  vec3 a = Corner(aFacetA);
  vec3 n = cross(Corner(aFacetB) - a, Corner(aFacetC) - a);
  float len = length(n);
  n = len > 0.0 ? n / len : vec3(0.0);
  vPos = (uModel * vec4(pos, 1.0)).xyz;
  vNormal = uNormalMat * n;
  gl_Position = uMvp * vec4(pos, 1.0);
  gl_Position.z -= uDepthBias * gl_Position.w;
}
)";

// With 8 sides, Index 2 on ring B gives t = pi / 2 and the code (0, 1, 1, 1), up to rounding. For
// a centre the last value is 0 and the program ignores the turn.
void Code(const TFrustumCorner& c, int sides, std::vector<float>& out) {
  const double t = 2 * std::numbers::pi * c.Index / sides;
  out.insert(out.end(), {static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t)),
                         c.OnB ? 1.0f : 0.0f, c.Centre ? 0.0f : 1.0f});
}

}  // namespace

TGpuFrusta::TGpuFrusta(QOpenGLExtraFunctions& gl)
    : gl_(gl), vao_(GlVertexArray(gl)), shape_(GlBuffer(gl)), instances_(GlBuffer(gl)) {}

const char* TGpuFrusta::VertexSource() {
  return kFrustaVertex;
}

// Each facet's corners go as the mesh's are drawn (c, b, a), each vertex with all three of its
// facet's in their own order for the normal.
void TGpuFrusta::SendShape(int sides) {
  const std::vector<TFrustumCorner> corners = FrustumFacetCorners(sides);
  std::vector<float> data;
  // Each vertex takes four codes of four floats: 8 sides make 96 corners and 1536 floats.
  data.reserve(corners.size() * 4 * kCornerFloats);
  for (size_t f = 0; f + 2 < corners.size(); f += 3)
    for (size_t k : {f + 2, f + 1, f}) {
      Code(corners[k], sides, data);
      for (size_t m = f; m < f + 3; ++m) Code(corners[m], sides, data);
    }
  gl_.glBindVertexArray(*vao_);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *shape_);
  gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                   GL_STATIC_DRAW);
  const GLsizei stride = 4 * kCornerFloats * sizeof(float);
  // Attribute a starts a * 16 bytes into the vertex, so the facet's second corner, attribute 2, is
  // at byte 32.
  for (GLuint a = 0; a < 4; ++a) {
    gl_.glEnableVertexAttribArray(a);
    gl_.glVertexAttribPointer(a, kCornerFloats, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(size_t(a) * kCornerFloats * 4));
  }
  // A divisor of 1 moves these on once per cone, not per vertex. Their pointers depend on the
  // first cone drawn and are left to PointInstances.
  for (GLuint a = kInstanceAttribute; a < kInstanceAttribute + 5; ++a) {
    gl_.glEnableVertexAttribArray(a);
    gl_.glVertexAttribDivisor(a, 1);
  }
  gl_.glBindVertexArray(0);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  sides_ = sides;
  vertices_ = int64_t(corners.size());
}

int64_t TGpuFrusta::Sync(const TFrustumMesh& mesh) {
  if (sides_ != mesh.Sides()) SendShape(mesh.Sides());
  // The mesh's address is compared too, since two meshes can have equal revisions.
  if (source_ == &mesh && revision_ == mesh.FrustaRevision()) return 0;
  source_ = &mesh;
  revision_ = mesh.FrustaRevision();
  const std::vector<TFrustumInstance>& frusta = mesh.Frusta();
  // Clears errors left by earlier calls, so the check after the upload sees its own. The limit
  // ends the loop even if the context keeps reporting errors.
  for (int i = 0; i < 8 && gl_.glGetError() != GL_NO_ERROR; ++i) {
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *instances_);
  gl_.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frusta.size() * sizeof(TFrustumInstance)),
                   frusta.data(), GL_STATIC_DRAW);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  failed_ = gl_.glGetError() != GL_NO_ERROR;
  count_ = failed_ ? 0 : int64_t(frusta.size());
  return count_;
}

// OpenGL 3.3 has no base instance: a run starts where its instance attributes point.
void TGpuFrusta::PointInstances(int64_t first) {
  gl_.glBindBuffer(GL_ARRAY_BUFFER, *instances_);
  const GLsizei stride = sizeof(TFrustumInstance);
  // The pointers are byte offsets into the bound buffer, so a run from cone 100 starts 100 records
  // in.
  const size_t base = size_t(first) * sizeof(TFrustumInstance);
  const auto at = [base](size_t offset) { return reinterpret_cast<const void*>(base + offset); };
  const GLuint a = kInstanceAttribute;
  gl_.glVertexAttribPointer(a, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(TFrustumInstance, A)));
  gl_.glVertexAttribPointer(a + 1, 3, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(TFrustumInstance, B)));
  // Reads RadiusA and RadiusB as one pair, so they must stay adjacent and in this order in
  // TFrustumInstance.
  gl_.glVertexAttribPointer(a + 2, 2, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(TFrustumInstance, RadiusA)));
  gl_.glVertexAttribPointer(a + 3, 3, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(TFrustumInstance, Side1)));
  gl_.glVertexAttribPointer(a + 4, 3, GL_FLOAT, GL_FALSE, stride,
                            at(offsetof(TFrustumInstance, Side2)));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TGpuFrusta::Draw(int64_t first, int64_t count) {
  // Cuts the run to what was uploaded: of 10 cones, first 8 and count 5 draw 2, while first 12
  // gives -2 and draws nothing.
  count = std::min(count, count_ - first);
  if (failed_ || first < 0 || count <= 0) return;
  gl_.glBindVertexArray(*vao_);
  // Must follow the binding of the vertex array, which is where the pointers are recorded.
  PointInstances(first);
  gl_.glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(vertices_), GLsizei(count));
  gl_.glBindVertexArray(0);
}
