#include "LayerPipeline.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <system_error>

#include "ExportError.h"
#include "LayerPng.h"

namespace {

constexpr int32_t kTopViewCells = 400;  // along the image's longer side

// Lights each cell of the view with the brightest pixel of the cell's middle row.
void AddToTopView(const tLayerImage& image, tTopView& view) {
  const int32_t step = (std::max(image.width, image.height) + kTopViewCells - 1) / kTopViewCells;
  const int32_t w = (image.width + step - 1) / step, h = (image.height + step - 1) / step;
  if (view.pixels.empty()) {
    view.width = w;
    view.height = h;
    view.pixels.assign(static_cast<size_t>(w) * h, 0);
  }
  if (view.width != w || view.height != h) return;  // a layer of another size: not in the view
  for (int32_t cy = 0; cy < view.height; ++cy) {
    const int32_t y = std::min(image.height - 1, cy * step + step / 2);
    const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
    uint8_t* cells = view.pixels.data() + static_cast<size_t>(cy) * view.width;
    for (int32_t cx = 0; cx < view.width; ++cx) {
      const int32_t x0 = cx * step, x1 = std::min(image.width, x0 + step);
      cells[cx] = std::max(cells[cx], *std::max_element(row + x0, row + x1));
    }
  }
}

void MergeTopView(const tTopView& from, tTopView& to) {
  if (from.pixels.empty()) return;
  if (to.pixels.empty()) {
    to = from;
    return;
  }
  for (size_t k = 0; k < to.pixels.size(); ++k)
    to.pixels[k] = std::max(to.pixels[k], from.pixels[k]);
}

}  // namespace

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int32_t WorkerThreads(int32_t requested, int32_t layers) {
  const int32_t threads =
      requested > 0 ? requested
                    : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min(threads, layers));
}

TLayerPipeline::TLayerPipeline(tLayerRenderer render, int32_t layers, int32_t threads,
                               const std::atomic<bool>* cancel)
    : render_(std::move(render)), layers_(layers), cancel_(cancel) {
  threads = WorkerThreads(threads, layers);
  // Enough layers in flight that no worker waits for the writer while another encodes.
  slots_.resize(static_cast<size_t>(2 * threads + 2));
  workers_.reserve(static_cast<size_t>(threads));  // so only the thread start below can fail
  for (int32_t t = 0; t < threads; ++t) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      // A process limit on threads: those that started do the work.
      if (workers_.empty())
        throw EExportError(std::string("Cannot start a worker thread: ") + e.code().message());
      break;
    }
  }
  std::lock_guard lock(mutex_);
  totals_.threads = static_cast<int32_t>(workers_.size());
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
  for (std::thread& w : workers_) {
    if (w.joinable()) w.join();
  }
}

void TLayerPipeline::Fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    stop_ = true;
  }
  changed_.notify_all();
}

void TLayerPipeline::Work() {
  tLayerImage image;
  std::vector<uint8_t> png;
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
      tLayerWork work;
      render_(i, image, work);
      if (image.width <= 0 || image.height <= 0 ||
          image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
        throw EExportError("Layer " + std::to_string(i) + " came out without a whole image");
      }
      const double start = ThreadCpuSeconds();
      EncodeLayerPng(image.pixels.data(), image.width, image.height, png);
      mine.encodeS += ThreadCpuSeconds() - start;
      AddToTopView(image, mine.topView);
      mine.repairs += work.repairs;
      mine.sliceS += work.sliceS;
      mine.rasterS += work.rasterS;
      mine.litSum += image.litSum;
    } catch (...) {
      Fail(std::current_exception());
      break;
    }
    {
      std::lock_guard lock(mutex_);
      tSlot& slot = slots_[static_cast<size_t>(i) % slots_.size()];
      slot.layer = i;
      slot.png.swap(png);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  totals_.litSum += mine.litSum;
  totals_.repairs += mine.repairs;
  totals_.sliceS += mine.sliceS;
  totals_.rasterS += mine.rasterS;
  totals_.encodeS += mine.encodeS;
  MergeTopView(mine.topView, totals_.topView);
}

void TLayerPipeline::Take(int32_t i, std::vector<uint8_t>& png) {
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
  png.swap(slot.png);
  slot.layer = -1;
  taken_ = i + 1;
  lock.unlock();
  changed_.notify_all();
}

const tPipelineTotals& TLayerPipeline::Totals() {
  Stop();
  return totals_;
}
