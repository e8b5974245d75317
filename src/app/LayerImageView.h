#pragma once
// The layer image's 2-D view: zoomed by the wheel about the pointer, dragged by hand. The image
// is shown at the view's own resolution: the scene keeps the printer's pixels as its units,
// and a smaller picture is stretched over them, so a step of the slider converts only what
// the screen shows.

#include <QGraphicsView>
#include <QImage>
#include <QSize>
#include <functional>

class QGraphicsPixmapItem;

class TLayerImageView : public QGraphicsView {
 public:
  explicit TLayerImageView(QWidget* parent);

  // The scale (at most 1) at which an image of the given full size shows every screen pixel:
  // the fitted view's until a first image is shown, then the zoom's.
  double DisplayScale(QSize full) const;
  // Shows a picture of an image of the given full size; the first one is fitted into the view.
  void Show(const QImage& picture, QSize full);
  const QGraphicsPixmapItem& Item() const { return *item_; }
  // Called after a zoom that shows the image larger than its picture holds.
  std::function<void()> SharperWanted;

 protected:
  void wheelEvent(QWheelEvent* e) override;

 private:
  QGraphicsPixmapItem* item_ = nullptr;
  double shownScale_ = 0;  // of the picture in the item, 0 before the first
};

// The picture of a grey image at a scale (at most 1), smoothed, ready for a pixmap.
QImage DisplayPicture(const QImage& full, double scale);
