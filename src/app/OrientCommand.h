#pragma once
// Orient for printing in the window: the search for the turn that needs the least support runs
// on a worker thread under a window-modal progress dialog with Cancel; the result comes back
// on the window's thread.
//
// The worker reads the model's store and placement in place: the caller refuses every edit of
// the plate while Running() (the dialog keeps the user's hands off the rest), so the model is
// neither freed, moved nor changed meanwhile.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <thread>

#include "ModelOrientation.h"

class QProgressDialog;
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
  void Start(const tThreeDobj& obj, const tSupportSettings& settings, double layerHeight,
             std::function<void(const tModelOrientation&)> done);
  bool Running() const { return worker_.joinable(); }
  void CancelAndWait();

 private:
  void Progress(int32_t done, int32_t total);
  void Finished(const tModelOrientation* result, const QString& error);
  void CloseDialog();

  QWidget& window_;
  std::atomic<bool> cancel_{false};
  std::atomic<int32_t> shownPercent_{-1};
  QPointer<QProgressDialog> progress_;
  std::function<void(const tModelOrientation&)> done_;
  std::thread worker_;  // last: joined before anything it reads goes
};
