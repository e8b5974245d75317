#pragma once
// Layers made on the process's worker pool and handed out in order: each worker draws a layer
// band by band and streams each band to the layer encoders (PNG, GOO...), so it holds a band,
// never a whole screen; the writer takes the layers one by one. Workers run at most a small
// window ahead of the writer, so memory stays bounded however many layers.

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "LayerEncoder.h"
#include "LayerSlicer.h"
#include "Rasterizer.h"
#include "WorkerPool.h"

// CPU time of the calling thread: stage times that a busy machine does not inflate.
double ThreadCpuSeconds();

// What a renderer reports about the layer it made.
struct tLayerWork {
  tRepairCounts repairs;
};

// Gives layer i's contours on the screen; called on several worker threads at once.
using tLayerRenderer = std::function<void(int32_t layer, tPixelLayer& shape, tLayerWork& work)>;

// Worker threads for layers of width x height pixels: asked (<= 0: one per processor), no
// more than there are layers, and no more than the memory budget of the workers holds.
int32_t LayerThreads(int32_t asked, int32_t layers, int32_t width, int32_t height);

// The most lit value of every layer at each cell of a coarse grid: the plate seen from above;
// and the layers up to the highest one lit at least half at each cell (0: none).
struct tTopView {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<int32_t> tops;
};

struct tPipelineTotals {
  int32_t threads = 0;  // workers the job ran on at most
  uint64_t litSum = 0;
  int32_t slowLayers = 0;  // layers whose lit sum exceeds the pipeline's slowLitSum
  tRepairCounts repairs;
  // CPU seconds summed over the workers: cutting and mapping, drawing bands, encoding them.
  double sliceS = 0, rasterS = 0, encodeS = 0;
  tTopView topView;
};

class TLayerPipeline {
 public:
  // Runs on up to the given number of the pool's workers (see LayerThreads), no more than the
  // pool holds; raises EExportError when the system refused the pool every worker. cancel may be
  // null. Each layer comes out once per encoder. Layers whose lit sum exceeds slowLitSum
  // are counted in the totals.
  TLayerPipeline(tLayerRenderer render, std::vector<tEncoderMaker> encoders, int32_t layers,
                 int32_t threads, const std::atomic<bool>* cancel, double slowLitSum = HUGE_VAL);
  ~TLayerPipeline();  // stops the workers and waits for them
  TLayerPipeline(const TLayerPipeline&) = delete;
  TLayerPipeline& operator=(const TLayerPipeline&) = delete;

  // Waits for layer i, taken in order 0, 1, 2..., and swaps its bytes, one per encoder, into
  // out. Raises a worker's failure, or EExportCancelled within a tenth of a second of the
  // cancel flag.
  void Take(int32_t i, std::vector<std::vector<uint8_t>>& out);

  // Once every layer is taken: the sums of all workers.
  const tPipelineTotals& Totals();

 private:
  struct tSlot {
    int32_t layer = -1;
    std::vector<std::vector<uint8_t>> out;
  };
  // What one worker reuses from layer to layer.
  struct tWorker {
    tPixelLayer shape;
    TBandRasteriser raster;
    std::vector<std::unique_ptr<TLayerEncoder>> encoders;
    std::vector<TRunSink*> sinks;  // the encoders' run inputs, when they all have one
    std::vector<uint8_t> band;
    std::vector<std::vector<uint8_t>> out;
    void Make(int32_t i, const tLayerRenderer& render, double slowLitSum, tPipelineTotals& mine);
  };
  void Work();
  void Fail(std::exception_ptr failure);
  bool Cancelled() const { return cancel_ != nullptr && cancel_->load(); }
  void Stop();

  tLayerRenderer render_;
  std::vector<tEncoderMaker> encoders_;
  int32_t layers_;
  double slowLitSum_;
  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<tSlot> slots_;  // layer i waits in slot i % size
  int32_t next_ = 0;          // the next layer a worker takes up
  int32_t taken_ = 0;         // layers the writer has taken
  bool stop_ = false;
  std::exception_ptr failure_;
  tPipelineTotals totals_;
  struct tWorkers;  // the job's share of the pool (kept out of this header: Qt's emit)
  std::unique_ptr<tWorkers> workers_;
};
