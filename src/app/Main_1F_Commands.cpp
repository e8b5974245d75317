// The main window's scene commands: the progress ring, the resin palette, the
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
  for (TMesh* mesh : newest.movingMeshes) mesh->SetMaterialSource(TextureMaterialSource1);
}
