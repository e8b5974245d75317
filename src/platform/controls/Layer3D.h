#pragma once
// A panel projected onto the screen over a 3D viewport: a flat widget placed by its centre in
// the viewport's own pixel coordinates, drawn over the scene with a plain panel background.

#include <QPoint>
#include <QWidget>

class TLayer3D : public QWidget {
  Q_OBJECT
 public:
  explicit TLayer3D(QWidget* viewport);
  // Size in pixels and centre in the viewport's coordinates.
  void SetBounds(QPoint centre, QSize size);
  QPoint Centre() const { return pos() + QPoint(width() / 2, height() / 2); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};
