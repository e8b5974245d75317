// The object inspector: selection from the object list, the panel's numbers, and its Apply,
// Ok and Level commands.
#include <QCheckBox>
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

// A value that rounds to zero reads "0.0000", never "-0.0000".
QString Fixed4(double value) {
  if (std::fabs(value) < 0.00005) value = 0;
  return QString::fromStdString(FloatToStrF(value, TFloatFormat::ffFixed, 8, 4));
}

// A field that still shows the model's value keeps that value exactly: the panel rounds it to
// four decimals, and reading it back would turn or scale the model by the rounding.
float Field(const QLineEdit& edit, float current) {
  return edit.text() == Fixed4(current) ? current : Val(edit);
}

QString Grouped0(double value) {
  return QString::fromStdString(FloatToStrF(value, TFloatFormat::ffNumber, 8, 0));
}

QString Extent(const char* axis, double lo, double hi) {
  return QLatin1String(axis) + QStringLiteral(": (") + Grouped0(lo) + QStringLiteral(" to ") +
         Grouped0(hi) + QStringLiteral(")");
}

QString Size(const char* axis, double lo, double hi) {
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

// The sizes and extents are those of the model turned and scaled, without its offsets: the
// file's own bounds for a model never turned.
void UpdateDX() {
  const tBox3 b = TurnedBounds(Selected());
  Form1->LabelXsize->SetText(Size("X", b.xmin, b.xmax));
}
void UpdateDY() {
  const tBox3 b = TurnedBounds(Selected());
  Form1->labelYsize->SetText(Size("Y", b.ymin, b.ymax));
}
void UpdateDZ() {
  const tBox3 b = TurnedBounds(Selected());
  Form1->LabelZsize->SetText(Size("Z", b.zmin, b.zmax));
}

// Every field of the panel, read before anything changes; a scale is typed in percent. Only
// the fields the user changed change the model.
tModelTransform ValTransform() {
  const tModelTransform now = TransformOf(Selected());
  tModelTransform t;
  t.px = Field(*Form1->editPX, now.px);
  t.py = Field(*Form1->editPY, now.py);
  t.pz = Field(*Form1->editPZ, now.pz);
  t.rx = Field(*Form1->editRX, now.rx);
  t.ry = Field(*Form1->editRY, now.ry);
  t.rz = Field(*Form1->editRZ, now.rz);
  QLineEdit* scales[3] = {Form1->editSX, Form1->editSY, Form1->editSz};
  float* factors[3] = {&t.sx, &t.sy, &t.sz};
  const float current[3] = {now.sx, now.sy, now.sz};
  for (int i = 0; i < 3; ++i) {
    const std::string text = scales[i]->text().toStdString();
    if (scales[i]->text() == Fixed4(PercentOfScale(current[i]))) {
      *factors[i] = current[i];
      continue;
    }
    *factors[i] = ScaleFromPercent(StrToFloat(text));
    if (!(*factors[i] > 0) || !std::isfinite(*factors[i]))
      throw EConvertError("'" + text + "' is not a valid scale: it must be above 0%");
  }
  return t;
}

void TForm1::ShowTurnAndSize() {
  const tThreeDobj& obj = Selected();
  editRX->setText(Fixed4(obj.rx));
  editRY->setText(Fixed4(obj.ry));
  editRZ->setText(Fixed4(obj.rz));
  editSX->setText(Fixed4(PercentOfScale(obj.sx)));
  editSY->setText(Fixed4(PercentOfScale(obj.sy)));
  editSz->setText(Fixed4(PercentOfScale(obj.sz)));
  ShowSizes();
}

void TForm1::ShowSizes() {
  const tThreeDobj& obj = Selected();
  UpdateDX();
  UpdateDY();
  UpdateDZ();
  const tBox3 b = TurnedBounds(obj);
  Label14->SetText(Extent("x", b.xmin, b.xmax));
  Label15->SetText(Extent("y", b.ymin, b.ymax));
  Label16->SetText(Extent("Z", b.zmin, b.zmax));
}

// With the lock on, the other two scales keep their proportion to the one typed.
void TForm1::ScaleEdited(int axis) {
  if (!ScaleLock->isChecked()) return;
  QLineEdit* scales[3] = {editSX, editSY, editSz};
  double typed = 0;
  try {
    typed = StrToFloat(scales[axis]->text().toStdString());
  } catch (const EConvertError&) {
    return;  // not a number yet: Apply will say so
  }
  const bool selected = Current_Sel_ThreeDobj > 0;
  const float current[3] = {selected ? Selected().sx : 1, selected ? Selected().sy : 1,
                            selected ? Selected().sz : 1};
  for (int i = 0; i < 3; ++i) {
    if (i == axis) continue;
    scales[i]->setText(Fixed4(typed * double{current[i]} / double{current[axis]}));
  }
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
    ShowTurnAndSize();
    Faces_Label->SetText(Grouped0(obj.NumTris) + QStringLiteral(" triangles"));
    Obj_info_layer->setVisible(true);
  }
  OverlapsChanged();
}

namespace {

// Whether the Z field holds another height than the one it shows for the model (a field that
// is not a number counts as typed: reading the fields reports it).
bool HeightTyped() {
  try {
    return ValPZ() != static_cast<float>(StrToFloat(Fixed4(Selected().pz).toStdString()));
  } catch (const EConvertError&) {
    return true;
  }
}

// What Apply and Ok place: the panel's fields, a turn or scale keeping the model's lowest point
// at its height unless a new height was typed.
tModelTransform AppliedTransform() {
  const tModelTransform typed = ValTransform();
  return HeightTyped() ? typed : KeepingLowestPoint(Selected(), typed);
}

}  // namespace

// Apply: position, rotation and scale are all read before the model changes.
void TForm1::Button11Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  const bool typed = HeightTyped();
  PlaceUndoably(Current_Sel_ThreeDobj, AppliedTransform());
  if (!typed) UpdatePZ();  // the height the turn or scale kept
}

// Ok: apply, then give up the selection and close the panel.
void TForm1::Button6Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  PlaceUndoably(Current_Sel_ThreeDobj, AppliedTransform());
  ChangeMeshMat(Selected(), Material_oggetto);
  Current_Sel_ThreeDobj = 0;
  Obj_info_layer->setVisible(false);
  OverlapsChanged();
}

// Level: the placed model down onto the plate, back to the file's own x and y.
void TForm1::Button10Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  PlaceUndoably(Current_Sel_ThreeDobj, Levelled(Selected()));
  UpdatePZ();
}
