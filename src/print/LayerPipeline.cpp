#include "LayerPipeline.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "ExportError.h"

namespace {

constexpr int32_t kTopViewCells = 400;  // along the image's longer side

// What the workers together may hold: a worker's band, its coverage cells, the encoder's
// state and the layers it has waiting for the writer, each guessed at an eighth of a screen.
constexpr double kWorkerBudgetBytes = 256.0 * 1024 * 1024;

double WorkerBytes(int32_t width, int32_t height) {
  const double w = std::max(1, width), h = std::max(1, height);
  const double band = BandRows(width) * w, cells = BandRows(width) * (w + 2) * sizeof(float);
  const double encoder = 1024.0 * 1024, waiting = 2 * w * h / 8;
  return band + cells + encoder + waiting;
}

// The top view's cells are step x step pixels of the layer.
int32_t TopViewStep(int32_t width, int32_t height) {
  return (std::max(width, height) + kTopViewCells - 1) / kTopViewCells;
}

// Whether row y is the middle row of its cells, which the view samples.
bool TopViewRow(int32_t y, int32_t step, int32_t height) {
  return y == std::min(height - 1, y / step * step + step / 2);
}

// Whether the view is laid out for layers of width x height pixels; lays it out when empty.
bool ViewFits(int32_t width, int32_t height, tTopView& view) {
  const int32_t step = TopViewStep(width, height);
  const int32_t w = (width + step - 1) / step, h = (height + step - 1) / step;
  if (view.pixels.empty()) {
    view.width = w;
    view.height = h;
    view.pixels.assign(static_cast<size_t>(w) * h, 0);
    view.tops.assign(static_cast<size_t>(w) * h, 0);
  }
  return view.width == w && view.height == h;  // a layer of another size: not in the view
}

// Lights each cell of the view with the brightest pixel of the cell's middle row, for the rows
// [top, top + rows) of a width x height layer.
void AddToTopView(const uint8_t* band, int32_t top, int32_t rows, int32_t width, int32_t height,
                  int32_t layer, tTopView& view) {
  if (!ViewFits(width, height, view)) return;
  const int32_t step = TopViewStep(width, height);
  for (int32_t cy = top / step; cy < view.height; ++cy) {
    const int32_t y = std::min(height - 1, cy * step + step / 2);
    if (y >= top + rows) break;
    if (y < top) continue;
    const uint8_t* row = band + static_cast<size_t>(y - top) * width;
    uint8_t* cells = view.pixels.data() + static_cast<size_t>(cy) * view.width;
    int32_t* tops = view.tops.data() + static_cast<size_t>(cy) * view.width;
    for (int32_t cx = 0; cx < view.width; ++cx) {
      const int32_t x0 = cx * step, x1 = std::min(width, x0 + step);
      // Most of a row is dark: eight pixels at a time pass over it.
      uint64_t any = 0;
      int32_t x = x0;
      for (uint64_t word; x + 8 <= x1; x += 8) std::memcpy(&word, row + x, 8), any |= word;
      for (; x < x1; ++x) any |= row[x];
      if (any == 0) continue;
      uint8_t lit = 0;
      for (x = x0; x < x1; ++x) lit = std::max(lit, row[x]);
      cells[cx] = std::max(cells[cx], lit);
      if (lit >= 128) tops[cx] = std::max(tops[cx], layer + 1);
    }
  }
}

void MergeTopView(const tTopView& from, tTopView& to) {
  if (from.pixels.empty()) return;
  if (to.pixels.empty()) {
    to = from;
    return;
  }
  for (size_t k = 0; k < to.pixels.size(); ++k) {
    to.pixels[k] = std::max(to.pixels[k], from.pixels[k]);
    to.tops[k] = std::max(to.tops[k], from.tops[k]);
  }
}

// Hands the rasteriser's runs to the encoders, and lights the top view from the runs of the
// rows it samples: the cells a run of value v covers are lit at least v, as AddToTopView lights
// them from the pixels.
class TRunForwarder : public TRunSink {
 public:
  TRunForwarder(const std::vector<TRunSink*>& sinks, int32_t width, int32_t height, int32_t layer,
                tTopView& view)
      : sinks_(sinks),
        width_(width),
        height_(height),
        layer_(layer),
        step_(TopViewStep(width, height)),
        view_(view),
        fits_(ViewFits(width, height, view)) {
    sampled_ = fits_ && TopViewRow(0, step_, height_);
  }

  void Run(uint8_t value, int64_t count) override {
    for (TRunSink* sink : sinks_) sink->Run(value, count);
    while (count > 0) {
      const int64_t here = std::min<int64_t>(count, width_ - x_);
      if (sampled_ && value != 0) Light(value, x_, x_ + static_cast<int32_t>(here));
      x_ += static_cast<int32_t>(here);
      count -= here;
      if (x_ < width_) break;
      x_ = 0;
      sampled_ = fits_ && TopViewRow(++y_, step_, height_);
    }
  }

 private:
  // Pixels [x0, x1) of the sampled row y_ have the value v > 0. Most of what is lit is full
  // runs: a cell they reach is 255 whatever it held. A worker takes its layers in rising order,
  // so the tops in its view are all below this layer's.
  void Light(uint8_t v, int32_t x0, int32_t x1) {
    const size_t row = static_cast<size_t>(y_ / step_) * static_cast<size_t>(view_.width);
    const int32_t first = x0 / step_, n = (x1 - 1) / step_ - first + 1;
    uint8_t* cells = view_.pixels.data() + row + first;
    if (v == 255) {
      std::memset(cells, 255, static_cast<size_t>(n));
    } else {
      for (int32_t k = 0; k < n; ++k) cells[k] = std::max(cells[k], v);
    }
    if (v >= 128) std::fill_n(view_.tops.data() + row + first, n, layer_ + 1);
  }

  const std::vector<TRunSink*>& sinks_;
  int32_t width_, height_, layer_, step_;
  tTopView& view_;
  bool fits_;
  int32_t x_ = 0, y_ = 0;
  bool sampled_ = false;
};

}  // namespace

struct TLayerPipeline::tWorkers {
  tbb::task_arena arena;
  tbb::task_group group;
  bool joined = false;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int32_t LayerThreads(int32_t asked, int32_t layers, int32_t width, int32_t height) {
  asked = WorkerThreads(asked);
  const double fit = std::floor(kWorkerBudgetBytes / WorkerBytes(width, height));
  const auto budget = static_cast<int32_t>(std::clamp(fit, 1.0, 1024.0));
  return std::max(1, std::min({asked, layers, budget}));
}

TLayerPipeline::TLayerPipeline(tLayerRenderer render, std::vector<tEncoderMaker> encoders,
                               int32_t layers, int32_t threads, const std::atomic<bool>* cancel,
                               double slowLitSum)
    : render_(std::move(render)),
      encoders_(std::move(encoders)),
      layers_(layers),
      slowLitSum_(slowLitSum),
      cancel_(cancel) {
  if (PoolWorkers() == 0) throw EExportError("Cannot start a worker thread: " + PoolRefusal());
  threads = std::clamp(threads, 1, PoolWorkers());
  // Enough layers in flight that no worker waits for the writer while another encodes.
  slots_.resize(static_cast<size_t>(2 * threads + 2));
  totals_.threads = threads;
  // The arena caps this job at its count of the pool's workers, so a job running beside it gets
  // the rest; the slot kept for a caller is the writer's, which waits there for the workers.
  workers_ = std::make_unique<tWorkers>();
  workers_->arena.initialize(threads + 1, 1);
  try {
    for (int32_t t = 0; t < threads; ++t)
      workers_->arena.enqueue(workers_->group.defer([this] { Work(); }));
  } catch (const std::exception&) {
    // The pool could not start one more thread after queueing a worker: the queued ones run on
    // the workers it has.
  }
}

TLayerPipeline::~TLayerPipeline() {
  Stop();
}

void TLayerPipeline::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (!workers_ || workers_->joined) return;
  // The writer takes up any worker not yet begun (it ends at once); Work keeps its own failures.
  workers_->arena.execute([this] { workers_->group.wait(); });
  workers_->joined = true;
}

void TLayerPipeline::Fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    stop_ = true;
  }
  changed_.notify_all();
}

// Draws layer i band by band into the encoders; the worker's buffers are reused.
void TLayerPipeline::tWorker::Make(int32_t i, const tLayerRenderer& render, double slowLitSum,
                                   tPipelineTotals& mine) {
  tLayerWork work;
  const double start = ThreadCpuSeconds();
  render(i, shape, work);
  mine.sliceS += ThreadCpuSeconds() - start;
  const int32_t w = shape.width, h = shape.height;
  if (w <= 0 || h <= 0) {
    throw EExportError("Layer " + std::to_string(i) + " came out without a whole image");
  }
  raster.Start(shape);
  out.resize(encoders.size());
  for (size_t e = 0; e < encoders.size(); ++e) encoders[e]->Begin(w, h, out[e]);
  // Encoders that all take runs get them straight from the rasteriser: no pixel is written.
  sinks.clear();
  for (const auto& encoder : encoders) {
    if (TRunSink* sink = encoder->Runs()) sinks.push_back(sink);
  }
  if (!encoders.empty() && sinks.size() == encoders.size()) {
    TRunForwarder forward(sinks, w, h, i, mine.topView);
    const double t0 = ThreadCpuSeconds();
    const uint64_t lit = raster.FillBandRuns(0, h, forward);
    mine.rasterS += ThreadCpuSeconds() - t0;  // the coding is done meanwhile
    mine.litSum += lit;
    if (double(lit) > slowLitSum) ++mine.slowLayers;
    mine.repairs += work.repairs;
    return;
  }
  const int32_t rows = BandRows(w);
  band.resize(static_cast<size_t>(rows) * static_cast<size_t>(w));
  uint64_t lit = 0;
  // A thread's processor clock is a system call: the bands are timed on the monotonic clock and
  // the layer's processor time is split between drawing and encoding as they took.
  using tClock = std::chrono::steady_clock;
  tClock::duration drawing{}, encoding{};
  const double cpu0 = ThreadCpuSeconds();
  for (int32_t top = 0; top < h; top += rows) {
    const int32_t n = std::min(rows, h - top);
    const auto t0 = tClock::now();
    lit += raster.FillBand(top, n, band.data());
    const auto t1 = tClock::now();
    AddToTopView(band.data(), top, n, w, h, i, mine.topView);
    for (const auto& encoder : encoders) encoder->Rows(band.data(), n);
    drawing += t1 - t0;
    encoding += tClock::now() - t1;
  }
  const double cpu = ThreadCpuSeconds() - cpu0;
  const double share =
      double(drawing.count()) / double(std::max<int64_t>(1, (drawing + encoding).count()));
  mine.rasterS += cpu * share;
  mine.encodeS += cpu * (1 - share);
  mine.litSum += lit;
  if (double(lit) > slowLitSum) ++mine.slowLayers;
  mine.repairs += work.repairs;
}

void TLayerPipeline::Work() {
  tWorker worker;
  try {
    for (const tEncoderMaker& make : encoders_) worker.encoders.push_back(make());
  } catch (...) {
    Fail(std::current_exception());
    return;
  }
  tPipelineTotals mine;
  const auto window = static_cast<int32_t>(slots_.size());
  for (;;) {
    int32_t i;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || next_ >= layers_ || next_ < taken_ + window; });
      if (stop_ || next_ >= layers_) break;
      i = next_++;
    }
    if (Cancelled()) {
      Fail(std::make_exception_ptr(EExportCancelled()));
      break;
    }
    try {
      worker.Make(i, render_, slowLitSum_, mine);
    } catch (...) {
      Fail(std::current_exception());
      break;
    }
    {
      std::lock_guard lock(mutex_);
      tSlot& slot = slots_[static_cast<size_t>(i) % slots_.size()];
      slot.layer = i;
      slot.out.swap(worker.out);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  totals_.litSum += mine.litSum;
  totals_.slowLayers += mine.slowLayers;
  totals_.repairs += mine.repairs;
  totals_.sliceS += mine.sliceS;
  totals_.rasterS += mine.rasterS;
  totals_.encodeS += mine.encodeS;
  MergeTopView(mine.topView, totals_.topView);
}

void TLayerPipeline::Take(int32_t i, std::vector<std::vector<uint8_t>>& out) {
  std::unique_lock lock(mutex_);
  tSlot& slot = slots_[static_cast<size_t>(i) % slots_.size()];
  // The cancel flag is polled: whoever sets it needs no access to this pipeline.
  while (!failure_ && slot.layer != i) {
    if (Cancelled()) {
      failure_ = std::make_exception_ptr(EExportCancelled());
      stop_ = true;
      break;
    }
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
  if (failure_) {
    lock.unlock();
    changed_.notify_all();
    std::rethrow_exception(failure_);
  }
  out.swap(slot.out);
  slot.layer = -1;
  taken_ = i + 1;
  lock.unlock();
  changed_.notify_all();
}

const tPipelineTotals& TLayerPipeline::Totals() {
  Stop();
  return totals_;
}
