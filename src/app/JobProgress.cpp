/*
 * Keeps a progress dialog open until its job reports the end. The button, reject() and
 * closeEvent() lead to Cancel(), which tells the job once; Done() then lets the base class close
 * normally.
 */
#include "JobProgress.h"

#include <QCloseEvent>
#include <QPushButton>

TJobProgress::TJobProgress(QWidget* parent, const char* name, const QString& title,
                           const QString& label, std::function<void()> cancel)
    : QProgressDialog(label, QStringLiteral("Cancel"), 0, 100, parent), cancel_(std::move(cancel)) {
  setObjectName(QLatin1String(name));
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  // Reaching 100 percent would otherwise reset and hide the dialog before Done().
  setAutoClose(false);
  setAutoReset(false);
  setMinimumDuration(0);
  // Qt ties the signal to its hiding slot by name: the dialog stays until the job has ended.
  disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
  connect(this, &QProgressDialog::canceled, this, [this] { Cancel(); });
}

void TJobProgress::SetPercent(int percent) {
  // In a modal dialog setValue() processes events, so Cancel() may run before it returns.
  if (!cancelling_ && !done_) setValue(percent);
}

void TJobProgress::Cancel() {
  if (cancelling_ || done_) return;
  cancelling_ = true;
  setLabelText(QStringLiteral("Cancelling..."));
  if (auto* button = findChild<QPushButton*>()) button->setEnabled(false);
  if (cancel_) cancel_();
}

void TJobProgress::Done() {
  done_ = true;
  hide();
  deleteLater();
}

void TJobProgress::reject() {
  if (done_) return QProgressDialog::reject();
  Cancel();
}

void TJobProgress::closeEvent(QCloseEvent* event) {
  if (done_) return QProgressDialog::closeEvent(event);
  event->ignore();
  Cancel();
}
