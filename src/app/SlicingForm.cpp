#include "SlicingForm.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "LayerPreview.h"
#include "Main_1F.h"
#include "SlicingTri.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "controls/Path2D.h"
#include "rtl/SysUtils.h"
#include "scene/Nodes3D.h"

TForm2* Form2 = nullptr;

namespace {

constexpr int kPreviewWidth = 420;

// The platform's default button size.
const QSize kButton(80, 22);

// The outline's extrusion is centred on its node; lifting the node by half the depth puts the
// outline on the plate's surface (Y grows downwards) instead of half inside the plate.
float OnPlateY(const TPath3D& outline) {
  return -outline.Depth / 2;
}

}  // namespace

TForm2::TForm2(QWidget* parent) : TForm(parent) {
  setObjectName(QStringLiteral("Form2"));
  SetCaption(QStringLiteral("Form2"));
  move(0, 0);
  // The layer preview takes a column of its own to the right of the test bench.
  resize(886 + kPreviewWidth, 642);
  Path1 = Placed<TPath>(this, "Path1", {48, 64, 561, 457});
  Edit1 = Placed<QLineEdit>(this, "Edit1", {632, 128, 121, 22});
  Button3 = Placed<QPushButton>(this, "Button3", {{632, 96}, kButton});
  Button3->setText(QStringLiteral("Button3"));
  Memo1 = Placed<QPlainTextEdit>(this, "Memo1", {616, 168, 265, 345});
  Button1 = Placed<QPushButton>(this, "Button1", {{744, 16}, kButton});
  Button1->setText(QStringLiteral("Button1"));
  LayerPreview = new TLayerPreview(this);  // owned by this window
  LayerPreview->setGeometry(886, 8, kPreviewWidth - 8, 626);
  setTabOrder(Edit1, Button3);
  setTabOrder(Button3, Memo1);
  setTabOrder(Memo1, Button1);

  connect(Button3, &QAbstractButton::clicked, this,
          [this] { Application.Guard([&] { Button3Click(Button3); }); });
  connect(Button1, &QAbstractButton::clicked, this,
          [this] { Application.Guard([&] { Button1Click(Button1); }); });
  Form2 = this;
}

TForm2::~TForm2() {
  if (Form2 == this) Form2 = nullptr;
}

void TForm2::Button1Click(QObject*) {
  TPathData& path = Form2->Path1->Data();
  path.MoveTo({0, 0});
  path.LineTo({50, 50});
  path.ClosePath();
}

void TForm2::Button3Click(QObject*) {
  const auto height = static_cast<float>(StrToFloat(Edit1->text().toStdString()));
  // The reader fills a store in place while it lets the loop run: cutting then would read a
  // store still being filled, and the list may even be resized under the cut.
  if (LoadInProgress()) {
    throw Exception("A model is still loading; try again when it has finished.");
  }
  const tThreeDobj& cut = Form1->ThreeDobjList.ThreeDobjVet[Form1->Current_Sel_ThreeDobj];
  doZCUT(height, cut.stltype, -1, *Form1->Path3D1);
  PlaceSliceOutline(*Form1->Path3D1, cut);
}

void PlaceSliceOutline(TPath3D& outline, const tThreeDobj& cut) {
  if (cut.meshNum == 0) return PlaceOnPlateCentre(outline);
  // Path (x, y) turned 90 about X lands on scene (x, z), like a model's file (x, y).
  const TPoint3D mesh = cut.meshes[0]->Position.Point();
  outline.Position.SetPoint({mesh.X + cut.px, OnPlateY(outline), mesh.Z + cut.py});
}

void PlaceOnPlateCentre(TPath3D& outline) {
  outline.Position.SetPoint({0, OnPlateY(outline), 0});
}
