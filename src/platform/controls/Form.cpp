/*
 * Shows a solid fill through the window palette; any other kind resets the whole palette.
 */
#include "Form.h"

#include <QPalette>

void TForm::SetFill(const TBrush& fill) {
  fill_ = fill;
  const bool solid = fill.Kind == TBrushKind::Solid;
  QPalette p = palette();
  if (solid)
    p.setColor(QPalette::Window, QColor::fromRgba(fill.Color));
  else
    p = QPalette();
  setPalette(p);
  setAutoFillBackground(solid);
}
