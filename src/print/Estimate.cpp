#include "Estimate.h"

#include <algorithm>
#include <cmath>

tEstimate EstimatePrint(const tPrinterProfile& profile, int32_t layers, uint64_t litSum) {
  tEstimate e;
  const int32_t bottom = std::min(layers, profile.bottomLayers);
  const double exposure = bottom * profile.bottomExposureS + (layers - bottom) * profile.exposureS;
  const double move = profile.liftHeightMm / (profile.liftSpeedMmMin / 60.0) +
                      profile.liftHeightMm / (profile.retractSpeedMmMin / 60.0);
  e.printTimeS = exposure + layers * (move + profile.lightOffDelayS);
  const double pixelMm2 =
      (profile.displayWidthMm / profile.pixelsX) * (profile.displayHeightMm / profile.pixelsY);
  const double mm3 = static_cast<double>(litSum) / 255.0 * pixelMm2 * profile.layerHeightMm;
  e.resinMl = mm3 / 1000.0;
  return e;
}

std::string DurationText(double seconds) {
  const auto total = static_cast<int64_t>(std::llround(std::max(0.0, seconds)));
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  const auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (h > 0) return std::to_string(h) + " h " + two(m) + " min " + two(s) + " s";
  if (m > 0) return std::to_string(m) + " min " + two(s) + " s";
  return std::to_string(s) + " s";
}
