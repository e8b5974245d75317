// The main window's scene commands: adding a model, the progress ring, the resin palette, the
// hue-strip texture.
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "ExportCommand.h"
#include "Main_1F.h"
#include "controls/ColorBox.h"
#include "controls/Dialogs.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "controls/Shapes.h"
#include "rtl/Classes.h"
#include "scene/Bitmap.h"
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

}  // namespace

void TForm1::SpeedButton4Click(QObject*) {
  // An export reads the stores from its threads, and an add may move them.
  if (adding_ || LoadInProgress()) return;
  if (Export->Exporting()) return ShowMessage(TExportCommand::StillExportingText());
  TAddInProgress running(adding_, *SpeedButton4);
  if (!OpenDialog1->Execute()) return;
  const std::string fname = OpenDialog1->FileName;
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
    AddObjToScene(fname, ThreeDobjList, *Dummy2, *progressLabel, *Arc1, this, Material_oggetto,
                  true);
  } catch (...) {
    DropFailedLoad(before);
    throw;
  }
  tThreeDobj& newest = ThreeDobjList.ThreeDobjVet[ThreeDobjList.length - 1];
  for (int32_t i = 0; i < newest.meshNum; ++i) {
    TMesh* mesh = newest.meshes[i];
    mesh->OnMouseDown = Grid3D1->OnMouseDown;
    mesh->OnMouseUp = Grid3D1->OnMouseUp;
    mesh->OnMouseMove = Grid3D1->OnMouseMove;
  }
  ListBox1->addItem(QString::fromStdU16String(newest.name));
  ShowCount();
  RecordAdd(ThreeDobjList.length - 1);
  Export->ModelAdded(fname);
}

// A load that failed leaves a half-filled element: it goes again, with any mesh already made
// for it, so list rows and objects keep corresponding and the count stays right.
void TForm1::DropFailedLoad(int32_t lengthBefore) {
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

void TForm1::SpeedButton5Click(QObject*) {}

// Every load ends with its final report at a full turn, so above 350 the load is done.
void TForm1::Timer1Timer(QObject*) {
  if (double(Arc1->EndAngle()) > 350) {
    Timer1->stop();
    Circle1->setVisible(false);
  }
}

void TForm1::ResinBox1Click(QObject*) {
  Material_oggetto->SetDiffuse(ResinBox1->Color());
}

void TForm1::ResinBox2Click(QObject*) {
  Material_oggetto->SetDiffuse(ResinBox2->Color());
}

void TForm1::ResinBox1MouseMove(QObject*, TShiftState, float, float) {
  ResinLabel->SetText(QStringLiteral("Corvalith HS Teal"));
}

void TForm1::ResinBox2MouseMove(QObject*, TShiftState, float, float) {
  ResinLabel->SetText(QStringLiteral("Corvalith HS Orange"));
}

// The hue strip: one column per degree of hue, the newest object painted with it by the
// direction of each facet's normal.
void TForm1::Button1Click(QObject*) {
  TBitmap strip(360, 3);
  TBitmapData data;
  if (strip.Map(TMapAccess::Write, data)) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 360; ++x) {
        const auto h = static_cast<float>(x / 360.0);
        data.SetPixel(x, y, HSLtoRGB(h, 0.75f, 0.5f));
      }
    }
    strip.Unmap(data);
    Obj_info_layer->setVisible(false);
  }
  Image2->setPixmap(QPixmap::fromImage(strip.Image()));
  TextureMaterialSource1->SetTexture(strip.Image());
  tThreeDobj& newest = ThreeDobjList.ThreeDobjVet[ThreeDobjList.length - 1];
  for (int32_t i = 0; i < newest.meshNum; ++i)
    newest.meshes[i]->SetMaterialSource(TextureMaterialSource1);
}
