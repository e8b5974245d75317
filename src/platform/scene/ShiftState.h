#pragma once
// The held buttons and keys of a Qt input event, as the system's shift state.

#include <Qt>

#include "rtl/Types.h"

TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
