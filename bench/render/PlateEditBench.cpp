// Edits of the 2,399,999-facet model in the main window: Apply of a turn and scale (the pose is
// a matrix: no vertex rewritten), and undo plus redo of a turn, a move and a delete. Under
// xvfb-run; times are the window thread's own processor time per call.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "BigModelWindow.h"
#include "Main_1F.h"
#include "controls/Dialogs.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;
constexpr int32_t kFacets = 2399999;

double ThreadCpuS() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TForm1& Window() {
  return BigModelWindow(kFacets);
}

// Times f on the window's thread, then lets a frame draw outside the timing.
template <class F>
void Timed(benchmark::State& state, F f) {
  const double start = ThreadCpuS();
  f();
  state.SetIterationTime(ThreadCpuS() - start);
  QApplication::processEvents();
}

void BM_ApplyTurnAndScale(benchmark::State& state) {
  TForm1& w = Window();
  bool turned = false;
  for (auto _ : state) {
    turned = !turned;
    w.editRZ->setText(turned ? QStringLiteral("30") : QStringLiteral("0"));
    w.editSX->setText(turned ? QStringLiteral("150") : QStringLiteral("100"));
    Timed(state, [&] { w.Button11Click(nullptr); });
  }
  w.History.Clear();
}

// A step made once, then undone and redone: each timed call is one undo or one redo.
void UndoRedo(benchmark::State& state, const std::function<void(TForm1&)>& step) {
  TForm1& w = Window();
  step(w);
  bool undo = true;
  for (auto _ : state) {
    Timed(state, [&] { undo ? w.UndoCommand() : w.RedoCommand(); });
    undo = !undo;
  }
  if (!undo) w.RedoCommand();
  w.UndoCommand();
  w.History.Clear();
  w.ListBox1->setCurrentRow(0);
  w.ListBox1Click(nullptr);
}

void BM_UndoRedoTurn(benchmark::State& state) {
  UndoRedo(state, [](TForm1& w) {
    w.editRX->setText(QStringLiteral("45"));
    w.Button11Click(nullptr);
    w.editRX->setText(QStringLiteral("0"));
  });
}

void BM_UndoRedoMove(benchmark::State& state) {
  UndoRedo(state, [](TForm1& w) {
    w.editPX->setText(QStringLiteral("5"));
    w.Button11Click(nullptr);
    w.editPX->setText(QStringLiteral("0"));
  });
}

void BM_UndoRedoDelete(benchmark::State& state) {
  UndoRedo(state, [](TForm1& w) { w.Button7Click(nullptr); });
}

}  // namespace

BENCHMARK(BM_ApplyTurnAndScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UndoRedoTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UndoRedoMove)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UndoRedoDelete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
