// Hollowing the generated sphere scaled to 90 mm across, closed (2,400,240 and 99,904 facets:
// whole bands; a sphere left open at its last band has no inside to hollow), alone and as part
// of the export: hollow + export against the plain export of the same job, and the resin the
// hollowed layers use against the ideal shell (the volume within the wall of the surface).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "GenStl.h"
#include "Hollow.h"
#include "PlateExport.h"
#include "PrinterProfile.h"
#include "ResinTraps.h"
#include "SphereStore.h"

namespace {

constexpr double kScale = 90.0 / 40.0;  // the generated sphere is 40 mm across

tLayerObject Scaled(const tSTLtype* store) {
  tLayerObject o{store, 0, 0, 0};
  for (int i = 0; i < 3; ++i) o.turn[i][i] = kScale;
  return o;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024;
}

const tSTLtype& Model(int32_t facets) {
  static std::unique_ptr<tSTLtype> kept;
  static int32_t keptFacets = 0;
  if (keptFacets != facets) kept = SphereStore(facets), keptFacets = facets;
  return *kept;
}

tHollowSettings Settings(double closing) {
  tHollowSettings s;
  s.closingMm = closing;
  return s;
}

// Arg 0: facets; arg 1: closing distance in tenths of a millimetre.
void BM_Hollow(benchmark::State& state) {
  const tLayerObject placed = Scaled(&Model(int32_t(state.range(0))));
  tHollowResult r;
  for (auto _ : state)
    r = HollowModel(placed, Settings(double(state.range(1)) / 10), 2, {}, nullptr);
  state.counters["interior_ml"] = r.interiorMm3 / 1000;
  state.counters["holes"] = double(r.drainHoles.size());
  state.counters["cavity_facets"] = r.cavity ? double(r.cavity->size) : 0;
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Hollow)
    ->Args({99904, 0})
    ->Args({99904, 20})
    ->Args({2400240, 0})
    ->Args({2400240, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Arg 0: facets; arg 1: 0 plain, 1 hollowed at closing 0, 2 hollowed at the default settings
// (closing 2 mm). The same export job each way.
void BM_Export(benchmark::State& state) {
  const tLayerObject placed = Scaled(&Model(int32_t(state.range(0))));
  const bool hollow = state.range(1) != 0;
  const tHollowSettings settings = state.range(1) == 1 ? Settings(0) : tHollowSettings{};
  QTemporaryDir dir;
  tPlateJob job;
  job.profile = tPrinterProfile{};
  job.profile.layerHeightMm = 0.05;
  job.archivePath = dir.filePath("bench.sl1").toStdString();
  job.threads = 2;
  tExportResult result;
  tHollowResult h;
  for (auto _ : state) {
    std::vector<tLayerObject> objects{placed};
    if (hollow) {
      h = HollowModel(placed, settings, 2, {}, nullptr);
      objects[0].index = h.modelIndex;  // as the command hands it on
      h.AddRemovedObjects(objects);
    }
    result = ExportPlate(objects, job, {}, nullptr);
  }
  // The ideal shell of the faceted sphere: the volume within the wall of its surface.
  const double r = 20 * kScale, t = settings.wallMm;
  const double shell = 4.0 / 3 * std::numbers::pi * (r * r * r - (r - t) * (r - t) * (r - t));
  state.counters["resin_ml"] = result.estimate.resinMl;
  state.counters["shell_ml"] = shell / 1000;
  if (hollow) state.counters["resin_over_shell"] = result.estimate.resinMl * 1000 / shell;
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Export)
    ->Args({2400240, 0})
    ->Args({2400240, 1})
    ->Args({2400240, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The resin traps check of the plain and the hollowed sphere, as each command export runs it.
void BM_ResinTraps(benchmark::State& state) {
  const tLayerObject placed = Scaled(&Model(2400240));
  std::vector<tLayerObject> objects{placed};
  const tHollowResult h = HollowModel(placed, Settings(0), 2, {}, nullptr);
  if (state.range(0) != 0) h.AddRemovedObjects(objects);
  for (auto _ : state) benchmark::DoNotOptimize(CheckResinTraps(objects, 0.05, 2, {}, nullptr));
}
BENCHMARK(BM_ResinTraps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
