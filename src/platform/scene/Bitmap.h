#pragma once
// A 32-bit bitmap with alpha, written pixel by pixel between Map and Unmap, and the HSL colour
// model. No GL and no widgets.

#include <QImage>

#include "rtl/Types.h"

enum class TMapAccess { Read, Write, ReadWrite };

// Mapped pixels of a bitmap; valid until Unmap.
class TBitmapData {
 public:
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Outside the bitmap nothing is written.
  void SetPixel(int x, int y, TAlphaColor color);
  TAlphaColor GetPixel(int x, int y) const;

 private:
  friend class TBitmap;
  QImage* image_ = nullptr;
  int width_ = 0, height_ = 0;
};

class TBitmap {
 public:
  TBitmap(int width, int height);
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  // False when the bitmap has no pixels to map (empty, or its memory could not be had).
  bool Map(TMapAccess access, TBitmapData& data);
  void Unmap(TBitmapData& data);
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

// Hue, saturation and lightness, each 0 to 1, to an opaque colour by the CSS Color Level 3
// rule; each channel scaled by 255 and rounded to the nearest integer, ties to even.
TAlphaColor HSLtoRGB(float H, float S, float L);
