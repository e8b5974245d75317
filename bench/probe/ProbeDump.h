#pragma once
// JSON sections of stl_probe, each read straight from the system's records and buffers.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ThreeD.h"
#include "scene/PathData.h"

struct tProgressStep {
  std::optional<int64_t> index;  // as parsed from the label text
  QString text;
  float angle;
};

struct tLoadOutcome {
  std::optional<std::string> error;  // "open", "read", "range", "memory", "format"
  std::optional<QString> message;
};

// Where and whether mesh and move buffers are hashed or written.
struct tBufferSink {
  bool hash = false;
  std::string dir;  // empty: no files
  std::string caseName;
};

std::string DumpLoad(const tThreeDobj& obj, const tLoadOutcome& outcome,
                     const std::vector<tProgressStep>& progress,
                     const std::vector<int64_t>& facets);
std::string DumpMeshes(const tThreeDobj& obj, const tBufferSink& sink);
std::string DumpMove(const tThreeDobj& obj, int k, const tBufferSink& sink);
std::string DumpLevel(const tThreeDobj& obj);
std::string DumpCut(float h, const std::vector<QString>& messages, const TPathData& path);
