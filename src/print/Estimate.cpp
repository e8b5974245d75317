#include "Estimate.h"

#include <algorithm>
#include <cmath>

double LayerExposureS(const tPrinterProfile& p, int32_t layer) {
  if (layer < kFirstLayers) return p.firstExposureS;
  const int32_t step = layer - (kFirstLayers - 1);
  if (step > p.fadedLayers) return p.exposureS;
  return p.firstExposureS - step * ((p.firstExposureS - p.exposureS) / (p.fadedLayers + 1));
}

double SlowLitSum(const tPrinterProfile& p) {
  const double screen = double(p.pixelsX) * double(p.pixelsY) * 255.0;
  return screen * p.areaFillPercent / 100.0;
}

bool SlowLayer(const tPrinterProfile& p, uint64_t layerLitSum) {
  return double(layerLitSum) > SlowLitSum(p);
}

tEstimate EstimatePrint(const tPrinterProfile& p, int32_t layers, int32_t slowLayers,
                        uint64_t litSum) {
  tEstimate e;
  double exposure = 0;
  // Past the ramp every layer takes the same time.
  const int32_t ramp = std::min(layers, kFirstLayers + std::max(0, p.fadedLayers));
  for (int32_t i = 0; i < ramp; ++i) exposure += LayerExposureS(p, i);
  exposure += double(layers - ramp) * p.exposureS;
  slowLayers = std::clamp(slowLayers, 0, std::max(0, layers));
  const double tilt = double(layers - slowLayers) * p.fastTiltS +
                      double(slowLayers) * (p.slowTiltS + p.slowExposureDelayS) +
                      double(layers) * p.exposureDelayS;
  const double move =
      p.liftHeightMm / (p.liftSpeedMmMin / 60.0) + p.liftHeightMm / (p.retractSpeedMmMin / 60.0);
  e.printTimeS = exposure + tilt + layers * (move + p.lightOffDelayS);
  const double pixelMm2 = (p.displayWidthMm / p.pixelsX) * (p.displayHeightMm / p.pixelsY);
  const double mm3 = static_cast<double>(litSum) / 255.0 * pixelMm2 * p.layerHeightMm;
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
