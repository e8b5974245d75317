/*
 * Builds mesh hierarchies one after another on a single background thread. Submit queues a job and
 * wakes Run, which builds it with the lock released and then raises the job's Done. mutex_ guards
 * the queue, busy_ and stop_.
 */
#include "BvhWorker.h"

#include "rtl/SysUtils.h"

TBvhWorker::~TBvhWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    for (const auto& job : queue_) job->Cancelled = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<TBvhJob> TBvhWorker::Submit(TMeshSnapshot snapshot) {
  auto job = std::make_shared<TBvhJob>();
  job->input_ = std::move(snapshot);
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(job);
    // Started under the lock, so two callers cannot both start a thread.
    if (!thread_.joinable()) thread_ = std::thread(&TBvhWorker::Run, this);
  }
  wake_.notify_one();
  return job;
}

void TBvhWorker::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void TBvhWorker::Run() {
  RunInBackground();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // A stop still drains the queue first, so cancelled jobs reach Done too.
    if (queue_.empty()) return;  // stopping
    const std::shared_ptr<TBvhJob> job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    if (!job->Cancelled) {
      try {
        job->Result = TMeshBvh::Build(job->input_, &job->Cancelled);
      } catch (const std::bad_alloc&) {
        job->Failed = true;
      }
    }
    job->input_ = {};
    job->Done.store(true, std::memory_order_release);
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}
