#pragma once
// The islands of a supported model at the printer's own pixels: the grid's 0.1 mm cells can
// hold a region a few pixels wide that the printer lights in mid-air, or miss it. Each layer
// is cut and drawn as the export draws it (the same PrinterFrame) and judged by the one island
// rule (LayerFaults.h) on the pixels lit from kHeldLitValue up. No widgets, no display.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "LayerFaults.h"
#include "LayerSlicer.h"
#include "PrinterFrame.h"

struct tPixelIsland {
  int32_t layer = 0;    // the print layer
  double x = 0, y = 0;  // plate millimetres: the centre of its pixel nearest its middle
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its pixels' box on the plate
  // It lies within a tip's width and the layer above lights nothing over it: a fleck that
  // ends where it starts, with no model above for a tip to sink into.
  bool speck = false;
};

// Appends what something prints at a print layer to out, in plate coordinates; called on
// several threads at once.
using tLayerSource = std::function<void(int32_t layer, std::vector<tContour>& out)>;

// The islands of the sources' layers from print layer `first` up (layer 0 rests on the plate),
// cut at the print's layer heights; plate bounds all they print (PlacedBox). Raises
// ESupportCancelled once cancel is raised.
std::vector<tPixelIsland> PixelIslands(const std::vector<tLayerSource>& sources, const tBox3& plate,
                                       const tPrinterFrame& frame, double layerHeight,
                                       int32_t first, double tipDiameterMm, int32_t threads,
                                       const std::atomic<bool>* cancel);

// The lit runs of what the contours (plate coordinates) print, drawn as the export draws them,
// within crop (image pixels); in scan order.
void LitRunsWithin(const std::vector<tContour>& cut, const tPrinterFrame& frame,
                   const tPixelBox& crop, std::vector<tRegionRun>& out);

// Whether a lit pixel of `here` within box (its x and y) lies farther than the hold limit from
// every lit pixel of `below`, both layers drawn at the frame's pixels.
bool ReachesTooFarAtPixels(const std::vector<tContour>& below, const std::vector<tContour>& here,
                           const tPrinterFrame& frame, const tBox3& box);
