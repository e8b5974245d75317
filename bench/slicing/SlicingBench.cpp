// The Z-plane cut of a large model against a plain pass over the same store that only counts
// the facets whose z-range holds the height: the cut should stay within a small factor of it.
#include <benchmark/benchmark.h>

#include <QStringList>
#include <algorithm>

#include "SlicingTri.h"
#include "SphereModel.h"
#include "controls/Forms.h"

namespace {

// The largest model that still gets meshes: a UV sphere of 1000 meridians and 1201 bands
// (2,400,000 facets) without its very last facet at the south pole.
constexpr int32_t kFacets = 2'399'999;

const tSTLtype& BigModel() {
  static const tSTLtype store = [] {
    tSTLtype s;
    MakeSphere(s, 50, 1000, 1201);
    s.tri.SetLength(kFacets);
    s.normals.SetLength(kFacets);
    s.size = kFacets;
    return s;
  }();
  return store;
}

// Mid-height of a sphere centred on the origin; no ring of corners lies there.
constexpr float kHeight = 0;

void BM_ZCut(benchmark::State& state) {
  const tSTLtype& store = BigModel();
  QStringList messages;
  const TMessageHook previous = SetMessageHook([&](const QString& text) { messages.append(text); });
  TPath3D path(nullptr);
  for (auto _ : state) {
    messages.clear();
    doZCUT(kHeight, store, -1, path);
  }
  SetMessageHook(previous);
  state.counters["segments"] = messages.size() > 1 ? messages[1].toDouble() : -1;
  state.counters["facets/s"] =
      benchmark::Counter(kFacets, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainCount(benchmark::State& state) {
  const tSTLtype& store = BigModel();
  int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (int32_t i = 0; i < store.size; ++i) {
      const tris& t = store.tri[static_cast<size_t>(i)];
      const float lo = std::min({t.a.Z, t.b.Z, t.c.Z}), hi = std::max({t.a.Z, t.b.Z, t.c.Z});
      count += (lo <= kHeight && kHeight <= hi);
    }
    benchmark::DoNotOptimize(count);
  }
  state.counters["facets in range"] = static_cast<double>(count);
  state.counters["facets/s"] =
      benchmark::Counter(kFacets, benchmark::Counter::kIsIterationInvariantRate);
}

// Every facet crosses: the segment list and the path grow to millions of elements, which stays
// linear only because their storage grows geometrically.
void BM_ZCutEveryFacetCrosses(benchmark::State& state) {
  tSTLtype store;
  const auto n = static_cast<int32_t>(state.range(0));
  store.tri.SetLength(n);
  store.size = n;
  for (tris& t : store.tri) t = {{0, 0, 10}, {10, 0, 0}, {0, 20, 0}};
  const TMessageHook previous = SetMessageHook([](const QString&) {});
  TPath3D path(nullptr);
  for (auto _ : state) doZCUT(5, store, -1, path);
  SetMessageHook(previous);
  state.SetComplexityN(n);
}

BENCHMARK(BM_PlainCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZCut)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZCutEveryFacetCrosses)
    ->Arg(1 << 18)
    ->Arg(1 << 20)
    ->Arg(kFacets)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
