// Supports of the 2,399,999-facet sphere in the main window: the longest event-loop gap while
// they are generated, and while their structures are rebuilt after an edit of the points.
// Under xvfb-run. Counters (the rebuilds': those of the worst one): gap_ms (wall), gap_cpu_ms
// (the window thread's own processor time, which a busy machine does not stretch),
// gap_without_drawing_ms (less the frames drawn in the gap: the software renderer processes the
// model's 7.2 million vertices on the window thread for every frame that draws the scene anew,
// a GPU's work), drawing_ms (all frames drawn while the job ran) and the job's wall time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundJob.h"
#include "BigModelWindow.h"
#include "GapMeter.h"
#include "Main_1F.h"
#include "ModelSupports.h"
#include "controls/Dialogs.h"
#include "scene/FrustumMesh.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;
constexpr int32_t kFacets = 2399999;

TForm1& Window() {
  TForm1& w = BigModelWindow(kFacets);
  static const bool levelled = [&w] {
    w.Button10Click(nullptr);  // on the plate
    return true;
  }();
  (void)levelled;
  return w;
}

void BM_GenerateSupports(benchmark::State& state) {
  TForm1& w = Window();
  for (auto _ : state) {
    MeasureGaps(
        state, w, [&] { w.GenerateSupportsClick(); }, [&] { return w.SupportJob->Running(); });
  }
  state.counters["points"] = double(w.ThreeDobjList.ThreeDobjVet[1].supports->points.size());
}

void BM_RebuildAfterClearingPoints(benchmark::State& state) {
  TForm1& w = Window();
  if (!w.ThreeDobjList.ThreeDobjVet[1].supports) w.GenerateSupportsClick();
  while (w.SupportJob->Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  // The gaps of the worst rebuild, not the last one's.
  std::map<std::string, double> worst;
  for (auto _ : state) {
    MeasureGaps(
        state, w, [&] { w.ClearPointsClick(); }, [&] { return w.SupportsPending(); });
    for (const char* name : {"gap_ms", "gap_cpu_ms", "gap_without_drawing_ms"})
      worst[name] = std::max(worst[name], double(state.counters[name]));
    w.UndoCommand();
    while (w.SupportsPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  for (const auto& [name, value] : worst) state.counters[name] = value;
}

void SendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons held) {
  QMouseEvent e(type, at, w->mapToGlobal(at),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void BM_OrbitOnSupports(benchmark::State& state) {
  TForm1& w = Window();
  if (!w.ThreeDobjList.ThreeDobjVet[1].supports) w.GenerateSupportsClick();
  while (w.SupportJob->Running() || w.SupportsPending())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  TViewport3D* viewport = w.Viewport3D1;
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  for (auto _ : state) {
    TGapMeter gaps([viewport] { return viewport->PaintNs(); });
    const int64_t frames = viewport->FramesDrawn();
    const QPointF start(viewport->width() / 2.0, viewport->height() / 2.0);
    gaps.Start();
    QElapsedTimer clock;
    clock.start();
    SendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton);
    QElapsedTimer step;
    for (int k = 1; clock.elapsed() < 2000; ++k) {
      step.start();
      SendMouse(viewport, QEvent::MouseMove, start + QPointF(k % 200, 0), Qt::LeftButton);
      do {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
      } while (step.elapsed() < 16);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    SendMouse(viewport, QEvent::MouseButtonRelease, start, Qt::NoButton);
    state.SetIterationTime(seconds);
    state.counters["frames_per_second"] = double(viewport->FramesDrawn() - frames) / seconds;
    state.counters["gap_ms"] = gaps.LargestMs();
    state.counters["gap_cpu_ms"] = gaps.LargestCpuMs();
  }
  int64_t supportFacets = 0, frusta = 0;
  for (const TControl3D* node : w.Dummy2->Children())
    if (const auto* mesh = dynamic_cast<const TFrustumMesh*>(node); mesh && mesh->Visible()) {
      supportFacets += mesh->Data().IndexBuffer.Length() / 3;
      frusta += int64_t(mesh->Frusta().size());
    }
  state.counters["support_facets"] = double(supportFacets);
  state.counters["support_frusta"] = double(frusta);
}

}  // namespace

BENCHMARK(BM_GenerateSupports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebuildAfterClearingPoints)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_OrbitOnSupports)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
