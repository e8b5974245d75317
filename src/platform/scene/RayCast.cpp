/*
 * Turns nodes into matrices and casts rays at boxes, triangles and plane squares. One node's
 * matrix comes from its placement, scale, rotation and position; the parent chain joins these into
 * a scene matrix, whose inverse takes scene vectors back to the node. The ray tests return t in
 * units of Dir, so t is a distance only for a unit direction. RayMesh puts the cheap box test
 * before the scan over the triangles.
 */
#include "RayCast.h"

#include <algorithm>
#include <cmath>
#include <limits>

QMatrix4x4 LocalMatrix(const TControl3D& node) {
  QMatrix4x4 m;
  const TPoint3D p = node.Position.Point();
  const TPoint3D r = node.RotationAngle.Point();
  const TPoint3D s = node.Scale.Point();
  // Qt multiplies each call on the right, so the last factor acts on a point first: with Scale 2
  // and Position X = 10, local x = 1 lands at 12.
  m.translate(p.X, p.Y, p.Z);
  m.rotate(r.X, 1, 0, 0);
  m.rotate(r.Y, 0, 1, 0);
  m.rotate(r.Z, 0, 0, 1);
  m.scale(s.X, s.Y, s.Z);
  if (!node.Placement().isIdentity()) m *= node.Placement();
  return m;
}

QMatrix4x4 AbsoluteMatrix(const TControl3D& node) {
  QMatrix4x4 m = LocalMatrix(node);
  for (const TControl3D* p = node.ParentNode(); p != nullptr; p = p->ParentNode()) {
    // Parents go on the left, so the node's own transform acts first and the root's last.
    m = LocalMatrix(*p) * m;
  }
  return m;
}

bool IsShownInScene(const TControl3D& node) {
  for (const TControl3D* n = &node; n != nullptr; n = n->ParentNode()) {
    if (!n->Visible()) return false;
  }
  return true;
}

// Lives beside the other transforms so the node class itself stays free of matrix code.
TVector3D TControl3D::AbsoluteToLocalVector(TVector3D v) const {
  // With W = 0 the translation column drops out. Qt inverts a singular matrix, as from a zero
  // scale, to the identity, which leaves v unchanged.
  const QVector4D r = AbsoluteMatrix(*this).inverted() * QVector4D(v.X, v.Y, v.Z, v.W);
  return {r.x(), r.y(), r.z(), r.w()};
}

TRay TransformRay(const QMatrix4x4& m, const TRay& ray) {
  // Dir is not normalised again, so under a node transform a given t marks the same point in both
  // frames.
  return {m.map(ray.Pos), m.mapVector(ray.Dir)};
}

std::optional<TBox> BoundsOf(const TVertexBuffer& vertices) {
  const int64_t n = vertices.Length();
  if (n == 0) return std::nullopt;
  const TPoint3D* p = vertices.VerticesData();
  QVector3D lo(p[0].X, p[0].Y, p[0].Z), hi = lo;
  for (int64_t i = 1; i < n; ++i) {
    const QVector3D v(p[i].X, p[i].Y, p[i].Z);
    lo = QVector3D(std::min(lo.x(), v.x()), std::min(lo.y(), v.y()), std::min(lo.z(), v.z()));
    hi = QVector3D(std::max(hi.x(), v.x()), std::max(hi.y(), v.y()), std::max(hi.z(), v.z()));
  }
  return TBox{lo, hi};
}

std::optional<float> RayBox(const TRay& ray, const TBox& box) {
  // Starting at 0 drops the part behind the ray; from inside the box the result is 0.
  float tNear = 0, tFar = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    const float o = ray.Pos[axis], d = ray.Dir[axis];
    const float lo = box.Min[axis], hi = box.Max[axis];
    // A ray parallel to this pair of faces never crosses them, and dividing by 0 could give NaN.
    if (d == 0) {
      if (o < lo || o > hi) return std::nullopt;
      continue;
    }
    // With o = -5, d = 2 and faces at -1 and 1, t1 is 2 and t2 is 3; a negative d yields them in
    // reverse, hence the swap.
    float t1 = (lo - o) / d, t2 = (hi - o) / d;
    if (t1 > t2) std::swap(t1, t2);
    tNear = std::max(tNear, t1);
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return std::nullopt;
  }
  return tNear;
}

// Moeller-Trumbore, without culling: picking finds a face whichever side the ray meets.
std::optional<float> RayTriangle(const TRay& ray, const QVector3D& a, const QVector3D& b,
                                 const QVector3D& c) {
  const QVector3D e1 = b - a, e2 = c - a;
  const QVector3D p = QVector3D::crossProduct(ray.Dir, e2);
  const float det = QVector3D::dotProduct(e1, p);
  // A ray parallel to the plane or a triangle without area gives a determinant of 0, which cannot
  // be divided by.
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  const float inv = 1.0f / det;
  const QVector3D s = ray.Pos - a;
  // u and v are the weights of b and c at the hit; a has the rest, 1 - u - v.
  const float u = QVector3D::dotProduct(s, p) * inv;
  if (!(u >= 0 && u <= 1)) return std::nullopt;  // NaN fails too
  const QVector3D q = QVector3D::crossProduct(s, e1);
  const float v = QVector3D::dotProduct(ray.Dir, q) * inv;
  if (!(v >= 0 && u + v <= 1)) return std::nullopt;
  const float t = QVector3D::dotProduct(e2, q) * inv;
  if (!(t >= 0)) return std::nullopt;
  return t;
}

std::optional<float> RayTriangles(const TRay& ray, const TMeshData& data) {
  const TPoint3D* v = data.VertexBuffer.VerticesData();
  const uint32_t* idx = data.IndexBuffer.Data();
  const int64_t vertexCount = data.VertexBuffer.Length();
  // One or two indices left over at the end form no triangle and are ignored.
  const int64_t triangles = data.IndexBuffer.Length() / 3;
  auto at = [&](uint32_t i) { return QVector3D(v[i].X, v[i].Y, v[i].Z); };
  std::optional<float> best;
  for (int64_t k = 0; k < triangles; ++k) {
    const uint32_t i0 = idx[3 * k], i1 = idx[3 * k + 1], i2 = idx[3 * k + 2];
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
    const auto t = RayTriangle(ray, at(i0), at(i1), at(i2));
    if (t && (!best || *t < *best)) best = t;
  }
  return best;
}

std::optional<float> RayMesh(const TRay& ray, const TMeshData& data, const TBox& bounds) {
  if (!RayBox(ray, bounds)) return std::nullopt;
  return RayTriangles(ray, data);
}

TBox PaddedForPicking(const TBox& box) {
  float largest = 0;
  for (int a = 0; a < 3; ++a)
    largest = std::max({largest, std::fabs(box.Min[a]), std::fabs(box.Max[a])});
  const float pad = PickPad(largest);
  return {box.Min - QVector3D(pad, pad, pad), box.Max + QVector3D(pad, pad, pad)};
}

// For a largest coordinate of 100 the pad is about 0.0061; the added minimum keeps it above zero
// when the box is a point at the origin.
float PickPad(float largestCoordinate) {
  // Far above the rounding of the triangle test, far below a facet of any real model.
  return largestCoordinate / 16384 + std::numeric_limits<float>::min();
}

std::optional<float> RayPlaneSquare(const TRay& ray, float width, float height) {
  if (std::fabs(ray.Dir.z()) < 1e-12f) return std::nullopt;
  // Solves Pos.z + t * Dir.z = 0: from z = 10 with Dir.z = -2, t is 5.
  const float t = -ray.Pos.z() / ray.Dir.z();
  if (t < 0) return std::nullopt;
  const QVector3D p = ray.Pos + t * ray.Dir;
  if (std::fabs(p.x()) > width / 2 || std::fabs(p.y()) > height / 2) return std::nullopt;
  return t;
}
