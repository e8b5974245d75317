#pragma once
// rq7-slice's hollowing and its resin traps check: the models hollowed where they stand, the
// layers checked for resin the part traps or seals against the film.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "Hollow.h"
#include "ResinTraps.h"
#include "SliceArgs.h"

struct tPlateHollows {
  std::vector<tHollowResult> results;  // one per model
  double seconds = 0;
};

tHollowSettings HollowSettings(const tSliceArgs& a);

// Hollows the first a.models.size() objects of placed (the models as they stand, lifted onto
// their supports) and adds their cavities and holes to placed. Progress goes to err.
tPlateHollows HollowModels(const tSliceArgs& a, int32_t threads, std::vector<tLayerObject>& placed,
                           std::FILE* err, const std::atomic<bool>* cancel);

// 'Hollowed "cube.stl": wall 3 mm, interior 13.82 ml, 2 drain holes', a line per model.
std::string HollowReport(const tSliceArgs& a, const tPlateHollows& hollows);

// A warning line per trap and suction cup, e.g. "resin trap of 13.82 ml at layers 61 to 540,
// x 3.0 to 27.0 mm, y 3.0 to 27.0 mm".
std::vector<std::string> TrapWarnings(const tTrapReport& report);
