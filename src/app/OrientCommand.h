#pragma once
// Orient for printing in the window: the search for the turn that needs the least support runs
// on a worker thread under the window's job progress dialog; the result comes back on the
// window's thread. The worker shares the ownership of the model it reads, and the window's job
// rule keeps the plate's edits off it meanwhile.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "ModelOrientation.h"

class TJobProgress;
class QWidget;

class TOrientCommand : public QObject {
  Q_OBJECT
 public:
  explicit TOrientCommand(QWidget& window);
  // Cancels a running search and waits for it.
  ~TOrientCommand() override;
  TOrientCommand(const TOrientCommand&) = delete;
  TOrientCommand& operator=(const TOrientCommand&) = delete;

  // Starts the search for obj; done hears the result on the window's thread, unless the user
  // cancelled (then nothing happens) or it failed (then the message is shown).
  void Start(std::shared_ptr<const tThreeDobj> obj, const tSupportSettings& settings,
             double layerHeight, std::function<void(const tModelOrientation&)> done);
  bool Running() const { return worker_.joinable(); }
  void CancelAndWait();

 private:
  void Progress(int32_t done, int32_t total);
  void Finished(const tModelOrientation* result, const QString& error);
  void CloseDialog();

  QWidget& window_;
  std::atomic<bool> cancel_{false};
  std::atomic<int32_t> shownPercent_{-1};
  QPointer<TJobProgress> progress_;
  std::function<void(const tModelOrientation&)> done_;
  std::thread worker_;  // last: joined before anything it reads goes
};
