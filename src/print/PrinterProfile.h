#pragma once
// The printer profile: the printer's screen, the layer height, the exposure and the moves
// between layers, and the ranges the printer accepts, read from and written to a small INI
// text file ("key = value" lines). The presets shipped in printers/ are such files.

#include <cstdint>
#include <optional>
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

// The file a printer takes: a zip of PNG layers (".sl1") or run-length layers in one binary
// file (".goo").
enum class TFileFormat { sl1, goo };

struct tPrinterProfile {
  std::string printerName = "RQ7 100 mm plate";  // the preset's name, as --printer takes it
  std::string printerModel = "RQ7";              // the name the printer checks
  std::string materialName;
  double displayWidthMm = 100, displayHeightMm = 100;  // the lit area of the printer's screen
  int32_t pixelsX = 2000, pixelsY = 2000;
  // Portrait screens take their layer images a quarter turn round (PrinterFrame.h).
  TDisplayOrientation orientation = TDisplayOrientation::landscape;
  // A file without the mirror keys mirrors across the middle column, as the layout's own
  // slicer does; the shipped 100 mm plate says 0.
  bool mirrorX = true, mirrorY = false;
  TFileFormat format = TFileFormat::sl1;
  // The highest a job may reach above the plate.
  double maxPrintHeightMm = 150;
  double layerHeightMm = 0.1;
  // The printer exposes the first firstLayers layers for firstExposureS, then steps down to
  // exposureS over fadedLayers layers (Estimate.h).
  int32_t firstLayers = 3;
  int32_t fadedLayers = 4;
  double firstExposureS = 30, exposureS = 8;
  // Between layers: the tilt of the vat (fast for a layer whose lit area is at most areaFill
  // percent of the screen, slow above), and the lift of the plate with its speeds and the dark
  // wait. A printer has one or the other; the unused ones are 0.
  double fastTiltS = 0, slowTiltS = 0, areaFillPercent = 50;
  // Waits before each exposure, and more after a slow tilt (the SL1s settle the resin).
  double exposureDelayS = 0, slowExposureDelayS = 0;
  double liftHeightMm = 6;
  double liftSpeedMmMin = 60, retractSpeedMmMin = 150;
  double lightOffDelayS = 1;
  // The first layers' own lift; unset, they move as the others (LayerMoves).
  std::optional<double> bottomLiftHeightMm, bottomLiftSpeedMmMin, bottomRetractSpeedMmMin;
  // A second, usually faster stage above the lift, and the last stretch of the retract at its
  // own, usually slower speed; 0 mm when the printer moves in one stage.
  double lift2HeightMm = 0, lift2SpeedMmMin = 60;
  double retract2HeightMm = 0, retract2SpeedMmMin = 60;
  // Waits of printers that lift: exposureDelayS before each exposure (the resin settles) and
  // this after it; the first layers' own, unset when they wait as the others.
  double waitAfterCureS = 0;
  std::optional<double> bottomExposureDelayS, bottomWaitAfterCureS;
  // The light's power, 0 to 255.
  int32_t lightPwm = 255;
  std::optional<int32_t> bottomLightPwm;
  double materialDensity = 1.1;  // g/ml, for the weight of the job
  // The first layers, pressed on the plate and over-cured, spread: their outline is drawn this
  // far inwards, faded to 0 over the faded layers, never thinning a part below the minimum.
  double elephantFootMm = 0, elephantFootMinWidthMm = 0.2;
  // What this printer accepts, inside the firmware's own limits (kExposureLimits...).
  double minExposureS = 0.1, maxExposureS = 60;
  double minFirstExposureS = 0.1, maxFirstExposureS = 120;
  friend bool operator==(const tPrinterProfile&, const tPrinterProfile&) = default;
};

// The printer clamps the exposure to these and then warns that it changed the job.
constexpr double kMinExposureS = 0.1, kMaxExposureS = 60;
constexpr double kMinFirstExposureS = 0.1, kMaxFirstExposureS = 120;

// Keys left out keep their default values; a leading UTF-8 byte-order mark is skipped. Raises
// EProfileError on an unknown or repeated key, a line without "=", a value that is not a
// number in range, a text with control bytes or not in UTF-8, or an exposure outside the
// printer's range. Old key names are read too: bottom_layers (faded_layers), bottom_exposure
// (first_exposure).
tPrinterProfile ParsePrinterProfile(std::string_view text, const std::string& fileName);
tPrinterProfile LoadPrinterProfile(const std::string& fileName);
std::string PrinterProfileText(const tPrinterProfile& profile);
// Saved by SaveFile: EWriteError when the file cannot be written, the old one left as it was.
void SavePrinterProfile(const tPrinterProfile& profile, const std::string& fileName);

// The profile shipped beside the executables ("printers/rq7-default.ini" in the executable's
// folder).
std::string DefaultProfilePath();

// "sl1" or "goo": the format's name in a profile and the extension of its files (without dot).
const char* FileFormatName(TFileFormat format);

// Shortest text that reads back to the same double; never through the C locale.
std::string NumberText(double value);
// Fixed notation with the given decimals; never through the C locale.
std::string FixedText(double value, int decimals);
