// The layer slicer and the rasteriser on the generated sphere (radius 20, 40 mm tall): the
// height index's build, cut + join of every layer, one layer drawn at 2000 x 2000 pixels, and
// how the time grows with facets and with layers.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "GenStl.h"
#include "SphereStore.h"
#include "LayerSlicer.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"

namespace {

constexpr int32_t kBigSphere = 2399999;

// Generated once per facet count for the whole run.
const tSTLtype& Sphere(int32_t n) {
  static std::map<int32_t, std::unique_ptr<tSTLtype>> cache;
  auto& slot = cache[n];
  if (!slot) slot = SphereStore(n);
  return *slot;
}

void BM_IndexBuild(benchmark::State& state) {
  const tSTLtype& s = Sphere(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    TLayerSlicer slicer({{&s}});
    benchmark::DoNotOptimize(slicer.MaxZ());
  }
  state.counters["facets"] = static_cast<double>(s.size);
}
BENCHMARK(BM_IndexBuild)->Arg(300000)->Arg(1200000)->Arg(kBigSphere)->Unit(benchmark::kMillisecond);

// CPU time of this thread: a busy machine's waits do not count in a single layer's figure.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Every layer's middle height at the given layer height (micrometres), one after another; the
// median and worst layer (thread CPU time) are reported beside the whole pass.
void BM_CutAllLayers(benchmark::State& state) {
  const tSTLtype& s = Sphere(static_cast<int32_t>(state.range(0)));
  const double layer = static_cast<double>(state.range(1)) / 1000;
  const TLayerSlicer slicer({{&s}});
  const auto layers = static_cast<int32_t>(std::ceil(slicer.MaxZ() / layer - 1e-9));
  std::vector<double> ms(static_cast<size_t>(layers));
  size_t contours = 0;
  for (auto _ : state) {
    tRepairCounts repairs;
    for (int32_t i = 0; i < layers; ++i) {
      const double t0 = ThreadMs();
      const std::vector<tContour> c = slicer.Cut((i + 0.5) * layer, repairs);
      ms[static_cast<size_t>(i)] = ThreadMs() - t0;
      contours += c.size();
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["layers"] = layers;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["contours"] =
      static_cast<double>(contours) / static_cast<double>(state.iterations());
}
// Growth with facets at 0.05 mm layers, then with layers on the big sphere.
BENCHMARK(BM_CutAllLayers)
    ->Args({300000, 50})
    ->Args({1200000, 50})
    ->Args({kBigSphere, 50})
    ->Args({kBigSphere, 100})
    ->Args({kBigSphere, 25})
    ->Unit(benchmark::kMillisecond);

// One cut through the middle: the preview's case.
void BM_CutMiddle(benchmark::State& state) {
  const TLayerSlicer slicer({{&Sphere(kBigSphere)}});
  for (auto _ : state) {
    tRepairCounts repairs;
    benchmark::DoNotOptimize(slicer.Cut(20.025, repairs));
  }
}
BENCHMARK(BM_CutMiddle)->Unit(benchmark::kMillisecond);

void BM_RasteriseMiddle(benchmark::State& state) {
  const TLayerSlicer slicer({{&Sphere(kBigSphere)}});
  tRepairCounts repairs;
  const tPrinterFrame plate;  // 2000 x 2000 pixels on 100 mm
  const std::vector<tContour> contours = plate.ToPixels(slicer.Cut(20.025, repairs));
  const tRasterFrame frame = plate.Raster();
  tLayerImage image;
  for (auto _ : state) {
    RasteriseLayer(contours, frame, image);
    benchmark::DoNotOptimize(image.litSum);
  }
  state.counters["edges"] = static_cast<double>(contours.empty() ? 0 : contours[0].size());
}
BENCHMARK(BM_RasteriseMiddle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
