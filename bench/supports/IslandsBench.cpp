// The live islands check on the generated sphere of 1,000,000 facets, turned (so the height
// index is built anew, as after any turn or scale in the window) and standing 2 mm above the
// plate (so it has an island): the whole check from the placed facets to the marks, on two
// threads, at the default 0.1 mm layers and at 0.05 mm. Wall time, with all threads' processor
// time beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>

#include "GenStl.h"
#include "IslandCheck.h"
#include "SphereStore.h"

namespace {

double ProcessCpuS() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_IslandCheck(benchmark::State& state) {
  static const auto store = SphereStore(1'000'000);
  const double layerMm = double(state.range(0)) / 100;
  // Turned 30 degrees about x, about the sphere's centre (0, 0, 20), its bottom 2 mm up.
  const double a = 30 * std::numbers::pi / 180;
  tLayerObject placed{store.get(), 0, 0, 0};
  placed.turn[1][1] = std::cos(a), placed.turn[1][2] = -std::sin(a);
  placed.turn[2][1] = std::sin(a), placed.turn[2][2] = std::cos(a);
  placed.dy = 20 * std::sin(a);
  placed.dz = 20 - 20 * std::cos(a) + 2;
  tIslandReport r;
  double cpu = 0;
  for (auto _ : state) {
    const double start = ProcessCpuS();
    r = CheckIslands({placed}, layerMm, 2, nullptr);
    cpu += ProcessCpuS() - start;
  }
  state.counters["islands"] = double(r.islands);
  state.counters["reaches"] = double(r.reaches);
  state.counters["layers"] = r.layers;
  state.counters["cpu_ms"] = cpu * 1e3 / double(state.iterations());
}
BENCHMARK(BM_IslandCheck)->Arg(10)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
