#pragma once
// The layer preview: a slider and a spin box over the plate's layers. The chosen layer's
// contours show as an outline in the main window's viewport at the layer's height, and its
// printer image in a 2-D view that zooms with the wheel. The height index is built on a worker
// thread whenever the models on the plate change (added, moved, levelled); images are drawn on
// worker threads and shown when ready, stale ones dropped.
//
// The index reads copies of the models' facets, made by the build's worker: the window's stores
// are read from that thread only while the copy runs. A store must stay as it is until then, so
// whatever frees or changes one calls ReleaseStores() first; the destructor does the same.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "LayerRule.h"
#include "LayerSlicer.h"
#include "PrinterFrame.h"
#include "PrinterProfile.h"

class QGraphicsView;
class QLabel;
class QProgressBar;
class QSlider;
class QSpinBox;
class TLayerImageView;

class TLayerPreview : public QWidget {
  Q_OBJECT
 public:
  explicit TLayerPreview(QWidget* parent = nullptr);
  ~TLayerPreview() override;

  QSlider* Slider = nullptr;
  QSpinBox* SpinBox = nullptr;
  QLabel* StatusLabel = nullptr;
  QProgressBar* Progress = nullptr;
  TLayerImageView* ImageView = nullptr;
  QLabel* FaultsLabel = nullptr;  // the layers the islands check marks

  // Reads the plate's models again now (the panel also notices changes by itself).
  void Refresh();
  // Layers of the current plate (0 until the index is ready) and their height.
  int32_t LayerCount() const { return layerCount_; }
  double LayerHeight() const { return profile_.layerHeightMm; }
  const tPrinterFrame& Frame() const { return frame_; }
  // The shown layer (0-based, -1 for none), its cut height and contours.
  int32_t ShownLayer() const { return shownLayer_; }
  double ShownHeight() const { return LayerCutHeight(shownLayer_, profile_.layerHeightMm); }
  const std::vector<tContour>& ShownContours() const { return contours_; }
  // The last image shown in the 2-D view and its layer (-1 for none).
  const QImage& ShownImage() const { return image_; }
  int32_t ImageLayer() const { return imageLayer_; }
  // Whether an index build for the current models is still running.
  bool Busy() const { return building_; }
  // Stops a running copy of the models' facets and waits for it; the next poll starts over
  // with fresh copies. Call it before a model's store is freed or changed.
  void ReleaseStores();
  // Index builds of any panel stopped before their end (by a close or a newer build).
  static int64_t StoppedBuilds();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 signals:
  void IndexReady();
  void ImageReady(int layer);

 private:
  struct tShared;
  struct tPlate;

  void Poll();
  void StartBuild();
  void BuildDone(uint64_t generation, std::shared_ptr<const tPlate> plate, QString error);
  void StopBuild();
  void ShowLayer(int32_t layer);
  void StartImage(int32_t layer);
  void ImageDone(uint64_t ticket, int32_t layer, QImage image, QImage picture);
  void ClearOutline();
  // The picture with the islands check's marks of its layer, and the layers named.
  void ShowMarks();
  void SetBusy(bool busy, const QString& text);

  tPrinterProfile profile_;
  tPrinterFrame frame_;
  std::shared_ptr<tShared> shared_;
  std::shared_ptr<const tPlate> plate_;
  std::vector<uint64_t> key_;  // what the current index was built from
  uint64_t generation_ = 0;    // index builds started
  uint64_t ticket_ = 0;        // images asked for
  bool building_ = false;
  bool imageRunning_ = false;  // an image is being drawn
  bool imageWanted_ = false;   // the shown layer's image is still to be drawn
  int32_t layerCount_ = 0;
  int32_t shownLayer_ = -1;
  int32_t imageLayer_ = -1;
  std::vector<tContour> contours_;
  QImage image_;
  QImage picture_;  // of image_, as the view shows it, without the marks
  // Copies of the models' facets by the address of the window's own store.
  std::vector<std::pair<const void*, std::shared_ptr<const tSTLtype>>> copies_;
  std::shared_ptr<std::atomic<bool>> stop_;  // the running build's
  QTimer poll_;
};
