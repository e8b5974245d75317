#pragma once
// Print time and resin volume of a layer job.

#include <cstdint>
#include <string>

#include "PrinterProfile.h"

struct tEstimate {
  double printTimeS = 0;  // exposure, lift and retract, and light-off wait of every layer
  double resinMl = 0;     // cured volume from the layers' lit area
};

// litSum: the sum of every pixel value of every layer (255 a fully lit pixel).
tEstimate EstimatePrint(const tPrinterProfile& profile, int32_t layers, uint64_t litSum);

// "2 h 05 min 09 s", "4 min 00 s", "12 s".
std::string DurationText(double seconds);
