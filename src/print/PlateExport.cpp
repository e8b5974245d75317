#include "PlateExport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ExportError.h"
#include "FootCompensation.h"
#include "Sl1Archive.h"

tLayerRenderer PlateRenderer(const TLayerSlicer& slicer, const tPrinterProfile& profile,
                             std::vector<tLayerSpeck> specks) {
  return [&slicer, profile, frame = PrinterFrame(profile), specks = std::move(specks)](
             int32_t layer, tPixelLayer& shape, tLayerWork& work) {
    std::vector<tContour> cut =
        slicer.Cut(LayerCutHeight(layer, profile.layerHeightMm), work.repairs);
    DropSpecks(cut, layer, specks);
    ToPixelLayer(FootCompensated(std::move(cut), profile, layer), frame, shape);
  };
}

void CheckPrintHeight(double top, const tPrinterProfile& profile) {
  if (top <= profile.maxPrintHeightMm) return;
  throw EExportError("The models reach " + FixedText(top, 2) + " mm above the plate; \"" +
                     profile.printerName + "\" prints at most " +
                     NumberText(profile.maxPrintHeightMm) + " mm high");
}

std::vector<std::string> ClippedParts(const tBox3& b, const tPrinterFrame& frame) {
  std::vector<std::string> parts;
  const double halfW = frame.plateWidthMm / 2, halfH = frame.plateHeightMm / 2;
  if (b.xmin < -halfW || b.xmax > halfW || b.ymin < -halfH || b.ymax > halfH) {
    parts.emplace_back("beyond the plate's edges");
  }
  if (b.zmin < 0) parts.emplace_back("below the plate");
  return parts;
}

double PlacedTop(const tThreeDobj& model) {
  if (model.stltype.size <= 0) return 0;
  return PlateBounds(model).zmax;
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

bool Finite(const TPoint3D& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

// A corner where the layers cut it: turned and scaled, then moved.
void PlacedCorner(const tLayerObject& o, const TPoint3D& f, double (&p)[3]) {
  const double d[3] = {o.dx, o.dy, o.dz};
  for (int i = 0; i < 3; ++i)
    p[i] = o.turn[i][0] * f.X + o.turn[i][1] * f.Y + o.turn[i][2] * f.Z + d[i];
}

// Whether some facet's box reaches over the plate's area above the plate: a cheap test before
// any layer, stopping at the first such facet. Facets with a corner that is not a finite number
// are left out, as the layers leave them out.
bool ReachesPlate(const tLayerObject& o, const tPrinterFrame& frame) {
  const double halfW = frame.plateWidthMm / 2, halfH = frame.plateHeightMm / 2;
  const tSTLtype& s = *o.store;
  for (int32_t f = 0; f < s.size; ++f) {
    const tris& t = s.tri[f];
    if (!Finite(t.a) || !Finite(t.b) || !Finite(t.c)) continue;
    double a[3], b[3], c[3];
    PlacedCorner(o, t.a, a), PlacedCorner(o, t.b, b), PlacedCorner(o, t.c, c);
    const double xlo = std::min({a[0], b[0], c[0]}), xhi = std::max({a[0], b[0], c[0]});
    const double ylo = std::min({a[1], b[1], c[1]}), yhi = std::max({a[1], b[1], c[1]});
    const double zhi = std::max({a[2], b[2], c[2]});
    if (xhi > -halfW && xlo < halfW && yhi > -halfH && ylo < halfH && zhi > 0) return true;
  }
  return false;
}

// Whether the cut at z lights no pixel; drawn only when its box meets the image, so a model
// wholly off the screen costs only its cuts.
bool DarkLayer(const TLayerSlicer& slicer, const tPrinterFrame& frame, double z, tPixelLayer& shape,
               tLayerImage& image) {
  tRepairCounts repairs;
  ToPixelLayer(slicer.Cut(z, repairs), frame, shape);
  double left = HUGE_VAL, right = -HUGE_VAL, top = HUGE_VAL, bottom = -HUGE_VAL;
  for (const tContour& c : shape.contours) {
    for (const tPlatePoint& p : c) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
  }
  if (!(right > 0 && left < shape.width && bottom > 0 && top < shape.height)) return true;
  RasteriseLayer(shape, image);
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
  CheckPrintHeight(slicer.MaxZ(), job.profile);
  const tPrinterFrame frame = PrinterFrame(job.profile);
  if (std::none_of(placed.begin(), placed.end(),
                   [&](const tLayerObject& o) { return ReachesPlate(o, frame); })) {
    throw EExportError("Nothing to print: no part of any model lies on the plate");
  }
  request.archivePath = job.archivePath;
  request.pngDir = job.pngDir;
  request.threads = job.threads;
  // A top layer that lights no pixel (cut just under a model's highest point) would print as a
  // blank exposure; layers between parts stay, the printer must still move.
  if (request.layers <= kMaxArchiveLayers) {
    tPixelLayer shape;
    tLayerImage image;
    while (request.layers > 0 &&
           DarkLayer(slicer, frame, (request.layers - 0.5) * job.profile.layerHeightMm, shape,
                     image)) {
      ThrowIfCancelled(cancel);
      --request.layers;
    }
    if (request.layers == 0) throw EExportError("Nothing to print: every layer came out blank");
  }
  return ExportLayers(request, PlateRenderer(slicer, job.profile, job.specks), progress, cancel);
}
