#pragma once
// What the supports tests share: generated shapes placed as the window places them, their
// supports, and the held-layers check over their layers as the export draws them.

#include <cmath>
#include <string>
#include <vector>

#include "GenShapes.h"
#include "HeldCheck.h"
#include "LayerSpecks.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"
#include "ShapeObjects.h"
#include "Supports.h"

inline constexpr double kLayerMm = 0.1;
// A coarse screen keeps the tests quick: the 100 mm plate on a 1000 x 1000 screen (0.1 mm
// pixels), unmirrored.
inline tPrinterFrame CoarseFrame() {
  tPrinterFrame f;
  f.pixelsX = f.pixelsY = 1000;
  return f;
}
inline const tPrinterFrame kFrame = CoarseFrame();

struct tShape {
  explicit tShape(const std::string& name) : obj(ObjectOfFacets(GenShape(name))) {
    // As the window places it after Level at the plate's centre.
    obj.px = obj.py = -1;
  }
  tThreeDobj obj;
};

// The layers as the export draws them, the specks left out.
inline tHeldReport Check(const std::vector<tLayerObject>& objects,
                         const tPrinterFrame& frame = kFrame,
                         const std::vector<tLayerSpeck>& specks = {}) {
  const TLayerSlicer slicer(objects);
  THeldCheck check(frame.plateWidthMm / frame.pixelsX);
  tLayerImage image;
  tRepairCounts repairs;
  const auto layers = static_cast<int32_t>(std::ceil(slicer.MaxZ() / kLayerMm));
  for (int32_t i = 0; i < layers; ++i) {
    std::vector<tContour> cut = slicer.Cut((i + 0.5) * kLayerMm, repairs);
    DropSpecks(cut, i, specks);
    RasteriseLayer(frame.ToPixels(cut), frame.Raster(), image);
    check.AddLayer(image.pixels.data(), image.width, image.height);
  }
  return check.Report();
}

inline std::string Describe(const tHeldReport& r) {
  std::string s = std::to_string(r.islands) + " islands, reach " + std::to_string(r.maxReachMm) +
                  " mm at layer " + std::to_string(r.maxReachLayer);
  for (size_t k = 0; k < r.faults.size() && k < 5; ++k)
    s += "; layer " + std::to_string(r.faults[k].layer) + ": " +
         std::to_string(r.faults[k].islands) + " islands, " + std::to_string(r.faults[k].reachMm) +
         " mm at pixel " + std::to_string(r.faults[k].x) + "," + std::to_string(r.faults[k].y);
  return s;
}

inline tSupportResult Supported(const tShape& shape, const tSupportSettings& s = {}) {
  return GenerateSupports(PlaceOnPlate(shape.obj), s, kLayerMm, 2, {}, nullptr);
}
