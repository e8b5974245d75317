#pragma once
// Elephant-foot compensation: the first layers, pressed on the plate and over-cured, spread
// outwards, so their outline is drawn that much inwards. The full distance for the profile's
// first layers, fading to 0 over its faded layers (the foot shows above the very first layer
// too), and never thinning a part below the minimum width.

#include <cstdint>
#include <vector>

#include "LayerSlicer.h"
#include "PrinterProfile.h"

// How far layer i's outline moves inwards, in mm.
double FootInsetMm(const tPrinterProfile& profile, int32_t layer);

// The contours (nonzero rule, plate mm) moved inwards by insetMm: a part at least minWidthMm
// wide comes out no narrower than that, a narrower one as it was.
std::vector<tContour> InsetContours(const std::vector<tContour>& contours, double insetMm,
                                    double minWidthMm);

// Layer i's contours as the printer should cure them: InsetContours by FootInsetMm.
std::vector<tContour> FootCompensated(std::vector<tContour> contours,
                                      const tPrinterProfile& profile, int32_t layer);
