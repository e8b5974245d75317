// The object inspector: selection from the object list, the panel's numbers, and its Apply,
// Ok and Level commands.
#include <QLineEdit>
#include <QListWidget>
#include <cmath>

#include "ExportCommand.h"
#include "Main_1F.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"

namespace {

tThreeDobj& Selected() {
  return Form1->ThreeDobjList.ThreeDobjVet[Form1->Current_Sel_ThreeDobj];
}

float Val(const QLineEdit& edit) {
  return static_cast<float>(StrToFloat(edit.text().toStdString()));
}

QString Fixed4(double value) {
  return QString::fromStdString(FloatToStrF(value, TFloatFormat::ffFixed, 8, 4));
}

QString Grouped0(double value) {
  return QString::fromStdString(FloatToStrF(value, TFloatFormat::ffNumber, 8, 0));
}

QString Extent(const char* axis, float lo, float hi) {
  return QLatin1String(axis) + QStringLiteral(": (") + Grouped0(lo) + QStringLiteral(" to ") +
         Grouped0(hi) + QStringLiteral(")");
}

QString Size(const char* axis, float lo, float hi) {
  return QStringLiteral("Size (") + QLatin1String(axis) + QStringLiteral(") ") +
         Fixed4(std::fabs(double(hi) - double(lo))) + QStringLiteral("mm");
}

}  // namespace

float ValPX() {
  return Val(*Form1->editPX);
}
float ValPY() {
  return Val(*Form1->editPY);
}
float ValPZ() {
  return Val(*Form1->editPZ);
}

void UpdatePX() {
  Form1->editPX->setText(Fixed4(Selected().px));
}
void UpdatePY() {
  Form1->editPY->setText(Fixed4(Selected().py));
}
void UpdatePZ() {
  Form1->editPZ->setText(Fixed4(Selected().pz));
}

void UpdateDX() {
  Form1->LabelXsize->SetText(Size("X", Selected().xmin, Selected().xmax));
}
void UpdateDY() {
  Form1->labelYsize->SetText(Size("Y", Selected().ymin, Selected().ymax));
}
void UpdateDZ() {
  Form1->LabelZsize->SetText(Size("Z", Selected().zmin, Selected().zmax));
}

// Objects are matched by display name, so every model of the clicked name is highlighted and
// the last of them is selected.
void TForm1::ListBox1Click(QObject*) {
  const int row = ListBox1->currentRow();
  // A click beside the rows with nothing selected has no row to show.
  if (row < 0 || ListBox1->currentItem() == nullptr || !ListBox1->currentItem()->isSelected())
    return;
  progressLabel->SetText(QString::number(row));
  const QString text = ListBox1->item(row)->text();
  // A model still loading has no row yet and is left alone.
  const int32_t last = LoadInProgress() ? ThreeDobjList.length - 2 : ThreeDobjList.length - 1;
  for (int32_t i = 1; i <= last; ++i) {
    tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (text != QString::fromStdU16String(obj.name)) {
      ChangeMeshMat(obj, Material_oggetto);
      continue;
    }
    ChangeMeshMat(obj, material_selected);
    Current_Sel_ThreeDobj = i;
    UpdatePX();
    UpdatePY();
    UpdatePZ();
    UpdateDX();
    UpdateDY();
    UpdateDZ();
    Faces_Label->SetText(Grouped0(obj.NumTris) + QStringLiteral(" triangles"));
    Label14->SetText(Extent("x", obj.xmin, obj.xmax));
    Label15->SetText(Extent("y", obj.ymin, obj.ymax));
    Label16->SetText(Extent("Z", obj.zmin, obj.zmax));
    Obj_info_layer->setVisible(true);
  }
}

// Apply: all three coordinates are read before the model moves.
void TForm1::Button11Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0) return;
  const float x = ValPX(), y = ValPY(), z = ValPZ();
  MoveObjAbs(Selected(), x, y, z, true, true);
  Export->ModelsChanged();
}

// Ok: move, then give up the selection and close the panel.
void TForm1::Button6Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0) return;
  const float x = ValPX(), y = ValPY(), z = ValPZ();
  MoveObjAbs(Selected(), x, y, z, true, true);
  Export->ModelsChanged();
  ChangeMeshMat(Selected(), Material_oggetto);
  Current_Sel_ThreeDobj = 0;
  Obj_info_layer->setVisible(false);
}

// Level: down onto the plate, back to the file's own x and y.
void TForm1::Button10Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0) return;
  LevelObjZ(Selected(), true, true);
  UpdatePZ();
  Export->ModelsChanged();
}
