#pragma once
// Small closed models built in memory for the layer tests, and contour measures.

#include <cmath>
#include <vector>

#include "GenStl.h"
#include "LayerSlicer.h"

namespace printfix {

struct P2 {
  double x, y;
};

inline tpoint_3d WindingNormal(const tris& t) {
  const double e1[3] = {double{t.b.X} - t.a.X, double{t.b.Y} - t.a.Y, double{t.b.Z} - t.a.Z};
  const double e2[3] = {double{t.c.X} - t.a.X, double{t.c.Y} - t.a.Y, double{t.c.Z} - t.a.Z};
  double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                 e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (len > 0) n[0] /= len, n[1] /= len, n[2] /= len;
  return {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
}

// Appends facet (a, b, c), counter-clockwise seen from outside, with its outward normal.
inline void AddFacet(tSTLtype& s, const TPoint3D& a, const TPoint3D& b, const TPoint3D& c) {
  const int32_t n = s.size;
  s.tri.SetLength(n + 1);
  s.normals.SetLength(n + 1);
  s.tri[n] = {a, b, c};
  s.normals[n] = WindingNormal(s.tri[n]);
  s.size = n + 1;
}

inline TPoint3D At(const P2& p, double z) {
  return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(z)};
}

inline void AddQuad(tSTLtype& s, const TPoint3D& a, const TPoint3D& b, const TPoint3D& c,
                    const TPoint3D& d) {
  AddFacet(s, a, b, c);
  AddFacet(s, a, c, d);
}

// Vertical walls along a ring of points (counter-clockwise around a solid, clockwise around a
// hole), from z0 to z1, each split at the heights in `splits`.
inline void AddWalls(tSTLtype& s, const std::vector<P2>& ring, double z0, double z1,
                     const std::vector<double>& splits = {}) {
  std::vector<double> zs = {z0};
  zs.insert(zs.end(), splits.begin(), splits.end());
  zs.push_back(z1);
  for (size_t i = 0; i < ring.size(); ++i) {
    const P2& a = ring[i];
    const P2& b = ring[(i + 1) % ring.size()];
    for (size_t k = 0; k + 1 < zs.size(); ++k)
      AddQuad(s, At(a, zs[k]), At(b, zs[k]), At(b, zs[k + 1]), At(a, zs[k + 1]));
  }
}

inline std::vector<P2> Rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A closed box; splits add rings of corners at those heights.
inline void AddBox(tSTLtype& s, double x0, double y0, double z0, double x1, double y1, double z1,
                   const std::vector<double>& splits = {}) {
  const auto r = Rect(x0, y0, x1, y1);
  AddWalls(s, r, z0, z1, splits);
  AddQuad(s, At(r[0], z1), At(r[1], z1), At(r[2], z1), At(r[3], z1));
  AddQuad(s, At(r[3], z0), At(r[2], z0), At(r[1], z0), At(r[0], z0));
}

// A closed square tube: the box (x0, y0)-(x1, y1) with a square hole of half width h through
// its middle, from z0 to z1.
inline void AddTube(tSTLtype& s, double x0, double y0, double x1, double y1, double h, double z0,
                    double z1) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const auto outer = Rect(x0, y0, x1, y1);
  auto inner = Rect(cx - h, cy - h, cx + h, cy + h);
  AddWalls(s, outer, z0, z1);
  AddWalls(s, {inner[3], inner[2], inner[1], inner[0]}, z0, z1);
  for (size_t i = 0; i < 4; ++i) {
    const size_t j = (i + 1) % 4;
    AddQuad(s, At(outer[i], z1), At(outer[j], z1), At(inner[j], z1), At(inner[i], z1));
    AddQuad(s, At(inner[i], z0), At(inner[j], z0), At(outer[j], z0), At(outer[i], z0));
  }
}

inline double SignedArea(const tContour& c) {
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const tPlatePoint& p = c[i];
    const tPlatePoint& q = c[(i + 1) % c.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// The generated sphere of the benchmarks: radius 20, standing on z = 0, outward normals.
inline void AddGenSphere(tSTLtype& s, int32_t n) {
  const tGenSphere sphere(n);
  s.tri.SetLength(n);
  s.normals.SetLength(n);
  s.size = n;
  for (int32_t k = 0; k < n; ++k) {
    const tGenFacet f = sphere.Facet(k);
    const auto& c = f.corner;
    s.tri[k] = {
        {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    s.normals[k] = {f.normal[0], f.normal[1], f.normal[2]};
  }
}

}  // namespace printfix
