#pragma once
// The print-time estimate of the models on the plate, worked out on a thread of its own so no
// change of the plate waits for it. Only the newest request's answer is delivered.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PrinterProfile.h"

// "Estimated printing time: 1h 12m @ 100µm": whole minutes, rounded; the layer height in
// micrometres.
QString EstimateLabelText(double printTimeS, double layerHeightMm);

class TEstimateWorker : public QObject {
  Q_OBJECT
 public:
  explicit TEstimateWorker(QObject* parent = nullptr);
  ~TEstimateWorker() override;  // stops the thread and waits for it
  TEstimateWorker(const TEstimateWorker&) = delete;
  TEstimateWorker& operator=(const TEstimateWorker&) = delete;

  // tops: each placed model's highest point above the plate. A request not yet started is
  // replaced; the answer to an older one that was already under way is dropped.
  void Request(std::vector<double> tops, const tPrinterProfile& profile);

 signals:
  // On the thread that owns this object, for the newest request only.
  void Ready(double printTimeS, double layerHeightMm);

 private:
  struct tJob {
    uint64_t id = 0;
    std::vector<double> tops;
    tPrinterProfile profile;
  };
  void Loop();
  void Deliver(uint64_t id, double printTimeS, double layerHeightMm);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<tJob> pending_;
  bool stop_ = false;
  uint64_t latest_ = 0;  // touched on the owner's thread only
  std::thread thread_;
};
