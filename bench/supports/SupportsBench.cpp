// Support generation on the generated sphere, standing on the plate: the layer grid, the
// search for points, the structures and the check at the pixels of the tool's 100 mm screen
// (2000 x 2000), at the default 0.1 mm layers. And the most memory the
// supports of a large flat slab hold at once, standing on the pad and at the default elevation.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "GenStl.h"
#include "LayerGrid.h"
#include "PrinterFrame.h"
#include "SphereStore.h"
#include "Supports.h"

// Every allocation of the process is counted, so a benchmark can say the most it held at once.
// The replaced operator delete frees with free(), which g++ takes for a mismatch with new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
std::atomic<int64_t> gHeld{0}, gPeak{0};

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const int64_t held = gHeld += int64_t(malloc_usable_size(p));
  int64_t peak = gPeak.load();
  while (held > peak && !gPeak.compare_exchange_weak(peak, held)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gHeld -= int64_t(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

namespace {

void BM_GenerateSupports(benchmark::State& state) {
  const auto store = SphereStore(static_cast<int32_t>(state.range(0)));
  const tLayerObject placed{store.get(), 0, 0, 0};
  const tPrinterFrame screen;
  int32_t points = 0;
  for (auto _ : state) {
    const tSupportResult r = GenerateSupports(placed, {}, 0.1, 0, {}, nullptr, &screen);
    points = r.stats.points;
    benchmark::DoNotOptimize(r.mesh->size);
  }
  const tSupportSettings s;
  const TModelGrid grid(placed, GroundZ(s) + s.elevationMm, 0.1, 5, 0, {}, nullptr);
  state.counters["points"] = points;
  state.counters["grid_MB"] = double(grid.MemoryBytes()) / 1e6;
}
BENCHMARK(BM_GenerateSupports)
    ->Arg(20000)
    ->Arg(2399999)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A slab 95 x 95 x 2 mm: at elevation 0 it stands on the pad, which takes its outline.
std::unique_ptr<tSTLtype> Slab() {
  auto s = std::make_unique<tSTLtype>();
  const float c[8][3] = {{-47.5f, -47.5f, 0}, {47.5f, -47.5f, 0},  {47.5f, 47.5f, 0},
                         {-47.5f, 47.5f, 0},  {-47.5f, -47.5f, 2}, {47.5f, -47.5f, 2},
                         {47.5f, 47.5f, 2},   {-47.5f, 47.5f, 2}};
  const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                       {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  s->tri.SetLength(12);
  s->normals.SetLength(12);
  s->size = 12;
  for (int f = 0; f < 6; ++f)
    for (int t = 0; t < 2; ++t) {
      const int k[3] = {q[f][0], q[f][1 + t], q[f][2 + t]};
      s->tri[2 * f + t] = {{c[k[0]][0], c[k[0]][1], c[k[0]][2]},
                           {c[k[1]][0], c[k[1]][1], c[k[1]][2]},
                           {c[k[2]][0], c[k[2]][1], c[k[2]][2]}};
    }
  return s;
}

// Argument: the elevation in millimetres. peak_MB: the most the generation held at once.
void BM_PadUnderSlab(benchmark::State& state) {
  const auto store = Slab();
  const tLayerObject placed{store.get(), 0, 0, 0};
  tSupportSettings settings;
  settings.elevationMm = double(state.range(0));
  const tPrinterFrame screen;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = gHeld.load();
    gPeak = before;
    const tSupportResult r = GenerateSupports(placed, settings, 0.05, 0, {}, nullptr, &screen);
    benchmark::DoNotOptimize(r.mesh->size);
    peak = std::max(peak, gPeak.load() - before);
  }
  state.counters["peak_MB"] = double(peak) / 1e6;
}
BENCHMARK(BM_PadUnderSlab)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
