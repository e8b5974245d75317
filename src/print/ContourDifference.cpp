#include "ContourDifference.h"

#include <clipper.hpp>
#include <cmath>

namespace {

// Integer units of the polygon clipper: a millionth of a millimetre.
constexpr double kUnits = 1e6;

ClipperLib::Paths ToPaths(const std::vector<tContour>& contours) {
  ClipperLib::Paths paths;
  paths.reserve(contours.size());
  for (const tContour& c : contours) {
    ClipperLib::Path path;
    path.reserve(c.size());
    for (const tPlatePoint& p : c) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      path.emplace_back(std::llround(p.x * kUnits), std::llround(p.y * kUnits));
    }
    if (path.size() >= 3) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

std::vector<tContour> ContourDifference(const std::vector<tContour>& kept,
                                        const std::vector<tContour>& taken) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(ToPaths(kept), ClipperLib::ptSubject, true);
  clipper.AddPaths(ToPaths(taken), ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero,
                  ClipperLib::pftNonZero);
  std::vector<tContour> out(result.size());
  for (size_t i = 0; i < result.size(); ++i) {
    out[i].reserve(result[i].size());
    for (const ClipperLib::IntPoint& p : result[i])
      out[i].push_back({static_cast<double>(p.X) / kUnits, static_cast<double>(p.Y) / kUnits});
  }
  return out;
}
