/*
 * Shows in the main window what a background check finds on the plate: islands, unheld reaches and
 * resin traps. Changed() gathers the models and their placements into a request for worker_; the
 * answer comes back through Ready, and Show() turns it into label texts and two mark meshes. One
 * request can bring two answers, the islands first and the traps later, which is why the two have
 * separate waiting flags. The free functions build the texts, the boxes in the scene and the
 * painted preview, and keep no state.
 */
#include "IslandMarks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QToolButton>
#include <algorithm>

#include "ExportCommand.h"
#include "LayerPipeline.h"
#include "LayerRule.h"
#include "Main_1F.h"
#include "ModelSupports.h"
#include "PrinterFrame.h"
#include "StoreCopy.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "controls/Layer3D.h"
#include "scene/Materials.h"
#include "viewport/Viewport3D.h"

namespace {

// A mark is at least this wide and thick, so a region of a cell still shows.
constexpr double kMarkMinMm = 1.0;
constexpr double kMarkThicknessMm = 0.3;
// Layers the preview names at most.
constexpr int kNamedLayers = 8;

const std::vector<tIslandMark> kNoMarks;

}  // namespace

TIslandMarks::TIslandMarks(TForm1& window) : window_(window), worker_(WorkerThreads(0)) {
  auto* bar = new TLayer3D(window.Viewport3D1);  // owned by the viewport
  bar->setObjectName(QStringLiteral("IslandsBar"));
  bar->SetBounds({224, 75}, {440, 24});  // under the supports' row, from the same left edge
  Bar = bar;
  auto* row = new QHBoxLayout(Bar);
  row->setContentsMargins(2, 0, 4, 0);
  row->setSpacing(6);
  Toggle = new QToolButton(Bar);
  Toggle->setObjectName(QStringLiteral("IslandsToggle"));
  Toggle->setText(QStringLiteral("Islands"));
  Toggle->setCheckable(true);
  Toggle->setChecked(true);
  Toggle->setAutoRaise(true);
  Toggle->setToolTip(
      QStringLiteral("Mark in red where a layer would start in mid-air (islands) or reach more "
                     "than 2 mm past the layer below (unheld)"));
  Label = new QLabel(Bar);
  Label->setObjectName(QStringLiteral("IslandsLabel"));
  row->addWidget(Toggle);
  row->addWidget(Label);
  TrapsLabel = new QLabel(Bar);
  TrapsLabel->setObjectName(QStringLiteral("TrapsLabel"));
  TrapsLabel->setToolTip(QStringLiteral(
      "Resin the print encloses (traps) or seals against the film while a layer cures (suction "
      "cups), marked in violet at their floor and roof"));
  row->addWidget(TrapsLabel, 1);

  Material = new TColorMaterialSource(&window);  // owned by the window
  Material->setObjectName(QStringLiteral("island_material"));
  Material->SetColor(kIslandMarkColor);
  Mesh = new TMesh(&window);  // owned by the window
  Mesh->setObjectName(QStringLiteral("IslandMarks"));
  Mesh->SetHitTest(false);
  Mesh->SetTwoSide(true);
  Mesh->SetOnTop(true);
  Mesh->SetMaterialSource(Material);
  Mesh->SetVisible(false);
  window.Viewport3D1->Root().AddObject(Mesh);
  TrapMaterial = new TColorMaterialSource(&window);  // owned by the window
  TrapMaterial->setObjectName(QStringLiteral("trap_material"));
  TrapMaterial->SetColor(kTrapMarkColor);
  TrapMesh = new TMesh(&window);  // owned by the window
  TrapMesh->setObjectName(QStringLiteral("TrapMarks"));
  TrapMesh->SetHitTest(false);
  TrapMesh->SetTwoSide(true);
  TrapMesh->SetOnTop(true);
  TrapMesh->SetMaterialSource(TrapMaterial);
  TrapMesh->SetVisible(false);
  window.Viewport3D1->Root().AddObject(TrapMesh);

  // Each start() begins the wait afresh, so several changes during a load end in one retry 100 ms
  // after the last.
  retry_.setSingleShot(true);
  retry_.setInterval(100);
  connect(&retry_, &QTimer::timeout, this, [this] { Application.Guard([this] { Changed(); }); });
  connect(&worker_, &TIslandWorker::Ready, this, [this] {
    Application.Guard([this] {
      waiting_ = false;
      Show();
    });
  });
  // Changed() goes first, so that switching on asks anew before Show() puts up the last answer.
  // Switching off leaves a running check alone: its answer is still stored, but Marks() and
  // Traps() return nothing while the toggle is off.
  connect(Toggle, &QToolButton::toggled, this, [this] {
    Application.Guard([this] {
      Changed();
      Show();
    });
  });
  Show();
}

TIslandMarks::~TIslandMarks() = default;

void TIslandMarks::Changed() {
  if (!Toggle->isChecked() || !window_.Export) {
    waiting_ = trapsWaiting_ = false;
    return;
  }
  // A model still loading is not whole yet; its add asks again when it is.
  if (LoadInProgress()) return retry_.start();
  std::vector<tIslandModel> models;
  const auto& list = window_.ThreeDobjList.ThreeDobjVet;
  for (size_t i = 1; i < list.size(); ++i) {  // the first is the plate itself
    const tThreeDobj& m = list[i];
    if (m.stltype.size <= 0) continue;
    tIslandModel model{
        list.Share(i), SourceOf(m.stltype), PlaceOnPlate(m), nullptr, {}, nullptr, {}};
    model.placed.store = nullptr;  // the worker's copy takes its place
    if (SupportsUsed(m) && m.supports->mesh) {
      model.supports = m.supports;
      model.supportObject = SupportObject(m);
    }
    model.hollow = m.hollow;
    AddHollowObjects(m, model.removed);
    models.push_back(std::move(model));
  }
  // Remembered because the trap marks' heights and the boxes' thickness are worked out from it
  // when the answer arrives.
  layerHeight_ = window_.Export->Profile().layerHeightMm;
  waiting_ = trapsWaiting_ = true;
  worker_.Request(std::move(models), layerHeight_, PrinterFrame(window_.Export->Profile()));
}

void TIslandMarks::ReleaseStores() {
  worker_.ReleaseStores();
  waiting_ = trapsWaiting_ = false;
  // Asks from the event loop, after the caller has returned, so the stores are not read again
  // while the caller is still working on them.
  QTimer::singleShot(0, this, [this] { Application.Guard([this] { Changed(); }); });
}

const std::vector<tIslandMark>& TIslandMarks::Marks() const {
  const auto& plate = worker_.Latest();
  // The reference points into the newest answer, so do not hold it across the next one.
  return Toggle->isChecked() && plate ? plate->marks : kNoMarks;
}

void TIslandMarks::Show() {
  const auto& plate = worker_.Latest();
  Label->setToolTip({});
  if (!Toggle->isChecked()) {
    Label->setText(QStringLiteral("off"));
  } else if (!plate) {
    Label->setText(QStringLiteral("Islands: …"));
  } else if (!plate->error.isEmpty()) {
    Label->setText(QStringLiteral("Islands: not checked"));
    Label->setToolTip(plate->error);
  } else {
    Label->setText(IslandsLabelText(plate->islands, plate->reaches));
  }
  ShowMarks(Marks());
  ShowTraps();
  emit MarksChanged();
}

const std::vector<tResinTrap>& TIslandMarks::Traps() const {
  static const std::vector<tResinTrap> none;
  return Toggle->isChecked() ? traps_ : none;
}

// The islands' answer comes first: the traps shown stay until the traps' own answer.
void TIslandMarks::ShowTraps() {
  const auto& plate = worker_.Latest();
  if (plate && plate->trapsChecked) {
    traps_ = plate->traps;
    trapsWaiting_ = false;
  }
  // After an error no trap answer follows, so the wait would never end.
  if (plate && !plate->error.isEmpty()) trapsWaiting_ = false;
  const std::vector<tResinTrap>& traps = Traps();
  TrapsLabel->setText(TrapsLabelText(traps));
  const std::vector<tIslandMark> marks = TrapMarks(traps, -1, layerHeight_);
  TrapMesh->SetVisible(!marks.empty());
  // With no marks the mesh keeps its old boxes and is merely hidden.
  if (!marks.empty()) BuildMarkMesh(marks, layerHeight_, *TrapMesh);
  TrapMesh->Changed();
}

QString TrapsLabelText(const std::vector<tResinTrap>& traps) {
  if (traps.empty()) return {};
  const auto cups = std::count_if(traps.begin(), traps.end(), [](const tResinTrap& t) {
    return t.kind == TTrapKind::suctionCup;
  });
  // A trap that is not a suction cup counts as trapped, so 3 traps with 1 cup among them give 2
  // and 1. The cast keeps the subtraction signed.
  const auto trapped = static_cast<int64_t>(traps.size()) - cups;
  return QStringLiteral("Traps: %1 · Suction cups: %2").arg(trapped).arg(cups);
}

std::vector<tIslandMark> TrapMarks(const std::vector<tResinTrap>& traps, int32_t layer,
                                   double layerHeight) {
  std::vector<tIslandMark> marks;
  const auto add = [&](const tResinTrap& t, int32_t at) {
    marks.push_back(
        {TIslandKind::island, at, LayerCutHeight(at, layerHeight), t.x0, t.y0, t.x1, t.y1, 0});
  };
  for (const tResinTrap& t : traps) {
    // For a trap over layers 10 to 40, layer -1 gives marks at 10 and 40, layer 25 gives one at 25
    // and layer 41 gives none. A trap of a single layer gets one mark, not two on the same spot.
    if (layer < 0) {
      add(t, t.firstLayer);
      if (t.lastLayer != t.firstLayer) add(t, t.lastLayer);
    } else if (t.firstLayer <= layer && layer <= t.lastLayer) {
      add(t, layer);
    }
  }
  return marks;
}

void TIslandMarks::ShowMarks(const std::vector<tIslandMark>& marks) {
  Mesh->SetVisible(!marks.empty());
  if (!marks.empty()) BuildMarkMesh(marks, layerHeight_, *Mesh);
  Mesh->Changed();
}

QString IslandsLabelText(int64_t islands, int64_t reaches) {
  return QStringLiteral("Islands: %1 · Unheld: %2").arg(islands).arg(reaches);
}

// Writes one box per mark into shared buffers: mark k owns 8 vertices from 8k and 36 indices from
// 36k, for six faces of two triangles each. Mark 2 thus begins at vertex 16 and index 72. The
// buffers are resized to fit, so boxes beyond the new count are gone.
void BuildMarkMesh(const std::vector<tIslandMark>& marks, double layerHeight, TMesh& mesh) {
  // A box's corners by bits: x (1), plate y (2), height (4); its six faces.
  static constexpr uint32_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                            {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  TMeshData& d = mesh.Data();
  const auto n = static_cast<int64_t>(marks.size());
  d.VertexBuffer.SetLength(8 * n);
  d.IndexBuffer.SetLength(36 * n);
  TPoint3D* v = d.VertexBuffer.VerticesData();
  TPoint3D* normals = d.VertexBuffer.NormalsData();
  uint32_t* index = d.IndexBuffer.Data();
  // Layers of 0.05 mm give 0.15, so the box reaches 0.15 mm above and below the layer's height;
  // layers over 0.3 mm set the thickness themselves.
  const double half = std::max(kMarkThicknessMm, layerHeight) / 2;
  for (int64_t k = 0; k < n; ++k) {
    const tIslandMark& m = marks[size_t(k)];
    const double cx = (m.x0 + m.x1) / 2, cy = (m.y0 + m.y1) / 2;
    // Widened about the centre: a region 0.2 mm wide gets hx 0.5 and so a box 1 mm wide, while one
    // 4 mm wide keeps its size with hx 2.
    const double hx = std::max(kMarkMinMm, m.x1 - m.x0) / 2;
    const double hy = std::max(kMarkMinMm, m.y1 - m.y0) / 2;
    for (uint32_t c = 0; c < 8; ++c) {
      const double x = c & 1 ? cx + hx : cx - hx;
      const double y = c & 2 ? cy + hy : cy - hy;
      const double h = c & 4 ? m.z + half : m.z - half;
      v[8 * k + c] = SceneOfPlate(x, y, h);
      // Scene y falls as height grows, so this points up. The corners are shared between faces,
      // which leaves one normal for each corner.
      normals[8 * k + c] = {0, -1, 0};
    }
    uint32_t* out = index + 36 * k;
    for (const auto& f : kFaces) {
      const uint32_t base = uint32_t(8 * k);
      // Splits the face along a diagonal: {0, 2, 6, 4} gives the triangles 0, 2, 6 and 0, 6, 4.
      for (const uint32_t c : {f[0], f[1], f[2], f[0], f[2], f[3]}) *out++ = base + c;
    }
  }
}

QImage MarkedPicture(const QImage& picture, QSize full, const tPrinterFrame& frame,
                     const std::vector<tIslandMark>& marks, int32_t layer, TAlphaColor color) {
  // An empty full size would make the scales below divide by zero.
  if (picture.isNull() || full.isEmpty()) return picture;
  QImage out = picture;
  QPainter p(&out);
  const QColor pen = QColor::fromRgba(color);
  p.setPen(pen);
  p.setBrush(QColor(pen.red(), pen.green(), pen.blue(), 160));
  const tPrinterFrame seen = frame.AsSeen();
  // The frame works in pixels of the full image: for a picture 960 wide of 3840, sx is 0.25 and
  // pixel 400 lands at 100.
  const double sx = double(picture.width()) / full.width();
  const double sy = double(picture.height()) / full.height();
  for (const tIslandMark& m : marks) {
    if (m.layer != layer) continue;
    const tPlatePoint a = seen.ToPixel({m.x0, m.y0}), b = seen.ToPixel({m.x1, m.y1});
    // Sorted by min and max, so the rectangle has no negative size whichever way the frame's axes
    // run.
    QRectF r(QPointF(std::min(a.x, b.x) * sx, std::min(a.y, b.y) * sy),
             QPointF(std::max(a.x, b.x) * sx, std::max(a.y, b.y) * sy));
    // A few screen pixels at least, so a small region still shows.
    if (r.width() < 3) r.adjust(-(3 - r.width()) / 2, 0, (3 - r.width()) / 2, 0);
    if (r.height() < 3) r.adjust(0, -(3 - r.height()) / 2, 0, (3 - r.height()) / 2);
    p.drawRect(r);
  }
  return out;
}

QString FaultLayersText(const std::vector<tIslandMark>& marks) {
  std::vector<int32_t> layers;
  for (const tIslandMark& m : marks) layers.push_back(m.layer + 1);
  std::sort(layers.begin(), layers.end());
  // unique() drops only neighbouring repeats, hence the sort before it: marks on layers 300, 135
  // and 135 give 136 and 301.
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  if (layers.empty()) return {};
  QStringList named;
  for (size_t i = 0; i < layers.size() && i < size_t(kNamedLayers); ++i)
    named << QString::number(layers[i]);
  QString text = QStringLiteral("Islands or unheld parts at layer%1 %2")
                     .arg(QLatin1String(layers.size() == 1 ? "" : "s"), named.join(", "));
  if (layers.size() > size_t(kNamedLayers))
    text += QStringLiteral(" and %1 more").arg(layers.size() - size_t(kNamedLayers));
  return text;
}
