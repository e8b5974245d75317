#include "Layer3D.h"

#include <QPainter>

TLayer3D::TLayer3D(QWidget* viewport) : QWidget(viewport) {
  setAttribute(Qt::WA_StyledBackground, false);
}

void TLayer3D::SetBounds(QPoint centre, QSize size) {
  setGeometry(QRect(centre - QPoint(size.width() / 2, size.height() / 2), size));
}

// The panel background: light grey with a thin border, like a tool window.
void TLayer3D::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xF0, 0xF0, 0xF0));
  painter.setPen(QColor(0xB4, 0xB4, 0xB4));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
