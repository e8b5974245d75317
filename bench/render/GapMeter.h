#pragma once
// The largest gap between two turns of the event loop, from Start on: a 1 ms timer notes the
// longest time between its ticks, in wall time and in the window thread's own CPU time, which
// a busy machine does not stretch. Given a count of the time spent drawing frames, it also
// notes the largest gap less the drawing in it, and the longest drawing: on a software
// renderer drawing a big model is the window thread's work, on a GPU it is not.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

inline double ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

class TGapMeter {
 public:
  explicit TGapMeter(std::function<int64_t()> drawingNs = {}) : drawingNs_(std::move(drawingNs)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    largestWithoutDrawing_ = 0;
    lastDrawing_ = Drawing();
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
  double LargestWithoutDrawingMs() const { return double(largestWithoutDrawing_) / 1e6; }

 private:
  int64_t Drawing() const { return drawingNs_ ? drawingNs_() : 0; }
  void Tick() {
    const int64_t drawing = Drawing();
    largestWithoutDrawing_ =
        std::max(largestWithoutDrawing_, clock_.nsecsElapsed() - last_ - (drawing - lastDrawing_));
    lastDrawing_ = drawing;
    largest_ = std::max(largest_, clock_.nsecsElapsed() - last_);
    last_ = clock_.nsecsElapsed();
    const double cpu = ThreadCpuNs();
    largestCpu_ = std::max(largestCpu_, cpu - lastCpu_);
    lastCpu_ = cpu;
  }
  std::function<int64_t()> drawingNs_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0, largest_ = 0, largestWithoutDrawing_ = 0, lastDrawing_ = 0;
  double lastCpu_ = 0, largestCpu_ = 0;
};
