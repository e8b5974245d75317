#include "ExportCommand.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <system_error>
#include <vector>

#include "ExportError.h"
#include "JobProgress.h"
#include "LayerWriter.h"
#include "ModelHollow.h"
#include "ModelSupports.h"
#include "PlateExport.h"
#include "PlateJobs.h"
#include "PrinterSettingsDialog.h"
#include "ResinTraps.h"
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

// After the layers are written: the message naming the resin traps and suction cups of the
// plate's layers, or empty when there are none. A cancel now leaves the archive as written.
QString TrapsWarning(const std::vector<tLayerObject>& placed, double layerHeight,
                     const std::atomic<bool>* cancel) {
  tTrapReport report;
  try {
    report = CheckResinTraps(placed, layerHeight, WorkerThreads(0), {}, cancel);
  } catch (const ESupportCancelled&) {
    return {};
  }
  if (report.traps.empty()) return {};
  QString text = QStringLiteral("The layers were written, but the print holds resin:");
  for (const tResinTrap& t : report.traps)
    text += QStringLiteral("\n") + QString::fromStdString(TrapText(t));
  return text;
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
  heldHollows_.clear();
  for (const auto& m : heldModels_) {
    AddPrintObjects(*m, placed);
    if (SupportsUsed(*m)) heldSupports_.push_back(m->supports);
    if (m->hollow) heldHollows_.push_back(m->hollow);
  }
  tPlateJob job;
  job.profile = profile_;
  job.archivePath = archivePath;
  QString specks;  // said once the layers are written
  for (const auto& m : heldModels_) {
    const std::vector<tLayerSpeck> modelSpecks = PrintSpecks(*m);
    job.specks.insert(job.specks.end(), modelSpecks.begin(), modelSpecks.end());
    const std::string name = QString::fromStdU16String(m->name).toStdString();
    const std::string w = SpeckWarning("\"" + name + "\"", modelSpecks);
    if (w.empty()) continue;
    if (!specks.isEmpty()) specks += QLatin1Char('\n');
    specks += QString::fromStdString(w);
  }
  auto* dialog = new TJobProgress(&window_, "ExportProgress", QStringLiteral("Export layers"),
                                  QStringLiteral("Exporting layers..."), [this] { job_.Cancel(); });
  progress_ = dialog;
  connect(&job_, &TBackgroundJob::Progress, dialog, &TJobProgress::SetPercent);
  connect(&job_, &TBackgroundJob::Finished, dialog,
          [this](const QString& error, bool) { Finished(error); });
  dialog->show();
  try {
    job_.Start([this, placed = std::move(placed), job = std::move(job), specks](
                   const std::atomic<bool>& cancel,
                   const TBackgroundJob::tProgress& progress) -> TBackgroundJob::tFinish {
      ExportPlate(placed, job, progress, &cancel);
      // One message for all the written layers hold that would not print as meant; only a
      // finished export says it.
      QStringList warnings;
      if (!specks.isEmpty()) warnings << specks;
      const QString traps = TrapsWarning(placed, job.profile.layerHeightMm, &cancel);
      if (!traps.isEmpty()) warnings << traps;
      return [this, text = warnings.join(QStringLiteral("\n\n"))] { warning_ = text; };
    });
  } catch (const std::system_error& e) {
    // A process limit on threads: no export runs, so nothing waits for the dialog.
    Finished({});
    throw Exception("Cannot start the export: " + e.code().message());
  }
}

// The export has ended; a cancelled one has nothing to say, and left nothing behind.
void TExportCommand::Finished(const QString& error) {
  heldHollows_.clear();
  heldSupports_.clear();
  heldModels_.clear();
  if (progress_) {
    disconnect(&job_, nullptr, progress_, nullptr);  // the next export has a dialog of its own
    progress_->Done();
  }
  progress_ = nullptr;
  const QString warning = std::exchange(warning_, QString());
  if (!error.isEmpty())
    ShowMessage(error);
  else if (!warning.isEmpty())
    ShowMessage(warning);
}

void TExportCommand::CancelAndWait() {
  if (!job_.Running()) return;
  job_.CancelAndWait();
  Finished({});
}
