/*
 * Runs one work function on a std::thread and brings its progress, finish and error back through
 * queued calls, so signals and finish run on this object's own thread. Start waits out the
 * previous run, then gives the new one a shared tRun, which the thread, its queued calls and this
 * object hold together. Calls still queued from a replaced run are told apart by run pointer or
 * ticket and dropped. A std::thread must be joined before it is reassigned or destroyed, hence the
 * waiting in Start and the destructor.
 */
#include "BackgroundJob.h"

#include "SupportSettings.h"
#include "controls/Forms.h"
#include "rtl/SysUtils.h"

TBackgroundJob::TBackgroundJob(QObject* parent) : QObject(parent) {}

TBackgroundJob::~TBackgroundJob() {
  CancelAndWait();
}

void TBackgroundJob::Join() {
  if (thread_.joinable()) thread_.join();
}

void TBackgroundJob::Cancel() {
  if (run_) run_->cancel = true;
}

void TBackgroundJob::CancelAndWait() {
  Cancel();
  Join();
  running_ = false;
}

void TBackgroundJob::Start(tWork work) {
  CancelAndWait();
  auto run = std::make_shared<tRun>();
  run->ticket = ++ticket_;
  run_ = run;
  running_ = true;
  try {
    thread_ = std::thread([this, run, work = std::move(work)] {
      RunInBackground();
      const tProgress progress = [this, run](int32_t done, int32_t total) {
        // Widened before multiplying: done = 30000000 times 100 would overflow int32_t.
        const int32_t percent = total > 0 ? static_cast<int32_t>(int64_t{done} * 100 / total) : 0;
        // percent starts at -1, so even a first report of 0 gets through.
        if (run->percent.exchange(percent) == percent) return;
        QMetaObject::invokeMethod(
            this,
            [this, run, percent] {
              if (run == run_) emit Progress(percent);
            },
            Qt::QueuedConnection);
      };
      tFinish finish;
      QString error;
      try {
        finish = work(run->cancel, progress);
      } catch (const ESupportCancelled&) {
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // Done takes an empty error for success, so a failure needs some text.
        if (error.isEmpty()) error = QStringLiteral("The job failed");
      }
      const bool cancelled = run->cancel.load();
      QMetaObject::invokeMethod(
          this,
          [this, ticket = run->ticket, finish, error, cancelled] {
            Done(ticket, finish, error, cancelled);
          },
          Qt::QueuedConnection);
    });
  } catch (...) {
    running_ = false;
    run_.reset();
    throw;
  }
}

void TBackgroundJob::Done(uint64_t ticket, const tFinish& finish, const QString& error,
                          bool cancelled) {
  if (ticket != ticket_) return;  // replaced by a newer job
  Join();                         // it has ended: its last act was to post this
  // Cleared before the finish runs, so Running() is already false inside it.
  running_ = false;
  if (!cancelled && error.isEmpty() && finish) Application.Guard(finish);
  emit Finished(cancelled ? QString() : error, cancelled);
}
