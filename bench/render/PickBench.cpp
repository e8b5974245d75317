// Picking on the largest model: a 2,399,999-facet generated sphere loaded through the add path
// (four meshes, turned like a user model, the grid's handlers on every mesh). The build of the
// hierarchies (time, memory), then hover and press picks once they are built, beside the
// linear scan that a press makes while a build still runs. No display needed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <vector>

#include "GenStl.h"
#include "ThreeD.h"
#include "scene/Nodes3D.h"
#include "viewport/ScenePicker.h"

namespace {

constexpr int32_t kFacets = 2'399'999;

struct TRig {
  QTemporaryDir dir;
  TComponent owner;
  TDummy* root = new TDummy(&owner);  // owned by owner
  TDummy* models = new TDummy(&owner);
  TGrid3D* grid = new TGrid3D(&owner);
  TCamera* camera = new TCamera(&owner);
  TLightMaterialSource* mat = new TLightMaterialSource(&owner);
  TLabel label;
  TArc arc;
  tThreeDobjList list;
  TShapeCache shapes;
  std::vector<TRay> rays;

  TRig() {
    const std::string file = dir.filePath(QStringLiteral("sphere.stl")).toStdString();
    WriteBinaryStl(file, kFacets);
    root->AddObject(models);
    grid->Width = grid->Height = 100;
    grid->RotationAngle.SetX(90);
    root->AddObject(grid);
    camera->Position.SetPoint({0, -40, -100});
    camera->Target = grid;
    root->AddObject(camera);
    AddObjToScene(file, list, *models, label, arc, &owner, mat, true);
    for (TMesh* mesh : list.ThreeDobjVet.back().meshes) {
      mesh->OnMouseDown = [](QObject*, TMouseButton, TShiftState, float, float, TVector3D,
                             TVector3D) {};
      mesh->OnMouseMove = [](QObject*, TShiftState, float, float, TVector3D, TVector3D) {};
    }
    grid->OnMouseMove = list.ThreeDobjVet.back().meshes[0]->OnMouseMove;
    // From the start-up camera at a 16 x 16 raster across the model's outline (the sphere of
    // radius 20 stands on the plate around (1, -19, 1)), so most rays meet it.
    const QVector3D eye(0, -40, -100);
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        rays.push_back({eye, QVector3D(1 + 2.4f * (i - 7.5f), -19 + 2.4f * (j - 7.5f), 1) - eye});
  }
  const std::vector<TMesh*>& Meshes() const { return list.ThreeDobjVet.back().meshes; }
};

TRig& Rig() {
  static std::unique_ptr<TRig> rig;
  if (!rig) {
    rig = std::make_unique<TRig>();
    qAddPostRoutine([] { rig.reset(); });
  }
  return *rig;
}

// Prepare copies one large mesh per call, as the viewport's watch does every 40 ms.
void BuildAll(TScenePicker& picker, TRig& rig) {
  for (size_t k = 0; k < rig.Meshes().size(); ++k) picker.Prepare(*rig.root);
  picker.WaitForBuilds();
}

void BM_BuildPickHierarchies(benchmark::State& state) {
  TRig& rig = Rig();
  int64_t bytes = 0;
  double cpu = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();  // every thread of the process
    TScenePicker picker(rig.shapes);
    BuildAll(picker, rig);
    state.PauseTiming();
    cpu += double(std::clock() - start) / CLOCKS_PER_SEC;
    bytes = picker.MemoryBytes();
    state.ResumeTiming();
  }
  // On a busy machine the wall time waits for a core; the CPU time is the work itself.
  state.counters["cpu_ms"] = 1000 * cpu / double(state.iterations());
  state.counters["memory_MB"] = double(bytes) / (1 << 20);
  state.counters["bytes_per_facet"] = double(bytes) / kFacets;
}

void RunPicks(benchmark::State& state, TPickKind kind) {
  TRig& rig = Rig();
  TScenePicker picker(rig.shapes);
  BuildAll(picker, rig);
  size_t k = 0;
  int64_t hits = 0;
  for (auto _ : state) {
    const auto pick = picker.Pick(*rig.root, rig.rays[k++ % rig.rays.size()], kind);
    hits += pick && pick->Node != rig.grid;
    benchmark::DoNotOptimize(pick);
  }
  state.counters["model_hit_share"] = double(hits) / double(state.iterations());
}

void BM_HoverPick(benchmark::State& state) {
  RunPicks(state, TPickKind::Hover);
}
void BM_PressPick(benchmark::State& state) {
  RunPicks(state, TPickKind::Press);
}

// What a press costs while the hierarchies are still being built: every triangle once.
void BM_PressWhileBuilding_LinearScan(benchmark::State& state) {
  TRig& rig = Rig();
  size_t k = 0;
  for (auto _ : state) {
    const TRay& scene = rig.rays[k++ % rig.rays.size()];
    std::optional<float> best;
    for (const TMesh* mesh : rig.Meshes()) {
      const TRay local = TransformRay(AbsoluteMatrix(*mesh).inverted(), scene);
      const auto t = RayTriangles(local, mesh->Data());
      if (t && (!best || *t < *best)) best = t;
    }
    benchmark::DoNotOptimize(best);
  }
}

}  // namespace

BENCHMARK(BM_BuildPickHierarchies)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HoverPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressWhileBuilding_LinearScan)->Unit(benchmark::kMillisecond);
