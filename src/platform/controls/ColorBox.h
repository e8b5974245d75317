#pragma once
// A colour swatch: shows one colour, reports clicks and pointer moves over it.

#include <QWidget>

#include "rtl/Types.h"
#include "scene/ShiftState.h"

class TColorBox : public QWidget {
  Q_OBJECT
 public:
  explicit TColorBox(QWidget* parent = nullptr);
  TAlphaColor Color() const { return color_; }
  void SetColor(TAlphaColor c);

 signals:
  void Click();
  // Pointer position in the swatch's own coordinates.
  void MouseMove(TShiftState shift, float x, float y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TAlphaColor color_ = 0xFF000000;
  bool pressed_ = false;
};
