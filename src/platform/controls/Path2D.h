#pragma once
// A 2D path control: draws its path data stretched to fill the control's bounds, filled and
// stroked like the platform's default shape (light grey fill, one-pixel black stroke).

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include "scene/PathData.h"

class TPath : public QWidget {
  Q_OBJECT
 public:
  explicit TPath(QWidget* parent = nullptr);
  // Every change goes through this accessor, so it schedules a repaint.
  TPathData& Data();
  const TPathData& Data() const { return data_; }
  QColor Fill() const { return fill_; }
  QColor Stroke() const { return stroke_; }
  float StrokeThickness() const { return thickness_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPathData data_;
  QColor fill_{0xE0, 0xE0, 0xE0};
  QColor stroke_{Qt::black};
  float thickness_ = 1;
};

// The path's figures with their points' bounds mapped onto target; an axis along which the
// points do not spread keeps its scale and starts at the target's edge.
QPainterPath StretchedPath(const TPathData& data, const QRectF& target);
