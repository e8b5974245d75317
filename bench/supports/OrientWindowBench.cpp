// Orient for printing in the window: the wall time of the whole search (directions, then the
// support resin before and after) on a sphere, and the longest time the window's event loop
// went without turning meanwhile (the command's own start and its progress dialog included).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>

#include "GenStl.h"
#include "OrientCommand.h"
#include "StlReader.h"

namespace {

void BM_WindowOrient(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string stl = dir.filePath(QStringLiteral("sphere.stl")).toStdString();
  WriteBinaryStl(stl, int32_t(state.range(0)));
  auto obj = std::make_shared<tThreeDobj>();
  ReadStl(stl, *obj, [](int32_t, int32_t) {});
  obj->pz = 0.0f - obj->zmin;
  QWidget window;
  TOrientCommand command(window);
  double longestGapMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QElapsedTimer since;
    since.start();
    bool done = false;
    command.Start(obj, {}, 0.05, [&](const tModelOrientation&) { done = true; });
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, since.nsecsElapsed() / 1e6);
      since.restart();
      if (!command.Running()) loop.quit();
    });
    tick.start();
    loop.exec();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!done) state.SkipWithError("no orientation came back");
  }
  state.counters["longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_WindowOrient)->Arg(400000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
