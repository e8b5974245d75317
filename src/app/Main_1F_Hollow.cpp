// Hollowing in the window: the toggle of the selected model's hollow, made on a worker under
// the progress dialog with Cancel, and the drain holes drilled and taken away with a press.
// The model's facets never change: its hollow is taken out of its layers.
#include <QToolButton>

#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "HollowSettingsDialog.h"
#include "JobProgress.h"
#include "LayerPipeline.h"
#include "Main_1F.h"
#include "ModelHollow.h"
#include "ModelTransform.h"
#include "controls/Forms.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/Viewport3D.h"

namespace {

// A press this close to a hole's wall (mm) takes the hole away.
constexpr double kHolePickMm = 1.0;

}  // namespace

void TForm1::BuildHollowCommands() {
  HollowButton = CommandButton(SupportToolbar, "HollowButton", QStringLiteral("Hollow"),
                               QStringLiteral("Hollow the selected model, or make it solid again"));
  HollowButton->setCheckable(true);
  DrainHolesButton = CommandButton(
      SupportToolbar, "DrainHolesButton", QStringLiteral("Drain holes"),
      QStringLiteral("Press a hollowed model to drill a drain hole, a hole to remove it"));
  DrainHolesButton->setCheckable(true);
  HollowJob = new TBackgroundJob(this);  // owned by the window
  const auto guarded = [this](void (TForm1::*member)()) {
    return [this, member] { Application.Guard([&] { (this->*member)(); }); };
  };
  connect(HollowButton, &QAbstractButton::clicked, this, guarded(&TForm1::HollowButtonClick));
  connect(DrainHolesButton, &QAbstractButton::clicked, this, guarded(&TForm1::DrainHolesClick));
}

void TForm1::HollowButtonClick() {
  const int32_t i = Current_Sel_ThreeDobj;
  if (i <= 0) {
    HollowsChanged();
    return ShowMessage(QStringLiteral("Select a model to hollow."));
  }
  if (Jobs.Refused()) return HollowsChanged();
  if (ThreeDobjList.ThreeDobjVet[i].hollow) {
    ReplaceHollow(i, nullptr);  // solid again, undoably
    return;
  }
  HollowsChanged();  // the toggle shows it checked once the hollow is made
  StartHollow(i);
}

void TForm1::StartHollow(int32_t i) {
  std::shared_ptr<const tThreeDobj> obj = ThreeDobjList.ThreeDobjVet.Share(static_cast<size_t>(i));
  const tModelTransform placement = TransformOf(*obj);
  // Where the model stands on the plate, without the lift of its supports.
  const tLayerObject placed = PlaceOnPlateAt(*obj, placement);
  const tHollowSettings settings = LoadUserHollowSettings();
  auto* dialog =
      new TJobProgress(this, "HollowProgress", QStringLiteral("Hollow"),
                       QStringLiteral("Hollowing the model..."), [this] { HollowJob->Cancel(); });
  connect(HollowJob, &TBackgroundJob::Progress, dialog, &TJobProgress::SetPercent);
  connect(HollowJob, &TBackgroundJob::Finished, dialog, [this, dialog](const QString& error, bool) {
    dialog->Done();
    HollowsChanged();
    if (!error.isEmpty()) ShowMessage(QStringLiteral("The model could not be hollowed: ") + error);
  });
  dialog->show();
  try {
    HollowJob->Start([this, obj, placed, placement, settings](
                         const std::atomic<bool>& cancel,
                         const TBackgroundJob::tProgress& progress) -> TBackgroundJob::tFinish {
      auto record = HollowRecord(
          placement, settings, HollowModel(placed, settings, WorkerThreads(0), progress, &cancel));
      return [this, obj, record] { ApplyHollow(obj, record); };
    });
  } catch (...) {
    dialog->Done();  // no job runs: nothing would close it
    throw;
  }
}

void TForm1::ApplyHollow(const std::shared_ptr<const tThreeDobj>& model,
                         const std::shared_ptr<const tModelHollow>& record) {
  const int32_t i = IndexOf(model.get());
  if (i <= 0) return;
  if (!record->result.cavity)
    return ShowMessage(
        QStringLiteral("The model has no room inside for a hollow past its wall: "
                       "it stays solid."));
  ReplaceHollow(i, record);
}

void TForm1::ReplaceHollow(int32_t i, std::shared_ptr<const tModelHollow> after) {
  std::shared_ptr<const tModelHollow> before = ThreeDobjList.ThreeDobjVet[i].hollow;
  SetHollow(i, after);
  History.Done({[this, i, before] { SetHollow(i, before); },
                [this, i, after] { SetHollow(i, after); }, nullptr});
}

void TForm1::SetHollow(int32_t i, std::shared_ptr<const tModelHollow> record) {
  ThreeDobjList.ThreeDobjVet[i].hollow = std::move(record);
  PlateChanged();
}

// One press mode at a time: drilling holes ends the editing of support points.
void TForm1::DrainHolesClick() {
  editingHoles_ = DrainHolesButton->isChecked();
  if (editingHoles_ && EditPointsButton->isChecked()) {
    EditPointsButton->setChecked(false);
    EditPointsClick();
  }
}

// The toggle says whether the selected model is hollow; every hollow's holes are drawn where
// its model stands.
void TForm1::HollowsChanged() {
  if (HollowButton == nullptr) return;  // still being built
  const bool selected = Current_Sel_ThreeDobj > 0 && Current_Sel_ThreeDobj < ThreeDobjList.length;
  HollowButton->setChecked(selected && ThreeDobjList.ThreeDobjVet[Current_Sel_ThreeDobj].hollow);
  SyncHoleMeshes();
}

void TForm1::SyncHoleMeshes() {
  std::map<const tModelHollow*, TMesh*> kept;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (!obj.hollow || !obj.hollow->result.holes) continue;
    const tModelHollow* record = obj.hollow.get();
    TMesh* mesh = nullptr;
    if (auto found = holeMeshes_.find(record); found != holeMeshes_.end()) {
      mesh = found->second;
      holeMeshes_.erase(found);
    } else {
      mesh = PlateStructureMesh(*record->result.holes, material_holes);
      mesh->setObjectName(QStringLiteral("DrainHoleMesh"));
    }
    const TPoint3D shift = HollowShift(obj);
    QMatrix4x4 placement;
    placement.translate(shift.X - float(kSceneOffsetMm), shift.Y - float(kSceneOffsetMm), shift.Z);
    mesh->SetPlacement(placement);
    kept[record] = mesh;
  }
  for (auto& [record, mesh] : holeMeshes_) {
    Dummy2->RemoveObject(mesh);
    delete mesh;
  }
  holeMeshes_ = std::move(kept);
}

// A press on a hollowed model drills a hole where it was pressed, level and along the view; a
// press on a hole takes it away. Each is a step of Undo.
void TForm1::EditHoleAt(QObject* sender, TVector3D rayPos, TVector3D rayDir) {
  if (Jobs.Refused()) return;
  auto* node = dynamic_cast<TMesh*>(sender);
  if (node == nullptr) return;
  const auto [model, onHole] = PressedModel(node, [this](const tThreeDobj& obj) {
    const auto found = obj.hollow ? holeMeshes_.find(obj.hollow.get()) : holeMeshes_.end();
    return found != holeMeshes_.end() ? found->second : nullptr;
  });
  if (model < 0) return;
  const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[model];
  if (!obj.hollow) return ShowMessage(QStringLiteral("Hollow the model to drill drain holes."));
  const TRay ray{{rayPos.X, rayPos.Y, rayPos.Z}, {rayDir.X, rayDir.Y, rayDir.Z}};
  const std::optional<float> t = RayTriangles(ray, node->Data());
  if (!t) return;
  const QVector3D hit = ray.Pos + *t * ray.Dir;
  // Vertex frame to placed, then to the plate, then back to where the hollow was made (for
  // the holes' own mesh the same placement undone: its corners are the record's).
  const TPoint3D shift = HollowShift(obj);
  const auto recordOf = [&](const QVector3D& v) {
    const QVector3D p = node->Placement().map(v);
    const TPoint3D plate = PlateOfPlaced({p.x(), p.y(), p.z()});
    return TPoint3D{plate.X - shift.X, plate.Y - shift.Y, plate.Z - shift.Z};
  };
  const tModelHollow& record = *obj.hollow;
  const TPoint3D at = recordOf(hit);
  std::vector<tDrainHole> holes = record.result.drainHoles;
  if (onHole) {
    const int32_t k = HoleNear(record, at, kHolePickMm);
    if (k < 0) return;
    holes.erase(holes.begin() + k);
  } else {
    const TPoint3D back = recordOf(hit - ray.Dir.normalized());
    const std::optional<tDrainHole> hole =
        HoleAt(record, at, {back.X - at.X, back.Y - at.Y, back.Z - at.Z});
    if (!hole)
      return ShowMessage(
          QStringLiteral("Drain holes are drilled sideways: press the model's side."));
    holes.push_back(*hole);
  }
  ReplaceHollow(model, WithHoles(record, std::move(holes)));
}
