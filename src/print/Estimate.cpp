/*
 * Derives exposure and plate moves for a layer from the printer profile and sums them into a job's
 * time and resin use. EstimatePrint goes through the first and fading layers one by one, then
 * multiplies one steady layer by the number left. Layers count from zero throughout.
 */
#include "Estimate.h"

#include <algorithm>
#include <cmath>

double LayerExposureS(const tPrinterProfile& p, int32_t layer) {
  if (layer < p.firstLayers) return p.firstExposureS;
  const int32_t step = layer - (p.firstLayers - 1);
  if (step > p.fadedLayers) return p.exposureS;
  // With 3 first layers of 30 s, 4 faded layers and a 5 s exposure, each step takes off 25 / 5 = 5
  // s: layer 3 gets 25 s, layer 6 gets 10 s, and layer 7 is step 5, past the fade.
  return p.firstExposureS - step * ((p.firstExposureS - p.exposureS) / (p.fadedLayers + 1));
}

namespace {

// A move without distance or speed takes no time, which also keeps the division from meeting zero.
double Minutes(double mm, double speedMmMin) {
  return mm > 0 && speedMmMin > 0 ? mm / speedMmMin : 0;
}

}  // namespace

double tLayerMoves::Seconds() const {
  return 60 * (Minutes(liftMm, liftSpeedMmMin) + Minutes(lift2Mm, lift2SpeedMmMin) +
               Minutes(retractMm, retractSpeedMmMin) + Minutes(retract2Mm, retract2SpeedMmMin)) +
         waitBeforeCureS + waitAfterCureS;
}

tLayerMoves LayerMoves(const tPrinterProfile& p, int32_t layer) {
  const bool bottom = layer < p.firstLayers;
  tLayerMoves m;
  // The first layers' own settings where the profile has them.
  const auto pick = [bottom](const auto& own, auto other) {
    return bottom ? own.value_or(other) : other;
  };
  m.liftMm = pick(p.bottomLiftHeightMm, p.liftHeightMm);
  m.liftSpeedMmMin = pick(p.bottomLiftSpeedMmMin, p.liftSpeedMmMin);
  m.lift2Mm = p.lift2HeightMm;
  m.lift2SpeedMmMin = p.lift2SpeedMmMin;
  // The plate comes back the whole way it went up; the last stretch at the second speed.
  const double up = m.liftMm + m.lift2Mm;
  // The cap keeps the first stretch from going negative: 8 mm up with a 2 mm second stretch
  // returns as 6 + 2, with a 10 mm one as 0 + 8.
  m.retract2Mm = std::min(up, p.retract2HeightMm);
  m.retract2SpeedMmMin = p.retract2SpeedMmMin;
  m.retractMm = up - m.retract2Mm;
  m.retractSpeedMmMin = pick(p.bottomRetractSpeedMmMin, p.retractSpeedMmMin);
  m.waitBeforeCureS = pick(p.bottomExposureDelayS, p.exposureDelayS);
  m.waitAfterCureS = pick(p.bottomWaitAfterCureS, p.waitAfterCureS);
  m.lightPwm = pick(p.bottomLightPwm, p.lightPwm);
  return m;
}

double SlowLitSum(const tPrinterProfile& p) {
  const double screen = double(p.pixelsX) * double(p.pixelsY) * 255.0;
  return screen * p.areaFillPercent / 100.0;
}

// A layer exactly at the threshold still takes the fast tilt.
bool SlowLayer(const tPrinterProfile& p, uint64_t layerLitSum) {
  return double(layerLitSum) > SlowLitSum(p);
}

tEstimate EstimatePrint(const tPrinterProfile& p, int32_t layers, int32_t slowLayers,
                        uint64_t litSum) {
  tEstimate e;
  double exposure = 0;
  // Past the ramp every layer takes the same time.
  const int32_t ramp = std::min(layers, std::max(0, p.firstLayers) + std::max(0, p.fadedLayers));
  double moves = 0;
  for (int32_t i = 0; i < ramp; ++i) {
    exposure += LayerExposureS(p, i);
    moves += LayerMoves(p, i).Seconds();
  }
  exposure += double(layers - ramp) * p.exposureS;
  // Index ramp is the first layer past the fade, so its moves stand for the rest.
  moves += double(layers - ramp) * LayerMoves(p, ramp).Seconds();
  slowLayers = std::clamp(slowLayers, 0, std::max(0, layers));
  const double tilt = double(layers - slowLayers) * p.fastTiltS +
                      double(slowLayers) * (p.slowTiltS + p.slowExposureDelayS);
  e.printTimeS = exposure + tilt + moves + layers * p.lightOffDelayS;
  const double pixelMm2 = (p.displayWidthMm / p.pixelsX) * (p.displayHeightMm / p.pixelsY);
  // Dividing by 255 turns grey values into whole lit pixels, so two pixels at half value cure as
  // much as one full one.
  const double mm3 = static_cast<double>(litSum) / 255.0 * pixelMm2 * p.layerHeightMm;
  e.resinMl = mm3 / 1000.0;
  e.resinG = e.resinMl * p.materialDensity;
  return e;
}

std::string DurationText(double seconds) {
  // Rounding before splitting carries over: 59.6 becomes "1 min 00 s", not "60 s".
  const auto total = static_cast<int64_t>(std::llround(std::max(0.0, seconds)));
  const int64_t h = total / 3600, m = total / 60 % 60, s = total % 60;
  const auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (h > 0) return std::to_string(h) + " h " + two(m) + " min " + two(s) + " s";
  if (m > 0) return std::to_string(m) + " min " + two(s) + " s";
  return std::to_string(s) + " s";
}
