#pragma once
// Layer contours to and from the polygon clipper's integer paths (Debian libpolyclipping), for
// every unit that hands contours to it.

#include <clipper.hpp>
#include <vector>

#include "LayerSlicer.h"

// Points that are not finite or lie beyond any plate are left out, so no coordinate overflows;
// a contour left with fewer than three points goes.
ClipperLib::Paths ToClipperPaths(const std::vector<tContour>& contours, double unitsPerMm);
std::vector<tContour> FromClipperPaths(const ClipperLib::Paths& paths, double unitsPerMm);
