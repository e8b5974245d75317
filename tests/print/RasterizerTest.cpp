#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "PrintFixtures.h"
#include "PrinterFrame.h"
#include "Rasterizer.h"

using namespace printfix;

namespace {

// Plate points of an axis-aligned rectangle, counter-clockwise (a solid) or clockwise (a hole).
tContour RectContour(double x0, double y0, double x1, double y1, bool clockwise = false) {
  tContour c = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) std::reverse(c.begin(), c.end());
  return c;
}

// Area of pixel (col, row) inside the rectangle of pixel coordinates [u0, u1] x [v0, v1].
double Overlap(int col, int row, double u0, double v0, double u1, double v1) {
  const double w = std::max(0.0, std::min(col + 1.0, u1) - std::max<double>(col, u0));
  const double h = std::max(0.0, std::min(row + 1.0, v1) - std::max<double>(row, v0));
  return w * h;
}

// A 10 mm plate at 10 pixels: plate point (x, y) falls on pixel coordinates (x + 5, 5 - y).
double Px(int col, int row, double x0, double y0, double x1, double y1) {
  return Overlap(col, row, x0 + 5, 5 - y1, x1 + 5, 5 - y0);
}

struct RasterCase {
  const char* name;
  std::vector<tContour> contours;
  bool mirrorX, mirrorY;
  std::function<double(int, int)> coverage;  // expected, 0..1
  bool clipped;
};

}  // namespace

TEST(RasteriseLayer, CoversKnownShapesByArea) {
  const std::vector<RasterCase> cases = {
      {"square on pixel edges",
       {RectContour(-2, 0, 1, 3)},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2, 0, 1, 3); },
       false},
      {"square half a pixel off",
       {RectContour(-2.5, 0, 0.5, 3)},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2.5, 0, 0.5, 3); },
       false},
      {"sloped edge",
       {{{-3, -3}, {3, -3}, {-3, 3}}},
       false,
       false,
       [](int c, int r) {  // pixels (2, 8), (8, 8), (2, 2): the diagonal halves its pixels
         return c < 2 || r > 7 ? 0.0 : c < r ? 1.0 : c == r ? 0.5 : 0.0;
       },
       false},
      {"a hole stays empty",
       {RectContour(-4, -4, 4, 4), RectContour(-1.5, -1.5, 1.5, 1.5, true)},
       false,
       false,
       [](int c, int r) { return Px(c, r, -4, -4, 4, 4) - Px(c, r, -1.5, -1.5, 1.5, 1.5); },
       false},
      {"overlapping squares give their union",
       {RectContour(-4, -4, 1, 1), RectContour(-1, -1, 4, 4)},
       false,
       false,
       [](int c, int r) { return std::min(1.0, Px(c, r, -4, -4, 1, 1) + Px(c, r, -1, -1, 4, 4)); },
       false},
      {"a clockwise solid fills too",
       {RectContour(-2, 0, 1, 3, true)},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2, 0, 1, 3); },
       false},
      {"mirrored across the middle column",
       {RectContour(-4, 1, -2.5, 2)},
       true,
       false,
       [](int c, int r) { return Px(9 - c, r, -4, 1, -2.5, 2); },
       false},
      {"mirrored across the middle row",
       {RectContour(-4, 1, -2.5, 2)},
       false,
       true,
       [](int c, int r) { return Px(c, 9 - r, -4, 1, -2.5, 2); },
       false},
      {"clipped at the plate's edges",
       {RectContour(3, -7, 8.5, -2.5)},
       false,
       false,
       [](int c, int r) { return Px(c, r, 3, -5, 5, -2.5); },
       true},
      {"wholly beside the plate",
       {RectContour(6, 0, 9, 2)},
       false,
       false,
       [](int, int) { return 0.0; },
       true},
      {"nothing", {}, false, false, [](int, int) { return 0.0; }, false},
      // A stray vertex far off the plate: its spike covers the plate up to the edge, and the
      // rows of the square stay drawn.
      {"a spike to a vertex 1e10 mm beyond the near edge",
       {{{-2, 3}, {-2, 0}, {-0.5, -1e10}, {1, 0}, {1, 3}}},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2, -5, 1, 3); },
       true},
      {"a spike to a vertex 1e10 mm beyond the far edge",
       {{{-2, 0}, {1, 0}, {1, 3}, {0, 1e10}, {-2, 3}}},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2, 0, 1, 5); },
       true},
      {"a spike to a vertex 1e300 mm away",
       {{{-2, 3}, {-2, 0}, {-0.5, -1e300}, {1, 0}, {1, 3}}},
       false,
       false,
       [](int c, int r) { return Px(c, r, -2, -5, 1, 3); },
       true},
  };
  tLayerImage image;  // reused, as an export does: every case must clear what the last drew
  for (const RasterCase& k : cases) {
    const tPrinterFrame frame{10, 10, 10, 10, false, k.mirrorX, k.mirrorY};
    RasteriseLayer(frame.ToPixels(k.contours), frame.Raster(), image);
    ASSERT_EQ(image.width, 10) << k.name;
    ASSERT_EQ(image.height, 10) << k.name;
    ASSERT_EQ(image.pixels.size(), 100u) << k.name;
    uint64_t sum = 0;
    for (int r = 0; r < 10; ++r) {
      for (int c = 0; c < 10; ++c) {
        const double expected = k.coverage(c, r) * 255;
        const int got = image.pixels[static_cast<size_t>(r * 10 + c)];
        const double slack = (expected == 0 || expected == 255) ? 0 : 0.5;  // 50 %: 127 or 128
        EXPECT_NEAR(got, expected, slack) << k.name << " at column " << c << ", row " << r;
        sum += static_cast<uint64_t>(got);
      }
    }
    EXPECT_EQ(image.litSum, sum) << k.name;
    EXPECT_EQ(image.clipped, k.clipped) << k.name;
  }
}

// The generated sphere sliced and drawn at 50 micrometres: every layer's lit area lies between
// the cross-sections of the sphere through the facets' corners and of the sphere the facets
// still enclose (corners on radius 20, each facet's corners within 0.035 rad of its middle).
TEST(RasteriseLayer, SphereLayersMatchItsCrossSections) {
  tSTLtype sphere;
  AddGenSphere(sphere, 20000);
  const TLayerSlicer slicer({{&sphere}});
  const double outer = 20, inner = 20 * std::cos(0.035);
  const tPrinterFrame frame;  // 100 mm at 2000 pixels
  const double pixelArea = 0.05 * 0.05;
  tLayerImage image;
  tRepairCounts repairs;
  for (double z = 0.5; z < 40; z += 1) {
    const std::vector<tContour> contours = slicer.Cut(z, repairs);
    RasteriseLayer(frame.ToPixels(contours), frame.Raster(), image);
    const double d2 = (z - 20) * (z - 20);
    const double most = std::numbers::pi * (outer * outer - d2);
    const double least = std::numbers::pi * (inner * inner - d2);
    double polygon = 0;
    for (const tContour& c : contours) polygon += SignedArea(c);
    const double lit = static_cast<double>(image.litSum) / 255 * pixelArea;
    EXPECT_GE(polygon, least) << "z " << z;
    EXPECT_LE(polygon, most) << "z " << z;
    // The image holds the contour's area up to the rounding of its edge pixels to 1/255.
    EXPECT_NEAR(lit, polygon, 2 * std::numbers::pi * outer / 0.05 * 0.5 / 255 * pixelArea)
        << "z " << z;
  }
  EXPECT_EQ(repairs.closedChains + repairs.droppedChains + repairs.flippedFacets +
                repairs.droppedSegments,
            0);
}

// Edges that start, end and cross between bands, a hole, and parts beyond every side: drawn in
// bands of any height, the rows come out as the whole image has them.
TEST(TBandRasteriser, BandsOfAnyHeightGiveTheWholeImage) {
  tPixelLayer layer;
  layer.width = 37;
  layer.height = 29;
  tContour star;
  for (int i = 0; i < 14; ++i) {
    const double a = std::numbers::pi * i / 7, r = i % 2 == 0 ? 24.0 : 7.5;
    star.push_back({18.3 + r * std::cos(a), 14.1 + r * std::sin(a)});
  }
  layer.contours = {star, {{12.2, 10.7}, {12.2, 17.9}, {24.6, 17.9}, {24.6, 10.7}}};
  tLayerImage whole;
  RasteriseLayer(layer, whole);
  ASSERT_TRUE(whole.clipped);
  ASSERT_GT(whole.litSum, 0u);
  TBandRasteriser raster;
  for (const int32_t band : {1, 2, 5, 28, 29, 64}) {
    raster.Start(layer);
    std::vector<uint8_t> pixels(whole.pixels.size(), 7);
    uint64_t lit = 0;
    for (int32_t top = 0; top < layer.height; top += band) {
      const int32_t rows = std::min(band, layer.height - top);
      lit += raster.FillBand(top, rows, pixels.data() + static_cast<size_t>(top) * layer.width);
    }
    EXPECT_EQ(pixels, whole.pixels) << "bands of " << band << " rows";
    EXPECT_EQ(lit, whole.litSum) << "bands of " << band << " rows";
  }
}
