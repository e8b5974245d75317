// Supports in the window: the toggle, generation under a progress dialog, the structures drawn
// in a colour of their own, and the editing of support points with undo.
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "BackgroundJob.h"
#include "ExportCommand.h"
#include "JobProgress.h"
#include "LayerPipeline.h"
#include "Main_1F.h"
#include "ModelSupports.h"
#include "SupportSettingsDialog.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "controls/StdCtrls.h"
#include "scene/FrustumMesh.h"
#include "scene/Nodes3D.h"
#include "scene/RayCast.h"
#include "viewport/Viewport3D.h"

// Where an undo step keeps a model's supports: a rebuild that finishes later puts its result in
// every slot that still holds the record it was built for.
struct TForm1::tSupportsSlot {
  std::shared_ptr<const tModelSupports> record;
};

namespace {

// A press this close to a point (mm) takes the point away instead of adding one.
constexpr double kPointPickMm = 1.0;
// A press on the structures takes away the nearest point within this reach (mm).
constexpr double kStructurePickMm = 6.0;

double Distance(const tSupportPoint& p, const TPoint3D& q) {
  return std::hypot(p.x - q.X, p.y - q.Y, p.z - q.Z);
}

// The point of the record nearest q, and how far it is (none: -1, infinity).
std::pair<int32_t, double> NearestPoint(const tModelSupports& record, const TPoint3D& q) {
  std::pair<int32_t, double> best{-1, std::numeric_limits<double>::infinity()};
  for (size_t k = 0; k < record.points.size(); ++k) {
    const double d = Distance(record.points[k], q);
    if (d < best.second) best = {static_cast<int32_t>(k), d};
  }
  return best;
}

}  // namespace

void TForm1::BuildSupportCommands() {
  auto* bar = new TLayer3D(Viewport3D1);  // owned by the viewport
  bar->setObjectName(QStringLiteral("SupportToolbar"));
  bar->SetBounds({324, 46}, {640, 28});  // under the plate's row, from the same left edge
  SupportToolbar = bar;
  auto* row = new QHBoxLayout(SupportToolbar);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(2);
  SupportsButton = CommandButton(SupportToolbar, "SupportsButton", QStringLiteral("Supports"),
                                 QStringLiteral("Print on supports"));
  SupportsButton->setCheckable(true);
  GenerateSupportsButton =
      CommandButton(SupportToolbar, "GenerateSupportsButton", QStringLiteral("Generate supports"),
                    QStringLiteral("Generate supports for the selected model, or all"));
  EditPointsButton =
      CommandButton(SupportToolbar, "EditPointsButton", QStringLiteral("Edit points"),
                    QStringLiteral("Press the model to add a support point, a point to remove it"));
  EditPointsButton->setCheckable(true);
  ClearPointsButton =
      CommandButton(SupportToolbar, "ClearPointsButton", QStringLiteral("Clear points"),
                    QStringLiteral("Remove every support point of the selected model"));
  SupportsLabel = new QLabel(SupportToolbar);  // owned by the row
  SupportsLabel->setObjectName(QStringLiteral("SupportsLabel"));
  row->addWidget(SupportsLabel);
  row->addStretch();
  SupportJob = new TBackgroundJob(this);  // owned by the window
  RebuildJob = new TBackgroundJob(this);
}

void TForm1::BindSupportCommands() {
  const auto guarded = [this](void (TForm1::*member)()) {
    return [this, member] { Application.Guard([&] { (this->*member)(); }); };
  };
  connect(SupportsButton, &QAbstractButton::clicked, this, guarded(&TForm1::SupportsButtonClick));
  connect(GenerateSupportsButton, &QAbstractButton::clicked, this,
          guarded(&TForm1::GenerateSupportsClick));
  connect(EditPointsButton, &QAbstractButton::clicked, this, guarded(&TForm1::EditPointsClick));
  connect(ClearPointsButton, &QAbstractButton::clicked, this, guarded(&TForm1::ClearPointsClick));
  connect(RebuildJob, &TBackgroundJob::Finished, this, [this](const QString& error, bool) {
    Application.Guard([&] {
      // A record whose rebuild failed is not tried again until its points change: the same
      // failure would follow at once.
      if (!error.isEmpty()) failedRebuilds_.push_back(rebuilding_);
      rebuilding_.reset();
      if (!error.isEmpty())
        ShowMessage(QStringLiteral("The supports could not be rebuilt: ") + error);
      RebuildStale();
    });
  });
}

bool TForm1::RebuildFailed(const std::shared_ptr<const tModelSupports>& record) const {
  return std::any_of(failedRebuilds_.begin(), failedRebuilds_.end(),
                     [&](const auto& weak) { return weak.lock() == record; });
}

bool TForm1::SupportsPending() const {
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const auto& s = ThreeDobjList.ThreeDobjVet[i].supports;
    if (s && s->structuresStale && !RebuildFailed(s)) return true;
  }
  return RebuildJob->Running();
}

bool TForm1::SupportsBroken() const {
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const auto& s = ThreeDobjList.ThreeDobjVet[i].supports;
    if (s && s->structuresStale && RebuildFailed(s)) return true;
  }
  return false;
}

// On: every model with supports stands on them, and models without get them; off: every model
// goes back on the plate, its supports kept for later.
void TForm1::SupportsButtonClick() {
  const bool on = SupportsButton->isChecked();
  if (Jobs.Refused()) {
    SupportsButton->setChecked(!on);
    return;
  }
  std::vector<int32_t> missing;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    UseSupports(obj, on);
    PlaceMeshes(obj);
    if (on && !obj.supports && obj.stltype.size > 0) missing.push_back(i);
  }
  PlateChanged();
  if (!missing.empty()) GenerateSupportsFor(missing);
}

void TForm1::GenerateSupportsClick() {
  std::vector<int32_t> models;
  if (Current_Sel_ThreeDobj > 0) {
    models.push_back(Current_Sel_ThreeDobj);
  } else {
    for (int32_t i = 1; i < ThreeDobjList.length; ++i)
      if (ThreeDobjList.ThreeDobjVet[i].stltype.size > 0) models.push_back(i);
  }
  if (models.empty())
    return ShowMessage(QStringLiteral("There is no model on the plate to support."));
  GenerateSupportsFor(std::move(models));
}

void TForm1::GenerateSupportsFor(std::vector<int32_t> models) {
  if (Jobs.Refused()) return;
  std::vector<tSupportInput> inputs;
  for (const int32_t i : models) {
    auto obj = ThreeDobjList.ThreeDobjVet.Share(static_cast<size_t>(i));
    // From where the model stands without supports.
    const tLayerObject placed = PlaceOnPlateAt(*obj, TransformOf(*obj));
    inputs.push_back({obj, placed, TransformOf(*obj)});
  }
  const tSupportSettings settings = LoadUserSupportSettings();
  const double layerHeight = Export->Profile().layerHeightMm;

  auto* dialog =
      new TJobProgress(this, "SupportProgress", QStringLiteral("Supports"),
                       QStringLiteral("Generating supports..."), [this] { SupportJob->Cancel(); });
  connect(SupportJob, &TBackgroundJob::Progress, dialog, &TJobProgress::SetPercent);
  // The dialog goes with its job: the connection with it.
  connect(SupportJob, &TBackgroundJob::Finished, dialog, [dialog](const QString& error, bool) {
    dialog->Done();
    if (!error.isEmpty()) ShowMessage(QStringLiteral("Supports could not be generated: ") + error);
  });
  dialog->show();
  try {
    StartGeneration(inputs, settings, layerHeight);
  } catch (...) {
    dialog->Done();  // no job runs: nothing would close it
    throw;
  }
}

void TForm1::StartGeneration(const std::vector<tSupportInput>& inputs,
                             const tSupportSettings& settings, double layerHeight) {
  // Islands are judged at the pixels of the printer the layers go to.
  const tPrinterFrame frame = PrinterFrame(Export->Profile());
  SupportJob->Start([this, inputs, settings, layerHeight, frame](
                        const std::atomic<bool>& cancel,
                        const TBackgroundJob::tProgress& progress) -> TBackgroundJob::tFinish {
    std::vector<std::pair<std::shared_ptr<const tThreeDobj>, std::shared_ptr<const tModelSupports>>>
        made;
    const auto n = static_cast<int32_t>(inputs.size());
    for (int32_t k = 0; k < n; ++k) {
      const tSupportInput& in = inputs[static_cast<size_t>(k)];
      tSupportResult r = GenerateSupports(
          in.placed, settings, layerHeight, WorkerThreads(0),
          [&](int32_t d, int32_t t) { progress(k * t + d, n * t); }, &cancel, &frame);
      made.emplace_back(
          in.model, SupportsRecord(in.placement, in.placed, std::move(r), settings, layerHeight));
    }
    return [this, made] { ApplyGenerated(made); };
  });
}

void TForm1::ApplyGenerated(
    const std::vector<std::pair<std::shared_ptr<const tThreeDobj>,
                                std::shared_ptr<const tModelSupports>>>& made) {
  SupportsButton->setChecked(true);
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    UseSupports(ThreeDobjList.ThreeDobjVet[i], true);
    PlaceMeshes(ThreeDobjList.ThreeDobjVet[i]);
  }
  std::vector<std::pair<int32_t, std::shared_ptr<tSupportsSlot>>> before, after;
  for (const auto& [model, record] : made) {
    const int32_t i = IndexOf(model.get());
    if (i <= 0) continue;
    before.emplace_back(i, KeepSlot(ThreeDobjList.ThreeDobjVet[i].supports));
    after.emplace_back(i, KeepSlot(record));
    SetSupports(i, record);
  }
  if (after.empty()) return;
  const auto apply = [this](const auto& kept) {
    for (const auto& [i, slot] : kept) SetSupports(i, slot->record);
  };
  History.Done({[apply, before] { apply(before); }, [apply, after] { apply(after); }, nullptr});
}

std::shared_ptr<TForm1::tSupportsSlot> TForm1::KeepSlot(
    std::shared_ptr<const tModelSupports> record) {
  auto slot = std::make_shared<tSupportsSlot>();
  slot->record = std::move(record);
  std::erase_if(supportSlots_, [](const auto& w) { return w.expired(); });
  supportSlots_.push_back(slot);
  return slot;
}

void TForm1::SetSupports(int32_t i, std::shared_ptr<const tModelSupports> record) {
  tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
  obj.supports = std::move(record);
  UseSupports(obj, SupportsButton->isChecked());
  PlaceMeshes(obj);
  PlateChanged();
  RebuildStale();
}

void TForm1::EditPointsClick() {
  editingPoints_ = EditPointsButton->isChecked();
  if (editingPoints_ && DrainHolesButton->isChecked()) {
    DrainHolesButton->setChecked(false);
    DrainHolesClick();
  }
  if (editingPoints_ && !SupportsButton->isChecked()) {
    editingPoints_ = false;
    EditPointsButton->setChecked(false);
    ShowMessage(QStringLiteral("Turn the supports on to edit their points."));
  }
  // Seen from below, the grid lies between the camera and the model's underside: while points
  // are edited, presses pass through it.
  Grid3D1->SetHitTest(!editingPoints_);
}

void TForm1::ClearPointsClick() {
  if (Current_Sel_ThreeDobj <= 0 || Jobs.Refused()) return;
  const auto& record = ThreeDobjList.ThreeDobjVet[Current_Sel_ThreeDobj].supports;
  if (!record || record->points.empty()) return;
  ReplacePoints(Current_Sel_ThreeDobj, {});
}

TForm1::tPressedModel TForm1::PressedModel(
    const TMesh* node, const std::function<const TMesh*(const tThreeDobj&)>& partOf) const {
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    for (int32_t k = 0; k < obj.meshNum; ++k)
      if (obj.meshes[k] == node) return {i, false};
    if (partOf(obj) == node) return {i, true};
  }
  return {};
}

// The press comes as a ray in the frame of the pressed mesh's vertices: the model's own (the
// file's corners) or the structures' (plate coordinates where they were built). Points are kept
// where the model stands at its elevation, even while none holds it there.
void TForm1::EditPointAt(QObject* sender, TVector3D rayPos, TVector3D rayDir) {
  if (Jobs.Refused()) return;
  auto* node = dynamic_cast<TMesh*>(sender);
  if (node == nullptr) return;
  const auto [model, onStructures] =
      PressedModel(node, [this](const tThreeDobj& obj) -> const TMesh* {
        const auto found =
            obj.supports ? supportMeshes_.find(obj.supports.get()) : supportMeshes_.end();
        return found != supportMeshes_.end() ? found->second.frusta : nullptr;
      });
  if (model < 0) return;
  const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[model];
  if (!SupportsUsed(obj)) return;
  const TRay ray{{rayPos.X, rayPos.Y, rayPos.Z}, {rayDir.X, rayDir.Y, rayDir.Z}};
  const std::optional<float> t = RayTriangles(ray, node->Data());
  if (!t) return;
  // Vertex frame to placed, then to plate, then back to where the supports were built.
  const QVector3D placed = node->Placement().map(ray.Pos + *t * ray.Dir);
  const TPoint3D shift = SupportShift(obj);
  const TPoint3D plate = PlateOfPlaced({placed.x(), placed.y(), placed.z()});
  const tModelSupports& record = *obj.supports;
  const TPoint3D at{plate.X - shift.X, plate.Y - shift.Y,
                    static_cast<float>(plate.Z + record.pointsLift - record.lift)};
  const auto [nearest, distance] = NearestPoint(record, at);
  std::vector<tSupportPoint> points = record.points;
  if (nearest >= 0 && distance <= (onStructures ? kStructurePickMm : kPointPickMm)) {
    points.erase(points.begin() + nearest);
  } else if (!onStructures) {
    points.push_back({at.X, at.Y, at.Z, TSupportPointKind::manual});
  } else {
    return;
  }
  ReplacePoints(model, std::move(points));
}

void TForm1::ReplacePoints(int32_t i, std::vector<tSupportPoint> points) {
  const auto& current = ThreeDobjList.ThreeDobjVet[i].supports;
  auto before = KeepSlot(current);
  auto after = KeepSlot(WithPoints(*current, std::move(points)));
  SetSupports(i, after->record);
  History.Done({[this, i, before] { SetSupports(i, before->record); },
                [this, i, after] { SetSupports(i, after->record); }, nullptr});
}

// One rebuild at a time, for the first model whose structures are due; each finished rebuild
// looks for the next. A record no model holds any more is not rebuilt.
void TForm1::RebuildStale() {
  if (RebuildJob->Running()) return;
  std::erase_if(failedRebuilds_, [](const auto& w) { return w.expired(); });
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (!obj.supports || !obj.supports->structuresStale || RebuildFailed(obj.supports)) continue;
    std::shared_ptr<const tModelSupports> stale = obj.supports;
    rebuilding_ = stale;
    tLayerObject placed = PlaceOnPlateAt(obj, TransformOf(obj));
    const TPoint3D shift = SupportShift(obj);
    placed.dx -= shift.X;
    placed.dy -= shift.Y;
    // Without a kept grid the rebuild reads the model's store: it holds the model meanwhile.
    RebuildJob->Start(
        [this, stale, placed, model = ThreeDobjList.ThreeDobjVet.Share(static_cast<size_t>(i))](
            const std::atomic<bool>& cancel,
            const TBackgroundJob::tProgress&) -> TBackgroundJob::tFinish {
          auto built = RebuiltSupports(*stale, placed, WorkerThreads(0), &cancel);
          return [this, stale, built] { ReplaceRecord(stale, built); };
        });
    return;
  }
}

void TForm1::ReplaceRecord(const std::shared_ptr<const tModelSupports>& from,
                           const std::shared_ptr<const tModelSupports>& to) {
  for (const auto& weak : supportSlots_)
    if (auto slot = weak.lock(); slot && slot->record == from) slot->record = to;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (obj.supports != from) continue;
    obj.supports = to;
    UseSupports(obj, SupportsButton->isChecked());
    PlaceMeshes(obj);
  }
  PlateChanged();
}

void TForm1::ShowSupportStats() {
  tSupportStats total;
  int32_t models = 0;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (!SupportsUsed(obj)) continue;
    const tSupportStats& s = obj.supports->stats;
    total.points += static_cast<int32_t>(obj.supports->points.size());
    total.columns += s.columns;
    total.onModel += s.onModel;
    total.resinMl += s.resinMl;
    ++models;
  }
  if (models == 0) return SupportsLabel->clear();
  SupportsLabel->setText(QStringLiteral("%1 points, %2 columns, support resin %3 ml")
                             .arg(total.points)
                             .arg(total.columns + total.onModel)
                             .arg(QString::fromStdString(FixedText(total.resinMl, 2))));
}

void TForm1::PlateChanged() {
  SyncSupportMeshes();
  ShowSupportStats();
  OverlapsChanged();
  Export->ModelsChanged();
}
