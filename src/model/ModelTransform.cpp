/*
 * Converts the turn, scale and offset fields of a model into matrices, points and bounds, and a
 * suitable matrix back into fields. TransformMatrix holds the formula; PlacedMatrix adds the lift
 * to it and PlateMatrix the plate offset, while DecomposeMatrix inverts it for the same box
 * centre. Bounds take a separate path: TurnedBoundsOf measures the facets with the offsets at
 * zero, through one cache shared by all callers, and PlacedBounds, KeepingLowestPoint and Levelled
 * add or solve for offsets on top of that box. A model that is neither turned nor scaled uses its
 * stored bounds, without a pass over the facets.
 */
#include "ModelTransform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "TurnCache.h"

namespace {

using tMatrix33 = std::array<std::array<double, 3>, 3>;

// Sine and cosine of an angle in degrees, exact at every quarter turn.
void SinCos(double degrees, double& s, double& c) {
  const double turn = std::fmod(degrees, 360.0);
  const double quarters = turn / 90.0;
  if (quarters == std::floor(quarters)) {
    static constexpr double kSin[4] = {0, 1, 0, -1};
    // fmod keeps the sign, so the index is brought back into 0..3: -90 gives quarters = -1 and q =
    // 3, hence sine -1 and cosine 0.
    const int q = (static_cast<int>(quarters) % 4 + 4) % 4;
    s = kSin[q];
    // The cosine is the sine one quarter turn further on, so one table serves both.
    c = kSin[(q + 1) % 4];
    return;
  }
  const double r = turn * std::numbers::pi / 180.0;
  s = std::sin(r);
  c = std::cos(r);
}

tMatrix33 Multiply(const tMatrix33& a, const tMatrix33& b) {
  tMatrix33 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return r;
}

tMatrix33 Rotation(const tModelTransform& t) {
  double sx, cx, sy, cy, sz, cz;
  SinCos(t.rx, sx, cx);
  SinCos(t.ry, sy, cy);
  SinCos(t.rz, sz, cz);
  const tMatrix33 rx{{{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}}};
  const tMatrix33 ry{{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
  const tMatrix33 rz{{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}};
  return Multiply(rz, Multiply(ry, rx));
}

double Degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}

// Widens a box by a point that is a finite number.
void Widen(tBox3& b, const double (&p)[3], bool& any) {
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return;
  // The first finite point replaces the box outright; widening the zero-filled box instead would
  // pull the origin into the bounds.
  if (!any) {
    b = {p[0], p[0], p[1], p[1], p[2], p[2]};
    any = true;
    return;
  }
  b.xmin = std::min(b.xmin, p[0]), b.xmax = std::max(b.xmax, p[0]);
  b.ymin = std::min(b.ymin, p[1]), b.ymax = std::max(b.ymax, p[1]);
  b.zmin = std::min(b.zmin, p[2]), b.zmax = std::max(b.zmax, p[2]);
}

// Stays in double so that bounds are not rounded to float on the way; MapPoint narrows the result
// itself.
void Map(const tMatrix34& m, const TPoint3D& f, double (&out)[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = m.m[i][0] * f.X + m.m[i][1] * f.Y + m.m[i][2] * f.Z + m.m[i][3];
}

TTurnCache<tBox3>& TurnedBoundsCache() {
  static TTurnCache<tBox3> cache;
  return cache;
}

}  // namespace

float ScaleFromPercent(double percent) {
  return static_cast<float>(percent / 100.0);
}

double PercentOfScale(float factor) {
  return double{factor} * 100.0;
}

tModelTransform TransformOf(const tThreeDobj& obj) {
  return {obj.rx, obj.ry, obj.rz, obj.sx, obj.sy, obj.sz, obj.px, obj.py, obj.pz};
}

void StoreTransform(tThreeDobj& obj, const tModelTransform& t) {
  obj.rx = t.rx, obj.ry = t.ry, obj.rz = t.rz;
  obj.sx = t.sx, obj.sy = t.sy, obj.sz = t.sz;
  obj.px = t.px, obj.py = t.py, obj.pz = t.pz;
}

TPoint3D BoxCentre(const tThreeDobj& obj) {
  if (obj.stltype.size <= 0) return {0, 0, 0};
  // Widening to double before the sum keeps two large floats from overflowing and the midpoint
  // from being rounded twice.
  const auto mid = [](float lo, float hi) {
    return static_cast<float>((double{lo} + double{hi}) / 2);
  };
  return {mid(obj.xmin, obj.xmax), mid(obj.ymin, obj.ymax), mid(obj.zmin, obj.zmax)};
}

tMatrix34 TransformMatrix(const tModelTransform& t, const TPoint3D& centre) {
  const tMatrix33 r = Rotation(t);
  // A zero-filled record that no reader filled has scale 0: it counts as 1.
  const auto factor = [](float f) { return f == 0 ? 1.0 : double{f}; };
  const double s[3] = {factor(t.sx), factor(t.sy), factor(t.sz)};
  const double c[3] = {centre.X, centre.Y, centre.Z};
  const double p[3] = {t.px, t.py, t.pz};
  tMatrix34 m;
  for (int i = 0; i < 3; ++i) {
    // Scaling column j by s[j] is R * S, so the factors act along the file's axes before the turn.
    // With rz = 90, sx = 2, p = 0 and centre (10, 0, 0), L c is (0, 20, 0) and the translation
    // (10, -20, 0), which maps the centre onto itself.
    for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j] * s[j];
    // p + (c - L c): exactly p when L is the identity.
    const double lc = m.m[i][0] * c[0] + m.m[i][1] * c[1] + m.m[i][2] * c[2];
    // The brackets matter: adding p and c first could round, and an unturned model would no longer
    // move by exactly p.
    m.m[i][3] = p[i] + (c[i] - lc);
  }
  return m;
}

tMatrix34 PlacedMatrix(const tThreeDobj& obj) {
  tMatrix34 m = TransformMatrix(TransformOf(obj), BoxCentre(obj));
  // Added to the finished translation, the lift is a pure rise in height, whatever the turn or
  // scale.
  m.m[2][3] += obj.lift;
  return m;
}

tMatrix34 PlateMatrix(const tThreeDobj& obj) {
  tMatrix34 m = PlacedMatrix(obj);
  m.m[0][3] += kSceneOffsetMm, m.m[1][3] += kSceneOffsetMm;
  return m;
}

tMatrix34 PlateMatrixAt(const tThreeDobj& obj, const tModelTransform& t) {
  tMatrix34 m = TransformMatrix(t, BoxCentre(obj));
  m.m[0][3] += kSceneOffsetMm, m.m[1][3] += kSceneOffsetMm;
  return m;
}

TPoint3D SceneOfPlate(double x, double y, double h) {
  // Height becomes the downward scene Y and plate y the scene Z: plate (5, 7) at height 3 gives
  // scene (5, -2, 7).
  return {static_cast<float>(x), static_cast<float>(kSceneOffsetMm - h), static_cast<float>(y)};
}

TPoint3D SceneOfPlaced(const TPoint3D& p) {
  const TPoint3D plate = PlateOfPlaced(p);
  return SceneOfPlate(plate.X, plate.Y, plate.Z);
}

TPoint3D PlateOfPlaced(const TPoint3D& p) {
  return {static_cast<float>(p.X + kSceneOffsetMm), static_cast<float>(p.Y + kSceneOffsetMm), p.Z};
}

std::optional<tModelTransform> DecomposeMatrix(const tMatrix34& m, const TPoint3D& centre) {
  double s[3];
  tMatrix33 r{};
  for (int j = 0; j < 3; ++j) {
    // The columns of R * S are those of R stretched by the factors, so their lengths are the scale
    // and dividing by them leaves R.
    s[j] = std::sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
    // Written as a negation so that a NaN length is refused along with a zero one.
    if (!(s[j] > 0) || !std::isfinite(s[j])) return std::nullopt;
    for (int i = 0; i < 3; ++i) r[i][j] = m.m[i][j] / s[j];
  }
  // The columns of a rotation are orthonormal and right-handed.
  constexpr double kTolerance = 1e-6;
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const double dot = r[0][a] * r[0][b] + r[1][a] * r[1][b] + r[2][a] * r[2][b];
      if (std::abs(dot) > kTolerance) return std::nullopt;
    }
  }
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // Column lengths cannot be negative, so a mirror shows only here: diag(-1, 1, 1) gives factors
  // of 1 and a determinant of -1.
  if (det < 0) return std::nullopt;
  // R = Rz Ry Rx: r[2][0] = -sin(ry); at ry = +-90 only rx + rz or rx - rz is fixed, rz = 0.
  double rx, ry, rz;
  // Rounding can push the entry slightly past 1, where asin would return NaN.
  const double sy = std::clamp(-r[2][0], -1.0, 1.0);
  ry = std::asin(sy);
  if (std::abs(sy) < 1 - 1e-12) {
    rx = std::atan2(r[2][1], r[2][2]);
    rz = std::atan2(r[1][0], r[0][0]);
  } else {
    rz = 0;
    // With ry at 90, r[0][1] and r[1][1] are the sine and cosine of rx - rz, so rx = 30, rz = 20
    // comes back as rx = 10, rz = 0, the same rotation. At -90 the factor sy corrects the sign and
    // the sum rx + rz is found.
    rx = std::atan2(sy * r[0][1], r[1][1]);
  }
  tModelTransform t;
  t.rx = static_cast<float>(Degrees(rx));
  t.ry = static_cast<float>(Degrees(ry));
  t.rz = static_cast<float>(Degrees(rz));
  t.sx = static_cast<float>(s[0]), t.sy = static_cast<float>(s[1]), t.sz = static_cast<float>(s[2]);
  // m's translation is p + c - L c.
  const double c[3] = {centre.X, centre.Y, centre.Z};
  // Solves TransformMatrix's translation for p. The result holds only for this centre; rebuilding
  // with another one would shift a turned or scaled model.
  float* p[3] = {&t.px, &t.py, &t.pz};
  for (int i = 0; i < 3; ++i) {
    const double lc = m.m[i][0] * c[0] + m.m[i][1] * c[1] + m.m[i][2] * c[2];
    *p[i] = static_cast<float>(m.m[i][3] - (c[i] - lc));
  }
  return t;
}

// An exact comparison suffices because SinCos is exact at quarter turns: a turn of 360 at scale 1
// still counts as only moved.
bool OnlyMoved(const tMatrix34& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m.m[i][j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

TPoint3D MapPoint(const tMatrix34& m, const TPoint3D& f) {
  double p[3];
  Map(m, f, p);
  return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

tMatrix34 operator*(const tMatrix34& a, const tMatrix34& b) {
  tMatrix34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    // The unwritten fourth row is (0, 0, 0, 1), so a's translation enters the last column alone.
    r.m[i][3] += a.m[i][3];
  }
  return r;
}

tBox3 BoundsUnder(const tSTLtype& store, const tMatrix34& m) {
  tBox3 box;
  bool any = false;
  // The smaller of the declared count and the real array length keeps the loop inside the store
  // when the two differ.
  const int64_t n = std::min<int64_t>(store.size, store.tri.Length());
  for (int64_t f = 0; f < n; ++f) {
    const tris& t = store.tri[static_cast<size_t>(f)];
    double p[3];
    for (const TPoint3D* corner : {&t.a, &t.b, &t.c}) {
      Map(m, *corner, p);
      Widen(box, p, any);
    }
  }
  return box;
}

tBox3 PlacedBounds(const tThreeDobj& obj) {
  const tMatrix34 m = PlacedMatrix(obj);
  const bool facets = obj.stltype.size > 0 && obj.stltype.tri.Length() > 0;
  if (facets && !OnlyMoved(m)) {
    // An offset shifts a box without changing its shape, so it is added to the turned box and
    // moving a model needs no new measurement.
    tBox3 b = TurnedBounds(obj);
    b.xmin += obj.px, b.xmax += obj.px, b.ymin += obj.py, b.ymax += obj.py;
    const double z = double{obj.pz} + obj.lift;
    b.zmin += z, b.zmax += z;
    return b;
  }
  const double z = double{obj.pz} + obj.lift;
  return {double{obj.xmin} + obj.px, double{obj.xmax} + obj.px, double{obj.ymin} + obj.py,
          double{obj.ymax} + obj.py, double{obj.zmin} + z,      double{obj.zmax} + z};
}

tBox3 PlateBounds(const tThreeDobj& obj) {
  tBox3 b = PlacedBounds(obj);
  b.xmin += kSceneOffsetMm, b.xmax += kSceneOffsetMm;
  b.ymin += kSceneOffsetMm, b.ymax += kSceneOffsetMm;
  return b;
}

tModelTransform KeepingLowestPoint(const tThreeDobj& obj, const tModelTransform& t) {
  tModelTransform kept = t;
  const tModelTransform now = TransformOf(obj);
  const bool sameTurn = t.rx == now.rx && t.ry == now.ry && t.rz == now.rz && t.sx == now.sx &&
                        t.sy == now.sy && t.sz == now.sz;
  // With the turn and scale unchanged the height is copied, not recomputed, so it gathers no
  // rounding; t's own pz is ignored on both paths.
  if (sameTurn || obj.stltype.size <= 0) {
    kept.pz = obj.pz;
    return kept;
  }
  // If pz is 2 and the turned zmin -5, the lowest point is at -3; a new turn with zmin -8 then
  // needs pz = 5. The lift is in neither term, since PlacedMatrix adds it afterwards.
  const double lowest = double{obj.pz} + TurnedBounds(obj).zmin;
  kept.pz = static_cast<float>(lowest - TurnedBoundsOf(obj, t).zmin);
  return kept;
}

tBox3 TurnedBounds(const tThreeDobj& obj) {
  return TurnedBoundsOf(obj, TransformOf(obj));
}

tBox3 TurnedBoundsOf(const tThreeDobj& obj, const tModelTransform& turn) {
  tModelTransform t = turn;
  // Cleared offsets make placements that differ only in position ask the cache for the same entry.
  t.px = t.py = t.pz = 0;
  const tMatrix34 m = TransformMatrix(t, BoxCentre(obj));
  // Without facets the bounds are the reader's start values, whatever the turn.
  const bool facets = obj.stltype.size > 0 && obj.stltype.tri.Length() > 0;
  if (facets && !OnlyMoved(m)) {
    // The facets are measured, not the eight corners of the file's box, which once turned could
    // enclose more than the model does.
    return TurnedBoundsCache().Get(obj, t, [&] { return BoundsUnder(obj.stltype, m); });
  }
  return {obj.xmin, obj.xmax, obj.ymin, obj.ymax, obj.zmin, obj.zmax};
}

// Unturned, the lowest corner is zmin itself, as the file has it.
tModelTransform Levelled(const tThreeDobj& obj) {
  tModelTransform t = TransformOf(obj);
  t.px = t.py = 0;
  // Subtracting from 0.0 gives plain 0 for a model already at zmin = 0, where a negation would
  // give -0.
  t.pz = static_cast<float>(0.0 - TurnedBounds(obj).zmin);
  return t;
}
