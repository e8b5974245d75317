#pragma once
// Orient for printing in the window: the search for the turn that needs the least support runs
// as the window's background job under its job progress dialog; the result comes back on the
// window's thread. The worker shares the ownership of the model it reads, and the window's job
// rule keeps the plate's edits off it meanwhile.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "BackgroundJob.h"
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
  bool Running() const { return job_.Running(); }
  void CancelAndWait();

 private:
  void CloseDialog();

  QWidget& window_;
  QPointer<TJobProgress> progress_;
  std::function<void(const tModelOrientation&)> done_;
  TBackgroundJob job_;  // last: waited for before anything it reads goes
};
