// Models that overlap on the plate would print as one piece: they are tinted and named in a
// row over the viewport until they are moved apart.
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <set>

#include "Main_1F.h"
#include "PlateArrange.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "scene/Materials.h"
#include "viewport/Viewport3D.h"

void TForm1::BuildOverlapMarks() {
  material_overlap = new TLightMaterialSource(this);  // owned by the window
  material_overlap->setObjectName(QStringLiteral("material_overlap"));
  material_overlap->SetDiffuse(0xFFD04040);
  material_overlap->SetAmbient(0xFF402020);
  material_overlap->SetEmissive(0x00000000);
  material_overlap->SetSpecular(0xFF606060);
  material_overlap->SetShininess(15);

  auto* bar = new TLayer3D(Viewport3D1);  // owned by the viewport
  bar->setObjectName(QStringLiteral("OverlapBar"));
  bar->SetBounds({204, 100}, {400, 20});  // under the islands' row
  OverlapBar = bar;
  auto* row = new QHBoxLayout(OverlapBar);
  row->setContentsMargins(4, 0, 4, 0);
  OverlapLabel = new QLabel(OverlapBar);
  OverlapLabel->setObjectName(QStringLiteral("OverlapLabel"));
  OverlapLabel->setStyleSheet(QStringLiteral("color: #c02020;"));
  row->addWidget(OverlapLabel, 1);
  OverlapBar->setVisible(false);

  overlapTimer_ = new QTimer(this);
  overlapTimer_->setSingleShot(true);
  overlapTimer_->setInterval(0);
  connect(overlapTimer_, &QTimer::timeout, this,
          [this] { Application.Guard([this] { MarkOverlaps(); }); });
}

void TForm1::OverlapsChanged() {
  HollowsChanged();
  if (overlapTimer_ != nullptr) overlapTimer_->start();
}

void TForm1::MarkOverlaps() {
  if (LoadInProgress()) return;  // a model half read; its add asks again when it is in
  std::vector<const tThreeDobj*> models;
  std::vector<int32_t> index;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (obj.stltype.size <= 0) continue;
    models.push_back(&obj);
    index.push_back(i);
  }
  std::set<int32_t> overlapping;
  QStringList pairs;
  for (const auto& [a, b] : OverlappingModels(models)) {
    overlapping.insert(index[a]);
    overlapping.insert(index[b]);
    pairs << QString::fromStdU16String(models[a]->name) + QStringLiteral(" and ") +
                 QString::fromStdU16String(models[b]->name);
  }
  for (size_t k = 0; k < models.size(); ++k) {
    const int32_t i = index[k];
    if (i == Current_Sel_ThreeDobj) continue;  // the selection keeps its own colour
    ChangeMeshMat(ThreeDobjList.ThreeDobjVet[i],
                  overlapping.count(i) ? material_overlap : Material_oggetto);
  }
  OverlapLabel->setText(QStringLiteral("Overlapping: ") + pairs.join(QStringLiteral("; ")));
  OverlapLabel->setToolTip(
      QStringLiteral("Models that overlap on the plate print as one piece: move them apart"));
  OverlapBar->setVisible(!pairs.isEmpty());
  Viewport3D1->update();
}
