#pragma once
// A layer export: every layer made on worker threads, written in order into the printer's file
// (LayerWriter.h) and/or a folder of PNG files, with the estimate.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Estimate.h"
#include "LayerPipeline.h"
#include "PrinterProfile.h"

// Every layer is an entry of its own in the archive's directory, listed before the first is
// made: a bound keeps a model of absurd height from taking all memory.
constexpr int32_t kMaxArchiveLayers = 100000;

struct tExportRequest {
  tPrinterProfile profile;  // with the job's layer height
  int32_t layers = 0;
  std::string archivePath;  // the printer's file, in the profile's format; empty: none
  std::string pngDir;       // empty: no folder of PNG files
  int32_t threads = 0;      // 0: one per processor; LayerThreads caps it
};

struct tExportResult {
  int32_t layers = 0;
  tEstimate estimate;
  int32_t slowLayers = 0;  // layers whose lit area takes the slow tilt
  tPipelineTotals totals;
  double writeS = 0;  // taking the layers and writing them out, on the writing thread
  double wallS = 0;
};

// Called on the writing thread after each layer is written.
using tExportProgress = std::function<void(int32_t done, int32_t total)>;

// Raises EExportError (EExportCancelled after a cancel; also when every layer is blank) and
// then leaves nothing behind: no archive under its name, no temporary file, no PNG file of this
// export. At most 100,000 layers.
tExportResult ExportLayers(const tExportRequest& request, const tLayerRenderer& render,
                           const tExportProgress& progress, const std::atomic<bool>* cancel);

// The job name of an archive path: its file name without the extension ("out" for "a/out.sl1").
std::string JobName(const std::string& archivePath);
