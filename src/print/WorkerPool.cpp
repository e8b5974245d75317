#include "WorkerPool.h"

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The processors this process may run on (its affinity: a container's or a job system's share),
// not every processor of the machine.
int32_t Processors() {
  return std::max(1, tbb::info::default_concurrency());
}

std::atomic<int32_t> gLimit{0};  // workers asked for at most; 0: one per processor

struct tPool {
  int32_t workers = 0;
  std::string refusal;
  std::unique_ptr<tbb::global_control> cap;
};

// How many threads the system lets live at once, up to wanted: a pool that tries to start more
// than that fails inside one of its own workers, which ends the process.
int32_t StartableThreads(int32_t wanted, std::string& refusal) {
  std::mutex m;
  std::condition_variable all;
  bool go = false;
  std::vector<std::thread> probes;
  probes.reserve(static_cast<size_t>(wanted));  // so only the thread start below can fail
  for (int32_t t = 0; t < wanted; ++t) {
    try {
      probes.emplace_back([&] {
        std::unique_lock lock(m);
        all.wait(lock, [&] { return go; });
      });
    } catch (const std::system_error& e) {
      refusal = e.code().message();
      break;
    }
  }
  {
    const std::lock_guard lock(m);
    go = true;
  }
  all.notify_all();
  for (std::thread& t : probes) t.join();
  return static_cast<int32_t>(probes.size());
}

// Never destroyed: ending the cap at exit would let the pool grow to a worker per processor,
// and a start refused then (a limit on threads) would abort the process as it ends.
const tPool& Pool() {
  static const tPool* const pool = [] {
    auto* p = new tPool;
    const int32_t limit = gLimit.load();
    p->workers =
        StartableThreads(limit > 0 ? std::min(limit, Processors()) : Processors(), p->refusal);
    // The parallelism counts a thread that waits for the pool's work besides the workers.
    p->cap = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                   static_cast<size_t>(p->workers) + 1);
    return p;
  }();
  return *pool;
}

}  // namespace

void LimitPoolWorkers(int32_t threads) {
  gLimit = std::max(threads, 0);
}

int32_t PoolWorkers() {
  return Pool().workers;
}

const std::string& PoolRefusal() {
  return Pool().refusal;
}

int32_t WorkerThreads(int32_t asked) {
  // Sized here too, so the pool is capped before any job (hollowing's grid among them) uses it.
  const int32_t pool = PoolWorkers();
  return asked > 0 ? asked : std::max(1, pool);
}
