/*
 * Builds small overhang test solids as plain facet lists and writes such a list as a binary STL
 * file. GenShape picks a recipe by name and appends each solid's facets to one vector: Box, Ring
 * and Slope come down to Prism, Prism and Frustum make their facets with Tri, and the sphere comes
 * from tGenSphere. Nothing is merged, so parts such as a stem and its cap overlap a little instead
 * of just touching. Corner order alone decides which side is outside, so points or limits given in
 * reverse turn facets inside out.
 */
#include "GenShapes.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "rtl/SysUtils.h"

namespace {

using tV = std::array<double, 3>;

// The normal follows the right-hand rule on a, b, c, so the corners must run counter-clockwise
// seen from outside. It is worked out from the doubles, before rounding to float; a facet without
// area gets a zero normal.
tGenFacet Tri(const tV& a, const tV& b, const tV& c) {
  tGenFacet t{};
  const tV* v[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) t.corner[k][i] = static_cast<float>((*v[k])[i]);
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 0; i < 3; ++i) t.normal[i] = len > 0 ? static_cast<float>(n[i] / len) : 0.0f;
  return t;
}

// A convex polygon, clockwise in the x-z plane (x to the right, z up), swept from y0 to y1.
void Prism(std::vector<tGenFacet>& out, const std::vector<std::array<double, 2>>& xz, double y0,
           double y1) {
  const size_t n = xz.size();
  auto at = [&](size_t i, double y) { return tV{xz[i % n][0], y, xz[i % n][1]}; };
  for (size_t i = 0; i < n; ++i) {
    out.push_back(Tri(at(i, y0), at(i + 1, y0), at(i + 1, y1)));
    out.push_back(Tri(at(i, y0), at(i + 1, y1), at(i, y1)));
  }
  // Both ends are fans from point 0, which fit the polygon only because it is convex. They wind
  // opposite ways, one facing -y and the other +y. A box gets 8 side and 4 end facets.
  for (size_t i = 1; i + 1 < n; ++i) {
    out.push_back(Tri(at(0, y0), at(i + 1, y0), at(i, y0)));
    out.push_back(Tri(at(0, y1), at(i, y1), at(i + 1, y1)));
  }
}

void Box(std::vector<tGenFacet>& out, double x0, double y0, double z0, double x1, double y1,
         double z1) {
  Prism(out, {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}}, y0, y1);
}

// A cone frustum about a vertical axis, radius r0 at z0 and r1 at z1, with 48 sides.
void Frustum(std::vector<tGenFacet>& out, double r0, double z0, double r1, double z1) {
  constexpr int n = 48;
  auto at = [&](int i, double r, double z) {
    const double t = 2 * std::numbers::pi * i / n;
    return tV{r * std::cos(t), r * std::sin(t), z};
  };
  for (int i = 0; i < n; ++i) {
    out.push_back(Tri(at(i, r0, z0), at(i + 1, r0, z0), at(i + 1, r1, z1)));
    out.push_back(Tri(at(i, r0, z0), at(i + 1, r1, z1), at(i, r1, z1)));
    out.push_back(Tri({0, 0, z1}, at(i, r1, z1), at(i + 1, r1, z1)));
    out.push_back(Tri({0, 0, z0}, at(i + 1, r0, z0), at(i, r0, z0)));
  }
}

// A half or whole ring in the x-z plane about (0, cz): sectors from angle a0 to a1 (degrees,
// 0 along +x, counter-clockwise towards +z), radii ri to ro, from y0 to y1.
void Ring(std::vector<tGenFacet>& out, double cz, double ri, double ro, double a0, double a1,
          int sectors, double y0, double y1) {
  for (int s = 0; s < sectors; ++s) {
    // Each angle is worked out from a0 afresh, not by adding steps, so one sector's end and the
    // next one's start are the same angle.
    const double t0 = (a0 + (a1 - a0) * s / sectors) * std::numbers::pi / 180;
    const double t1 = (a0 + (a1 - a0) * (s + 1) / sectors) * std::numbers::pi / 180;
    // Clockwise: along the inner arc, out, back along the outer arc.
    Prism(out,
          {{ri * std::cos(t0), cz + ri * std::sin(t0)},
           {ri * std::cos(t1), cz + ri * std::sin(t1)},
           {ro * std::cos(t1), cz + ro * std::sin(t1)},
           {ro * std::cos(t0), cz + ro * std::sin(t0)}},
          y0, y1);
  }
}

void Slope(std::vector<tGenFacet>& out, double degrees) {
  // The underside runs 20 mm, from x = -10 to 10. At 45 degrees the rise is 20, so it climbs from
  // z = 5 to 25 below a level top at 27, leaving 2 mm at the thin end.
  const double rise = 20 * std::tan(degrees * std::numbers::pi / 180);
  const double z0 = 5, top = z0 + rise + 2;
  Box(out, -15, -5, 0, -9, 5, top);
  Prism(out, {{-10, z0}, {-10, top}, {10, top}, {10, z0 + rise}}, -5, 5);
}

}  // namespace

const std::vector<std::string>& GenShapeNames() {
  static const std::vector<std::string> names = {"t",       "mushroom", "arch",  "ring",
                                                 "slope45", "slope20",  "sphere"};
  return names;
}

std::vector<tGenFacet> GenShape(const std::string& name) {
  std::vector<tGenFacet> f;
  if (name == "t") {
    Box(f, -5, -5, 0, 5, 5, 15.5);
    Box(f, -25, -5, 15, 25, 5, 19);
  } else if (name == "mushroom") {
    Frustum(f, 3, 0, 3, 12.5);
    Frustum(f, 12, 12, 4, 18);
  } else if (name == "arch") {
    Box(f, -15, -4, 0, -10, 4, 15.5);
    Box(f, 10, -4, 0, 15, 4, 15.5);
    Ring(f, 15, 10, 15, 0, 180, 24, -4, 4);
  } else if (name == "ring") {
    Box(f, -20, -2, 0, -16, 2, 30.5);
    Box(f, 16, -2, 0, 20, 2, 30.5);
    Box(f, -20, -2, 30, 20, 2, 33);
    // With its centre at 22 and an outer radius of 8.5, the ring reaches up to 30.5, half a
    // millimetre into the bar, and down to 13.5.
    Ring(f, 22, 6, 8.5, -90, 270, 36, -1.5, 1.5);
  } else if (name == "slope45") {
    Slope(f, 45);
  } else if (name == "slope20") {
    Slope(f, 20);
  } else if (name == "sphere") {
    const tGenSphere s(20000);
    for (int32_t k = 0; k < s.Count(); ++k) f.push_back(s.Facet(k));
  } else {
    throw EArgumentOutOfRangeException("Unknown shape '" + name + "'");
  }
  return f;
}

void WriteFacetsStl(const std::string& path, const std::vector<tGenFacet>& facets) {
  static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little);
  // 80 bytes of header and 4 of facet count, then 50 per facet: normal 12, corners 36 and 2 left
  // zero. Twelve facets make 84 + 600 = 684 bytes.
  std::string bytes(84, '\0');
  std::memcpy(bytes.data(), "generated shape", 15);
  const auto n = static_cast<int32_t>(facets.size());
  std::memcpy(bytes.data() + 80, &n, 4);
  for (const tGenFacet& t : facets) {
    char rec[50] = {};
    std::memcpy(rec, t.normal, 12);
    std::memcpy(rec + 12, t.corner, 36);
    bytes.append(rec, 50);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw EStreamError("Cannot create file \"" + path + "\"");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short write.
  if (std::fclose(file) != 0 || !ok) throw EStreamError("Cannot write \"" + path + "\"");
}
