#include "Orientation.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "SupportSettings.h"

namespace {

constexpr double kIslandCost = 25;      // square millimetres of overhang an island counts as
constexpr double kHeightCost = 1;       // square millimetres per millimetre of height
constexpr double kColumnScale = 10;     // a surface 10 mm up costs twice one at the bottom
constexpr double kRestingMm = 0.1;      // facets this close to the lowest point rest on the pad
constexpr double kDistinctCos = 0.985;  // about 10 degrees apart

using tV = std::array<double, 3>;

double Dot(const tV& a, const tV& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The store's corners as the model is turned and scaled for the search (no map: as stored).
struct tCorners {
  const tRotation* map = nullptr;
  tV operator()(const TPoint3D& p) const {
    if (map == nullptr) return {p.X, p.Y, p.Z};
    const tRotation& m = *map;
    return {m[0][0] * p.X + m[0][1] * p.Y + m[0][2] * p.Z,
            m[1][0] * p.X + m[1][1] * p.Y + m[1][2] * p.Z,
            m[2][0] * p.X + m[2][1] * p.Y + m[2][2] * p.Z};
  }
};

// Local lowest corners: a corner lower than every corner it shares an edge with (ties go to
// the lower number, so a flat bottom counts once).
int64_t Islands(const tSTLtype& s, const tCorners& placed, const tV& up,
                const std::vector<uint32_t>& corner, size_t corners) {
  std::vector<double> h(corners);
  for (int32_t f = 0; f < s.size; ++f) {
    const TPoint3D c[3] = {s.tri[f].a, s.tri[f].b, s.tri[f].c};
    for (int k = 0; k < 3; ++k) h[corner[3 * size_t(f) + k]] = Dot(placed(c[k]), up);
  }
  std::vector<uint8_t> lowest(corners, 1);
  for (int32_t f = 0; f < s.size; ++f) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = corner[3 * size_t(f) + k], b = corner[3 * size_t(f) + (k + 1) % 3];
      const bool aLower = h[a] < h[b] || (h[a] == h[b] && a < b);
      lowest[aLower ? b : a] = 0;
    }
  }
  int64_t n = 0;
  for (const uint8_t l : lowest) n += l;
  return n;
}

// Numbers the distinct corners of the store (by their bits).
std::vector<uint32_t> CornerNumbers(const tSTLtype& s, size_t& count) {
  struct tHash {
    size_t operator()(const TPoint3D& p) const {
      return std::hash<float>()(p.X) * 73856093u ^ std::hash<float>()(p.Y) * 19349663u ^
             std::hash<float>()(p.Z) * 83492791u;
    }
  };
  std::unordered_map<TPoint3D, uint32_t, tHash> ids;
  std::vector<uint32_t> corner(3 * size_t(s.size));
  for (int32_t f = 0; f < s.size; ++f) {
    const TPoint3D c[3] = {s.tri[f].a, s.tri[f].b, s.tri[f].c};
    for (int k = 0; k < 3; ++k)
      corner[3 * size_t(f) + k] = ids.try_emplace(c[k], uint32_t(ids.size())).first->second;
  }
  count = ids.size();
  return corner;
}

double Score(const tSTLtype& s, const tCorners& placed, const tV& up, double overhangDeg,
             const std::vector<uint32_t>& corner, size_t corners) {
  const double cosCrit = std::cos(overhangDeg * std::numbers::pi / 180);
  double lo = 1e300, hi = -1e300;
  for (int32_t f = 0; f < s.size; ++f)
    for (const TPoint3D& p : {s.tri[f].a, s.tri[f].b, s.tri[f].c}) {
      const double h = Dot(placed(p), up);
      lo = std::min(lo, h), hi = std::max(hi, h);
    }
  double overhang = 0;
  for (int32_t f = 0; f < s.size; ++f) {
    const tV a = placed(s.tri[f].a), b = placed(s.tri[f].b), c = placed(s.tri[f].c);
    const tV e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const tV n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
               e1[0] * e2[1] - e1[1] * e2[0]};
    const double area2 = std::sqrt(Dot(n, n));
    if (!(area2 > 0)) continue;
    const double down = -Dot(n, up) / area2;  // 1 for a ceiling
    if (down <= cosCrit) continue;
    const double height = (Dot(a, up) + Dot(b, up) + Dot(c, up)) / 3 - lo;
    if (height < kRestingMm) continue;  // the face the model rests on
    overhang += area2 / 2 * (down - cosCrit) / (1 - cosCrit) * (1 + height / kColumnScale);
  }
  // The lowest corner of all is where the model rests, not an island.
  const int64_t islands = Islands(s, placed, up, corner, corners) - 1;
  return overhang + kIslandCost * double(islands) + kHeightCost * (hi - lo);
}

// The frame's six axis directions, then an even spread; a turned model also tries its file's
// axis directions as they stand now, so the flat faces it was drawn with are found again
// exactly (a face's normal turns with the model; a scale along the file's axes keeps it).
std::vector<tV> Directions(const tRotation* map) {
  std::vector<tV> d = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  constexpr int n = 400;
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1 - 2 * (i + 0.5) / n, r = std::sqrt(1 - z * z);
    d.push_back({r * std::cos(golden * i), r * std::sin(golden * i), z});
  }
  if (map == nullptr) return d;
  for (int j = 0; j < 3; ++j) {
    const tV axis{(*map)[0][j], (*map)[1][j], (*map)[2][j]};
    const double length = std::sqrt(Dot(axis, axis));
    if (!(length > 0)) continue;
    for (const double sign : {1.0, -1.0})
      d.push_back({sign * axis[0] / length, sign * axis[1] / length, sign * axis[2] / length});
  }
  return d;
}

// Standing on each of the model's largest flat regions: facets are gathered by the direction
// of their normal (bins of about 3 degrees), and the few bins of most area give their mean
// normal, pointing down. A face drawn in any direction is found exactly, where the even spread
// comes only within a few degrees of it.
void AddRestingDirections(const tSTLtype& s, const tCorners& placed, std::vector<tV>& d) {
  constexpr int kRows = 64, kColumns = 128, kTaken = 12;
  struct tBin {
    double area = 0;
    tV sum{0, 0, 0};
  };
  std::vector<tBin> bins(kRows * kColumns);
  for (int32_t f = 0; f < s.size; ++f) {
    const tV a = placed(s.tri[f].a), b = placed(s.tri[f].b), c = placed(s.tri[f].c);
    const tV e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const tV n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
               e1[0] * e2[1] - e1[1] * e2[0]};
    const double area2 = std::sqrt(Dot(n, n));
    if (!(area2 > 0) || !std::isfinite(area2)) continue;
    const double polar = std::acos(std::clamp(n[2] / area2, -1.0, 1.0)) / std::numbers::pi;
    const double around = (std::atan2(n[1], n[0]) + std::numbers::pi) / (2 * std::numbers::pi);
    const int row = std::min(kRows - 1, int(polar * kRows));
    const int column = std::min(kColumns - 1, int(around * kColumns));
    tBin& bin = bins[size_t(row) * kColumns + size_t(column)];
    bin.area += area2;
    for (int k = 0; k < 3; ++k) bin.sum[k] += n[k];  // area-weighted, as the cross product is
  }
  std::vector<size_t> order(bins.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return bins[x].area > bins[y].area; });
  for (int k = 0; k < kTaken; ++k) {
    const tV& n = bins[order[size_t(k)]].sum;
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0)) break;
    d.push_back({-n[0] / length, -n[1] / length, -n[2] / length});
  }
}

}  // namespace

tRotation TurnUp(const tV& up) {
  const tV z{0, 0, 1};
  const tV axis{up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2],
                up[0] * z[1] - up[1] * z[0]};
  const double s = std::sqrt(Dot(axis, axis)), c = Dot(up, z);
  if (s < 1e-12) {
    if (c > 0) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};  // half a turn about x
  }
  const tV k{axis[0] / s, axis[1] / s, axis[2] / s};
  const double t = 1 - c;
  return {{{c + k[0] * k[0] * t, k[0] * k[1] * t - k[2] * s, k[0] * k[2] * t + k[1] * s},
           {k[1] * k[0] * t + k[2] * s, c + k[1] * k[1] * t, k[1] * k[2] * t - k[0] * s},
           {k[2] * k[0] * t - k[1] * s, k[2] * k[1] * t + k[0] * s, c + k[2] * k[2] * t}}};
}

double SupportScore(const tSTLtype& store, const std::array<double, 3>& up, double overhangDeg) {
  size_t corners = 0;
  const std::vector<uint32_t> corner = CornerNumbers(store, corners);
  return Score(store, {}, up, overhangDeg, corner, corners);
}

tOrientation FindOrientation(const tSTLtype& store, double overhangDeg, int32_t threads,
                             const tSupportProgress& progress, const std::atomic<bool>* cancel) {
  return FindOrientation(store, nullptr, overhangDeg, threads, progress, cancel);
}

tOrientation FindOrientation(const tSTLtype& store, const tRotation* map, double overhangDeg,
                             int32_t threads, const tSupportProgress& progress,
                             const std::atomic<bool>* cancel) {
  const tCorners placed{map};
  size_t corners = 0;
  const std::vector<uint32_t> corner = CornerNumbers(store, corners);
  std::vector<tV> dirs = Directions(map);
  AddRestingDirections(store, placed, dirs);
  std::vector<double> scores(dirs.size());
  ParallelLayers(
      int32_t(dirs.size()), threads, cancel,
      [&](int32_t i) {
        scores[size_t(i)] = Score(store, placed, dirs[size_t(i)], overhangDeg, corner, corners);
      },
      progress);
  // Ties keep the earlier direction: the model as it stands first.
  const size_t best = size_t(std::min_element(scores.begin(), scores.end()) - scores.begin());
  tOrientation o;
  o.up = dirs[best];
  o.rotation = TurnUp(o.up);
  o.scoreBefore = scores[0];
  o.scoreAfter = scores[best];
  std::vector<size_t> order(dirs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return scores[x] < scores[y]; });
  for (const size_t i : order) {
    if (int(o.candidates.size()) == kOrientCandidates) break;
    bool distinct = Dot(dirs[i], dirs[0]) < kDistinctCos;
    for (const tV& c : o.candidates) distinct = distinct && Dot(dirs[i], c) < kDistinctCos;
    if (distinct) o.candidates.push_back(dirs[i]);
  }
  return o;
}

tSTLtype RotatedStore(const tSTLtype& store, const tRotation& m) {
  auto turn = [&](float x, float y, float z) {
    return std::array<float, 3>{float(m[0][0] * x + m[0][1] * y + m[0][2] * z),
                                float(m[1][0] * x + m[1][1] * y + m[1][2] * z),
                                float(m[2][0] * x + m[2][1] * y + m[2][2] * z)};
  };
  tSTLtype out;
  out.tri.SetLength(store.size);
  out.normals.SetLength(store.size);
  out.size = store.size;
  for (int32_t f = 0; f < store.size; ++f) {
    TPoint3D* c[3] = {&out.tri[f].a, &out.tri[f].b, &out.tri[f].c};
    const TPoint3D in[3] = {store.tri[f].a, store.tri[f].b, store.tri[f].c};
    for (int k = 0; k < 3; ++k) {
      const auto p = turn(in[k].X, in[k].Y, in[k].Z);
      *c[k] = {p[0], p[1], p[2]};
    }
    if (f < store.normals.Length()) {
      const auto n = turn(store.normals[f].x, store.normals[f].y, store.normals[f].z);
      out.normals[f] = {n[0], n[1], n[2]};
    }
  }
  return out;
}
