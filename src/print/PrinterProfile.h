#pragma once
// The printer profile: the printer's screen, the layer height and the exposure and lift
// settings, read from and written to a small INI text file ("key = value" lines).

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

// A profile file that cannot be used; the message names the file, the line and the key.
class EProfileError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EProfileError"; }
};

enum class TDisplayOrientation { landscape, portrait };

struct tPrinterProfile {
  std::string printerModel = "RQ7";
  double displayWidthMm = 100, displayHeightMm = 100;  // the lit area of the printer's screen
  int32_t pixelsX = 2000, pixelsY = 2000;
  // Portrait screens take their layer images a quarter turn round: pixelsY wide and pixelsX
  // tall, covering displayHeightMm across and displayWidthMm down.
  TDisplayOrientation orientation = TDisplayOrientation::landscape;
  bool mirrorX = false, mirrorY = false;
  double layerHeightMm = 0.1;
  int32_t bottomLayers = 4;
  double bottomExposureS = 30, exposureS = 8;
  double liftHeightMm = 6;
  double liftSpeedMmMin = 60, retractSpeedMmMin = 150;
  double lightOffDelayS = 1;
  friend bool operator==(const tPrinterProfile&, const tPrinterProfile&) = default;
};

// Keys left out keep their default values. Raises EProfileError on an unknown or repeated
// key, a line without "=", or a value that is not a number in range.
tPrinterProfile ParsePrinterProfile(std::string_view text, const std::string& fileName);
tPrinterProfile LoadPrinterProfile(const std::string& fileName);
std::string PrinterProfileText(const tPrinterProfile& profile);
// Raises EProfileError when the file cannot be written.
void SavePrinterProfile(const tPrinterProfile& profile, const std::string& fileName);

// The profile shipped beside the executables ("rq7-default.ini" in the executable's folder).
std::string DefaultProfilePath();

// Shortest text that reads back to the same double; never through the C locale.
std::string NumberText(double value);
// Fixed notation with the given decimals; never through the C locale.
std::string FixedText(double value, int decimals);
