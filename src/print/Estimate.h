#pragma once
// Print time and resin volume of a layer job, with the exposure of each layer as the printer
// applies it.

#include <cstdint>
#include <string>

#include "PrinterProfile.h"

// The printer exposes this many layers for the first-layer time before the faded layers.
constexpr int32_t kFirstLayers = 3;

struct tEstimate {
  double printTimeS = 0;  // exposure, tilt or lift and retract, and light-off wait of each layer
  double resinMl = 0;     // cured volume from the layers' lit area
};

// Layer i's exposure: the first-layer time for the first kFirstLayers layers, then
// fadedLayers layers each (first - exposure) / (fadedLayers + 1) shorter than the one before,
// then the exposure.
double LayerExposureS(const tPrinterProfile& profile, int32_t layer);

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
