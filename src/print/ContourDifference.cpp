/*
 * Subtracts one contour set from another on the clipper's integer grid, using the same kUnits on
 * the way in and out.
 */
#include "ContourDifference.h"

#include "ClipperContours.h"

namespace {

// Integer units of the polygon clipper: a millionth of a millimetre.
constexpr double kUnits = 1e6;

}  // namespace

std::vector<tContour> ContourDifference(const std::vector<tContour>& kept,
                                        const std::vector<tContour>& taken) {
  ClipperLib::Clipper clipper;
  clipper.AddPaths(ToClipperPaths(kept, kUnits), ClipperLib::ptSubject, true);
  clipper.AddPaths(ToClipperPaths(taken, kUnits), ClipperLib::ptClip, true);
  ClipperLib::Paths result;
  // Same-way contours that overlap within one set count as a single area.
  clipper.Execute(ClipperLib::ctDifference, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return FromClipperPaths(result, kUnits);
}
