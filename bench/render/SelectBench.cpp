// Selecting a big model from the object list of the main window, and ending the selection with
// Ok, under xvfb-run: the time until the window shows the recoloured model whole, and the
// longest gap of the event loop meanwhile (wall and the window thread's own processor time).
// One model size per process (the window is made once), e.g.
//   bench_select_window --benchmark_filter=/2400000
// The sphere of 2,400,000 facets is drawn from its stand-in of at most 1,000,000; the one of
// 1,000,000 facets from its own meshes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <cstdlib>

#include "BigModelWindow.h"
#include "IslandMarks.h"
#include "Main_1F.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;

void WaitStill(TForm1& w) {
  const int64_t frames = w.Viewport3D1->FramesDrawn();
  w.Viewport3D1->update();
  while (w.Viewport3D1->FramesDrawn() == frames)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  while (w.Islands->Busy() || !w.Viewport3D1->ShowsStillFrame())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void Select(TForm1& w) {
  w.ListBox1->setCurrentRow(0);
  w.ListBox1Click(nullptr);
}

// The window holding a sphere of the benchmark's facets, or none when this process made
// another one.
TForm1* Window(benchmark::State& state) {
  const auto facets = static_cast<int32_t>(state.range(0));
  TForm1& w = BigModelWindow(facets);
  if (w.ThreeDobjList.ThreeDobjVet.at(1).NumTris != facets) {
    state.SkipWithError("one model size per process: pass --benchmark_filter");
    return nullptr;
  }
  WaitStill(w);
  return &w;
}

template <class Prepare, class Step>
void Measure(benchmark::State& state, Prepare prepare, Step step) {
  TForm1* w = Window(state);
  if (w == nullptr) return;
  int64_t drawn = 0;
  for (auto _ : state) {
    prepare(*w);
    WaitStill(*w);
    TViewport3D* v = w->Viewport3D1;
    const int64_t before = v->SceneFramesDrawn(), frames = v->FramesDrawn();
    // Done once a frame after the step shows the plate whole.
    MeasureGaps(
        state, *w, [&] { step(*w); },
        [w, v, frames] { return w->Islands->Busy() || v->FramesDrawn() == frames; });
    drawn += v->SceneFramesDrawn() - before;
  }
  // Frames and parts of frames that drew the scene, per step.
  state.counters["scene_draws"] = double(drawn) / double(state.iterations());
}

void BM_SelectFromList(benchmark::State& state) {
  Measure(
      state, [](TForm1& w) { w.Button6Click(nullptr); }, Select);
}

void BM_DeselectWithOk(benchmark::State& state) {
  Measure(state, Select, [](TForm1& w) { w.Button6Click(nullptr); });
}

}  // namespace

BENCHMARK(BM_SelectFromList)
    ->Arg(2'400'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_DeselectWithOk)
    ->Arg(2'400'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
