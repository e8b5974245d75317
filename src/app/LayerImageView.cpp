/*
 * Shows a layer picture in a scene measured in the full image's pixels, whatever the picture's own
 * resolution. DisplayScale() tells the caller how large a picture to make, DisplayPicture() makes
 * it and Show() stretches it over the scene. Zooming past the picture's detail calls SharperWanted
 * for a new one.
 */
#include "LayerImageView.h"

#include <QGraphicsPixmapItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

TLayerImageView::TLayerImageView(QWidget* parent) : QGraphicsView(parent) {
  setScene(new QGraphicsScene(this));  // owned by the view
  setBackgroundBrush(Qt::black);
  setDragMode(QGraphicsView::ScrollHandDrag);
  item_ = scene()->addPixmap({});
  item_->setTransformationMode(Qt::SmoothTransformation);
}

double TLayerImageView::DisplayScale(QSize full) const {
  if (full.isEmpty()) return 1;
  double zoom = transform().m11();
  // Before the first picture the fit is worked out by hand: a 4000 x 2000 image in a 1000 x 800
  // viewport gives min(0.25, 0.4) = 0.25.
  if (shownScale_ == 0) {
    const QSize room = viewport()->size();
    zoom = std::min(double(room.width()) / full.width(), double(room.height()) / full.height());
  }
  return std::clamp(zoom * devicePixelRatioF(), 1e-3, 1.0);
}

void TLayerImageView::Show(const QImage& picture, QSize full) {
  if (picture.isNull() || full.isEmpty()) return;
  const bool first = shownScale_ == 0;
  shownScale_ = double(picture.width()) / full.width();
  item_->setPixmap(QPixmap::fromImage(picture));
  // Each axis has its own factor, since the picture's sides were rounded separately.
  item_->setTransform(QTransform::fromScale(double(full.width()) / picture.width(),
                                            double(full.height()) / picture.height()));
  scene()->setSceneRect(0, 0, full.width(), full.height());
  if (first) fitInView(item_, Qt::KeepAspectRatio);
}

void TLayerImageView::wheelEvent(QWheelEvent* e) {
  // One wheel notch is 120 units; finer devices send fractions of a step.
  const double steps = e->angleDelta().y() / 120.0;
  if (steps == 0) return;
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  const double factor = std::pow(1.25, steps);
  const double now = transform().m11();
  if (now * factor < 0.02 || now * factor > 64) return;
  scale(factor, factor);
  e->accept();
  // The 1 percent margin keeps rounding in the picture's width from asking again.
  const double wanted = std::min(1.0, transform().m11() * devicePixelRatioF());
  if (shownScale_ > 0 && wanted > shownScale_ * 1.01 && SharperWanted) SharperWanted();
}

QImage DisplayPicture(const QImage& full, double scale) {
  if (full.isNull()) return {};
  // A side is at least one pixel: 3 rows at scale 0.1 would round to 0.
  const QImage grey = scale >= 1 ? full
                                 : full.scaled(std::max(1, int(std::lround(full.width() * scale))),
                                               std::max(1, int(std::lround(full.height() * scale))),
                                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The screen's own format: a pixmap takes it without another conversion.
  return grey.convertToFormat(QImage::Format_RGB32);
}
