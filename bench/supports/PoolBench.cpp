// The worker pool the supports' parallel loops run on: oneTBB's one pool (ParallelLayers, as
// kept) against a pool of our own that starts a thread per core for each loop (the loop the
// supports used before), each on the same work: the cuts of the 400,000-facet sphere at 0.05 mm
// layers. One job alone, and two jobs at once (as supports and an islands check in the window),
// each asking for every core. Then an export of that sphere's layers (2000 x 2000 PNG images)
// alone, the supports' loop alone, and both at once on the one pool, with the most threads the
// process had meanwhile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "GenStl.h"
#include "LayerGrid.h"
#include "LayerPipeline.h"
#include "LayerPng.h"
#include "LiveThreads.h"

namespace {

// The pool of our own: a thread per core for the loop, each taking the next layer.
void OwnPoolLoop(int32_t n, int32_t threads, const std::function<void(int32_t)>& body) {
  threads = std::max(1, std::min(threads, n));
  std::atomic<int32_t> next{0};
  const auto work = [&] {
    for (int32_t k = next++; k < n; k = next++) body(k);
  };
  std::vector<std::thread> pool;
  for (int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

struct tSphereCuts {
  tSphereCuts() : store(std::make_unique<tSTLtype>()) {
    const tGenSphere sphere(400000);
    store->tri.SetLength(sphere.Count());
    store->size = sphere.Count();
    for (int32_t k = 0; k < sphere.Count(); ++k) {
      const auto& c = sphere.Facet(k).corner;
      store->tri[k] = {
          {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    }
    slicer = std::make_unique<TLayerSlicer>(std::vector<tLayerObject>{{store.get(), 0, 0, 0}});
    layers = int32_t(slicer->MaxZ() / 0.05);
  }
  void Cut(int32_t k) const {
    tRepairCounts repairs;
    benchmark::DoNotOptimize(slicer->Cut((k + 0.5) * 0.05, repairs).size());
  }
  std::unique_ptr<tSTLtype> store;
  std::unique_ptr<TLayerSlicer> slicer;
  int32_t layers = 0;
};

const tSphereCuts& Sphere() {
  static const tSphereCuts cuts;
  return cuts;
}

// Arguments: 0 our own pool, 1 oneTBB's; then how many jobs run at once.
void BM_PoolLoop(benchmark::State& state) {
  const tSphereCuts& s = Sphere();
  const bool tbb = state.range(0) == 1;
  const auto jobs = int32_t(state.range(1));
  const int32_t threads = WorkerThreads(0);
  const auto job = [&] {
    const auto body = [&](int32_t k) { s.Cut(k); };
    if (tbb) {
      ParallelLayers(s.layers, threads, nullptr, body);
    } else {
      OwnPoolLoop(s.layers, threads, body);
    }
  };
  for (auto _ : state) {
    std::vector<std::thread> others;
    for (int32_t j = 1; j < jobs; ++j) others.emplace_back(job);
    job();
    for (std::thread& t : others) t.join();
  }
  state.counters["threads_asked"] = threads;
}
BENCHMARK(BM_PoolLoop)
    ->ArgNames({"tbb", "jobs"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Layer k of the sphere on a 2000 x 2000 screen of 0.05 mm pixels, the sphere in its middle.
void SphereLayer(const tSphereCuts& s, int32_t k, tPixelLayer& shape) {
  tRepairCounts repairs;
  shape.width = shape.height = 2000;
  shape.contours = s.slicer->Cut((k + 0.5) * 0.05, repairs);
  for (tContour& c : shape.contours)
    for (tPlatePoint& p : c) p = {(p.x + 50) * 20, (p.y + 50) * 20};
}

// Arguments: 1 when the export runs, 1 when the supports' loop runs.
void BM_ExportBesideSupports(benchmark::State& state) {
  const tSphereCuts& s = Sphere();
  const bool exporting = state.range(0) == 1, supports = state.range(1) == 1;
  std::atomic<int32_t> peak{LiveThreads()};
  const auto exportJob = [&] {
    TLayerPipeline pipeline(
        [&](int32_t k, tPixelLayer& shape, tLayerWork&) {
          NotePeakThreads(peak);
          SphereLayer(s, k, shape);
        },
        {[] { return std::make_unique<TPngRowEncoder>(); }}, s.layers, WorkerThreads(0), nullptr);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < s.layers; ++i) pipeline.Take(i, out);
  };
  for (auto _ : state) {
    std::thread exporter;
    if (exporting) exporter = std::thread(exportJob);
    if (supports)
      ParallelLayers(s.layers, WorkerThreads(0), nullptr, [&](int32_t k) {
        NotePeakThreads(peak);
        s.Cut(k);
      });
    if (exporter.joinable()) exporter.join();
  }
  state.counters["peak_threads"] = peak.load();
  state.counters["pool_workers"] = PoolWorkers();
}
BENCHMARK(BM_ExportBesideSupports)
    ->ArgNames({"export", "supports"})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
