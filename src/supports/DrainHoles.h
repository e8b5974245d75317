#pragma once
// Where a cavity's drain holes go: at its floor, the side nearest the plate, level, out through
// the nearest walls, so that nothing the part stands on (plate, pad, supports) closes them. Two
// per cavity, at least a quarter turn apart: one lets air in while the other drains.

#include <vector>

#include "Hollow.h"

// The holes of the cavity made of facets [first, end) of cavity (plate coordinates) in the
// model that `model` cuts (the model alone). None when no level direction from the cavity's
// floor leaves the model.
std::vector<tDrainHole> AutoDrainHoles(const TLayerSlicer& model, const tSTLtype& cavity,
                                       int32_t first, int32_t end, double radius);
