// Support generation on the generated sphere, standing on the plate: the layer grid, the
// search for points and the structures, at the default 0.1 mm layers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "GenStl.h"
#include "LayerGrid.h"
#include "Supports.h"

namespace {

std::unique_ptr<tSTLtype> Sphere(int32_t n) {
  auto s = std::make_unique<tSTLtype>();
  const tGenSphere sphere(n);
  s->tri.SetLength(n);
  s->normals.SetLength(n);
  s->size = n;
  for (int32_t k = 0; k < n; ++k) {
    const tGenFacet f = sphere.Facet(k);
    const auto& c = f.corner;
    s->tri[k] = {
        {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    std::memcpy(&s->normals[k], f.normal, 12);
  }
  return s;
}

void BM_GenerateSupports(benchmark::State& state) {
  const auto store = Sphere(static_cast<int32_t>(state.range(0)));
  const tLayerObject placed{store.get(), 0, 0, 0};
  int32_t points = 0;
  for (auto _ : state) {
    const tSupportResult r = GenerateSupports(placed, {}, 0.1, 0, {}, nullptr);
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

}  // namespace

BENCHMARK_MAIN();
