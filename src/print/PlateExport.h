#pragma once
// The models on the plate as layers: the slicer's contours at each layer's middle height,
// rasterised onto the printer's screen.

#include <cstdint>
#include <string>
#include <vector>

#include "LayerPipeline.h"
#include "LayerSlicer.h"
#include "Rasterizer.h"

// Layers of the given height from the plate up to top (none when top <= 0); a top that is a
// whole number of layers up to rounding gets no extra, empty layer.
int32_t LayerCount(double top, double layerHeight);

// Layer i is cut at the middle of its slab, (i + 1/2) * layerHeight above the plate. The
// slicer must outlive the renderer.
tLayerRenderer PlateRenderer(const TLayerSlicer& slicer, const tRasterFrame& frame,
                             double layerHeight);

// What of a placed model the layers leave out: parts beyond the plate's edges or below it.
// Empty when the model lies wholly on the plate.
std::vector<std::string> ClippedParts(const tThreeDobj& obj, const tLayerObject& placed,
                                      const tRasterFrame& frame);
