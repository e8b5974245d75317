// The window's layer export of the 2,399,999-facet sphere beside the headless command's on the
// same model and profile: wall time of each, and the longest time the window's event loop went
// without turning while the export ran (the command's own start included).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <memory>

#include "ExportCommand.h"
#include "GenStl.h"
#include "PrinterSettingsDialog.h"
#include "SliceCommand.h"
#include "StlReader.h"
#include "controls/Dialogs.h"
#include "controls/StdCtrls.h"

namespace {

constexpr int32_t kFacets = 2399999;

struct tSphere {
  QTemporaryDir dir;
  std::string stl = dir.filePath(QStringLiteral("sphere.stl")).toStdString();
  tThreeDobjList list;  // the plate's place left empty, then the sphere, levelled
  tSphere() {
    WriteBinaryStl(stl, kFacets);
    list.ThreeDobjVet.resize(2);
    list.length = 2;
    tThreeDobj& obj = list.ThreeDobjVet[1];
    ReadStl(stl, obj, [](int32_t, int32_t) {});
    obj.name = u"sphere.stl";
    obj.pz = 0.0f - obj.zmin;
  }
};

tSphere& Sphere() {
  static tSphere sphere;
  return sphere;
}

void BM_WindowExport(benchmark::State& state) {
  QStandardPaths::setTestModeEnabled(true);  // the default profile, not the user's own
  tSphere& s = Sphere();
  const std::string out = s.dir.filePath(QStringLiteral("window.sl1")).toStdString();
  SetSaveDialogHook([&](const std::string&, const QString&) { return out; });
  QWidget window;
  TLabel label;
  TExportCommand command(window, s.list, label);
  double longestGapMs = 0;
  for (auto _ : state) {
    QElapsedTimer since;
    since.start();
    const auto start = std::chrono::steady_clock::now();
    command.Run();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, since.nsecsElapsed() / 1e6);
      since.restart();
      if (!command.Exporting()) loop.quit();
    });
    tick.start();
    loop.exec();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  SetSaveDialogHook({});
  state.counters["longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_WindowExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_HeadlessExport(benchmark::State& state) {
  tSphere& s = Sphere();
  const std::string out = s.dir.filePath(QStringLiteral("headless.sl1")).toStdString();
  std::FILE* null = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    const int status =
        RunSlice({"--profile", DefaultProfilePath(), "--level", "-o", out, s.stl}, null, null,
                 nullptr);
    if (status != 0) state.SkipWithError("rq7-slice failed");
  }
  std::fclose(null);
}
BENCHMARK(BM_HeadlessExport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
