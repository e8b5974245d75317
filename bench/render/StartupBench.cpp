// Time from creating the main window (start-up handler and plate load included) to the first
// frame of its viewport on screen. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdlib>
#include <memory>

#include "Main_1F.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;

void BM_StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto form = std::make_unique<TForm1>();
    auto* viewport = form->findChild<TViewport3D*>(QStringLiteral("Viewport3D1"));
    QEventLoop firstFrame;
    QObject::connect(viewport, &QOpenGLWidget::frameSwapped, &firstFrame, &QEventLoop::quit);
    form->show();
    firstFrame.exec();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    form.reset();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
