#include "ExportCommand.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <system_error>
#include <vector>

#include "ExportError.h"
#include "LayerWriter.h"
#include "ModelSupports.h"
#include "PlateExport.h"
#include "PrinterSettingsDialog.h"
#include "ThreeD.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

namespace {

// The user models with facets: every object after the plate.
std::vector<const tThreeDobj*> PlateModels(const tThreeDobjList& list) {
  std::vector<const tThreeDobj*> models;
  for (int32_t i = 1; i < list.length; ++i) {
    if (list.ThreeDobjVet[i].stltype.size > 0) models.push_back(&list.ThreeDobjVet[i]);
  }
  return models;
}

// "part.stl" -> "part"; a name of another kind keeps its extension.
std::string JobBaseName(const std::u16string& displayName) {
  QString name = QString::fromStdU16String(displayName);
  if (name.endsWith(QStringLiteral(".stl"), Qt::CaseInsensitive)) name.chop(4);
  if (name.isEmpty()) name = QStringLiteral("layers");
  return name.toStdString();
}

// The export's progress dialog. Cancel only asks the export to stop: the dialog stays, saying
// so, until the export has ended (Escape and the window's close button ask the same).
class TExportProgress : public QProgressDialog {
 public:
  TExportProgress(QWidget* parent)
      : QProgressDialog(QStringLiteral("Exporting layers..."), QStringLiteral("Cancel"), 0, 100,
                        parent) {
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

TExportCommand::TExportCommand(QWidget& window, const tThreeDobjList& models, TLabel& estimate)
    : window_(window), models_(models), estimate_(estimate) {
  connect(&estimator_, &TEstimateWorker::Ready, this, [this](double seconds, double height) {
    estimate_.SetText(EstimateLabelText(seconds, height));
  });
  LoadProfile();
  ModelsChanged();
}

TExportCommand::~TExportCommand() {
  CancelAndWait();
}

// The user's own profile when there is one, else the one shipped beside the program, else the
// built-in values. A broken file is said so once the window shows, and the next one is used.
void TExportCommand::LoadProfile() {
  QString problem;
  for (const std::string& path : {UserProfilePath(), DefaultProfilePath()}) {
    if (!FileExists(path)) continue;
    try {
      profile_ = LoadPrinterProfile(path);
      break;
    } catch (const EProfileError& e) {
      problem = QString::fromStdString(e.Message());
    }
  }
  if (!problem.isEmpty()) QTimer::singleShot(0, this, [problem] { ShowMessage(problem); });
}

QString TExportCommand::StillExportingText() {
  return QStringLiteral(
      "The layers are still being exported; try again once the export has "
      "stopped.");
}

void TExportCommand::ModelsChanged() {
  std::vector<double> tops;
  for (const tThreeDobj* m : PlateModels(models_)) tops.push_back(PlacedTop(*m));
  estimator_.Request(std::move(tops), profile_);
  emit PlateChanged();
}

void TExportCommand::ModelAdded(const std::string& fileName) {
  if (firstModelFile_.empty()) firstModelFile_ = fileName;
  ModelsChanged();
}

void TExportCommand::OpenSettings() {
  auto* dialog = new TPrinterSettingsDialog(&window_, profile_, UserProfilePath(),
                                            ListPrinterPresets(PresetFolders()),
                                            [this](const tPrinterProfile& p) {
                                              profile_ = p;
                                              ModelsChanged();
                                              emit ProfileChanged();
                                            });
  dialog->setAttribute(Qt::WA_DeleteOnClose);  // owned by the window until it closes
  dialog->open();
}

// "<first model>.sl1" (or the printer's own extension) in the folder the first model came from,
// when that is known.
std::string TExportCommand::ProposedPath() const {
  const std::vector<const tThreeDobj*> models = PlateModels(models_);
  const std::string base =
      JobBaseName(models.front()->name) + "." + FileFormatName(profile_.format);
  if (firstModelFile_.empty()) return base;
  return QFileInfo(QString::fromStdString(firstModelFile_)).absolutePath().toStdString() + "/" +
         base;
}

void TExportCommand::Run() {
  if (Exporting()) {
    ShowMessage(StillExportingText());
    return;
  }
  if (LoadInProgress()) {
    ShowMessage(QStringLiteral("A model is still loading: export the layers once it is in."));
    return;
  }
  if (PlateModels(models_).empty()) {
    ShowMessage(QStringLiteral("There is no model on the plate to export."));
    return;
  }
  const QString filter = profile_.format == TFileFormat::goo
                             ? QStringLiteral("GOO layer file|*.goo")
                             : QStringLiteral("Layer archive|*.sl1");
  std::optional<std::string> chosen =
      ExecuteSaveDialog(QStringLiteral("Export layers"), ProposedPath(), filter);
  if (!chosen) return;
  if (std::string problem = FileFormatProblem(*chosen, profile_); !problem.empty()) {
    problem.front() = 'T';  // a sentence of its own here
    ShowMessage(QString::fromStdString(problem));
    return;
  }
  Start(*chosen);
}

void TExportCommand::Start(const std::string& archivePath) {
  // The placements as they are now; the stores stay put until the export ends.
  std::vector<tLayerObject> placed;
  heldSupports_.clear();
  for (const tThreeDobj* m : PlateModels(models_)) {
    AddPrintObjects(*m, placed);
    if (SupportsUsed(*m)) heldSupports_.push_back(m->supports);
  }
  tPlateJob job;
  job.profile = profile_;
  job.archivePath = archivePath;
  cancel_ = false;
  shownPercent_ = -1;
  auto* dialog = new TExportProgress(&window_);
  dialog->setObjectName(QStringLiteral("ExportProgress"));
  dialog->setWindowTitle(QStringLiteral("Export layers"));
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
    StartWorker(std::move(placed), std::move(job));
  } catch (const std::system_error& e) {
    // A process limit on threads: no export runs, so nothing waits for the dialog.
    progress_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
    throw Exception("Cannot start the export: " + e.code().message());
  }
}

void TExportCommand::StartWorker(std::vector<tLayerObject> placed, tPlateJob job) {
  worker_ = std::thread([this, placed = std::move(placed), job = std::move(job)] {
    QString error;
    try {
      ExportPlate(
          placed, job, [this](int32_t done, int32_t total) { Progress(done, total); }, &cancel_);
    } catch (const EExportCancelled&) {
      // Nothing to say: the user asked for it, and nothing was left behind.
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
      if (error.isEmpty()) error = QStringLiteral("The export failed");
    }
    QMetaObject::invokeMethod(
        this, [this, error] { Finished(error); }, Qt::QueuedConnection);
  });
}

// On the writing thread: only a change of the whole percentage goes to the window.
void TExportCommand::Progress(int32_t done, int32_t total) {
  const int32_t percent = total > 0 ? static_cast<int32_t>(int64_t(done) * 100 / total) : 100;
  if (shownPercent_.exchange(percent) == percent) return;
  QMetaObject::invokeMethod(
      this,
      [this, percent] {
        if (progress_ && !cancel_) progress_->setValue(percent);
      },
      Qt::QueuedConnection);
}

void TExportCommand::Finished(const QString& error) {
  if (!worker_.joinable()) return;  // already waited for by CancelAndWait
  worker_.join();
  heldSupports_.clear();
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();  // setValue may still be on the stack below us
  }
  if (!error.isEmpty()) ShowMessage(error);
}

void TExportCommand::CancelAndWait() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
}
