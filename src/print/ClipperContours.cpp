/*
 * Scales contours in millimetres to the clipper's integer grid and back; the two directions match
 * only when given the same unitsPerMm.
 */
#include "ClipperContours.h"

#include <cmath>

namespace {

constexpr double kFarMm = 1e6;  // points beyond this are no plate's

}  // namespace

ClipperLib::Paths ToClipperPaths(const std::vector<tContour>& contours, double unitsPerMm) {
  ClipperLib::Paths paths;
  paths.reserve(contours.size());
  for (const tContour& c : contours) {
    ClipperLib::Path path;
    path.reserve(c.size());
    for (const tPlatePoint& p : c) {
      // NaN compares false against the bound, so it needs the finite test of its own.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > kFarMm ||
          std::abs(p.y) > kFarMm)
        continue;
      // At a million units per millimetre the 1e6 mm bound gives 1e12, well inside 64 bits.
      path.emplace_back(std::llround(p.x * unitsPerMm), std::llround(p.y * unitsPerMm));
    }
    if (path.size() >= 3) paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<tContour> FromClipperPaths(const ClipperLib::Paths& paths, double unitsPerMm) {
  std::vector<tContour> contours;
  contours.reserve(paths.size());
  for (const ClipperLib::Path& path : paths) {
    tContour c;
    c.reserve(path.size());
    for (const ClipperLib::IntPoint& p : path)
      c.push_back({static_cast<double>(p.X) / unitsPerMm, static_cast<double>(p.Y) / unitsPerMm});
    contours.push_back(std::move(c));
  }
  return contours;
}
