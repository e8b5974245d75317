#include "OrientCommand.h"

#include <QCloseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <system_error>

#include "LayerPipeline.h"
#include "controls/Forms.h"

namespace {

// Cancel only asks the search to stop: the dialog stays, saying so, until the worker has ended
// (Escape and the close button ask the same).
class TOrientProgress : public QProgressDialog {
 public:
  explicit TOrientProgress(QWidget* parent)
      : QProgressDialog(QStringLiteral("Finding the orientation that needs the least support..."),
                        QStringLiteral("Cancel"), 0, 100, parent) {
    // Qt ties the signal to its hiding slot by name.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
  }
  void reject() override { emit canceled(); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    emit canceled();
  }
};

}  // namespace

TOrientCommand::TOrientCommand(QWidget& window) : window_(window) {}

TOrientCommand::~TOrientCommand() {
  CancelAndWait();
}

void TOrientCommand::Start(const tThreeDobj& obj, const tSupportSettings& settings,
                           double layerHeight, std::function<void(const tModelOrientation&)> done) {
  if (Running()) return;
  cancel_ = false;
  shownPercent_ = -1;
  done_ = std::move(done);
  auto* dialog = new TOrientProgress(&window_);
  dialog->setObjectName(QStringLiteral("OrientProgress"));
  dialog->setWindowTitle(QStringLiteral("Orient for printing"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setMinimumDuration(0);
  connect(dialog, &QProgressDialog::canceled, this, [this] {
    cancel_ = true;
    if (!progress_) return;
    progress_->setLabelText(QStringLiteral("Cancelling..."));
    if (auto* button = progress_->findChild<QPushButton*>()) button->setEnabled(false);
  });
  progress_ = dialog;
  dialog->show();
  try {
    worker_ = std::thread([this, &obj, settings, layerHeight] {
      RunInBackground();
      std::unique_ptr<tModelOrientation> result;
      QString error;
      try {
        result = std::make_unique<tModelOrientation>(OrientForPrinting(
            obj, settings, layerHeight, WorkerThreads(0),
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
  const int32_t percent = total > 0 ? static_cast<int32_t>(int64_t(done) * 100 / total) : 100;
  if (shownPercent_.exchange(percent) == percent) return;
  QMetaObject::invokeMethod(
      this,
      [this, percent] {
        if (progress_ && !cancel_) progress_->setValue(percent);
      },
      Qt::QueuedConnection);
}

void TOrientCommand::Finished(const tModelOrientation* result, const QString& error) {
  if (!worker_.joinable()) return;  // already waited for by CancelAndWait
  worker_.join();
  CloseDialog();
  const auto done = std::move(done_);
  done_ = nullptr;
  if (!error.isEmpty()) return ShowMessage(error);
  if (result != nullptr && !cancel_ && done) done(*result);
}

void TOrientCommand::CloseDialog() {
  if (!progress_) return;
  progress_->hide();
  progress_->deleteLater();  // setValue may still be on the stack below us
  progress_ = nullptr;
}

void TOrientCommand::CancelAndWait() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
  CloseDialog();
  done_ = nullptr;
}
