#pragma once
// A top-level window with the background fill of the layout: none (the style's own
// background) or a solid colour.

#include <QRect>
#include <QWidget>

#include "rtl/Types.h"

enum class TBrushKind { None, Solid };

struct TBrush {
  TBrushKind Kind = TBrushKind::None;
  TAlphaColor Color = 0xFFFFFFFF;
};

class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr) : QWidget(parent) {}
  const TBrush& Fill() const { return fill_; }
  void SetFill(const TBrush& fill);
  QString Caption() const { return windowTitle(); }
  void SetCaption(const QString& c) { setWindowTitle(c); }

 private:
  TBrush fill_;
};

// A control of the layout: created under its parent (which owns it), named and placed.
template <typename T>
T* Placed(QWidget* parent, const char* name, QRect bounds) {
  auto* w = new T(parent);
  w->setObjectName(QLatin1String(name));
  w->setGeometry(bounds);
  return w;
}
