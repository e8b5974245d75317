/*
 * Paints the swatch and turns mouse events into signals. The press handler notes in pressed_
 * whether the left button went down; the release handler tests and clears it.
 */
#include "ColorBox.h"

#include <QMouseEvent>
#include <QPainter>

TColorBox::TColorBox(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held, so hovering would emit no
  // MouseMove.
  setMouseTracking(true);
}

void TColorBox::SetColor(TAlphaColor c) {
  color_ = c;
  update();
}

void TColorBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgba(color_));
}

void TColorBox::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

// A click is a left press and release both inside the swatch.
void TColorBox::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit Click();
}

void TColorBox::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  emit MouseMove(ShiftStateOf(event->buttons(), event->modifiers()), float(p.x()), float(p.y()));
}
