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

// Whether the cut at z lights no pixel; drawn only when its box meets the image, so a model
// wholly off the screen costs only its cuts.
bool DarkLayer(const TLayerSlicer& slicer, const tPrinterFrame& frame, double z,
               tLayerImage& image) {
  tRepairCounts repairs;
  const std::vector<tContour> pixels = frame.ToPixels(slicer.Cut(z, repairs));
  double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const tContour& c : pixels) {
    for (const tPlatePoint& p : c) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  if (!(right > 0 && left < frame.ImageWidth() && bottom > 0 && top < frame.ImageHeight()))
    return true;
  RasteriseLayer(pixels, frame.Raster(), image);
  return image.litSum == 0;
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
  // A top layer that lights no pixel (cut just under a model's highest point) would print as a
  // blank exposure; layers between parts stay, the printer must still move.
  if (request.layers <= kMaxArchiveLayers) {
    tLayerImage image;
    while (request.layers > 0 &&
           DarkLayer(slicer, frame, (request.layers - 0.5) * job.profile.layerHeightMm, image)) {
      ThrowIfCancelled(cancel);
      --request.layers;
    }
    if (request.layers == 0) throw EExportError("Nothing to print: no layer lights a pixel");
  }
  return ExportLayers(request, PlateRenderer(slicer, frame, job.profile.layerHeightMm), progress,
                      cancel);
}
