/*
 * Paints the toolbar's pictures with vector shapes instead of loading image files. Each public
 * function hands its paint routine to Draw, which supplies a transparent 48 x 48 pixmap and an
 * antialiased painter, so coordinates in the routines are pixels on that square. Every call paints
 * a new pixmap, and a QPixmap needs the GUI application to exist first.
 */
#include "ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace {

const QColor kInk(0x3A, 0x5F, 0xA8);
const QColor kAccent(0x64, 0x95, 0xED);

QPixmap Draw(const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(48, 48);
  // A new pixmap's contents are undefined until filled.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  paint(painter);
  return pixmap;
}

// An isometric box, the model, with a plus badge: add a model.
void PaintAddModel(QPainter& p) {
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The corners of the top face; mid is the front one, shared by all three faces. The two side
  // faces drop 18 from it, down to y = 38.
  const QPointF top(20, 6), left(6, 13), right(34, 13), mid(20, 20);
  p.setBrush(kAccent.lighter(140));
  p.drawPolygon(QPolygonF{top, right, mid, left});
  p.setBrush(kAccent);
  p.drawPolygon(QPolygonF{left, mid, mid + QPointF(0, 18), left + QPointF(0, 18)});
  p.setBrush(kAccent.darker(120));
  p.drawPolygon(QPolygonF{mid, right, right + QPointF(0, 18), mid + QPointF(0, 18)});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2E, 0x8B, 0x57));
  // Painted after the box so it covers the corner; it spans 26 to 46, inside the picture.
  p.drawEllipse(QPointF(36, 36), 10, 10);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(36, 30), QPointF(36, 42));
  p.drawLine(QPointF(30, 36), QPointF(42, 36));
}

// Stacked slices: the layers of a print.
void PaintLayers(QPainter& p) {
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // From the bottom up, at y = 34, 24 and 14, so each slice overlaps the one below and the light
  // one ends on top.
  for (int i = 2; i >= 0; --i) {
    const qreal y = 14 + i * 10;
    p.setBrush(i == 0 ? kAccent.lighter(140) : kAccent);
    p.drawPolygon(QPolygonF{{24, y - 8}, {42, y}, {24, y + 8}, {6, y}});
  }
}

// A cog: settings.
void PaintSettings(QPainter& p) {
  QPainterPath cog;
  const QPointF c(24, 24);
  const int teeth = 8;
  for (int i = 0; i < teeth * 2; ++i) {
    // Sixteen arcs of 22.5 degrees, even ones at the tooth radius 19 and odd ones at 14. The first
    // runs from -11.25 to 11.25 degrees. Neighbours share an angle, so the line joining them is a
    // tooth's flank.
    const qreal a0 = (i - 0.5) * M_PI / teeth, a1 = (i + 0.5) * M_PI / teeth;
    const qreal r = (i % 2 == 0) ? 19 : 14;
    const QPointF p0 = c + QPointF(qCos(a0), qSin(a0)) * r,
                  p1 = c + QPointF(qCos(a1), qSin(a1)) * r;
    if (i == 0)
      cog.moveTo(p0);
    else
      cog.lineTo(p0);
    cog.lineTo(p1);
  }
  cog.closeSubpath();
  // A path fills by the odd-even rule by default, so this inner circle becomes a hole.
  cog.addEllipse(c, 6, 6);
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAccent);
  p.drawPath(cog);
}

// Two slices with an arrow leaving them: the layers go out to a file.
void PaintExportLayers(QPainter& p) {
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  for (int i = 1; i >= 0; --i) {
    const qreal y = 26 + i * 10;
    p.setBrush(i == 0 ? kAccent.lighter(140) : kAccent);
    p.drawPolygon(QPolygonF{{20, y - 7}, {36, y}, {20, y + 7}, {4, y}});
  }
  p.setPen(QPen(QColor(0x2E, 0x8B, 0x57), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(30, 20), QPointF(42, 6));
  // The head's corner is the shaft's end, (42, 6).
  p.drawPolyline(QPolygonF{{33, 6}, {42, 6}, {42, 15}});
}

}  // namespace

QPixmap AddModelIcon() {
  return Draw(PaintAddModel);
}
QPixmap LayersIcon() {
  return Draw(PaintLayers);
}
QPixmap SettingsIcon() {
  return Draw(PaintSettings);
}
QPixmap ExportLayersIcon() {
  return Draw(PaintExportLayers);
}
