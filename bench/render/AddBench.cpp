// Adding a big model to the main window, under xvfb-run: the longest time the event loop went
// without a turn while the add ran (a 1 ms timer notes the largest gap between its ticks), and
// the time from the add's return to the first frame that shows the model. Then the same with
// the slicing window's layer preview open, on to the preview's index of the new model.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "GapMeter.h"
#include "GenStl.h"
#include "LayerPreview.h"
#include "Main_1F.h"
#include "SlicingForm.h"
#include "ThreeD.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;

const std::string& BenchFile(int32_t n) {
  static QTemporaryDir dir;
  static std::map<int32_t, std::string> files;
  auto [it, added] = files.try_emplace(n);
  if (added) {
    it->second = dir.filePath(QStringLiteral("gen_%1.stl").arg(n)).toStdString();
    WriteBinaryStl(it->second, n);
  }
  return it->second;
}

// The add command: its button clicked, the open dialog answered with the file. While the
// command does not add yet, the benchmark calls what it calls, with the window's own pieces.
void Add(TForm1& form, const std::string& file) {
  const int32_t before = form.ThreeDobjList.length;
  const TOpenDialogHook previous =
      SetOpenDialogHook([&](const QString&) { return std::optional<std::string>(file); });
  const TMessageHook messages = SetMessageHook([](const QString&) {});
  form.SpeedButton4->click();
  SetOpenDialogHook(previous);
  SetMessageHook(messages);
  if (form.ThreeDobjList.length == before) {
    AddObjToScene(file, form.ThreeDobjList, *form.Dummy2, *form.progressLabel, *form.Arc1, &form,
                  form.Material_oggetto, true);
  }
}

void BM_AddToWindow(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& file = BenchFile(n);
  double gap = 0, gapCpu = 0, gapToFrame = 0, toFrame = 0, add = 0, gapNoDrawing = 0;
  for (auto _ : state) {
    auto form = std::make_unique<TForm1>();
    QEventLoop shown;
    QObject::connect(form->Viewport3D1, &QOpenGLWidget::frameSwapped, &shown, &QEventLoop::quit);
    form->show();
    shown.exec();

    // Settle what showing the window left behind, so the gaps are the add's own.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    TViewport3D* viewport = form->Viewport3D1;
    TGapMeter meter([viewport] { return viewport->PaintNs(); });
    QElapsedTimer clock;
    meter.Start();
    clock.start();
    Add(*form, file);
    add += double(clock.nsecsElapsed()) / 1e6;
    gap = std::max(gap, meter.LargestMs());
    gapNoDrawing = std::max(gapNoDrawing, meter.LargestWithoutDrawingMs());
    gapCpu = std::max(gapCpu, meter.LargestCpuMs());
    clock.restart();
    QEventLoop frame;
    QObject::connect(form->Viewport3D1, &QOpenGLWidget::frameSwapped, &frame, &QEventLoop::quit);
    frame.exec();
    toFrame += double(clock.nsecsElapsed()) / 1e6;
    gapToFrame = std::max(gapToFrame, meter.LargestMs());
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    form.reset();
    QApplication::processEvents();
  }
  const double runs = double(state.iterations());
  state.counters["add_ms"] = add / runs;
  state.counters["largest_gap_during_add_ms"] = gap;
  state.counters["largest_gap_during_add_cpu_ms"] = gapCpu;
  state.counters["return_to_first_frame_ms"] = toFrame / runs;
  state.counters["largest_gap_until_frame_ms"] = gapToFrame;
  state.counters["largest_gap_during_add_without_drawing_ms"] = gapNoDrawing;
}
BENCHMARK(BM_AddToWindow)
    ->Arg(1'000'000)
    ->Arg(2'399'999)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

template <class T, class Signal>
void WaitFor(T* sender, Signal signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  loop.exec();
}

// The first frame that draws the model uploads it to the GPU on the window's thread: its gap is
// reported apart (frame_ms), and the gaps around it are measured up to it and from it on.
void BM_AddWithPreviewOpen(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::string& file = BenchFile(n);
  double add = 0, gap = 0, gapCpu = 0, frame = 0, gapToIndex = 0, gapToIndexCpu = 0, toIndex = 0,
         refresh = 0, gapNoDrawing = 0, gapToIndexNoDrawing = 0;
  for (auto _ : state) {
    auto form = std::make_unique<TForm1>();
    form->show();
    WaitFor(form->Viewport3D1, &QOpenGLWidget::frameSwapped);
    auto slicing = std::make_unique<TForm2>();
    slicing->show();
    TLayerPreview& preview = *slicing->LayerPreview;
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    bool indexed = false;
    QObject::connect(&preview, &TLayerPreview::IndexReady, [&] { indexed = true; });

    TViewport3D* viewport = form->Viewport3D1;
    TGapMeter meter([viewport] { return viewport->PaintNs(); });
    QElapsedTimer clock;
    meter.Start();
    clock.start();
    Add(*form, file);
    add += double(clock.nsecsElapsed()) / 1e6;
    gap = std::max(gap, meter.LargestMs());
    gapNoDrawing = std::max(gapNoDrawing, meter.LargestWithoutDrawingMs());
    gapCpu = std::max(gapCpu, meter.LargestCpuMs());
    clock.restart();
    WaitFor(form->Viewport3D1, &QOpenGLWidget::frameSwapped);
    frame += double(clock.nsecsElapsed()) / 1e6;
    meter.Start();
    while (!indexed || preview.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    toIndex += double(clock.nsecsElapsed()) / 1e6;
    gapToIndex = std::max(gapToIndex, meter.LargestMs());
    gapToIndexCpu = std::max(gapToIndexCpu, meter.LargestCpuMs());
    gapToIndexNoDrawing = std::max(gapToIndexNoDrawing, meter.LargestWithoutDrawingMs());
    // What a new index costs the window's thread when it starts (the facets' copy included).
    clock.restart();
    preview.Refresh();
    refresh += double(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(toIndex / 1e3);
    slicing.reset();
    form.reset();
    QApplication::processEvents();
  }
  const double runs = double(state.iterations());
  state.counters["add_ms"] = add / runs;
  state.counters["largest_gap_during_add_ms"] = gap;
  state.counters["largest_gap_during_add_cpu_ms"] = gapCpu;
  state.counters["return_to_first_frame_ms"] = frame / runs;
  state.counters["return_to_index_ms"] = toIndex / runs;
  state.counters["largest_gap_first_frame_to_index_ms"] = gapToIndex;
  state.counters["largest_gap_first_frame_to_index_cpu_ms"] = gapToIndexCpu;
  // The same less the frames drawn within each gap (the software renderer's work).
  state.counters["largest_gap_during_add_without_drawing_ms"] = gapNoDrawing;
  state.counters["largest_gap_first_frame_to_index_without_drawing_ms"] = gapToIndexNoDrawing;
  state.counters["index_start_on_window_thread_ms"] = refresh / runs;
}
BENCHMARK(BM_AddWithPreviewOpen)
    ->Arg(2'399'999)
    ->Arg(2'400'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
