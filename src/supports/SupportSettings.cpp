#include "SupportSettings.h"

#include <charconv>
#include <cmath>

namespace {

// Shortest text that reads back to the same value, never through the C locale.
std::string Num(double v) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

}  // namespace

// The ranges keep a print possible: a tip under 0.1 mm is a single pixel or less and does not
// cure; over 2 mm it leaves a scar larger than most details. Columns under 0.3 mm break in the
// peel, over 3 mm waste resin. An elevation past 30 mm puts a 100 mm plate's worth of columns
// under a model for no gain. Density past 4 samples overhangs finer than the tips themselves.
const std::vector<tSettingRange>& SupportSettingRanges() {
  static const std::vector<tSettingRange> ranges = {
      {"Support density", "", 0.2, 4, &tSupportSettings::density},
      {"Minimal distance between points", "mm", 0.1, 10, &tSupportSettings::minDistanceMm},
      {"Overhang angle", "degrees", 0, 89, &tSupportSettings::overhangAngleDeg},
      {"Tip diameter", "mm", 0.1, 2, &tSupportSettings::tipDiameterMm},
      {"Tip sinking", "mm", 0, 1, &tSupportSettings::tipSinkMm},
      {"Head length", "mm", 0.2, 5, &tSupportSettings::headLengthMm},
      {"Column diameter", "mm", 0.3, 3, &tSupportSettings::columnDiameterMm},
      {"Merge distance", "mm", 0, 30, &tSupportSettings::mergeDistanceMm},
      {"Brace height", "mm", 2, 100, &tSupportSettings::braceHeightMm},
      {"Elevation", "mm", 0, 30, &tSupportSettings::elevationMm},
      {"Pad thickness", "mm", 0.2, 5, &tSupportSettings::padThicknessMm},
      {"Pad margin", "mm", 0, 10, &tSupportSettings::padMarginMm},
  };
  return ranges;
}

void CheckSupportSetting(const tSettingRange& r, double v) {
  if (std::isfinite(v) && v >= r.min && v <= r.max) return;
  const std::string unit = r.unit.empty() ? "" : " " + r.unit;
  throw ESupportError(r.name + " " + Num(v) + unit + " is out of range (" + Num(r.min) + " to " +
                      Num(r.max) + unit + ")");
}

void CheckSupportSettings(const tSupportSettings& s) {
  for (const tSettingRange& r : SupportSettingRanges()) CheckSupportSetting(r, s.*(r.field));
  if (s.tipDiameterMm > s.columnDiameterMm)
    throw ESupportError("Tip diameter " + Num(s.tipDiameterMm) +
                        " mm is larger than the column diameter " + Num(s.columnDiameterMm) +
                        " mm");
}
