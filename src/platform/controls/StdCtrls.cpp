/*
 * Paints a progress arc from a start angle and a sweep, both negated for Qt: a start of -90
 * becomes 1440, twelve o'clock, and a sweep of 90 becomes -1440, a quarter turn clockwise.
 */
#include "StdCtrls.h"

#include <QPainter>

void TArc::SetStartAngle(float a) {
  startAngle_ = a;
  update();
}

void TArc::SetEndAngle(float a) {
  endAngle_ = a;
  update();
  // Sent after the field is stored, and also when the value is unchanged.
  emit EndAngleChanged(a);
}

void TArc::SetStroke(QColor color, float thickness) {
  stroke_ = color;
  thickness_ = thickness;
  update();
}

void TArc::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(stroke_, thickness_, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  const qreal inset = thickness_ / 2;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  // Qt counts angles counter-clockwise in 1/16 degree; ours run clockwise.
  painter.drawArc(box, qRound(-startAngle_ * 16), qRound(-endAngle_ * 16));
}
