/*
 * Runs one orientation search at a time on a background job and hands its result to the caller's
 * callback. Start stores the callback, opens a progress dialog, wires it to the job and starts the
 * work. On success the function returned by the worker closes the dialog and calls back; a failure
 * or cancel comes through the Finished signal.
 */
#include "OrientCommand.h"

#include <QWidget>
#include <atomic>
#include <memory>
#include <system_error>

#include "JobProgress.h"
#include "WorkerPool.h"
#include "controls/Forms.h"

TOrientCommand::TOrientCommand(QWidget& window) : window_(window) {}

TOrientCommand::~TOrientCommand() {
  CancelAndWait();
}

void TOrientCommand::Start(std::shared_ptr<const tThreeDobj> obj, const tSupportSettings& settings,
                           double layerHeight, std::function<void(const tModelOrientation&)> done) {
  if (Running()) return;
  done_ = std::move(done);
  auto* dialog =
      new TJobProgress(&window_, "OrientProgress", QStringLiteral("Orient for printing"),
                       QStringLiteral("Finding the orientation that needs the least support..."),
                       [this] { job_.Cancel(); });
  progress_ = dialog;
  // The dialog is the receiver of both connections, so one disconnect in CloseDialog drops them
  // together.
  connect(&job_, &TBackgroundJob::Progress, dialog, &TJobProgress::SetPercent);
  // A result came through the job's finish; a failure or a cancel only closes the dialog.
  connect(&job_, &TBackgroundJob::Finished, dialog, [this](const QString& error, bool) {
    CloseDialog();
    done_ = nullptr;
    if (!error.isEmpty()) ShowMessage(error);
  });
  dialog->show();
  try {
    job_.Start([this, obj = std::move(obj), settings, layerHeight](
                   const std::atomic<bool>& cancel,
                   const TBackgroundJob::tProgress& progress) -> TBackgroundJob::tFinish {
      auto result = std::make_shared<const tModelOrientation>(
          OrientForPrinting(*obj, settings, layerHeight, WorkerThreads(0), progress, &cancel));
      return [this, result] {
        CloseDialog();
        // Moved to a local first: done_ is already empty while the callback runs, so nothing it
        // stores there is wiped afterwards.
        const auto done = std::move(done_);
        done_ = nullptr;
        if (done) done(*result);
      };
    });
  } catch (const std::system_error& e) {
    // The thread did not start, so the dialog and callback are dropped here.
    CloseDialog();
    done_ = nullptr;
    throw Exception("Cannot start the search: " + e.code().message());
  }
}

void TOrientCommand::CloseDialog() {
  if (!progress_) return;
  disconnect(&job_, nullptr, progress_, nullptr);  // the next search has a dialog of its own
  progress_->Done();
  progress_ = nullptr;
}

void TOrientCommand::CancelAndWait() {
  if (!job_.Running()) return;
  job_.CancelAndWait();
  CloseDialog();
  done_ = nullptr;
}
