#pragma once
// The one progress dialog of the window's worker jobs (the export, supports, orient): modal
// over the window, with Cancel. Cancel, Escape and the close button all ask the job to stop;
// the dialog then says "Cancelling..." and stays until the job has ended, so it cannot be
// dismissed while the job runs.

#include <QProgressDialog>
#include <functional>

class TJobProgress : public QProgressDialog {
 public:
  // name: the dialog's object name; cancel runs once, on the first request to stop.
  TJobProgress(QWidget* parent, const char* name, const QString& title, const QString& label,
               std::function<void()> cancel);
  // The job's whole percentage; a cancelling dialog keeps what it showed.
  void SetPercent(int percent);
  bool Cancelling() const { return cancelling_; }
  // The job has ended: the dialog goes (later: a progress call may still be on the stack).
  void Done();

 protected:
  void reject() override;  // Escape
  void closeEvent(QCloseEvent* event) override;

 private:
  void Cancel();
  std::function<void()> cancel_;
  bool cancelling_ = false;
  bool done_ = false;
};
