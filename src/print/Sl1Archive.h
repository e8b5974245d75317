#pragma once
// The parts of an archive in the SL1 layout: the job file, the printer settings file, the
// layer names and the thumbnails.

#include <cstdint>
#include <string>
#include <vector>

#include "Estimate.h"
#include "LayerPipeline.h"
#include "PrinterFrame.h"
#include "PrinterProfile.h"

struct tSl1Job {
  std::string jobDir;  // the layers' name prefix: the archive's file name without extension
  tPrinterProfile profile;
  int32_t layers = 0;
  int32_t slowLayers = 0;
  tEstimate estimate;
  int64_t createdUnixS = 0;
};

// "job00000.png": the job name and the layer's five-digit index.
std::string Sl1LayerName(const std::string& jobDir, int32_t layer);
// config.ini: the job's keys, as printers and converters of this layout read them.
std::string Sl1ConfigIni(const tSl1Job& job);
// prusaslicer.ini: the printer and print settings readers of this layout look for.
std::string Sl1PrinterIni(const tSl1Job& job);
// A width x height greyscale PNG of the plate seen from above, centred and scaled to fit: the
// top view (cells over the printer's images) turned back through the frame.
void Sl1Thumbnail(const tTopView& view, const tPrinterFrame& frame, int32_t width, int32_t height,
                  std::vector<uint8_t>& png);
