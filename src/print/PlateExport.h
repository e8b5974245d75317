#pragma once
// The models on the plate as layers: the slicer's contours at each layer's middle height,
// rasterised onto the printer's screen.

#include <cstdint>
#include <string>
#include <vector>

#include "ExportJob.h"
#include "LayerPipeline.h"
#include "LayerRule.h"
#include "LayerSlicer.h"
#include "LayerSpecks.h"
#include "PrinterFrame.h"

// Layer i is cut at the middle of its slab, (i + 1/2) * layerHeight above the plate, and its
// outline drawn in by the profile's elephant-foot compensation. The slicer must outlive the
// renderer. The specks are left out of their layers.
tLayerRenderer PlateRenderer(const TLayerSlicer& slicer, const tPrinterProfile& profile,
                             std::vector<tLayerSpeck> specks = {});

// What the layers leave out of something whose plate bounds (PlateBounds, PlacedBox) are
// given: parts beyond the plate's edges or below it. Empty when it lies wholly on the plate.
std::vector<std::string> ClippedParts(const tBox3& plate, const tPrinterFrame& frame);

// Height of a placed model's highest point above the plate (PlateBounds). 0 for a model
// without facets.
double PlacedTop(const tThreeDobj& model);

// Raises EExportError naming the height and the limit when top (mm above the plate) is above
// the profile's printable height.
void CheckPrintHeight(double top, const tPrinterProfile& profile);

// Print time of models whose highest points are the given heights, with the profile's layer
// height; needs no layer image, so the resin volume stays 0.
tEstimate PlateEstimate(const std::vector<double>& tops, const tPrinterProfile& profile);

// An export of models already placed on the plate; the headless command and the window share it.
struct tPlateJob {
  tPrinterProfile profile;
  std::string archivePath;          // empty: no archive
  std::string pngDir;               // empty: no folder of PNG files
  int32_t threads = 0;              // 0: one per processor; LayerThreads caps it
  std::vector<tLayerSpeck> specks;  // left out of their layers (the supports name them)
};

// Builds the height index and writes the layers. Raises EExportError when nothing would be
// printed (no layer above the plate, or no part of any model over it) or the models reach
// above the printer's printable height, EExportCancelled after a
// cancel (checked before and after the index too); leaves nothing behind then. indexS, when
// given, gets the wall-clock time of the height index.
tExportResult ExportPlate(const std::vector<tLayerObject>& placed, const tPlateJob& job,
                          const tExportProgress& progress, const std::atomic<bool>* cancel,
                          double* indexS = nullptr);
