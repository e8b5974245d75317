/*
 * Chooses a reader by the file's extension and holds the steps that turn raw corners and a file's
 * matrix into a placed object. ReadObj shows the order these steps need: ResetFileObject,
 * SizeFacetStore, then for each facet its corners followed by FinishFacet. PlaceByFileMatrix comes
 * after that, because it turns about the centre of the finished bounds. PlacementMatrix goes the
 * other way and gives the matrix to save.
 */
#include "ModelFiles.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ModelTransform.h"
#include "rtl/SysUtils.h"

namespace {

// The minimum starts at +2^31 and the maximum at -2^31, so the first corner inside that range
// replaces both.
constexpr float kBoundStart = 2147483648.0f;

// Two separate tests, not an else: the first corner has to set both ends. A NaN fails both and
// leaves the bounds alone.
inline void Widen(float v, float& lo, float& hi) {
  if (lo > v) lo = v;
  if (v > hi) hi = v;
}

std::string LowerExtension(const std::string& fnam) {
  // The folder part is cut off first, so a dot in a folder's name is not taken for the extension.
  // Only the last dot counts: "part.v2.STL" gives ".stl".
  const std::string name = ExtractFileName(fnam);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

double Determinant(const tAffine3x4& a) {
  const auto& m = a.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

tAffine3x4 tAffine3x4::Translation(double x, double y, double z) {
  tAffine3x4 a;
  a.m[0][3] = x;
  a.m[1][3] = y;
  a.m[2][3] = z;
  return a;
}

bool tAffine3x4::IsTranslation() const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
  return true;
}

TPoint3D tAffine3x4::Apply(const TPoint3D& p) const {
  const double x = p.X, y = p.Y, z = p.Z;
  const auto row = [&](int r) {
    return static_cast<float>(m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
  };
  return {row(0), row(1), row(2)};
}

tAffine3x4 operator*(const tAffine3x4& a, const tAffine3x4& b) {
  tAffine3x4 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // The implied fourth row of b is 0 0 0 1, so a's translation enters the last column only. If
      // a doubles and b moves x by 5, the x translation is 0 + 2 * 5 = 10; with the two swapped it
      // is 5.
      double v = c == 3 ? a.m[r][3] : 0.0;
      for (int k = 0; k < 3; ++k) v += a.m[r][k] * b.m[k][c];
      out.m[r][c] = v;
    }
  }
  return out;
}

tModelFormat ModelFormatOf(const std::string& fnam) {
  const std::string ext = LowerExtension(fnam);
  if (ext == ".3mf") return tModelFormat::ThreeMF;
  if (ext == ".obj") return tModelFormat::Obj;
  return tModelFormat::Stl;
}

std::vector<tFileObject> ReadModelFile(const std::string& fnam, const tReadProgress& progress) {
  switch (ModelFormatOf(fnam)) {
    case tModelFormat::ThreeMF:
      return Read3mf(fnam, progress);
    case tModelFormat::Obj:
      return ReadObj(fnam, progress);
    case tModelFormat::Stl:
      break;
  }
  std::vector<tFileObject> read(1);
  ReadStl(fnam, read[0].obj, progress);
  return read;
}

void ResetFileObject(tThreeDobj& obj, const std::u16string& name) {
  obj.px = obj.py = obj.pz = 0;
  obj.sx = obj.sy = obj.sz = 1;
  obj.rx = obj.ry = obj.rz = 0;
  obj.xmin = obj.ymin = obj.zmin = kBoundStart;
  obj.xmax = obj.ymax = obj.zmax = -kBoundStart;
  obj.meshNum = 0;
  obj.name = name;
  obj.materialID = 0;
}

void SizeFacetStore(tThreeDobj& obj, int32_t n) {
  obj.stltype.normals.SetLength(n);
  obj.stltype.tri.SetLength(n);
  obj.stltype.size = n;
  obj.NumTris = n;
}

void FinishFacet(tThreeDobj& obj, int32_t f) {
  const tris& t = obj.stltype.tri[f];
  const double ux = double(t.b.X) - t.a.X, uy = double(t.b.Y) - t.a.Y, uz = double(t.b.Z) - t.a.Z;
  const double vx = double(t.c.X) - t.a.X, vy = double(t.c.Y) - t.a.Y, vz = double(t.c.Z) - t.a.Z;
  // Cross product of the edges a-b and a-c. Corners (0,0,0), (1,0,0), (0,1,0) give nz = 1 * 1 - 0
  // = 1, a normal pointing up.
  const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
  tpoint_3d& n = obj.stltype.normals[f];
  n = len > 0 ? tpoint_3d{float(nx / len), float(ny / len), float(nz / len)} : tpoint_3d{};
  for (const TPoint3D* p : {&t.a, &t.b, &t.c}) {
    Widen(p->X, obj.xmin, obj.xmax);
    Widen(p->Y, obj.ymin, obj.ymax);
    Widen(p->Z, obj.zmin, obj.zmax);
  }
}

void PlaceByFileMatrix(tThreeDobj& obj, const tAffine3x4& matrix) {
  // A turn and scale about any point is kept as the model's transform, so the file's facets
  // stay as they are and the plate saves and opens again the same.
  tMatrix34 placed;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) placed.m[i][j] = matrix.m[i][j];
  if (const std::optional<tModelTransform> t = DecomposeMatrix(placed, BoxCentre(obj))) {
    StoreTransform(obj, *t);
    return;
  }
  // Shear or mirroring has no transform fields: it goes into the facets.
  if (!matrix.IsTranslation()) {
    tAffine3x4 linear = matrix;
    // The translation goes into px, py and pz below; left in here it would be applied twice.
    for (auto& row : linear.m) row[3] = 0;
    // A mirroring matrix turns the corners' order: swapping two keeps the facets facing out.
    const bool mirrors = Determinant(linear) < 0;
    // FinishFacet only widens, so the bounds must start afresh or they would still cover the
    // corners before the mapping.
    obj.xmin = obj.ymin = obj.zmin = kBoundStart;
    obj.xmax = obj.ymax = obj.zmax = -kBoundStart;
    for (int32_t f = 0; f < obj.stltype.size; ++f) {
      tris& t = obj.stltype.tri[f];
      // The right side is built whole before it is assigned, so the old corners are the ones read.
      t = {linear.Apply(t.a), linear.Apply(mirrors ? t.c : t.b), linear.Apply(mirrors ? t.b : t.c)};
      FinishFacet(obj, f);
    }
  }
  obj.px = static_cast<float>(matrix.m[0][3]);
  obj.py = static_cast<float>(matrix.m[1][3]);
  obj.pz = static_cast<float>(matrix.m[2][3]);
}

tAffine3x4 PlacementMatrix(const tThreeDobj& obj) {
  // Supports are not saved, so neither is the lift they give.
  const tMatrix34 placed = TransformMatrix(TransformOf(obj), BoxCentre(obj));
  tAffine3x4 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) out.m[i][j] = placed.m[i][j];
  return out;
}
