#include "PlateExport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ExportError.h"
#include "Sl1Archive.h"

int32_t LayerCount(double top, double layerHeight) {
  if (!(top > 0) || !(layerHeight > 0)) return 0;
  // Layer i is cut at (i + 1/2) * layerHeight; a middle within rounding of the top cuts
  // nothing.
  const double layers = std::ceil(top / layerHeight - 0.5 - 1e-9);
  if (!(layers > 0)) return 0;
  return layers > 1e9 ? 1000000000 : static_cast<int32_t>(layers);
}

tLayerRenderer PlateRenderer(const TLayerSlicer& slicer, const tPrinterFrame& frame,
                             double layerHeight) {
  return [&slicer, frame, layerHeight](int32_t layer, tLayerImage& image, tLayerWork& work) {
    const double start = ThreadCpuSeconds();
    const std::vector<tContour> contours = slicer.Cut((layer + 0.5) * layerHeight, work.repairs);
    const double cut = ThreadCpuSeconds();
    RasteriseLayer(frame.ToPixels(contours), frame.Raster(), image);
    work.sliceS += cut - start;
    work.rasterS += ThreadCpuSeconds() - cut;
  };
}

std::vector<std::string> ClippedParts(const tThreeDobj& obj, const tLayerObject& placed,
                                      const tPrinterFrame& frame) {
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

double PlacedTop(const tThreeDobj& model) {
  if (model.stltype.size <= 0) return 0;
  return double(model.zmax) + PlaceOnPlate(model).dz;
}

tEstimate PlateEstimate(const std::vector<double>& tops, const tPrinterProfile& profile) {
  double top = 0;
  for (const double t : tops) top = std::max(top, t);
  // Without the layers' images every layer counts as one of small area: the fast tilt.
  return EstimatePrint(profile, LayerCount(top, profile.layerHeightMm), 0, 0);
}

namespace {

void ThrowIfCancelled(const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) throw EExportCancelled();
}

}  // namespace

tExportResult ExportPlate(const std::vector<tLayerObject>& placed, const tPlateJob& job,
                          const tExportProgress& progress, const std::atomic<bool>* cancel,
                          double* indexS) {
  ThrowIfCancelled(cancel);
  const auto start = std::chrono::steady_clock::now();
  const TLayerSlicer slicer(placed);
  if (indexS != nullptr) {
    *indexS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ThrowIfCancelled(cancel);
  tExportRequest request;
  request.profile = job.profile;
  request.layers = LayerCount(slicer.MaxZ(), job.profile.layerHeightMm);
  if (request.layers == 0) throw EExportError("Nothing to print: every model lies below the plate");
  request.archivePath = job.archivePath;
  request.pngDir = job.pngDir;
  request.threads = job.threads > 0
                        ? job.threads
                        : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  const tPrinterFrame frame = PrinterFrame(job.profile);
  return ExportLayers(request, PlateRenderer(slicer, frame, job.profile.layerHeightMm), progress,
                      cancel);
}
