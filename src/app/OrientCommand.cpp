/*
 * Runs one orientation search at a time on a worker thread and brings the outcome back through the
 * event queue. Start opens the dialog and the thread; the worker posts percentages and then its
 * result, and Finished joins the thread, closes the dialog and calls done_. cancel_ and
 * shownPercent_ are atomic because both threads use them, while the dialog and done_ are touched
 * on the window's thread.
 */
#include "OrientCommand.h"

#include <QWidget>
#include <memory>
#include <system_error>

#include "JobProgress.h"
#include "LayerPipeline.h"
#include "controls/Forms.h"

TOrientCommand::TOrientCommand(QWidget& window) : window_(window) {}

TOrientCommand::~TOrientCommand() {
  CancelAndWait();
}

void TOrientCommand::Start(std::shared_ptr<const tThreeDobj> obj, const tSupportSettings& settings,
                           double layerHeight, std::function<void(const tModelOrientation&)> done) {
  if (Running()) return;
  cancel_ = false;
  // -1 equals no percentage from 0 to 100, so the first report is posted even when it is 0.
  shownPercent_ = -1;
  done_ = std::move(done);
  auto* dialog =
      new TJobProgress(&window_, "OrientProgress", QStringLiteral("Orient for printing"),
                       QStringLiteral("Finding the orientation that needs the least support..."),
                       [this] { cancel_ = true; });
  progress_ = dialog;
  dialog->show();
  try {
    worker_ = std::thread([this, obj = std::move(obj), settings, layerHeight] {
      RunInBackground();
      std::unique_ptr<tModelOrientation> result;
      QString error;
      try {
        result = std::make_unique<tModelOrientation>(OrientForPrinting(
            *obj, settings, layerHeight, WorkerThreads(0),
            [this](int32_t d, int32_t total) { Progress(d, total); }, &cancel_));
      } catch (const ESupportCancelled&) {
        // Nothing to say: the user asked for it, and the model is as it was.
      } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
        if (error.isEmpty()) error = QStringLiteral("The orientation could not be found");
      }
      QMetaObject::invokeMethod(
          this,
          [this, r = std::shared_ptr<tModelOrientation>(std::move(result)), error] {
            Finished(r.get(), error);
          },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error& e) {
    CloseDialog();
    throw Exception("Cannot start the search: " + e.code().message());
  }
}

// On the worker: only a change of the whole percentage goes to the window.
void TOrientCommand::Progress(int32_t done, int32_t total) {
  // Widened before multiplying, since 30,000,000 * 100 overflows 32 bits; 1 of 3 gives 33, and a
  // total of 0 counts as complete.
  const int32_t percent = total > 0 ? static_cast<int32_t>(int64_t(done) * 100 / total) : 100;
  if (shownPercent_.exchange(percent) == percent) return;
  QMetaObject::invokeMethod(
      this,
      [this, percent] {
        if (progress_) progress_->SetPercent(percent);
      },
      Qt::QueuedConnection);
}

void TOrientCommand::Finished(const tModelOrientation* result, const QString& error) {
  if (!worker_.joinable()) return;  // already waited for by CancelAndWait
  worker_.join();
  CloseDialog();
  // Taken out before the call, so a done that starts another search can set done_ without
  // destroying the function being run.
  const auto done = std::move(done_);
  done_ = nullptr;
  if (!error.isEmpty()) return ShowMessage(error);
  // The user can still cancel after the search ended but before this queued call ran.
  if (result != nullptr && !cancel_ && done) done(*result);
}

void TOrientCommand::CloseDialog() {
  if (!progress_) return;
  progress_->Done();
  progress_ = nullptr;
}

void TOrientCommand::CancelAndWait() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  // The worker's calls to the window are queued, not blocking, so this wait cannot deadlock on
  // them.
  worker_.join();
  CloseDialog();
  done_ = nullptr;
}
