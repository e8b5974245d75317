// The layer preview on the 2,399,999-facet sphere, under xvfb-run: the slider dragged over
// every layer as fast as the event loop turns (one step per turn), counting the viewport's
// frames presented per second and the time each step takes on the window's thread (cut,
// contour joining and the outline handed to the viewport).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "GapMeter.h"
#include "GenStl.h"
#include "LayerPreview.h"
#include "Main_1F.h"
#include "SlicingForm.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "viewport/Viewport3D.h"

namespace {

const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;
constexpr int32_t kBigSphere = 2'399'999;

template <class T, class Signal>
void WaitFor(T* sender, Signal signal) {
  QEventLoop loop;
  QObject::connect(sender, signal, &loop, &QEventLoop::quit);
  loop.exec();
}

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With RQ7_PREVIEW_SHOT set to a file name, the viewport's frame and the slicing window at the
// sphere's middle layer side by side: the README's picture.
void SaveShot(TForm1& main, TForm2& slicing) {
  const char* path = std::getenv("RQ7_PREVIEW_SHOT");
  if (path == nullptr) return;
  TLayerPreview& preview = *slicing.LayerPreview;
  preview.Slider->setValue(preview.LayerCount() * 2 / 3);
  while (preview.ImageLayer() != preview.ShownLayer())
    WaitFor(&preview, &TLayerPreview::ImageReady);
  const QImage view = main.Viewport3D1->GrabFrame();
  const QImage panel = slicing.LayerPreview->grab().toImage();
  QImage shot(view.width() + panel.width(), std::max(view.height(), panel.height()),
              QImage::Format_RGB32);
  shot.fill(Qt::white);
  QPainter p(&shot);
  p.drawImage(0, 0, view);
  p.drawImage(view.width(), 0, panel);
  p.end();
  shot.save(QString::fromLocal8Bit(path));
}

void BM_PreviewDrag(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string file = dir.filePath(QStringLiteral("sphere.stl")).toStdString();
  WriteBinaryStl(file, kBigSphere);
  const TMessageHook messages = SetMessageHook([](const QString&) {});
  auto main = std::make_unique<TForm1>();
  main->show();
  WaitFor(main->Viewport3D1, &QOpenGLWidget::frameSwapped);
  AddObjToScene(file, main->ThreeDobjList, *main->Dummy2, *main->progressLabel, *main->Arc1,
                main.get(), main->Material_oggetto, true);
  auto slicing = std::make_unique<TForm2>();
  TLayerPreview& preview = *slicing->LayerPreview;
  slicing->show();
  QElapsedTimer clock;
  clock.start();
  WaitFor(&preview, &TLayerPreview::IndexReady);
  state.counters["index_build_ms"] = double(clock.elapsed());
  // The scene's own frame with the model, then the kept picture serves the outline.
  TViewport3D& viewport = *main->Viewport3D1;
  while (viewport.SceneFramesDrawn() < 2) WaitFor(&viewport, &QOpenGLWidget::frameSwapped);
  QApplication::processEvents();

  const int32_t layers = preview.LayerCount();
  std::vector<double> stepMs;
  int64_t frames = 0, scenes = 0;
  double seconds = 0, cpuMs = 0, gapMs = 0, gapCpuMs = 0, gapNoDrawingMs = 0;
  for (auto _ : state) {
    int frameCount = 0;
    const auto counter =
        QObject::connect(&viewport, &QOpenGLWidget::frameSwapped, [&frameCount] { ++frameCount; });
    const int64_t scenesBefore = viewport.SceneFramesDrawn();
    TGapMeter meter([&viewport] { return viewport.PaintNs(); });
    meter.Start();
    QElapsedTimer drag;
    drag.start();
    const double cpuStart = ProcessCpuMs();
    for (int32_t layer = 1; layer <= layers; ++layer) {
      QElapsedTimer step;
      step.start();
      preview.Slider->setValue(layer);
      stepMs.push_back(double(step.nsecsElapsed()) / 1e6);
      QApplication::processEvents();
    }
    const double s = double(drag.nsecsElapsed()) / 1e9;
    gapMs = std::max(gapMs, meter.LargestMs());
    gapCpuMs = std::max(gapCpuMs, meter.LargestCpuMs());
    gapNoDrawingMs = std::max(gapNoDrawingMs, meter.LargestWithoutDrawingMs());
    cpuMs += ProcessCpuMs() - cpuStart;
    state.SetIterationTime(s);
    seconds += s;
    frames += frameCount;
    scenes += viewport.SceneFramesDrawn() - scenesBefore;
    QObject::disconnect(counter);
  }
  std::sort(stepMs.begin(), stepMs.end());
  state.counters["layers"] = layers;
  state.counters["step_median_ms"] = stepMs[stepMs.size() / 2];
  state.counters["step_worst_ms"] = stepMs.back();
  state.counters["largest_gap_ms"] = gapMs;
  state.counters["largest_gap_cpu_ms"] = gapCpuMs;
  // Less the frames drawn within the gap: on the software renderer the window thread waits
  // there for its rasteriser threads, which share the processors with the image workers.
  state.counters["largest_gap_without_drawing_ms"] = gapNoDrawingMs;
  state.counters["outline_frames_per_s"] = double(frames) / seconds;
  state.counters["scene_redraws"] = double(scenes);
  // All threads' processor time (drawing, compositing, the images) per frame: what the frame
  // rate would be on an otherwise idle machine.
  state.counters["process_cpu_ms_per_frame"] = cpuMs / double(frames);
  SaveShot(*main, *slicing);
  slicing.reset();
  main.reset();
  SetMessageHook(messages);
}
BENCHMARK(BM_PreviewDrag)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
