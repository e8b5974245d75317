#pragma once
// Plain geometry records shared by every layer.

#include <cstdint>

struct TPointF {
  float X = 0, Y = 0;
  friend bool operator==(const TPointF&, const TPointF&) = default;
};

struct TRectF {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TPoint3D {
  float X = 0, Y = 0, Z = 0;
  friend bool operator==(const TPoint3D&, const TPoint3D&) = default;
};

struct TVector3D {
  float X = 0, Y = 0, Z = 0, W = 0;
};

// #AARRGGBB
using TAlphaColor = uint32_t;

// Held keys and buttons of a mouse event.
enum TShiftStateItem : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
struct TShiftState {
  uint8_t bits = 0;
  bool Contains(TShiftStateItem item) const { return (bits & item) != 0; }
};

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
