#pragma once
// The parts of an archive in the SL1 layout: the job file, the printer settings file, the
// layer names and the thumbnails.

#include <cstdint>
#include <string>
#include <vector>

#include "LayerPipeline.h"
#include "LayerWriter.h"
#include "PrinterFrame.h"

// The archive's writer: a zip of PNG layers, thumbnails and the two settings files.
std::unique_ptr<TLayerWriter> NewSl1Writer(const std::string& path);

// "job00000.png": the job name and the layer's five-digit index.
std::string Sl1LayerName(const std::string& jobDir, int32_t layer);
// config.ini: the job's keys, as printers and converters of this layout read them.
std::string Sl1ConfigIni(const tLayerJob& job);
// prusaslicer.ini: the printer and print settings readers of this layout look for.
std::string Sl1PrinterIni(const tLayerJob& job);
// For each pixel of a width x height picture of the plate seen from above (centred, scaled to
// fit), the top view's cell under its middle, or -1 where the picture shows no plate: the
// view's cells lie over the printer's images, so they are found back through the frame.
std::vector<int32_t> PlateViewCells(const tTopView& view, const tPrinterFrame& frame, int32_t width,
                                    int32_t height);
// A width x height greyscale PNG of the plate seen from above (PlateViewCells).
void Sl1Thumbnail(const tTopView& view, const tPrinterFrame& frame, int32_t width, int32_t height,
                  std::vector<uint8_t>& png);
