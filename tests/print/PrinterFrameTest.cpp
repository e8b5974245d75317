// The printer frame: where a model placed on the plate lands in the printer's image, for each
// preset, orientation and mirroring. The expected boxes are those of the images the layout's
// own slicer (PrusaSlicer 2.5) exports for the same screen and the same box; PeerImagesTest
// makes them again when that program is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PrinterFrame.h"
#include "PrinterProfile.h"
#include "Rasterizer.h"

namespace {

struct tPixelBox {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const tPixelBox&, const tPixelBox&) = default;
};

std::ostream& operator<<(std::ostream& o, const tPixelBox& b) {
  return o << b.width << "x" << b.height << "+" << b.left << "+" << b.top;
}

tPixelBox LitBox(const tLayerImage& image) {
  int left = image.width, right = -1, top = image.height, bottom = -1;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      if (image.pixels[static_cast<size_t>(r) * image.width + c] == 0) continue;
      left = std::min(left, c), right = std::max(right, c);
      top = std::min(top, r), bottom = std::max(bottom, r);
    }
  }
  return right < 0 ? tPixelBox{} : tPixelBox{left, top, right - left + 1, bottom - top + 1};
}

struct tScreen {
  const char* name;
  double width, height;
  int pixelsX, pixelsY;
};
constexpr tScreen kSl1{"SL1", 120.96, 68.04, 2560, 1440};
constexpr tScreen kSl1s{"SL1S", 128, 81, 2560, 1620};
constexpr tScreen kPlate{"100 mm plate", 100, 100, 2000, 2000};

struct tFrameCase {
  tScreen screen;
  bool portrait, mirrorX, mirrorY;
  tPixelBox expected;  // of the box 30 x 10 mm whose corner is 10 mm right of and 5 mm in
                       // front of the plate's near left corner
};

TEST(PrinterFrame, BoxLandsWhereThePeerPutsIt) {
  const tFrameCase cases[] = {
      {kSl1, true, false, false, {1122, 1713, 213, 636}},
      {kSl1, true, false, true, {1122, 211, 213, 636}},
      {kSl1, true, true, false, {105, 1713, 213, 636}},
      {kSl1, true, true, true, {105, 211, 213, 636}},
      {kSl1, false, false, false, {211, 1122, 636, 213}},
      {kSl1, false, false, true, {211, 105, 636, 213}},
      {kSl1, false, true, false, {1713, 1122, 636, 213}},
      {kSl1, false, true, true, {1713, 105, 636, 213}},
      {kSl1s, true, true, false, {100, 1760, 200, 600}},
      {kPlate, false, false, false, {200, 1700, 600, 200}},
  };
  tLayerImage image;
  for (const tFrameCase& k : cases) {
    const tScreen& s = k.screen;
    const std::string row = std::string(s.name) + (k.portrait ? " portrait" : " landscape") +
                            " mirror " + std::to_string(k.mirrorX) + std::to_string(k.mirrorY);
    const tPrinterFrame frame{s.width,    s.height,  s.pixelsX, s.pixelsY,
                              k.portrait, k.mirrorX, k.mirrorY};
    // Plate coordinates are taken from the plate's centre.
    const double x0 = 10 - s.width / 2, y0 = 5 - s.height / 2;
    const tContour box = {{x0, y0}, {x0 + 30, y0}, {x0 + 30, y0 + 10}, {x0, y0 + 10}};
    RasteriseLayer(frame.ToPixels({box}), frame.Raster(), image);
    EXPECT_EQ(image.width, k.portrait ? s.pixelsY : s.pixelsX) << row;
    EXPECT_EQ(image.height, k.portrait ? s.pixelsX : s.pixelsY) << row;
    EXPECT_EQ(LitBox(image), k.expected) << row;
    EXPECT_FALSE(image.clipped) << row;
    // 300 mm² whatever the orientation.
    EXPECT_NEAR(double(image.litSum) / 255 * frame.PixelAreaMm2(), 300, 0.01) << row;
    // And back: the pixel under the box's corner maps to the corner.
    const tPlatePoint corner = frame.ToPlate(frame.ToPixel({x0, y0}));
    EXPECT_NEAR(corner.x, x0, 1e-9) << row;
    EXPECT_NEAR(corner.y, y0, 1e-9) << row;
  }
}

// The plate stays display_width across and display_height deep whatever the orientation: a
// 100 mm bar fits the SL1's 120.96 mm.
TEST(PrinterFrame, PortraitKeepsThePlatesWidthAcross) {
  tPrinterProfile p;
  p.displayWidthMm = 120.96;
  p.displayHeightMm = 68.04;
  p.pixelsX = 2560;
  p.pixelsY = 1440;
  p.orientation = TDisplayOrientation::portrait;
  const tPrinterFrame f = PrinterFrame(p);
  EXPECT_EQ(f.plateWidthMm, 120.96);
  EXPECT_TRUE(f.OnPlate(50, 0));
  EXPECT_TRUE(f.OnPlate(-50, 0));
  EXPECT_FALSE(f.OnPlate(0, 35));
  EXPECT_EQ(f.ImageWidth(), 1440);
  EXPECT_EQ(f.ImageHeight(), 2560);
  const tPrinterFrame seen = f.AsSeen();
  EXPECT_EQ(seen.ImageWidth(), 2560);
  EXPECT_FALSE(seen.mirrorX);
}

}  // namespace
