#include "PlateExport.h"

#include <cmath>

int32_t LayerCount(double top, double layerHeight) {
  if (!(top > 0) || !(layerHeight > 0)) return 0;
  const double layers = std::ceil(top / layerHeight - 1e-9);
  return layers > 1e9 ? 1000000000 : static_cast<int32_t>(layers);
}

tLayerRenderer PlateRenderer(const TLayerSlicer& slicer, const tRasterFrame& frame,
                             double layerHeight) {
  return [&slicer, frame, layerHeight](int32_t layer, tLayerImage& image, tLayerWork& work) {
    const double start = ThreadCpuSeconds();
    const std::vector<tContour> contours = slicer.Cut((layer + 0.5) * layerHeight, work.repairs);
    const double cut = ThreadCpuSeconds();
    RasteriseLayer(contours, frame, image);
    work.sliceS += cut - start;
    work.rasterS += ThreadCpuSeconds() - cut;
  };
}

std::vector<std::string> ClippedParts(const tThreeDobj& obj, const tLayerObject& placed,
                                      const tRasterFrame& frame) {
  std::vector<std::string> parts;
  if (obj.stltype.size <= 0) return parts;
  const double halfW = frame.plateWidthMm / 2, halfH = frame.plateHeightMm / 2;
  if (obj.xmin + placed.dx < -halfW || obj.xmax + placed.dx > halfW ||
      obj.ymin + placed.dy < -halfH || obj.ymax + placed.dy > halfH) {
    parts.emplace_back("beyond the plate's edges");
  }
  if (obj.zmin + placed.dz < 0) parts.emplace_back("below the plate");
  return parts;
}
