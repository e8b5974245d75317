#pragma once
// What is left of one set of layer contours once another set is taken out of it, both filled by
// the nonzero rule: a hollowed model's layer is its own layer less its cavity and drain holes.

#include <vector>

#include "LayerSlicer.h"

// Solid boundaries of the result run counter-clockwise, holes clockwise. Points are kept to a
// millionth of a millimetre.
std::vector<tContour> ContourDifference(const std::vector<tContour>& kept,
                                        const std::vector<tContour>& taken);
