#pragma once
// The window's layer export, its printer profile and the print-time estimate of the plate.
//
// The export reads the facet stores of the models on the plate from worker threads. It takes
// the models' placements when it starts, so a move meanwhile does not reach it, and shares the
// ownership of the models it reads until it ends.

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "BackgroundJob.h"
#include "EstimateWorker.h"
#include "LayerSlicer.h"
#include "PlateExport.h"
#include "PrinterProfile.h"
#include "ThreeDRecords.h"

class TJobProgress;
class QWidget;
class TLabel;

class TExportCommand : public QObject {
  Q_OBJECT
 public:
  // window: the parent of the dialogs; models: the window's object list (the plate first);
  // estimate: the label that shows the estimate. All must outlive the command.
  TExportCommand(QWidget& window, const tThreeDobjList& models, TLabel& estimate);
  // Cancels a running export and waits for it.
  ~TExportCommand() override;
  TExportCommand(const TExportCommand&) = delete;
  TExportCommand& operator=(const TExportCommand&) = delete;

  // The toolbar command: asks for the archive's name, then exports under a progress dialog.
  void Run();
  // Opens the printer settings; OK saves the user's profile and updates the estimate.
  void OpenSettings();
  // After any change of the models on the plate: a new estimate.
  void ModelsChanged();
  // The file a model was added from, so the export proposes its folder.
  void ModelAdded(const std::string& fileName);

  bool Exporting() const { return job_.Running(); }
  // What the job rule calls a running export, and what a command refused meanwhile says.
  static QString DoingText();
  static QString StillExportingText();
  // Stops a running export and waits for its threads; nothing is left of its file.
  void CancelAndWait();
  const tPrinterProfile& Profile() const { return profile_; }

 signals:
  // After the printer settings changed: the plate's printable area follows.
  void ProfileChanged();
  // After ModelsChanged(): whatever else follows the plate's models asks again.
  void PlateChanged();

 private:
  void Start(const std::string& archivePath);
  void Finished(const QString& error);
  std::string ProposedPath() const;
  void LoadProfile();

  QWidget& window_;
  const tThreeDobjList& models_;
  TLabel& estimate_;
  tPrinterProfile profile_;
  std::string firstModelFile_;
  QPointer<TJobProgress> progress_;
  TEstimateWorker estimator_;
  // The models and supports the running export cuts, kept alive whatever the window does.
  std::vector<std::shared_ptr<const tThreeDobj>> heldModels_;
  std::vector<std::shared_ptr<const tModelSupports>> heldSupports_;
  std::vector<std::shared_ptr<const tModelHollow>> heldHollows_;
  QString
      warning_;  // a finished export's word on specks and resin traps, shown once the dialog goes
  TBackgroundJob job_;  // last: waited for before anything it reads goes
};
