/*
 * Paints two simple widgets straight from their fields. The setters store a value and call
 * update(), so several changes in a row are normally merged into one paintEvent, which reads the
 * latest values.
 */
#include "Shapes.h"

#include <QPainter>

TCircle::TCircle(QWidget* parent) : QWidget(parent) {}

void TCircle::SetFill(QColor c) {
  fill_ = c;
  update();
}

void TCircle::SetStroke(QColor c) {
  stroke_ = c;
  update();
}

void TCircle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(stroke_, 1));
  painter.setBrush(fill_);
  // Half a pixel in, so the one-pixel stroke stays inside the box.
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

TLine::TLine(QWidget* parent) : QWidget(parent) {}

void TLine::SetLineType(TLineType t) {
  type_ = t;
  update();
}

void TLine::SetStroke(QColor c, float thickness) {
  stroke_ = c;
  thickness_ = thickness;
  update();
}

void TLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A flat cap ends the stroke exactly at the end points, where a square or round one would add
  // half the thickness.
  painter.setPen(QPen(stroke_, thickness_, Qt::SolidLine, Qt::FlatCap));
  const QRectF r(rect());
  // A stroke is centred on its line, so Top and Left move in by half of it: a thickness of 4 puts
  // Top at y = 2, covering 0 to 4.
  const qreal half = thickness_ / 2;
  switch (type_) {
    case TLineType::Top:
      painter.drawLine(QPointF(r.left(), r.top() + half), QPointF(r.right() + 1, r.top() + half));
      break;
    case TLineType::Bottom:
      painter.drawLine(QPointF(r.left(), r.bottom() + 1 - half),
                       QPointF(r.right() + 1, r.bottom() + 1 - half));
      break;
    case TLineType::Left:
      painter.drawLine(QPointF(r.left() + half, r.top()), QPointF(r.left() + half, r.bottom() + 1));
      break;
    case TLineType::Diagonal:
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawLine(r.topLeft(), r.bottomRight());
      break;
  }
}
