#pragma once
// Command line of stl_probe.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct tProbeArgs {
  std::string file;
  std::vector<int64_t> facets;
  std::vector<float> cuts;
  std::vector<std::array<float, 3>> moves;
  bool level = false;
  bool hash = false;
  std::string buffersDir;  // empty: write no buffers
};

// Empty when the arguments are bad; error then says why.
std::optional<tProbeArgs> ParseProbeArgs(int argc, char** argv, std::string& error);

extern const char* const kProbeUsage;
