// The plate-filling export on the Saturn 3 Ultra's 11520 x 5120 screen, GOO against SL1 in one
// run: the 2,400,000-facet sphere scaled to 120 mm across, 0.05 mm layers (2,400 layers). Each
// format's layers per second by the wall clock and per second of the process's processor time,
// and the peak memory of its export (the resident high-water mark, reset before each).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "ExportJob.h"
#include "GenStl.h"
#include "ModelTransform.h"
#include "PlateExport.h"
#include "PrinterPresets.h"
#include "StlReader.h"

namespace {

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The resident high-water mark, in MB, since the last reset.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct tPlate {
  QTemporaryDir dir;
  tThreeDobj sphere;
  tPrinterProfile profile;
  std::unique_ptr<TLayerSlicer> slicer;
};

tPlate& Plate() {
  static tPlate* plate = [] {
    auto* p = new tPlate;
    const std::string stl = p->dir.filePath("sphere.stl").toStdString();
    WriteBinaryStl(stl, 2400000);
    ReadStl(stl, p->sphere, [](int32_t, int32_t) {});
    p->sphere.sx = p->sphere.sy = p->sphere.sz = ScaleFromPercent(300);
    StoreTransform(p->sphere, Levelled(p->sphere));
    p->profile = LoadPrinterPreset("ELEGOO Saturn 3 Ultra", {ShippedPrinterFolder()});
    p->slicer = std::make_unique<TLayerSlicer>(std::vector<tLayerObject>{PlaceOnPlate(p->sphere)});
    return p;
  }();
  return *plate;
}

double sl1LayersPerS = 0;

// Arg 0: SL1 archive, 1: GOO file, on the same printer and job.
void BM_PlateFillingExport(benchmark::State& state) {
  tPlate& plate = Plate();
  tExportRequest request;
  request.profile = plate.profile;
  request.profile.format = state.range(0) == 1 ? TFileFormat::goo : TFileFormat::sl1;
  request.archivePath =
      plate.dir.filePath(state.range(0) == 1 ? "sphere.goo" : "sphere.sl1").toStdString();
  request.layers = LayerCount(plate.slicer->MaxZ(), request.profile.layerHeightMm);
  tExportResult r;
  double cpu = 0;
  for (auto _ : state) {
    ResetPeak();
    const double cpu0 = ProcessCpuSeconds();
    r = ExportLayers(request, PlateRenderer(*plate.slicer, request.profile), nullptr, nullptr);
    cpu = ProcessCpuSeconds() - cpu0;
  }
  const double perS = r.layers / r.wallS;
  state.counters["layers"] = r.layers;
  state.counters["layers_per_s"] = perS;
  state.counters["layers_per_cpu_s"] = r.layers / cpu;
  state.counters["threads"] = r.totals.threads;
  state.counters["peak_MB"] = PeakMb();
  state.counters["encode_s"] = r.totals.encodeS;
  if (state.range(0) == 0) sl1LayersPerS = perS;
  if (state.range(0) == 1 && sl1LayersPerS > 0) state.counters["x_sl1"] = perS / sl1LayersPerS;
}
BENCHMARK(BM_PlateFillingExport)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
