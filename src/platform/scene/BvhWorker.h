#pragma once
// One background thread that builds picking hierarchies, one job at a time in the order they
// came. A job owns a snapshot of the mesh, so the thread never reads data the user interface
// may be changing; the result is handed back through the job once it is done.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "scene/MeshBvh.h"

struct TBvhJob {
  // Set by the user interface when the result is no longer wanted; the build stops early.
  std::atomic<bool> Cancelled{false};
  // Set by the worker after it wrote Result (release); read with acquire before Result.
  std::atomic<bool> Done{false};
  bool Failed = false;  // the build ran out of memory; written before Done
  TMeshBvh Result;

 private:
  friend class TBvhWorker;
  TMeshSnapshot input_;  // the worker's alone from submission on; freed once built
};

class TBvhWorker {
 public:
  TBvhWorker() = default;
  // Cancels what is queued or running and waits for the thread, which stops within a few
  // thousand triangles.
  ~TBvhWorker();
  TBvhWorker(const TBvhWorker&) = delete;
  TBvhWorker& operator=(const TBvhWorker&) = delete;

  // Queues a build; the thread starts with the first job.
  std::shared_ptr<TBvhJob> Submit(TMeshSnapshot snapshot);
  // Blocks until every queued job is done (benchmarks and tests only).
  void WaitIdle();

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::shared_ptr<TBvhJob>> queue_;
  bool busy_ = false, stop_ = false;
  std::thread thread_;
};
