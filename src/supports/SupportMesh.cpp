/*
 * Turns straight round parts and sloped slabs into triangles, then hands them over as a facet
 * store with unit normals. Frustum also records a part holding the index of its first facet, and
 * FacetsBesideFrusta relies on those indices to tell frustum facets from slab facets. The facet
 * order must therefore stay as built. MoveInto empties the facet list but keeps the parts, so it
 * belongs after the last solid is added.
 */
#include "SupportMesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "rtl/SafeFile.h"
#include "rtl/SysUtils.h"

namespace {

// Equal doubles narrow to equal floats, so a corner computed once or twice from the same input
// stays one vertex and neighbouring facets still share exact edges.
TPoint3D P(const tVec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Cross product of the edges from a, so the normal follows the winding by the right-hand rule. A
// facet with no area gets an empty normal instead of a division by zero; the negated test catches
// NaN too.
tpoint_3d NormalOf(const tris& t) {
  const double e1[3] = {double{t.b.X} - t.a.X, double{t.b.Y} - t.a.Y, double{t.b.Z} - t.a.Z};
  const double e2[3] = {double{t.c.X} - t.a.X, double{t.c.Y} - t.a.Y, double{t.c.Z} - t.a.Z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!(len > 0)) return {};
  return {float(n[0] / len), float(n[1] / len), float(n[2] / len)};
}

// The axis's unit vector u and e1, e2 across it, right-handed with u: the rings run
// counter-clockwise seen from b. False for an axis too short.
bool FrustumBasis(const tVec3& a, const tVec3& b, double e1[3], double e2[3]) {
  double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  if (!(len > 1e-6)) return false;
  for (double& c : u) c /= len;
  e1[0] = 1, e1[1] = 0, e1[2] = 0;
  // The starting direction must not be near parallel to the axis, or removing its part along u
  // would leave almost nothing to normalise. With this switch at least about 0.43 of its length
  // remains. A vertical axis (0, 0, 1) gives e1 = (1, 0, 0) and e2 = (0, 1, 0).
  if (std::abs(u[0]) > 0.9) e1[0] = 0, e1[1] = 1;
  const double dot = e1[0] * u[0] + e1[1] * u[1] + e1[2] * u[2];
  for (int k = 0; k < 3; ++k) e1[k] -= dot * u[k];
  const double l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (int k = 0; k < 3; ++k) e1[k] /= l1;
  e2[0] = u[1] * e1[2] - u[2] * e1[1];
  e2[1] = u[2] * e1[0] - u[0] * e1[2];
  e2[2] = u[0] * e1[1] - u[1] * e1[0];
  return true;
}

// Each part's rings turn a little from the last part's, so parts that meet end to end share no
// corner and no edge: the slicer's joining keys on edges, and a shared one would join the
// contours of two solids.
double FrustumPhase(size_t order) {
  // A fraction of one side's step, from 0 to about 0.61. Order 1 gives 0.0064, which is 0.29
  // degrees with eight sides; the values repeat after 97 parts.
  return 0.61803398875 * double(order % 97) / 97;
}

}  // namespace

bool FrustumSides(const tVec3& a, const tVec3& b, size_t order, tVec3& side1, tVec3& side2) {
  double e1[3], e2[3];
  if (!FrustumBasis(a, b, e1, e2)) return false;
  // Must use the same angle as Frustum, or the directions would no longer match the mesh's
  // corners.
  const double t = 2 * std::numbers::pi * FrustumPhase(order) / kSupportSides;
  const double c = std::cos(t), s = std::sin(t);
  side1 = {c * e1[0] + s * e2[0], c * e1[1] + s * e2[1], c * e1[2] + s * e2[2]};
  side2 = {c * e2[0] - s * e1[0], c * e2[1] - s * e1[1], c * e2[2] - s * e1[2]};
  return true;
}

void TSupportMeshBuilder::Facet(const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
  tris_.push_back({a, b, c});
}

void TSupportMeshBuilder::Frustum(const tVec3& a, double ra, const tVec3& b, double rb,
                                  TSupportPartKind kind) {
  // Recorded before the length test, so a part too short for facets still takes a place in the
  // order and keeps firstFacet at -1.
  parts_.push_back({a, b, ra, rb, kind});
  double e1[3], e2[3];
  if (!FrustumBasis(a, b, e1, e2)) return;
  parts_.back().firstFacet = Facets();
  TPoint3D ringA[kSupportSides], ringB[kSupportSides];
  // The size already includes this part, hence orders count from 1.
  const double phase = FrustumPhase(parts_.size());
  for (int i = 0; i < kSupportSides; ++i) {
    const double t = 2 * std::numbers::pi * (i + phase) / kSupportSides;
    const double c = std::cos(t), s = std::sin(t);
    const double d[3] = {c * e1[0] + s * e2[0], c * e1[1] + s * e2[1], c * e1[2] + s * e2[2]};
    ringA[i] = P({a.x + ra * d[0], a.y + ra * d[1], a.z + ra * d[2]});
    ringB[i] = P({b.x + rb * d[0], b.y + rb * d[1], b.z + rb * d[2]});
  }
  const TPoint3D ca = P(a), cb = P(b);
  // The drawing's frustum shape (the viewport's instanced frusta) lays out the same facets in
  // the same order: change both together.
  for (int i = 0; i < kSupportSides; ++i) {
    // Four facets per side, 32 in all, must agree with kFrustumFacets. The two caps run opposite
    // ways round so that both face outward.
    const int j = (i + 1) % kSupportSides;
    Facet(ringA[i], ringA[j], ringB[j]);
    Facet(ringA[i], ringB[j], ringB[i]);
    Facet(cb, ringB[i], ringB[j]);
    Facet(ca, ringA[j], ringA[i]);
  }
}

void TSupportMeshBuilder::Slab(const std::vector<tPlatePoint>& bottom, double inset, double z0,
                               double z1) {
  const size_t n = bottom.size();
  if (n < 3) return;
  // Each corner moves inward along its two edges' normals by `inset`.
  std::vector<tPlatePoint> top(n);
  for (size_t i = 0; i < n; ++i) {
    const tPlatePoint &p = bottom[(i + n - 1) % n], &c = bottom[i], &q = bottom[(i + 1) % n];
    const double l1 = std::hypot(c.x - p.x, c.y - p.y), l2 = std::hypot(q.x - c.x, q.y - c.y);
    const double n1x = -(c.y - p.y) / l1, n1y = (c.x - p.x) / l1;  // inward (left) normals
    const double n2x = -(q.y - c.y) / l2, n2y = (q.x - c.x) / l2;
    // Scales the sum of the two normals so that both edges move by exactly inset. At a square
    // corner (0, 0) with inset 1 the normals are (1, 0) and (0, 1), k is 1 and the corner goes to
    // (1, 1); on a straight run k is half the inset. Neighbouring corners must differ, as the edge
    // lengths are divisors.
    const double k = inset / (1 + n1x * n2x + n1y * n2y);
    top[i] = {c.x + k * (n1x + n2x), c.y + k * (n1y + n2y)};
  }
  auto at = [](const tPlatePoint& p, double z) { return P({p.x, p.y, z}); };
  double cx = 0, cy = 0;
  for (const tPlatePoint& p : bottom) cx += p.x / double(n), cy += p.y / double(n);
  const TPoint3D ct = P({cx, cy, z1}), cbt = P({cx, cy, z0});
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    Facet(at(bottom[i], z0), at(bottom[j], z0), at(top[j], z1));
    Facet(at(bottom[i], z0), at(top[j], z1), at(top[i], z1));
    Facet(ct, at(top[i], z1), at(top[j], z1));
    Facet(cbt, at(bottom[j], z0), at(bottom[i], z0));
  }
}

void TSupportMeshBuilder::MoveInto(tSTLtype& store) {
  const auto n = static_cast<int32_t>(tris_.size());
  store.tri.SetLength(n);
  store.normals.SetLength(n);
  for (int32_t k = 0; k < n; ++k) {
    store.tri[k] = tris_[k];
    store.normals[k] = NormalOf(tris_[k]);
  }
  store.size = n;
  // Swapping with a temporary releases the memory, which clear() would keep. Facets() then counts
  // from 0 again.
  std::vector<tris>().swap(tris_);
}

// Works by index alone, so mesh must hold the facets in the order the parts were recorded against.
// With 100 facets and parts starting at 0 and 32, the last 36 are returned.
tSTLtype FacetsBesideFrusta(const tSTLtype& mesh, const std::vector<tSupportPart>& parts) {
  std::vector<bool> inFrustum(size_t(std::max(mesh.size, 0)), false);
  for (const tSupportPart& p : parts)
    for (int64_t k = p.firstFacet; p.firstFacet >= 0 && k < p.firstFacet + kFrustumFacets; ++k)
      if (k < mesh.size) inFrustum[size_t(k)] = true;
  const auto n = static_cast<int32_t>(std::count(inFrustum.begin(), inFrustum.end(), false));
  tSTLtype out;
  out.tri.SetLength(n);
  out.normals.SetLength(n);
  out.size = n;
  int32_t w = 0;
  for (int32_t k = 0; k < mesh.size; ++k) {
    if (inFrustum[size_t(k)]) continue;
    out.tri[w] = mesh.tri[k];
    out.normals[w++] = mesh.normals[k];
  }
  return out;
}

double SignedVolume(const tSTLtype& s) {
  double v = 0;
  for (int32_t k = 0; k < s.size; ++k) {
    const tris& t = s.tri[k];
    const double a[3] = {t.a.X, t.a.Y, t.a.Z}, b[3] = {t.b.X, t.b.Y, t.b.Z},
                 c[3] = {t.c.X, t.c.Y, t.c.Z};
    // Six times the signed volume of the tetrahedron from the origin to this facet. Over a closed
    // surface the portions outside cancel, wherever the origin lies; an open surface gives no
    // meaningful volume. Overlapping solids count their common space more than once.
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
         a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

void WriteStlFile(const std::string& path, const tSTLtype& s) {
  // An 80-byte header, then the facet count in 4 bytes. Many readers take a file that begins with
  // "solid" for the text form, so the header must not start that way.
  std::string bytes(84, '\0');
  std::memcpy(bytes.data(), "support structures", 18);
  const int32_t n = s.size;
  std::memcpy(bytes.data() + 80, &n, 4);
  bytes.reserve(84 + size_t(n) * 50);
  for (int32_t k = 0; k < n; ++k) {
    // Each record is 12 bytes of normal, 36 of corners and 2 left zero as the attribute count. The
    // copies rely on both records being packed floats in the file's byte order.
    char facet[50] = {};
    std::memcpy(facet, &s.normals[k], 12);
    std::memcpy(facet + 12, &s.tri[k], 36);
    bytes.append(facet, 50);
  }
  SaveFile(path, bytes);
}
