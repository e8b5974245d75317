#include "FootCompensation.h"

#include <algorithm>
#include <cmath>

#include "ClipperContours.h"

namespace {

namespace cl = ClipperLib;

constexpr double kUnitsPerMm = 1e5;        // 10 nm steps: exact enough, far from overflow
constexpr double kStepMm = 0.05;           // the inset goes in steps no longer than this
constexpr double kArcToleranceMm = 0.002;  // rounded corners within 2 micrometres

cl::Paths Offset(const cl::Paths& paths, double mm, cl::JoinType join) {
  cl::ClipperOffset offset(2.0, kArcToleranceMm * kUnitsPerMm);
  offset.AddPaths(paths, join, cl::etClosedPolygon);
  cl::Paths out;
  offset.Execute(out, mm * kUnitsPerMm);
  return out;
}

cl::Paths Combine(const cl::Paths& a, const cl::Paths& b, cl::ClipType type) {
  cl::Clipper clipper;
  clipper.AddPaths(a, cl::ptSubject, true);
  clipper.AddPaths(b, cl::ptClip, true);
  cl::Paths out;
  clipper.Execute(type, out, cl::pftNonZero, cl::pftNonZero);
  return out;
}

}  // namespace

double FootInsetMm(const tPrinterProfile& p, int32_t layer) {
  if (!(p.elephantFootMm > 0) || layer < 0) return 0;
  if (layer < p.firstLayers) return p.elephantFootMm;
  const int32_t step = layer - p.firstLayers + 1;
  if (step > p.fadedLayers) return 0;
  return p.elephantFootMm * (1 - double(step) / (p.fadedLayers + 1));
}

std::vector<tContour> InsetContours(const std::vector<tContour>& contours, double insetMm,
                                    double minWidthMm) {
  if (!(insetMm > 0)) return contours;
  // The outlines as the rasteriser fills them: one set of polygons, holes turned the other way.
  cl::Paths shape;
  cl::SimplifyPolygons(ToClipperPaths(contours, kUnitsPerMm), shape, cl::pftNonZero);
  const int steps = std::max(1, static_cast<int>(std::ceil(insetMm / kStepMm)));
  const double step = insetMm / steps;
  // A step moves every edge in by step, except in parts narrower than minWidth + 2 step: those
  // are what an opening of that radius takes away, away from what it keeps.
  const double r = minWidthMm / 2 + step;
  for (int k = 0; k < steps && !shape.empty(); ++k) {
    const cl::Paths wide = Offset(Offset(shape, -r, cl::jtRound), r, cl::jtRound);
    const cl::Paths thin = Combine(shape, Offset(wide, r / 2, cl::jtRound), cl::ctDifference);
    shape = Combine(Offset(shape, -step, cl::jtMiter), thin, cl::ctUnion);
  }
  return FromClipperPaths(shape, kUnitsPerMm);
}

std::vector<tContour> FootCompensated(std::vector<tContour> contours,
                                      const tPrinterProfile& profile, int32_t layer) {
  const double inset = FootInsetMm(profile, layer);
  if (!(inset > 0)) return contours;
  return InsetContours(contours, inset, profile.elephantFootMinWidthMm);
}
