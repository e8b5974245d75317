#pragma once
// The settings of support generation, each with a default and a range.

#include <string>
#include <vector>

#include "rtl/SysUtils.h"

// Support generation could not be done: a setting out of range, nothing to support.
class ESupportError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESupportError"; }
};

// The generation was cancelled; it left nothing behind.
class ESupportCancelled : public ESupportError {
 public:
  ESupportCancelled() : ESupportError("Support generation cancelled") {}
  const char* ClassName() const override { return "ESupportCancelled"; }
};

struct tSupportSettings {
  // Support points. Density scales how closely overhanging surfaces are sampled (2: twice as
  // many points along each direction); the hold rule (no lit pixel farther than 2 mm from the
  // layer below) places its points whatever the density.
  double density = 1;
  double minDistanceMm = 1;      // between overhang points (island and hold points ignore it)
  double overhangAngleDeg = 45;  // surfaces flatter than this (from the horizontal) get points
  // Structures.
  double tipDiameterMm = 0.4;     // the contact cone's tip
  double tipSinkMm = 0.2;         // how far the tip reaches into the model
  double headLengthMm = 1;        // the contact cone, from tip to column
  double columnDiameterMm = 0.8;  // a single column; merged trunks grow with the branches
  double mergeDistanceMm = 6;     // columns closer than this merge into one trunk (0: never)
  double braceHeightMm = 10;      // columns taller than this get braces to their neighbours
  double elevationMm = 5;         // the model's lowest point above the pad (0: on the pad)
  bool pad = true;
  double padThicknessMm = 1;
  double padMarginMm = 1.5;  // how far the pad reaches past the outermost column
};

// One setting's name, unit and range, for messages and the command line.
struct tSettingRange {
  std::string name;  // "elevation"
  std::string unit;  // "mm", or empty
  double min, max;
  double tSupportSettings::*field;
};
const std::vector<tSettingRange>& SupportSettingRanges();

// Raises ESupportError when v is outside r, e.g. "Elevation 50 mm is out of range (0 to 30 mm)".
void CheckSupportSetting(const tSettingRange& r, double v);

// Raises ESupportError naming the first setting out of range, e.g.
// "Elevation 50 mm is out of range (0 to 30 mm)".
void CheckSupportSettings(const tSupportSettings& settings);
