// Frame time of the viewport drawing the start-up scene with a 1,000,000-facet model, beside
// one plain draw call of the same vertex data with a trivial shader, in the same run, on the
// same kind of framebuffer. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchScene.h"
#include "scene/RayCast.h"
#include "viewport/CameraView.h"
#include "viewport/ScenePicker.h"
#include "viewport/Viewport3D.h"

namespace {

// Frames need a real OpenGL surface, which the offscreen platform lacks; this runs before main.
const bool kUseX11 = setenv("QT_QPA_PLATFORM", "xcb", 0) == 0;

constexpr int kWidth = 900, kHeight = 680;
constexpr int64_t kFacets = 1'000'000;

// The viewport with a way to time one frame: draw, then wait for the GPU to finish.
class TTimedViewport : public TViewport3D {
 public:
  void Frame() {
    makeCurrent();
    paintGL();
    context()->functions()->glFinish();
    doneCurrent();
  }
};

// The baseline: positions and indices of the same mesh, one draw call, a constant colour.
class TPlainView : public QOpenGLWidget {
 public:
  TPlainView(const TMeshData& data, QMatrix4x4 mvp, const QSurfaceFormat& format)
      : data_(data), mvp_(mvp) {
    setFormat(format);
  }
  ~TPlainView() override {
    makeCurrent();
    program_.reset();
    auto* gl = context()->extraFunctions();
    gl->glDeleteBuffers(2, buffers_);
    gl->glDeleteVertexArrays(1, &vao_);
    doneCurrent();
  }
  void Frame() {
    makeCurrent();
    paintGL();
    context()->functions()->glFinish();
    doneCurrent();
  }

 protected:
  void initializeGL() override {
    auto* gl = context()->extraFunctions();
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addShaderFromSourceCode(
        QOpenGLShader::Vertex,
        "#version 330 core\nlayout(location = 0) in vec3 p;\n"
        "uniform mat4 m;\nvoid main() { gl_Position = m * vec4(p, 1); }");
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                      "#version 330 core\nout vec4 c;\n"
                                      "void main() { c = vec4(0.18, 0.55, 0.34, 1); }");
    program_->link();
    gl->glGenVertexArrays(1, &vao_);
    gl->glGenBuffers(2, buffers_);
    gl->glBindVertexArray(vao_);
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    gl->glBufferData(GL_ARRAY_BUFFER, data_.VertexBuffer.Length() * sizeof(TPoint3D),
                     data_.VertexBuffer.VerticesData(), GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_[1]);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, data_.IndexBuffer.Length() * sizeof(uint32_t),
                     data_.IndexBuffer.Data(), GL_STATIC_DRAW);
    gl->glBindVertexArray(0);
  }
  void paintGL() override {
    auto* gl = context()->extraFunctions();
    gl->glClearColor(1, 1, 1, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->glEnable(GL_DEPTH_TEST);
    program_->bind();
    program_->setUniformValue("m", mvp_);
    gl->glBindVertexArray(vao_);
    gl->glDrawElements(GL_TRIANGLES, GLsizei(data_.IndexBuffer.Length()), GL_UNSIGNED_INT, nullptr);
    gl->glBindVertexArray(0);
    program_->release();
  }

 private:
  const TMeshData& data_;
  QMatrix4x4 mvp_;
  std::unique_ptr<QOpenGLShaderProgram> program_;
  GLuint vao_ = 0, buffers_[2] = {0, 0};
};

struct TRig {
  QWidget owner;  // owns the scene's nodes and materials
  std::unique_ptr<TTimedViewport> viewport = std::make_unique<TTimedViewport>();
  std::unique_ptr<TBenchScene> scene;
  std::unique_ptr<TPlainView> plain;
  TRig() {
    viewport->resize(kWidth, kHeight);
    scene = std::make_unique<TBenchScene>(&owner, *viewport, kFacets);
    const TCameraView view = CameraViewOf(scene->Camera, float(kWidth) / kHeight);
    const QMatrix4x4 mvp = view.Projection * view.View * AbsoluteMatrix(*scene->Model);
    plain = std::make_unique<TPlainView>(scene->Model->Data(), mvp, viewport->format());
    plain->resize(kWidth, kHeight);
    viewport->show();
    plain->show();
    QApplication::processEvents();
    viewport->GrabFrame();  // first frame uploads; timing starts after it
    plain->grabFramebuffer();
  }
};

std::unique_ptr<TRig> rig;

// Made on first use; freed while the application object still exists.
TRig& Rig() {
  if (!rig) {
    rig = std::make_unique<TRig>();
    qAddPostRoutine([] { rig.reset(); });
  }
  return *rig;
}

double MedianMs(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Each iteration draws one plain frame and one scene frame, back to back, so that both see
// the same machine load; the figures are the medians of each.
void BM_StartupSceneVsPlainDraw(benchmark::State& state) {
  TRig& rig = Rig();
  std::vector<double> plain, scene;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    rig.plain->Frame();
    plain.push_back(Ms(start));
    start = std::chrono::steady_clock::now();
    rig.viewport->Frame();
    scene.push_back(Ms(start));
  }
  const double plainMs = MedianMs(plain), sceneMs = MedianMs(scene);
  state.counters["scene_median_ms"] = sceneMs;
  state.counters["plain_median_ms"] = plainMs;
  state.counters["ratio"] = sceneMs / plainMs;
}

// What a pointer move over the model costs: the pick ray through the middle of the view meets
// the big model (hit testing needs a handler bound, as the main window binds them).
void BM_PickThroughMillionFacetModel(benchmark::State& state) {
  TRig& rig = Rig();
  rig.scene->Model->OnMouseMove = [](QObject*, TShiftState, float, float, TVector3D, TVector3D) {};
  const TRay ray = PickRay(CameraViewOf(rig.scene->Camera, float(kWidth) / kHeight), kWidth / 2.0f,
                           kHeight / 3.0f, kWidth, kHeight);
  TShapeCache shapes;
  TScenePicker picker(shapes);
  for (auto _ : state) {
    const auto pick = picker.Pick(rig.viewport->Root(), ray);
    if (!pick || pick->Node != rig.scene->Model) state.SkipWithError("the ray missed the model");
    benchmark::DoNotOptimize(pick);
  }
  rig.scene->Model->OnMouseMove = nullptr;
}

}  // namespace

BENCHMARK(BM_PickThroughMillionFacetModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupSceneVsPlainDraw)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
