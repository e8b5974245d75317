#pragma once
// One main window holding the generated sphere of the given facets, added through the add
// command and selected, for a whole benchmark run; it goes before the application does.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "GapMeter.h"
#include "GenStl.h"
#include "Main_1F.h"
#include "controls/Dialogs.h"
#include "viewport/Viewport3D.h"

inline TForm1& BigModelWindow(int32_t facets) {
  static QTemporaryDir dir;
  static std::unique_ptr<TForm1> form;
  if (form) return *form;
  qAddPostRoutine([] { form.reset(); });
  const std::string file = dir.filePath(QStringLiteral("big.stl")).toStdString();
  WriteBinaryStl(file, facets);
  form = std::make_unique<TForm1>();
  form->show();
  const TOpenDialogHook previous =
      SetOpenDialogHook([&](const QString&) { return std::optional<std::string>(file); });
  form->SpeedButton4Click(nullptr);
  SetOpenDialogHook(previous);
  form->ListBox1->setCurrentRow(0);
  form->ListBox1Click(nullptr);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return *form;
}

// Runs f on the window, then turns the event loop until busy() is false and the plate is drawn
// whole again; reports the longest gap.
template <class F, class B>
void MeasureGaps(benchmark::State& state, TForm1& window, F f, B busy) {
  TViewport3D* viewport = window.Viewport3D1;
  TGapMeter gaps([viewport] { return viewport->PaintNs(); });
  QElapsedTimer clock;
  const int64_t painted = viewport->PaintNs();
  gaps.Start();
  clock.start();
  f();
  // Done once the job ended and the plate is drawn whole again.
  while (busy() || !viewport->ShowsStillFrame())
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  state.counters["gap_ms"] = gaps.LargestMs();
  state.counters["gap_cpu_ms"] = gaps.LargestCpuMs();
  state.counters["gap_without_drawing_ms"] = gaps.LargestWithoutDrawingMs();
  state.counters["drawing_ms"] = double(viewport->PaintNs() - painted) / 1e6;
}
