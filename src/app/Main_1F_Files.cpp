// The main window's model files: the add command and the other ways in (files dropped on the
// window, files named on the command line), loaded one after another under the progress ring,
// and the plate saved as a 3MF file.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "ExportCommand.h"
#include "Main_1F.h"
#include "ModelFiles.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/Shapes.h"
#include "rtl/Classes.h"
#include "scene/Nodes3D.h"

namespace {

// Holds the add command for as long as it runs: the button is off, and a click that gets
// through anyway (queued, or from code) is ignored.
class TAddInProgress {
 public:
  TAddInProgress(bool& flag, QToolButton& button) : flag_(flag), button_(button) {
    flag_ = true;
    button_.setEnabled(false);
  }
  ~TAddInProgress() {
    flag_ = false;
    button_.setEnabled(true);
  }
  TAddInProgress(const TAddInProgress&) = delete;
  TAddInProgress& operator=(const TAddInProgress&) = delete;

 private:
  bool& flag_;
  QToolButton& button_;
};

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

bool EndsWith3mf(const std::string& name) {
  return QString::fromStdString(name).endsWith(QStringLiteral(".3mf"), Qt::CaseInsensitive);
}

}  // namespace

void TForm1::BuildFileCommands() {
  OpenDialog1->AllowMultiSelect = true;
  setAcceptDrops(true);
  // Press and hold, or a right click, on the add button for the plate's file; Ctrl+S too.
  auto* menu = new QMenu(SpeedButton4);
  QAction* save = menu->addAction(QStringLiteral("Save plate..."));
  save->setObjectName(QStringLiteral("SavePlateAction"));
  SpeedButton4->setMenu(menu);
  SpeedButton4->setPopupMode(QToolButton::DelayedPopup);
  SpeedButton4->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SpeedButton4, &QWidget::customContextMenuRequested, menu,
          [this, menu](const QPoint& at) { menu->popup(SpeedButton4->mapToGlobal(at)); });
  connect(save, &QAction::triggered, this, [this] { Application.Guard([&] { SavePlate(); }); });
  auto* shortcut = new QShortcut(QKeySequence::Save, this);
  connect(shortcut, &QShortcut::activated, this,
          [this] { Application.Guard([&] { SavePlate(); }); });
}

void TForm1::SpeedButton4Click(QObject*) {
  if (adding_) return;  // a click queued behind the running add
  if (Jobs.Refused()) return;
  TAddInProgress running(adding_, *SpeedButton4);
  if (!OpenDialog1->Execute()) return;
  pendingFiles_.insert(pendingFiles_.end(), OpenDialog1->Files.begin(), OpenDialog1->Files.end());
  LoadPendingFiles();
}

void TForm1::AddFiles(const std::vector<std::string>& files) {
  pendingFiles_.insert(pendingFiles_.end(), files.begin(), files.end());
  if (adding_) return;  // the running add takes them in turn
  if (Jobs.Refused()) return pendingFiles_.clear();
  TAddInProgress running(adding_, *SpeedButton4);
  LoadPendingFiles();
}

// One file after another; a file that fails says why and the next one loads. Closing the
// window stops the whole queue.
void TForm1::LoadPendingFiles() {
  while (!pendingFiles_.empty()) {
    const std::string fname = pendingFiles_.front();
    pendingFiles_.pop_front();
    try {
      AddFile(fname);
    } catch (const EAbort&) {
      pendingFiles_.clear();
      throw;
    } catch (...) {
      Application.Guard([] { throw; });
    }
  }
}

void TForm1::AddFile(const std::string& fname) {
  // A typed name that leads nowhere is said so, with the system's reason, and nothing is
  // listed for it.
  if (!FileExists(fname)) {
    TFileStream opened(fname);
    throw EFOpenError("Cannot open file \"" + fname + "\". Not a file");
  }
  Circle1->setVisible(true);
  Timer1->start();
  const int32_t before = ThreeDobjList.length;
  try {
    AddFileToScene(fname, ThreeDobjList, *Dummy2, *progressLabel, *Arc1, this, Material_oggetto,
                   true);
  } catch (...) {
    DropFailedLoad(before);
    throw;
  }
  for (int32_t k = before; k < ThreeDobjList.length; ++k) {
    tThreeDobj& added = ThreeDobjList.ThreeDobjVet[k];
    for (int32_t i = 0; i < added.meshNum; ++i) {
      TMesh* mesh = added.meshes[i];
      mesh->OnMouseDown = Grid3D1->OnMouseDown;
      mesh->OnMouseUp = Grid3D1->OnMouseUp;
      mesh->OnMouseMove = Grid3D1->OnMouseMove;
    }
    ListBox1->addItem(QString::fromStdU16String(added.name));
    RecordAdd(k);
  }
  ShowCount();
  lastFolder_ = ExtractFilePath(fname);
  Export->ModelAdded(fname);
  OverlapsChanged();
}

// A load that failed leaves a half-filled element: it goes again, with any mesh already made
// for it, so list rows and objects keep corresponding and the count stays right.
void TForm1::DropFailedLoad(int32_t lengthBefore) {
  ReleaseStores();
  while (ThreeDobjList.length > lengthBefore) {
    for (TMesh* mesh : ThreeDobjList.ThreeDobjVet.back().meshes)
      delete mesh;  // owned by this window; leaves Dummy2 as it goes
    ThreeDobjList.ThreeDobjVet.pop_back();
    ThreeDobjList.length -= 1;
  }
  if (Current_Sel_ThreeDobj >= ThreeDobjList.length) Current_Sel_ThreeDobj = 0;
  Timer1->stop();
  Circle1->setVisible(false);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

// The drop ends before the files load, so the dragging program is not kept waiting.
void TForm1::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = LocalFiles(event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  QTimer::singleShot(0, this, [this, files] { Application.Guard([&] { AddFiles(files); }); });
}

// Every model with its facets as the file gave them and the matrix that places them, so the
// plate opens again as it was.
void TForm1::SavePlate() {
  if (Jobs.Refused()) return;
  std::vector<tPlateModel> models;
  for (int32_t k = 1; k < ThreeDobjList.length; ++k) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[k];
    models.push_back(
        {&obj.stltype, QString::fromStdU16String(obj.name).toStdString(), PlacementMatrix(obj)});
  }
  if (models.empty()) throw Exception("There is no model on the plate to save.");
  const std::optional<std::string> chosen = ExecuteSaveDialog(
      QStringLiteral("Save plate"), lastFolder_ + "plate.3mf", QStringLiteral("3MF|*.3mf"));
  if (!chosen) return;
  Write3mf(EndsWith3mf(*chosen) ? *chosen : *chosen + ".3mf", models);
}
