/*
 * Folds Qt's separate button and modifier masks into one bit set; each flag is tested on its own,
 * so held keys and buttons combine.
 */
#include "ShiftState.h"

TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  TShiftState s;
  if (modifiers & Qt::ShiftModifier) s.bits |= ssShift;
  if (modifiers & Qt::AltModifier) s.bits |= ssAlt;
  if (modifiers & Qt::ControlModifier) s.bits |= ssCtrl;
  if (buttons & Qt::LeftButton) s.bits |= ssLeft;
  if (buttons & Qt::RightButton) s.bits |= ssRight;
  if (buttons & Qt::MiddleButton) s.bits |= ssMiddle;
  return s;
}
