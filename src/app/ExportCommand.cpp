#include "ExportCommand.h"

#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <system_error>
#include <vector>

#include "ExportError.h"
#include "LayerWriter.h"
#include "JobProgress.h"
#include "ModelSupports.h"
#include "PlateExport.h"
#include "PlateJobs.h"
#include "PrinterSettingsDialog.h"
#include "ThreeD.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

namespace {

// The user models with facets: every object after the plate, each shared with the caller.
std::vector<std::shared_ptr<const tThreeDobj>> PlateModels(const tThreeDobjList& list) {
  std::vector<std::shared_ptr<const tThreeDobj>> models;
  for (int32_t i = 1; i < list.length; ++i) {
    if (list.ThreeDobjVet[i].stltype.size > 0)
      models.push_back(list.ThreeDobjVet.Share(static_cast<size_t>(i)));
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

QString TExportCommand::DoingText() {
  return QStringLiteral("The layers are still being exported");
}

QString TExportCommand::StillExportingText() {
  return TPlateJobs::RefusedText(DoingText());
}

void TExportCommand::ModelsChanged() {
  std::vector<double> tops;
  for (const auto& m : PlateModels(models_)) tops.push_back(PlacedTop(*m));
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
  const auto models = PlateModels(models_);
  const std::string base =
      JobBaseName(models.front()->name) + "." + FileFormatName(profile_.format);
  if (firstModelFile_.empty()) return base;
  return QFileInfo(QString::fromStdString(firstModelFile_)).absolutePath().toStdString() + "/" +
         base;
}

// The window's job rule has let it run: no other job reads the plate.
void TExportCommand::Run() {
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
  // The placements as they are now; the models and supports are held until the export ends.
  std::vector<tLayerObject> placed;
  heldModels_ = PlateModels(models_);
  heldSupports_.clear();
  for (const auto& m : heldModels_) {
    AddPrintObjects(*m, placed);
    if (SupportsUsed(*m)) heldSupports_.push_back(m->supports);
  }
  tPlateJob job;
  job.profile = profile_;
  job.archivePath = archivePath;
  speckWarnings_.clear();
  for (const auto& m : heldModels_) {
    const std::vector<tLayerSpeck> specks = PrintSpecks(*m);
    job.specks.insert(job.specks.end(), specks.begin(), specks.end());
    const std::string name = QString::fromStdU16String(m->name).toStdString();
    const std::string w = SpeckWarning("\"" + name + "\"", specks);
    if (w.empty()) continue;
    if (!speckWarnings_.isEmpty()) speckWarnings_ += QLatin1Char('\n');
    speckWarnings_ += QString::fromStdString(w);
  }
  cancel_ = false;
  shownPercent_ = -1;
  auto* dialog =
      new TJobProgress(&window_, "ExportProgress", QStringLiteral("Export layers"),
                       QStringLiteral("Exporting layers..."), [this] { cancel_ = true; });
  progress_ = dialog;
  dialog->show();
  try {
    StartWorker(std::move(placed), std::move(job));
  } catch (const std::system_error& e) {
    // A process limit on threads: no export runs, so nothing waits for the dialog.
    progress_ = nullptr;
    dialog->Done();
    heldModels_.clear();
    heldSupports_.clear();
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
        if (progress_) progress_->SetPercent(percent);
      },
      Qt::QueuedConnection);
}

void TExportCommand::Finished(const QString& error) {
  if (!worker_.joinable()) return;  // already waited for by CancelAndWait
  worker_.join();
  heldSupports_.clear();
  heldModels_.clear();
  if (progress_) progress_->Done();
  if (!error.isEmpty())
    ShowMessage(error);
  else if (!speckWarnings_.isEmpty())
    ShowMessage(speckWarnings_);
}

void TExportCommand::CancelAndWait() {
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
  heldSupports_.clear();
  heldModels_.clear();
  if (progress_) progress_->Done();
}
