// Whole loads through the add path (reader, facet store, meshes) and moves of a big model.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <map>
#include <memory>

#include "GenStl.h"
#include "StlReader.h"
#include "StlText.h"
#include "ThreeD.h"
#include "controls/Forms.h"

namespace {

// Files are generated once per run into a folder that is removed at exit.
const std::string& BenchFile(bool text, int32_t n) {
  static QTemporaryDir dir;
  static std::map<std::pair<bool, int32_t>, std::string> files;
  auto [it, added] = files.try_emplace({text, n});
  if (added) {
    it->second = dir.filePath(QStringLiteral("gen_%1.%2.stl").arg(n).arg(text ? "text" : "bin"))
                     .toStdString();
    text ? WriteTextStl(it->second, n) : WriteBinaryStl(it->second, n);
  }
  return it->second;
}

// What the add command hands to the loader; freeing it frees the meshes.
struct tScene {
  TComponent owner;
  TDummy* dummy = new TDummy(&owner);
  TLightMaterialSource* mat = new TLightMaterialSource(&owner);
  TLabel label;
  TArc arc;
  tThreeDobjList list;
  std::vector<QString> messages;

  tThreeDobj& Load(const std::string& file) {
    const TMessageHook previous =
        SetMessageHook([this](const QString& text) { messages.push_back(text); });
    AddObjToScene(file, list, *dummy, label, arc, &owner, mat, true);
    SetMessageHook(previous);
    return list.ThreeDobjVet.back();
  }
};

void RunLoads(benchmark::State& state, bool text) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& file = BenchFile(text, n);
  for (auto _ : state) {
    auto scene = std::make_unique<tScene>();
    benchmark::DoNotOptimize(scene->Load(file).meshNum);
    // Freeing the buffers is not part of a load.
    state.PauseTiming();
    scene.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LoadStlBinary(benchmark::State& state) {
  RunLoads(state, false);
}
void BM_LoadStlText(benchmark::State& state) {
  RunLoads(state, true);
}

// The text reader's phases: the facet count alone, and the whole read into the store.
void BM_CountStlText(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& file = BenchFile(true, n);
  for (auto _ : state) {
    TFileStream stream(file);
    benchmark::DoNotOptimize(CountStlTextFacets(stream, file));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadStlText(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& file = BenchFile(true, n);
  for (auto _ : state) {
    auto obj = std::make_unique<tThreeDobj>();
    ReadStl(file, *obj, [](int32_t, int32_t) {});
    benchmark::DoNotOptimize(obj->stltype.size);
    state.PauseTiming();
    obj.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_MoveObjAbs(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  tScene scene;
  tThreeDobj& obj = scene.Load(BenchFile(false, n));
  float x = 0;
  for (auto _ : state) {
    x = x == 0 ? 10.0f : 0.0f;
    MoveObjAbs(obj, x, 1, 2, true, true);
    benchmark::ClobberMemory();
  }
  int64_t vertices = 0;
  for (const TMesh* mesh : obj.meshes) vertices += mesh->Data().VertexBuffer.Length();
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_LoadStlBinary)->Arg(25000)->Arg(1000000)->Arg(2399999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveObjAbs)->Arg(2399999)->Unit(benchmark::kMillisecond);
