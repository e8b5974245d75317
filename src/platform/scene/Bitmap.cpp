#include "Bitmap.h"

#include <algorithm>
#include <cmath>

void TBitmapData::SetPixel(int x, int y, TAlphaColor color) {
  if (image_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  reinterpret_cast<QRgb*>(image_->scanLine(y))[x] = color;
}

TAlphaColor TBitmapData::GetPixel(int x, int y) const {
  if (image_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return reinterpret_cast<const QRgb*>(image_->constScanLine(y))[x];
}

TBitmap::TBitmap(int width, int height) : image_(width, height, QImage::Format_ARGB32) {
  if (!image_.isNull()) image_.fill(Qt::transparent);
}

bool TBitmap::Map(TMapAccess, TBitmapData& data) {
  if (image_.isNull()) return false;
  data.image_ = &image_;
  data.width_ = image_.width();
  data.height_ = image_.height();
  return true;
}

void TBitmap::Unmap(TBitmapData& data) {
  data = TBitmapData();
}

namespace {

// The CSS hue function: one channel from the hue shifted for it.
double HueToChannel(double p, double q, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return p + (q - p) * h * 6;
  if (h * 2 < 1) return q;
  if (h * 3 < 2) return p + (q - p) * (2.0 / 3.0 - h) * 6;
  return p;
}

uint32_t Byte(double channel) {
  double v = std::clamp(channel, 0.0, 1.0) * 255.0;
  // A channel that is exactly half-way (hue 90 or 270 degrees at this lightness) can come out
  // a hair off it in binary; it is still a tie.
  const double whole = std::floor(v);
  if (std::fabs(v - whole - 0.5) < 1e-9) v = whole + 0.5;
  // nearbyint rounds ties to even under the default rounding mode.
  return static_cast<uint32_t>(std::nearbyint(v));
}

}  // namespace

TAlphaColor HSLtoRGB(float H, float S, float L) {
  const double h = H, s = S, l = L;
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  const uint32_t r = Byte(HueToChannel(p, q, h + 1.0 / 3.0));
  const uint32_t g = Byte(HueToChannel(p, q, h));
  const uint32_t b = Byte(HueToChannel(p, q, h - 1.0 / 3.0));
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
