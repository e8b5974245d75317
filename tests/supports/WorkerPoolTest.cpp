// The process's one worker pool: an export and a supports loop running at once share its
// workers instead of each starting threads of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "LayerGrid.h"
#include "LayerPipeline.h"
#include "LayerPng.h"
#include "LiveThreads.h"

namespace {

TEST(WorkerPool, AnExportAndASupportsLoopAtOnceStayWithinThePool) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc here";
  const int32_t before = LiveThreads();
  std::atomic<int32_t> peak{before};
  constexpr int32_t kLayers = 300;
  // Each asks for every core, as the window's jobs do.
  std::thread exporter([&] {
    TLayerPipeline pipeline(
        [&](int32_t i, tPixelLayer& shape, tLayerWork&) {
          NotePeakThreads(peak);
          const double right = 10.5 + i % 100;
          shape = {200, 100, {{{0, 0}, {right, 0}, {right, 100}, {0, 100}}}};
        },
        {[] { return std::make_unique<TPngRowEncoder>(); }}, kLayers, WorkerThreads(0), nullptr);
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < kLayers; ++i) pipeline.Take(i, out);
  });
  ParallelLayers(kLayers, WorkerThreads(0), nullptr, [&](int32_t k) {
    NotePeakThreads(peak);
    std::vector<uint8_t> cells(100 * 100);
    const tGridFrame frame{0, 0, 0.1, 100, 100};
    const double right = 1 + k % 9;
    FillContours({{{0, 0}, {right, 0}, {right, 9}, {0, 9}}}, frame, cells.data());
  });
  exporter.join();
  // Besides the threads there were: the export's writer and the pool's workers.
  EXPECT_LE(peak.load() - before, 1 + PoolWorkers());
  EXPECT_GE(PoolWorkers(), 1);
}

}  // namespace
