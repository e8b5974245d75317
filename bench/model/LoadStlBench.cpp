// Whole loads through the add path (reader, facet store, meshes), moves and turns of a big
// model, and arranging many.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>

#include "GenStl.h"
#include "PlateArrange.h"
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

// A turn or a scale of a big model: the fields and each mesh's placement matrix, no vertex
// rewritten (the window draws the new pose from the matrix). Undoing such a step is one call.
void BM_TurnModel(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  tScene scene;
  tThreeDobj& obj = scene.Load(BenchFile(false, n));
  tModelTransform t = TransformOf(obj);
  for (auto _ : state) {
    t.rz = t.rz == 0 ? 30.0f : 0.0f;
    t.sx = t.sy = t.sz = t.rz == 0 ? 1.0f : 1.5f;
    SetObjTransform(obj, t);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The bounds of a turned big model, read from every corner once (the panel's size labels,
// Level, the estimate); asked again for the same turn they come from the cache.
void BM_TurnedBounds(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  tScene scene;
  tThreeDobj& obj = scene.Load(BenchFile(false, n));
  float angle = 0;
  for (auto _ : state) {
    angle += 1;  // a new turn every time: no cached answer
    obj.rx = angle;
    benchmark::DoNotOptimize(TurnedBounds(obj).zmax);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Arrange of 50 models of 2,000 facets each, of six sizes: footprints, then the packing.
void BM_Arrange50(benchmark::State& state) {
  tScene scene;
  const std::string& file = BenchFile(false, 2000);
  for (int i = 0; i < 50; ++i) {
    tThreeDobj& obj = scene.Load(file);
    const float s = 0.15f + 0.05f * static_cast<float>(i % 6);
    obj.sx = obj.sy = obj.sz = s;  // the sphere is 40 mm across: 6 to 16 mm
  }
  const tPlateArea area{-60, 60, -35, 35};
  size_t placed = 0;
  for (auto _ : state) {
    std::vector<tArrangeItem> items;
    for (size_t i = 1; i < scene.list.ThreeDobjVet.size(); ++i) {
      const tThreeDobj& obj = scene.list.ThreeDobjVet[i];
      tModelTransform t = TransformOf(obj);
      t.px = t.py = t.pz = 0;
      items.push_back({FootprintUnder(obj.stltype, TransformMatrix(t, BoxCentre(obj)))});
    }
    const std::vector<tArrangeSpot> spots = ArrangeFootprints(items, area, 2);
    placed = static_cast<size_t>(
        std::count_if(spots.begin(), spots.end(), [](const tArrangeSpot& s) { return s.fits; }));
  }
  state.counters["on_plate"] = static_cast<double>(placed);
}

}  // namespace

BENCHMARK(BM_TurnModel)->Arg(2399999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnedBounds)->Arg(2399999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arrange50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStlBinary)->Arg(25000)->Arg(1000000)->Arg(2399999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStlText)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveObjAbs)->Arg(2399999)->Unit(benchmark::kMillisecond);
