// Hollowing in the main window, on the generated sphere scaled to 90 mm across: the longest
// event-loop gap while the hollow is made on its worker (BM_HollowInWindow), and, once it is
// made, how long the islands worker takes to answer with the plate's resin traps
// (BM_TrapsAfterHollow: the hollow undone and redone, so the check runs on the hollowed plate).
// Under xvfb-run. Counters as in bench_supports_window, and cpu_s: the whole process's
// processor time over the measured run (every worker's included), beside its wall time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

#include "BackgroundJob.h"
#include "BigModelWindow.h"
#include "IslandMarks.h"
#include "Main_1F.h"
#include "ModelHollow.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;
constexpr int32_t kFacets = 400000;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TForm1& Window() {
  TForm1& w = BigModelWindow(kFacets);
  static const bool placed = [&w] {
    tModelTransform t = TransformOf(w.ThreeDobjList.ThreeDobjVet[1]);
    const tBox3 box = PlacedBounds(w.ThreeDobjList.ThreeDobjVet[1]);
    const float scale = float(90 / (box.xmax - box.xmin));
    t.sx = t.sy = t.sz = scale;
    SetObjTransform(w.ThreeDobjList.ThreeDobjVet[1], t);
    w.Button10Click(nullptr);  // on the plate
    return true;
  }();
  (void)placed;
  return w;
}

void WaitFor(const std::function<bool()>& busy) {
  while (busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_HollowInWindow(benchmark::State& state) {
  TForm1& w = Window();
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    MeasureGaps(
        state, w, [&] { w.HollowButtonClick(); }, [&] { return w.HollowJob->Running(); });
    state.counters["cpu_s"] = ProcessCpuSeconds() - cpu;
    if (!w.ThreeDobjList.ThreeDobjVet[1].hollow) state.SkipWithError("no hollow was made");
  }
}

void BM_TrapsAfterHollow(benchmark::State& state) {
  TForm1& w = Window();
  if (!w.ThreeDobjList.ThreeDobjVet[1].hollow) {
    w.HollowButtonClick();
    WaitFor([&] { return w.HollowJob->Running(); });
  }
  for (auto _ : state) {
    w.UndoCommand();
    WaitFor([&] { return w.Islands->Busy() || w.Islands->TrapsBusy(); });
    const double cpu = ProcessCpuSeconds();
    MeasureGaps(
        state, w, [&] { w.RedoCommand(); },
        [&] { return w.Islands->Busy() || w.Islands->TrapsBusy(); });
    state.counters["cpu_s"] = ProcessCpuSeconds() - cpu;
    state.counters["traps"] = double(w.Islands->Traps().size());
  }
}

}  // namespace

BENCHMARK(BM_HollowInWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrapsAfterHollow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
