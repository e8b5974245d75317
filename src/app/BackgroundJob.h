#pragma once
// One long piece of work of the window at a time, on a thread of its own at the lower priority
// of the window's workers. Its result comes back to the window thread as a function to run
// there; a job cancelled or replaced by a newer one delivers nothing.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TBackgroundJob : public QObject {
  Q_OBJECT
 public:
  // What the job does on the window thread once it has finished.
  using tFinish = std::function<void()>;
  // The job: looks at cancel often (raising or returning early once it is set) and tells its
  // progress as done of total; its finish runs only when it was neither cancelled nor replaced.
  using tProgress = std::function<void(int32_t done, int32_t total)>;
  using tWork = std::function<tFinish(const std::atomic<bool>& cancel, const tProgress& progress)>;

  explicit TBackgroundJob(QObject* parent = nullptr);
  ~TBackgroundJob() override;  // cancels and waits
  TBackgroundJob(const TBackgroundJob&) = delete;
  TBackgroundJob& operator=(const TBackgroundJob&) = delete;

  // Cancels a job still running, waits for its thread, then starts this one. Raises
  // std::system_error when no thread can be started.
  void Start(tWork work);
  // Asks a running job to stop; nothing of it is delivered.
  void Cancel();
  void CancelAndWait();
  bool Running() const { return running_; }

 signals:
  // On the window thread: the whole percentage, when it changes.
  void Progress(int percent);
  // On the window thread, after the finish ran: empty error for success; cancelled when the
  // job was cancelled (not when replaced: a replaced job says nothing).
  void Finished(const QString& error, bool cancelled);

 private:
  struct tRun {
    uint64_t ticket = 0;
    std::atomic<bool> cancel{false};
    std::atomic<int32_t> percent{-1};
  };
  void Done(uint64_t ticket, const tFinish& finish, const QString& error, bool cancelled);
  void Join();

  uint64_t ticket_ = 0;
  bool running_ = false;
  std::shared_ptr<tRun> run_;
  std::thread thread_;
};
