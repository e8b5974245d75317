#include "LayerPreview.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QThreadPool>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "ExportCommand.h"
#include "FootCompensation.h"
#include "IslandMarks.h"
#include "LayerImageView.h"
#include "Main_1F.h"
#include "ModelHollow.h"
#include "ModelSupports.h"
#include "PlateExport.h"
#include "Sl1Archive.h"
#include "StoreCopy.h"
#include "ThreeD.h"
#include "controls/Forms.h"
#include "rtl/SysUtils.h"
#include "viewport/Viewport3D.h"

namespace {

// How often the panel looks for models added, moved or levelled.
constexpr int kPollMilliseconds = 150;
constexpr TAlphaColor kOutlineColor = 0xFFFF2020;

// What an index was built from: each model's facet store and placement.
std::vector<uint64_t> PlateKey() {
  std::vector<uint64_t> key;
  if (Form1 == nullptr) return key;
  const auto& models = Form1->ThreeDobjList.ThreeDobjVet;
  for (size_t i = 1; i < models.size(); ++i) {  // the first is the plate itself
    const tThreeDobj& m = models[i];
    key.push_back(reinterpret_cast<uintptr_t>(m.stltype.tri.data()));
    key.push_back(static_cast<uint64_t>(m.stltype.size));
    key.push_back(std::bit_cast<uint32_t>(m.px));
    key.push_back(std::bit_cast<uint32_t>(m.py));
    key.push_back(std::bit_cast<uint32_t>(m.pz));
    for (const float f : {m.rx, m.ry, m.rz, m.sx, m.sy, m.sz, m.lift})
      key.push_back(std::bit_cast<uint32_t>(f));
    key.push_back(SupportsUsed(m) ? reinterpret_cast<uintptr_t>(m.supports.get()) : 0);
    key.push_back(reinterpret_cast<uintptr_t>(m.hollow.get()));
  }
  return key;
}

// The profile the window exports with (the user's own, else the one beside the program).
tPrinterProfile WindowProfile() {
  if (Form1 != nullptr && Form1->Export) return Form1->Export->Profile();
  try {
    return LoadPrinterProfile(DefaultProfilePath());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Layer preview: %s\n", e.what());
    return {};
  }
}

std::atomic<int64_t> gStoppedBuilds{0};

}  // namespace

// Shared with the worker threads: they post results only while the panel lives, and count
// themselves while they read the window's stores.
struct TLayerPreview::tShared {
  std::mutex mutex;
  std::condition_variable readersGone;
  TLayerPreview* owner = nullptr;
  int readers = 0;

  // Runs f(panel) on the window thread, through the error report, if the panel still lives
  // then; the panel's destruction drops what is still queued for it.
  template <class F>
  void Post(F f) {
    const std::lock_guard lock(mutex);
    if (owner == nullptr) return;
    QMetaObject::invokeMethod(
        owner, [panel = owner, f = std::move(f)] { Application.Guard([&] { f(*panel); }); },
        Qt::QueuedConnection);
  }
  void EndRead() {
    const std::lock_guard lock(mutex);
    --readers;
    readersGone.notify_all();
  }
  void WaitForReaders() {
    std::unique_lock lock(mutex);
    readersGone.wait(lock, [this] { return readers == 0; });
  }
};

// The models' facets, copied so that nothing the window does to its list can pull them from
// under a worker, and their height index.
struct TLayerPreview::tPlate {
  std::vector<std::pair<const void*, std::shared_ptr<const tSTLtype>>> stores;
  std::vector<std::shared_ptr<const tModelSupports>> supports;
  std::vector<std::shared_ptr<const tModelHollow>> hollows;  // their cavities and holes
  std::unique_ptr<TLayerSlicer> slicer;
};

int64_t TLayerPreview::StoppedBuilds() {
  return gStoppedBuilds.load();
}

TLayerPreview::TLayerPreview(QWidget* parent)
    : QWidget(parent), shared_(std::make_shared<tShared>()) {
  setObjectName(QStringLiteral("LayerPreview"));
  shared_->owner = this;
  profile_ = WindowProfile();
  frame_ = PrinterFrame(profile_);

  auto* grid = new QGridLayout(this);  // owned by this widget
  grid->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("Layer"), this);
  Slider = new QSlider(Qt::Horizontal, this);
  Slider->setObjectName(QStringLiteral("LayerSlider"));
  SpinBox = new QSpinBox(this);
  SpinBox->setObjectName(QStringLiteral("LayerSpinBox"));
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("LayerStatus"));
  Progress = new QProgressBar(this);
  Progress->setRange(0, 0);
  Progress->setMaximumWidth(120);
  Progress->hide();
  ImageView = new TLayerImageView(this);
  ImageView->setObjectName(QStringLiteral("LayerImageView"));
  ImageView->SharperWanted = [this] {
    Application.Guard([this] {
      if (imageLayer_ >= 0) StartImage(imageLayer_);
    });
  };
  grid->addWidget(caption, 0, 0);
  grid->addWidget(Slider, 0, 1);
  grid->addWidget(SpinBox, 0, 2);
  grid->addWidget(StatusLabel, 1, 0, 1, 2);
  grid->addWidget(Progress, 1, 2);
  grid->addWidget(ImageView, 2, 0, 1, 3);
  grid->setRowStretch(2, 1);
  FaultsLabel = new QLabel(this);
  FaultsLabel->setObjectName(QStringLiteral("LayerFaults"));
  grid->addWidget(FaultsLabel, 3, 0, 1, 3);
  if (Form1 != nullptr && Form1->Islands)
    connect(Form1->Islands.get(), &TIslandMarks::MarksChanged, this,
            [this] { Application.Guard([this] { ShowMarks(); }); });
  ShowMarks();
  Slider->setEnabled(false);
  SpinBox->setEnabled(false);
  StatusLabel->setText(QStringLiteral("No models on the plate"));

  connect(Slider, &QSlider::valueChanged, this, [this](int v) {
    SpinBox->setValue(v);
    Application.Guard([&] { ShowLayer(v - 1); });
  });
  connect(SpinBox, &QSpinBox::valueChanged, Slider, &QSlider::setValue);
  connect(&poll_, &QTimer::timeout, this, [this] { Application.Guard([this] { Poll(); }); });
  poll_.start(kPollMilliseconds);
}

TLayerPreview::~TLayerPreview() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
  }
  // A build still running goes on its own copies: it is only told to stop, which ends the
  // program's wait for its threads at exit. The window's stores are waited for.
  StopBuild();
  shared_->WaitForReaders();
  ClearOutline();
}

void TLayerPreview::StopBuild() {
  if (stop_) stop_->store(true);
}

void TLayerPreview::ReleaseStores() {
  StopBuild();
  shared_->WaitForReaders();
  // A freed store's address may come back with another model: copies are matched anew.
  copies_.clear();
  key_.clear();
  if (building_) SetBusy(false, {});
}

void TLayerPreview::Refresh() {
  key_.clear();
  Poll();
}

void TLayerPreview::Poll() {
  if (!isVisible()) return;
  // A store still being read must not be copied; the next poll tries again.
  if (LoadInProgress() || Form1 == nullptr) return;
  const tPrinterProfile profile = WindowProfile();
  if (!(profile == profile_)) {
    profile_ = profile;
    frame_ = PrinterFrame(profile_);
    key_.clear();
  }
  if (PlateKey() != key_) StartBuild();
}

void TLayerPreview::StartBuild() {
  key_ = PlateKey();
  StopBuild();  // its result would be dropped anyway
  const uint64_t generation = ++generation_;
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // Per model: a copy kept from an earlier build (a move only re-indexes), or where to copy
  // from on the worker.
  std::vector<std::shared_ptr<const tSTLtype>> kept;
  std::vector<tStoreSource> sources;
  std::vector<std::shared_ptr<const tThreeDobj>> owners;  // held while the worker copies
  std::vector<tLayerObject> objects;
  // Supports are shared read-only: they need no copy, only to be kept alive.
  std::vector<std::pair<tLayerObject, std::shared_ptr<const tModelSupports>>> supports;
  // Hollows likewise: what their cavities and holes take out of the layers.
  std::vector<tLayerObject> removed;
  std::vector<std::shared_ptr<const tModelHollow>> hollows;
  int64_t facets = 0;
  const auto& models = Form1->ThreeDobjList.ThreeDobjVet;
  for (size_t i = 1; i < models.size(); ++i) {
    const tSTLtype& source = models[i].stltype;
    std::shared_ptr<const tSTLtype> store;
    for (const auto& [data, copy] : copies_) {
      if (data == source.tri.data() && copy->size == source.size) store = copy;
    }
    kept.push_back(std::move(store));
    sources.push_back(SourceOf(source));
    owners.push_back(models.Share(i));
    objects.push_back(PlaceOnPlate(models[i]));
    if (SupportsUsed(models[i]))
      supports.emplace_back(SupportObject(models[i]), models[i].supports);
    AddHollowObjects(models[i], removed);
    if (models[i].hollow) hollows.push_back(models[i].hollow);
    facets += source.size;
  }
  {
    const std::lock_guard lock(shared_->mutex);
    ++shared_->readers;  // until the worker has its copies
  }
  SetBusy(true, QStringLiteral("Indexing %1 facets by height…").arg(facets));
  QThreadPool::globalInstance()->start(
      [shared = shared_, stop = stop_, generation, kept = std::move(kept),
       sources = std::move(sources), owners = std::move(owners), objects = std::move(objects),
       supports = std::move(supports), removed = std::move(removed),
       hollows = std::move(hollows)]() mutable {
        RunInBackground();
        auto plate = std::make_shared<tPlate>();
        QString error;
        bool reading = true;
        try {
          for (size_t i = 0; i < objects.size() && !stop->load(); ++i) {
            if (!kept[i]) kept[i] = SharedCopy(sources[i], *stop);
            objects[i].store = kept[i].get();
            plate->stores.emplace_back(sources[i].tri, kept[i]);
          }
          reading = false;
          shared->EndRead();
          for (auto& [object, held] : supports) {
            if (object.store != nullptr) objects.push_back(object);
            plate->supports.push_back(std::move(held));
          }
          objects.insert(objects.end(), removed.begin(), removed.end());
          plate->hollows = std::move(hollows);
          if (!stop->load()) plate->slicer = std::make_unique<TLayerSlicer>(objects, stop.get());
        } catch (const std::exception& e) {
          if (reading) shared->EndRead();
          error = QString::fromUtf8(e.what());
        }
        if (stop->load()) {
          ++gStoppedBuilds;
          return;
        }
        shared->Post([generation, plate, error](TLayerPreview& panel) {
          panel.BuildDone(generation, plate, error);
        });
      });
}

void TLayerPreview::BuildDone(uint64_t generation, std::shared_ptr<const tPlate> plate,
                              QString error) {
  if (generation != generation_) return;  // a newer build is under way
  SetBusy(false, {});
  if (!error.isEmpty() || !plate->slicer) {
    plate_.reset();
    layerCount_ = 0;
    StatusLabel->setText(QStringLiteral("The layers cannot be shown: ") + error);
    ClearOutline();
    return;
  }
  plate_ = std::move(plate);
  copies_ = plate_->stores;
  layerCount_ = ::LayerCount(plate_->slicer->MaxZ(), profile_.layerHeightMm);
  const bool any = layerCount_ > 0;
  Slider->setEnabled(any);
  SpinBox->setEnabled(any);
  const int keep = std::clamp(Slider->value(), 1, std::max(1, layerCount_));
  {
    const QSignalBlocker b1(Slider), b2(SpinBox);
    Slider->setRange(1, std::max(1, layerCount_));
    SpinBox->setRange(1, std::max(1, layerCount_));
    Slider->setValue(keep);
    SpinBox->setValue(keep);
  }
  if (any) {
    ShowLayer(keep - 1);
  } else {
    shownLayer_ = -1;
    contours_.clear();
    ClearOutline();
    StatusLabel->setText(QStringLiteral("No models on the plate"));
  }
  emit IndexReady();
}

void TLayerPreview::ShowLayer(int32_t layer) {
  if (!plate_ || layer < 0 || layer >= layerCount_) return;
  shownLayer_ = layer;
  tRepairCounts repairs;
  contours_ = plate_->slicer->Cut(ShownHeight(), repairs);
  std::vector<QVector3D> segments;
  const float y = SceneOfPlate(0, 0, ShownHeight()).Y;
  for (const tContour& c : contours_) {
    for (size_t i = 0; i < c.size(); ++i) {
      const tPlatePoint& a = c[i];
      const tPlatePoint& b = c[(i + 1) % c.size()];
      segments.emplace_back(float(a.x), y, float(a.y));
      segments.emplace_back(float(b.x), y, float(b.y));
    }
  }
  if (Form1 != nullptr && Form1->Viewport3D1 != nullptr)
    Form1->Viewport3D1->SetOverlayLines(std::move(segments), kOutlineColor);
  StatusLabel->setText(QStringLiteral("Layer %1 of %2 at %3 mm: %4 %5")
                           .arg(layer + 1)
                           .arg(layerCount_)
                           .arg(ShownHeight(), 0, 'f', 3)
                           .arg(contours_.size())
                           .arg(QLatin1String(contours_.size() == 1 ? "contour" : "contours")));
  StartImage(layer);
}

// One image at a time: while dragging, the steps in between are skipped rather than drawn
// on every core, which the outline's frames need more.
void TLayerPreview::StartImage(int32_t layer) {
  imageWanted_ = true;
  if (imageRunning_) return;
  imageWanted_ = false;
  imageRunning_ = true;
  const uint64_t ticket = ++ticket_;
  const tPrinterFrame seen = frame_.AsSeen();
  const double scale = ImageView->DisplayScale(QSize(seen.ImageWidth(), seen.ImageHeight()));
  QThreadPool::globalInstance()->start([shared = shared_, contours = contours_, frame = frame_,
                                        profile = profile_, ticket, layer, scale] {
    RunInBackground();
    QImage full, picture;
    try {
      auto image = std::make_shared<tLayerImage>();
      // The plate as the viewport shows it, at the printer's pixel size, drawn in at the
      // bottom as the export draws it.
      tPixelLayer shape;
      ToPixelLayer(FootCompensated(contours, profile, layer), frame.AsSeen(), shape);
      RasteriseLayer(shape, *image);
      // The image keeps the worker's pixels alive rather than copying them.
      auto* keep = new std::shared_ptr<tLayerImage>(image);  // freed with the image
      full = QImage(
          image->pixels.data(), image->width, image->height, image->width,
          QImage::Format_Grayscale8,
          [](void* p) { delete static_cast<std::shared_ptr<tLayerImage>*>(p); }, keep);
      picture = DisplayPicture(full, scale);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Layer preview: %s\n", e.what());
    }
    shared->Post([ticket, layer, full, picture](TLayerPreview& panel) {
      panel.ImageDone(ticket, layer, full, picture);
    });
  });
}

void TLayerPreview::ImageDone(uint64_t ticket, int32_t layer, QImage image, QImage picture) {
  if (ticket != ticket_) return;
  imageRunning_ = false;
  // A newer layer was asked for meanwhile: this one is stale.
  if (imageWanted_ && shownLayer_ >= 0) return StartImage(shownLayer_);
  if (image.isNull()) return;
  image_ = std::move(image);
  imageLayer_ = layer;
  picture_ = std::move(picture);
  ShowMarks();
  emit ImageReady(layer);
}

void TLayerPreview::ShowMarks() {
  const std::vector<tIslandMark>& marks = WindowIslandMarks();
  FaultsLabel->setText(FaultLayersText(marks));
  if (picture_.isNull()) return;
  const QImage islands = MarkedPicture(picture_, image_.size(), frame_, marks, imageLayer_);
  const std::vector<tIslandMark> traps =
      TrapMarks(WindowResinTraps(), imageLayer_, profile_.layerHeightMm);
  ImageView->Show(MarkedPicture(islands, image_.size(), frame_, traps, imageLayer_, kTrapMarkColor),
                  image_.size());
}

void TLayerPreview::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Application.Guard([this] {
    Poll();
    if (shownLayer_ >= 0) ShowLayer(shownLayer_);
  });
}

// The outline belongs to the preview: it goes when the preview is closed.
void TLayerPreview::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  ClearOutline();
}

void TLayerPreview::ClearOutline() {
  if (Form1 != nullptr && Form1->Viewport3D1 != nullptr)
    Form1->Viewport3D1->SetOverlayLines({}, kOutlineColor);
}

void TLayerPreview::SetBusy(bool busy, const QString& text) {
  building_ = busy;
  Progress->setVisible(busy);
  if (busy) StatusLabel->setText(text);
}
