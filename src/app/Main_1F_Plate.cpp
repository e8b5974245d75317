// The plate's edits beyond the inspector's fields: delete, undo and redo, lay flat and
// arrange, with the row of buttons and the keys that run them.
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "Main_1F.h"
#include "ModelHollow.h"
#include "ModelSupports.h"
#include "PlateArrange.h"
#include "PrinterFrame.h"
#include "PrinterProfile.h"
#include "SupportSettingsDialog.h"
#include "SupportTree.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/Viewport3D.h"

namespace {

// Every mesh a model is drawn with: its own, or a big model's stand-in.
std::vector<TMesh*> DrawnMeshes(const tThreeDobj& obj) {
  std::vector<TMesh*> all = obj.meshes;
  all.insert(all.end(), obj.displayMeshes.begin(), obj.displayMeshes.end());
  all.insert(all.end(), obj.movingMeshes.begin(), obj.movingMeshes.end());
  return all;
}

// A model off the plate, held by an undo step: its store and meshes, moved in, never copied.
// The meshes go with the step once it is forgotten.
struct tParkedModel {
  tThreeDobjVector::tPtr obj;  // null while the model is on the plate
  tParkedModel() = default;
  tParkedModel(const tParkedModel&) = delete;
  tParkedModel& operator=(const tParkedModel&) = delete;
  ~tParkedModel() {
    if (!obj) return;
    // Its store goes with it: no worker may be copying it then.
    if (Form1 != nullptr) Form1->ReleaseStores();
    for (TMesh* mesh : DrawnMeshes(*obj)) delete mesh;  // out of the scene, still the window's
    obj->meshes.clear();
    obj->displayMeshes.clear();
    obj->movingMeshes.clear();
  }
};

}  // namespace

QToolButton* CommandButton(QWidget* parent, const char* name, const QString& text,
                           const QString& tip) {
  auto* b = new QToolButton(parent);  // owned by the row
  b->setObjectName(QLatin1String(name));
  b->setText(text);
  b->setToolTip(tip);
  b->setAccessibleName(text);  // screen readers say the caption; the tip is its description
  b->setAccessibleDescription(tip);
  b->setAutoRaise(true);
  parent->layout()->addWidget(b);
  return b;
}

void TForm1::BuildPlateCommands() {
  // Over the viewport's top left corner, like the inspector and the tool panel: the left
  // panel keeps its layout.
  auto* bar = new TLayer3D(Viewport3D1);  // owned by the viewport
  bar->setObjectName(QStringLiteral("PlateToolbar"));
  bar->SetBounds({164, 16}, {320, 28});  // its left edge 4 px into the viewport
  PlateToolbar = bar;
  auto* row = new QHBoxLayout(PlateToolbar);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  ArrangeButton = CommandButton(PlateToolbar, "ArrangeButton", QStringLiteral("Arrange"),
                                QStringLiteral("Arrange the plate (A)"));
  LayFlatButton = CommandButton(PlateToolbar, "LayFlatButton", QStringLiteral("Lay flat"),
                                QStringLiteral("Lay flat: then press a face of a model"));
  LayFlatButton->setCheckable(true);
  OrientButton = CommandButton(PlateToolbar, "OrientButton", QStringLiteral("Orient"),
                               QStringLiteral("Orient for printing: the side that needs the least "
                                              "support"));
  Orient = std::make_unique<TOrientCommand>(*this);
  UndoButton = CommandButton(PlateToolbar, "UndoButton", QStringLiteral("Undo"),
                             QStringLiteral("Undo (Ctrl+Z)"));
  RedoButton = CommandButton(PlateToolbar, "RedoButton", QStringLiteral("Redo"),
                             QStringLiteral("Redo (Ctrl+Shift+Z, Ctrl+Y)"));

  ScaleLock = new QCheckBox(QStringLiteral("Lock"), GroupBox4);  // owned by the group
  ScaleLock->setObjectName(QStringLiteral("ScaleLock"));
  ScaleLock->setToolTip(QStringLiteral("One scale for all three axes"));
  ScaleLock->setGeometry(150, 0, 57, 17);
  ScaleLock->setChecked(true);
}

void TForm1::BindPlateKeys() {
  auto guarded = [this](auto member) {
    return [this, member] { Application.Guard([&] { (this->*member)(nullptr); }); };
  };
  connect(Button7, &QAbstractButton::clicked, this, guarded(&TForm1::Button7Click));
  connect(ArrangeButton, &QAbstractButton::clicked, this, guarded(&TForm1::ArrangeButtonClick));
  connect(LayFlatButton, &QAbstractButton::clicked, this, guarded(&TForm1::LayFlatButtonClick));
  connect(OrientButton, &QAbstractButton::clicked, this, guarded(&TForm1::OrientButtonClick));
  const auto undo = [this] { Application.Guard([&] { UndoCommand(); }); };
  const auto redo = [this] { Application.Guard([&] { RedoCommand(); }); };
  connect(UndoButton, &QAbstractButton::clicked, this, undo);
  connect(RedoButton, &QAbstractButton::clicked, this, redo);
  // A focused edit keeps its own keys (typing, its own undo); everywhere else they act on the
  // plate.
  auto key = [this](const QKeySequence& keys, auto action) {
    auto* s = new QShortcut(keys, this);  // owned by the window
    connect(s, &QShortcut::activated, this, action);
  };
  key(QKeySequence(Qt::Key_Delete), guarded(&TForm1::Button7Click));
  key(QKeySequence(Qt::Key_A), guarded(&TForm1::ArrangeButtonClick));
  key(QKeySequence(Qt::CTRL | Qt::Key_Z), undo);
  key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), redo);
  key(QKeySequence(Qt::CTRL | Qt::Key_Y), redo);
  QLineEdit* scales[3] = {editSX, editSY, editSz};
  for (int axis = 0; axis < 3; ++axis) {
    connect(scales[axis], &QLineEdit::textEdited, this,
            [this, axis] { Application.Guard([&] { ScaleEdited(axis); }); });
  }
}

// A rebuild of supports is not among them: it holds its model and is applied by its record,
// so the plate may change under it.
void TForm1::BuildPlateJobs() {
  Jobs.Add(QStringLiteral("A model is still loading"),
           [this] { return adding_ || LoadInProgress(); });
  Jobs.Add(TExportCommand::DoingText(), [this] { return Export->Exporting(); });
  Jobs.Add(QStringLiteral("The supports are still being generated"),
           [this] { return SupportJob->Running(); });
  Jobs.Add(QStringLiteral("The model is still being oriented"),
           [this] { return Orient->Running(); });
  Jobs.Add(QStringLiteral("The model is still being hollowed"),
           [this] { return HollowJob->Running(); });
}

int32_t TForm1::IndexOf(const tThreeDobj* model) const {
  for (int32_t i = 1; i < ThreeDobjList.length; ++i)
    if (&ThreeDobjList.ThreeDobjVet[static_cast<size_t>(i)] == model) return i;
  return -1;
}

void TForm1::ShowCount() {
  Label12->SetText(QStringLiteral("There are ") +
                   QString::fromStdString(IntToStr(ThreeDobjList.length - 1)) +
                   QStringLiteral(" objects"));
}

void TForm1::ShowPlacement(int32_t i, const tModelTransform& t) {
  SetObjTransform(ThreeDobjList.ThreeDobjVet[i], t);
  if (i == Current_Sel_ThreeDobj) ShowSizes();
  PlateChanged();
}

// Undo and redo show the whole placement in the panel; Apply leaves the typed text as it is.
void TForm1::PlaceUndoably(int32_t i, const tModelTransform& after) {
  tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
  const tModelTransform before = TransformOf(obj);
  // Supports hold the model only where it stood, or moved across the plate: a turn, a scale or
  // a change of height takes them away, and its undo brings them back.
  const std::shared_ptr<const tModelSupports> held = obj.supports;
  const bool follow = !held || SupportsFollow(held->placement, after);
  if (!follow) SetSupports(i, nullptr);
  // So does a hollow: it was made for the model as it stood.
  const std::shared_ptr<const tModelHollow> hollow = obj.hollow;
  const bool keepHollow = !hollow || SupportsFollow(hollow->placement, after);
  if (!keepHollow) SetHollow(i, nullptr);
  ShowPlacement(i, after);
  if (before == after) return;
  const auto show = [this, i, held, follow, hollow, keepHollow](const tModelTransform& t,
                                                                bool undo) {
    if (!follow) SetSupports(i, undo ? held : nullptr);
    if (!keepHollow) SetHollow(i, undo ? hollow : nullptr);
    ShowPlacement(i, t);
    if (i != Current_Sel_ThreeDobj) return;
    UpdatePX();
    UpdatePY();
    UpdatePZ();
    ShowTurnAndSize();
  };
  History.Done(
      {[show, before] { show(before, true); }, [show, after] { show(after, false); }, nullptr});
}

tThreeDobjVector::tPtr TForm1::TakeObject(int32_t i) {
  tThreeDobjVector::tPtr obj = ThreeDobjList.ThreeDobjVet.Take(static_cast<size_t>(i));
  ThreeDobjList.length -= 1;
  for (TMesh* mesh : DrawnMeshes(*obj)) Dummy2->RemoveObject(mesh);
  delete ListBox1->takeItem(i - 1);  // row r shows object r + 1
  if (Current_Sel_ThreeDobj == i) {
    Current_Sel_ThreeDobj = 0;
    Obj_info_layer->setVisible(false);
  } else if (Current_Sel_ThreeDobj > i) {
    Current_Sel_ThreeDobj -= 1;
  }
  ShowCount();
  PlateChanged();
  return obj;
}

void TForm1::PutObject(int32_t i, tThreeDobjVector::tPtr obj) {
  ThreeDobjList.ThreeDobjVet.Put(static_cast<size_t>(i), std::move(obj));
  ThreeDobjList.length += 1;
  tThreeDobj& back = ThreeDobjList.ThreeDobjVet[static_cast<size_t>(i)];
  for (TMesh* mesh : DrawnMeshes(back)) Dummy2->AddObject(mesh);
  ChangeMeshMat(back, Material_oggetto);
  ListBox1->insertItem(i - 1, QString::fromStdU16String(back.name));
  if (Current_Sel_ThreeDobj >= i) Current_Sel_ThreeDobj += 1;
  ShowCount();
  PlateChanged();
  // Its supports may have been due for a rebuild when it left the plate.
  RebuildStale();
}

void TForm1::RecordAdd(int32_t i) {
  auto parked = std::make_shared<tParkedModel>();
  History.Done({[this, i, parked] { parked->obj = TakeObject(i); },
                [this, i, parked] { PutObject(i, std::move(parked->obj)); }, parked});
}

// Delete: the selected model leaves the list, the scene and the count; the undo step keeps it.
void TForm1::Button7Click(QObject*) {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  const int32_t i = Current_Sel_ThreeDobj;
  auto parked = std::make_shared<tParkedModel>();
  parked->obj = TakeObject(i);
  History.Done({[this, i, parked] { PutObject(i, std::move(parked->obj)); },
                [this, i, parked] { parked->obj = TakeObject(i); }, parked});
}

void TForm1::UndoCommand() {
  if (Jobs.Refused()) return;
  History.Undo();
}

void TForm1::RedoCommand() {
  if (Jobs.Refused()) return;
  History.Redo();
}

void TForm1::LayFlatButtonClick(QObject*) {
  layingFlat_ = LayFlatButton->isChecked();
}

// The facet under the press: the ray comes in the mesh's own frame, where its vertices are.
void TForm1::LayFlatAt(QObject* sender, TVector3D rayPos, TVector3D rayDir) {
  layingFlat_ = false;
  LayFlatButton->setChecked(false);
  if (Jobs.Refused()) return;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    int64_t first = 0;
    for (int32_t k = 0; k < obj.meshNum; ++k) {
      const TMeshData& data = obj.meshes[k]->Data();
      const int64_t count = data.VertexBuffer.Length() / 3;
      if (obj.meshes[k] == sender) {
        const TRay ray{{rayPos.X, rayPos.Y, rayPos.Z}, {rayDir.X, rayDir.Y, rayDir.Z}};
        std::optional<float> nearest;
        int64_t facet = -1;
        const TPoint3D* v = data.VertexBuffer.VerticesData();
        for (int64_t f = 0; f < count; ++f) {
          const auto q = [&](int64_t j) { return QVector3D(v[j].X, v[j].Y, v[j].Z); };
          const auto t = RayTriangle(ray, q(3 * f), q(3 * f + 1), q(3 * f + 2));
          if (t && (!nearest || *t < *nearest)) nearest = t, facet = first + f;
        }
        if (facet >= 0) PlaceUndoably(i, LaidFlat(obj, facet));
        return;
      }
      first += count;
    }
  }
}

// Arrange: every model on the printer's plate, footprints apart by the gap, the largest first,
// the group in the middle; those that find no room wait beside the plate and are named.
void TForm1::ArrangeButtonClick(QObject*) {
  if (Jobs.Refused()) return;
  const tPrinterFrame frame = PrinterFrame(Export->Profile());
  std::vector<const tThreeDobj*> models;
  std::vector<int32_t> index;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    if (ThreeDobjList.ThreeDobjVet[i].stltype.size <= 0) continue;
    models.push_back(&ThreeDobjList.ThreeDobjVet[i]);
    index.push_back(i);
  }
  // On supports, the pads and feet must stay on the plate and apart too.
  const double reach = SupportsButton->isChecked() ? SupportReachMm(LoadUserSupportSettings()) : 0;
  const std::vector<tArrangeSpot> spots =
      ArrangeModels(models, PlacedPlateArea(frame.plateWidthMm, frame.plateHeightMm), reach);
  struct tMove {
    int32_t i;
    tModelTransform before, after;
  };
  std::vector<tMove> moves;
  QStringList left;
  for (size_t k = 0; k < spots.size(); ++k) {
    tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[index[k]];
    tModelTransform after = TransformOf(obj);
    after.px = static_cast<float>(spots[k].dx);
    after.py = static_cast<float>(spots[k].dy);
    moves.push_back({index[k], TransformOf(obj), after});
    if (!spots[k].fits) left << QString::fromStdU16String(obj.name);
  }
  const auto apply = [this](const std::vector<tMove>& all, bool undo) {
    for (const tMove& m : all) ShowPlacement(m.i, undo ? m.before : m.after);
    if (Current_Sel_ThreeDobj > 0) {
      UpdatePX();
      UpdatePY();
      UpdatePZ();
    }
  };
  apply(moves, false);
  History.Done(
      {[apply, moves] { apply(moves, true); }, [apply, moves] { apply(moves, false); }, nullptr});
  if (!left.isEmpty())
    ShowMessage(QStringLiteral("No room on the plate for: ") + left.join(QStringLiteral(", ")));
}
