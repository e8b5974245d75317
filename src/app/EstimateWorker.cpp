/*
 * Computes print-time estimates on one long-lived thread and formats them for a label. Request
 * puts a numbered job into a single slot and wakes Loop, which takes it, computes without the lock
 * and queues the result to the owner's thread. Deliver emits it only if its number is still the
 * latest.
 */
#include "EstimateWorker.h"

#include <algorithm>
#include <cmath>

#include "PlateExport.h"
#include "rtl/SysUtils.h"

QString EstimateLabelText(double printTimeS, double layerHeightMm) {
  // Halves round up: 4350 s is 72.5 minutes, so 73, shown as "1h 13m".
  const auto minutes = static_cast<int64_t>(std::llround(std::max(0.0, printTimeS) / 60.0));
  // Tenths of a micrometre at most, so 0.1 mm reads "100" and not a binary fraction's tail.
  const double micrometres = std::round(layerHeightMm * 10000.0) / 10.0;
  return QStringLiteral("Estimated printing time: %1h %2m @ %3µm")
      .arg(minutes / 60)
      .arg(minutes % 60, 2, 10, QLatin1Char('0'))
      .arg(QString::fromStdString(NumberText(micrometres)));
}

TEstimateWorker::TEstimateWorker(QObject* parent) : QObject(parent), thread_([this] { Loop(); }) {}

TEstimateWorker::~TEstimateWorker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TEstimateWorker::Request(std::vector<double> tops, const tPrinterProfile& profile) {
  {
    const std::lock_guard lock(mutex_);
    // Overwrites a job the loop has not taken yet, so at most one ever waits.
    pending_ = tJob{++latest_, std::move(tops), profile};
  }
  wake_.notify_one();
}

void TEstimateWorker::Loop() {
  RunInBackground();
  for (;;) {
    tJob job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_.has_value(); });
      // Stopping wins over a pending job, which is then never computed.
      if (stop_) return;
      // The lock covers only this hand-over, so Request never waits for an estimate.
      job = std::move(*pending_);
      pending_.reset();
    }
    const double seconds = PlateEstimate(job.tops, job.profile).printTimeS;
    const double height = job.profile.layerHeightMm;
    // Queued to the owner's thread; dropped there when the object is gone or a newer request
    // came meanwhile.
    QMetaObject::invokeMethod(
        this, [this, id = job.id, seconds, height] { Deliver(id, seconds, height); },
        Qt::QueuedConnection);
  }
}

void TEstimateWorker::Deliver(uint64_t id, double printTimeS, double layerHeightMm) {
  if (id == latest_) emit Ready(printTimeS, layerHeightMm);
}
