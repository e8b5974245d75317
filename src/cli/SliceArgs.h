#pragma once
// The command line of rq7-slice.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

// A command line that cannot be used; the message says which option and why.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EUsageError"; }
};

struct tSliceArgs {
  std::string profile;  // empty: the printer preset, else the default profile
  std::string printer;  // a preset's name; empty: none
  bool listPrinters = false;
  std::optional<double> layerHeight;
  bool level = false;
  std::optional<std::array<float, 3>> move;
  std::optional<std::array<float, 3>> rotate;  // degrees about X, then Y, then Z
  std::optional<std::array<double, 3>> scale;  // percent, 100 = as in the file
  std::string pngDir;
  std::string output;
  std::vector<std::string> models;
  bool timings = false;
  int32_t threads = 0;  // 0: one per processor
  bool help = false;
  // Supports: generated under every model, which then stands on them.
  bool supports = false;
  bool pad = true;
  std::optional<double> elevation, supportDensity;
  bool orient = false;
  bool arrange = false;  // every model set apart on the plate, the group in its middle
  std::string supportsStl;  // empty: no STL file of the supports
  // Hollowing: every model hollowed (after its supports), with these settings.
  bool hollow = false;
  std::optional<double> wall, closing;
  bool drainHoles = true;
};

extern const char* const kSliceUsage;

// Raises EUsageError. Options take their value as the next argument or after "="; "--" ends
// the options. Numbers are read the same whatever the user's locale.
tSliceArgs ParseSliceArgs(const std::vector<std::string>& args);
