// The live islands check in the main window on the generated sphere of 1,000,000 facets,
// standing 2 mm above the plate (so it has an island to mark), under xvfb-run:
//   BM_IslandsAfterTurn  a turn applied, to the marks of the turned model (wall time; the
//                        process's processor time beside it)
//   BM_IslandsDrag       the model dragged across the plate, 20 moves 16 ms apart, the marks
//                        following; the longest gap of the event loop meanwhile (wall and the
//                        window thread's own processor time), with the check on (1) and off (0):
//                        the model's own move (its placement matrix set, the frame drawn again)
//                        is in both; the gaps run on until the model is drawn whole again
//   BM_IslandsTurnSteps  ten turns 50 ms apart, each stopping the check of the one before
//   BM_IslandsWindowThread  what the check itself costs the window's thread: a request (the
//                        models' placements read) and an answer shown (counts and marks)
// With RQ7_ISLANDS_SHOT set to a file name, the window's frame with the marks is saved there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "BigModelWindow.h"
#include "GapMeter.h"
#include "IslandMarks.h"
#include "Main_1F.h"
#include "controls/Dialogs.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;
constexpr int32_t kFacets = 1'000'000;

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void Settle(TForm1& w) {
  while (w.Islands->Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One window with the sphere, selected, 2 mm above the plate, for the whole run.
TForm1& Window() {
  TForm1& w = BigModelWindow(kFacets);
  static const bool raised = [&w] {
    w.editPZ->setText(QStringLiteral("2"));
    w.Button11Click(nullptr);
    Settle(w);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return true;
  }();
  (void)raised;
  return w;
}

void Apply(TForm1& w, QLineEdit* edit, const QString& text) {
  edit->setText(text);
  w.Button11Click(nullptr);
}

void BM_IslandsAfterTurn(benchmark::State& state) {
  TForm1& w = Window();
  bool turned = false;
  double cpu = 0;
  for (auto _ : state) {
    turned = !turned;
    const double start = ProcessCpuMs();
    QElapsedTimer clock;
    clock.start();
    Apply(w, w.editRX, turned ? QStringLiteral("30") : QStringLiteral("0"));
    Settle(w);
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    cpu += ProcessCpuMs() - start;
  }
  state.counters["cpu_ms"] = cpu / double(state.iterations());
  state.SetLabel(w.Islands->Label->text().toStdString());
  if (const char* path = std::getenv("RQ7_ISLANDS_SHOT"))
    w.Viewport3D1->GrabFrame().save(QString::fromLocal8Bit(path));
  w.History.Clear();
}
BENCHMARK(BM_IslandsAfterTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// Lets the event loop run for the given time.
void RunFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

void BM_IslandsDrag(benchmark::State& state) {
  TForm1& w = Window();
  const bool on = state.range(0) != 0;
  w.Islands->Toggle->setChecked(on);
  Settle(w);
  int answers = 0;
  const auto counting =
      QObject::connect(&w.Islands->Worker(), &TIslandWorker::Ready, [&answers] { ++answers; });
  double gap = 0, gapCpu = 0, lag = 0, gapNoDrawing = 0, still = 0;
  const double x0 = w.ThreeDobjList.ThreeDobjVet[1].px;
  TViewport3D* viewport = w.Viewport3D1;
  for (auto _ : state) {
    TGapMeter meter([viewport] { return viewport->PaintNs(); });
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    for (int step = 1; step <= 20; ++step) {
      Apply(w, w.editPX, QString::number(x0 + step * 0.25));
      RunFor(16);
    }
    QElapsedTimer last;
    last.start();
    Settle(w);
    lag += double(last.nsecsElapsed()) / 1e6;
    // The drag is over once the model is drawn whole again.
    while (!viewport->ShowsStillFrame()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    still += double(last.nsecsElapsed()) / 1e6;
    gap = std::max(gap, meter.LargestMs());
    gapCpu = std::max(gapCpu, meter.LargestCpuMs());
    gapNoDrawing = std::max(gapNoDrawing, meter.LargestWithoutDrawingMs());
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    Apply(w, w.editPX, QString::number(x0));
    Settle(w);
  }
  QObject::disconnect(counting);
  state.counters["largest_gap_ms"] = gap;
  state.counters["largest_gap_cpu_ms"] = gapCpu;
  // Less the frames drawn within the gap (the software renderer's work on the window thread).
  state.counters["largest_gap_without_drawing_ms"] = gapNoDrawing;
  state.counters["answers_per_drag"] = double(answers) / double(state.iterations());
  state.counters["last_move_to_marks_ms"] = lag / double(state.iterations());
  state.counters["last_move_to_still_frame_ms"] = still / double(state.iterations());
  w.Islands->Toggle->setChecked(true);
  Settle(w);
  w.History.Clear();
}
BENCHMARK(BM_IslandsDrag)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_IslandsTurnSteps(benchmark::State& state) {
  TForm1& w = Window();
  double gap = 0, gapCpu = 0, lag = 0;
  for (auto _ : state) {
    TGapMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    for (int step = 1; step <= 10; ++step) {
      Apply(w, w.editRZ, QString::number(step * 9));
      RunFor(50);
    }
    QElapsedTimer last;
    last.start();
    Settle(w);
    lag += double(last.nsecsElapsed()) / 1e6;
    gap = std::max(gap, meter.LargestMs());
    gapCpu = std::max(gapCpu, meter.LargestCpuMs());
    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
    Apply(w, w.editRZ, QStringLiteral("0"));
    Settle(w);
  }
  state.counters["largest_gap_ms"] = gap;
  state.counters["largest_gap_cpu_ms"] = gapCpu;
  state.counters["last_turn_to_marks_ms"] = lag / double(state.iterations());
  w.History.Clear();
}
BENCHMARK(BM_IslandsTurnSteps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

double ThreadCpuMs() {
  return ThreadCpuNs() / 1e6;
}

void BM_IslandsWindowThread(benchmark::State& state) {
  TForm1& w = Window();
  Settle(w);
  double request = 0, answer = 0, worstRequest = 0, worstAnswer = 0;
  for (auto _ : state) {
    double start = ThreadCpuMs();
    w.IslandsChanged();
    const double r = ThreadCpuMs() - start;
    Settle(w);
    start = ThreadCpuMs();
    emit w.Islands->Worker().Ready();  // shows the newest answer again
    const double a = ThreadCpuMs() - start;
    request += r, answer += a;
    worstRequest = std::max(worstRequest, r), worstAnswer = std::max(worstAnswer, a);
    state.SetIterationTime((r + a) / 1e3);
  }
  const double n = double(state.iterations());
  state.counters["request_ms"] = request / n;
  state.counters["request_worst_ms"] = worstRequest;
  state.counters["answer_ms"] = answer / n;
  state.counters["answer_worst_ms"] = worstAnswer;
}
BENCHMARK(BM_IslandsWindowThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
