#pragma once
// Print time and resin volume of a layer job, with the exposure of each layer as the printer
// applies it.

#include <cstdint>
#include <string>

#include "PrinterProfile.h"

struct tEstimate {
  double printTimeS = 0;  // exposure, tilt or lift and retract, and light-off wait of each layer
  double resinMl = 0;     // cured volume from the layers' lit area
  double resinG = 0;      // its weight at the material's density
};

// Layer i's exposure: the first-layer time for the profile's first layers, then
// fadedLayers layers each (first - exposure) / (fadedLayers + 1) shorter than the one before,
// then the exposure.
double LayerExposureS(const tPrinterProfile& profile, int32_t layer);

// What the printer does between two layers: lift in one or two stages, come back down (the
// last stretch at the second retract speed), and wait before and after the exposure.
struct tLayerMoves {
  double liftMm = 0, liftSpeedMmMin = 0, lift2Mm = 0, lift2SpeedMmMin = 0;
  double retractMm = 0, retractSpeedMmMin = 0, retract2Mm = 0, retract2SpeedMmMin = 0;
  double waitBeforeCureS = 0, waitAfterCureS = 0;
  int32_t lightPwm = 255;
  // The moves' and waits' time, light-off delay and tilts left out.
  double Seconds() const;
};

// The moves after layer i: the first layers' own, or the others'.
tLayerMoves LayerMoves(const tPrinterProfile& profile, int32_t layer);

// Whether a layer of the given lit sum (pixel values, 255 a fully lit pixel) takes the slow
// tilt: its lit area is more than areaFill percent of the screen.
bool SlowLayer(const tPrinterProfile& profile, uint64_t layerLitSum);
// The layer lit sum above which SlowLayer holds.
double SlowLitSum(const tPrinterProfile& profile);

// slowLayers of the layers take the slow tilt, the others the fast one; litSum: the sum of
// every pixel value of every layer.
tEstimate EstimatePrint(const tPrinterProfile& profile, int32_t layers, int32_t slowLayers,
                        uint64_t litSum);

// "2 h 05 min 09 s", "4 min 00 s", "12 s".
std::string DurationText(double seconds);
