#pragma once
// The largest gap between two turns of the event loop, from Start on: a 1 ms timer notes the
// longest time between its ticks, in wall time and in the window thread's own CPU time, which
// a busy machine does not stretch.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

inline double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

class TGapMeter {
 public:
  TGapMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    largest_ = 0;
    largestCpu_ = 0;
    clock_.start();
    lastCpu_ = ThreadCpuNs();
    timer_.start();
  }
  double LargestMs() {
    Tick();
    return double(largest_) / 1e6;
  }
  double LargestCpuMs() const { return largestCpu_ / 1e6; }

 private:
  void Tick() {
    largest_ = std::max(largest_, clock_.nsecsElapsed() - last_);
    last_ = clock_.nsecsElapsed();
    const double cpu = ThreadCpuNs();
    largestCpu_ = std::max(largestCpu_, cpu - lastCpu_);
    lastCpu_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, largest_ = 0;
  double lastCpu_ = 0, largestCpu_ = 0;
};
