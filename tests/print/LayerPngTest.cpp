// The PNG encoder read back by an independent decoder, and layers handed on as the rasteriser's
// runs instead of rows of pixels: the same bytes, layers and top view either way.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ExportError.h"
#include "LayerPipeline.h"
#include "LayerPng.h"
#include "PngDecode.h"

namespace {

// The pixels as runs of at most `longest` pixels of one value, a run going on across row ends:
// the encoder's input from the rasteriser.
std::vector<uint8_t> FromRuns(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                              int64_t longest) {
  std::vector<uint8_t> png;
  TPngRowEncoder encoder;
  encoder.Begin(width, height, png);
  TRunSink* sink = encoder.Runs();
  if (sink == nullptr) return {};
  for (size_t i = 0; i < pixels.size();) {
    size_t j = i + 1;
    while (j < pixels.size() && pixels[j] == pixels[i] && int64_t(j - i) < longest) ++j;
    sink->Run(pixels[i], int64_t(j - i));
    i = j;
  }
  return png;
}

// Images that take every path of the encoder, given in bands of several heights: each decodes
// (checksums included) to the rows it was given; given as runs (whole, in pieces, pixel by
// pixel), the encoder writes the same bytes.
TEST(TPngRowEncoder, DecodesToTheRowsItWasGiven) {
  struct Case {
    const char* name;
    int32_t width, height;
    std::function<uint8_t(int32_t x, int32_t y)> pixel;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, [](int32_t, int32_t) { return uint8_t{200}; }},
      {"dark", 30, 4, [](int32_t, int32_t) { return uint8_t{0}; }},
      {"a column", 1, 9, [](int32_t, int32_t y) { return uint8_t(y % 3 == 0 ? 0 : 255); }},
      {"noise", 61, 17, [](int32_t x, int32_t y) { return uint8_t((x * 7919 + y * 104729) >> 3); }},
      // Runs of every length up to beyond two full matches, rows repeating in groups.
      {"runs and repeated rows", 700, 40,
       [](int32_t x, int32_t y) {
         const int32_t run = 1 + (y / 3) * 13 % 530;
         return uint8_t((x / run) % 2 == 0 ? 0 : (x / run) % 3 == 0 ? 128 : 255);
       }},
      // Rows too long to be copied from one row back.
      {"rows wider than the window", 40000, 3,
       [](int32_t x, int32_t) { return uint8_t(x / 5 % 7 == 0 ? 0 : x % 5 * 60); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(size_t(c.width) * c.height);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) pixels[size_t(y) * c.width + x] = c.pixel(x, y);
    for (const int32_t band : {1, 4, 64}) {
      SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(band));
      TPngRowEncoder encoder;
      std::vector<uint8_t> png;
      encoder.Begin(c.width, c.height, png);
      for (int32_t top = 0; top < c.height; top += band)
        encoder.Rows(pixels.data() + size_t(top) * c.width, std::min(band, c.height - top));
      tDecoded d;
      ASSERT_NO_THROW(d = DecodePng(png));
      EXPECT_EQ(d.width, uint32_t(c.width));
      EXPECT_EQ(d.height, uint32_t(c.height));
      EXPECT_TRUE(d.pixels == pixels);
      if (band != 1) continue;
      for (const int64_t longest : {int64_t{1} << 40, int64_t{7}, int64_t{1}}) {
        SCOPED_TRACE("runs of at most " + std::to_string(longest));
        EXPECT_TRUE(FromRuns(pixels, c.width, c.height, longest) == png);
      }
    }
  }
  std::vector<uint8_t> png;
  try {
    TPngRowEncoder().Begin(0, 5, png);
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(e.Message(), "PNG encoder: the image has no pixels");
  }
}

// The same encoder taking rows only, as an encoder without runs would.
class TRowsOnly : public TPngRowEncoder {
 public:
  ::TRunSink* Runs() override { return nullptr; }
};

struct tPipelineOut {
  std::vector<std::vector<uint8_t>> layers;
  tPipelineTotals totals;
};

// Layer i: a ring (its hole wound the other way) and a slanted bar, their edges between pixels.
void RingLayer(int32_t i, tPixelLayer& shape) {
  shape.width = 1000;
  shape.height = 601;
  tContour outer, hole;
  for (int32_t k = 0; k < 90; ++k) {
    const double a = 2 * std::numbers::pi * k / 90;
    outer.push_back({400 + (250 + 7.3 * i) * std::cos(a), 300 + 230 * std::sin(a)});
    hole.push_back({410 + 120 * std::cos(-a), 290 + (100 + 3.1 * i) * std::sin(-a)});
  }
  shape.contours = {outer, hole, {{700.2, 40.5}, {990.7, 90.1}, {960.3, 590.6}, {720.9, 560.4}}};
}

template <typename Encoder>
tPipelineOut RunPipeline(int32_t layers) {
  tPipelineOut out;
  TLayerPipeline pipeline([](int32_t i, tPixelLayer& shape, tLayerWork&) { RingLayer(i, shape); },
                          {[] { return std::make_unique<Encoder>(); }}, layers, 2, nullptr);
  std::vector<std::vector<uint8_t>> got;
  for (int32_t i = 0; i < layers; ++i) {
    pipeline.Take(i, got);
    out.layers.push_back(got.at(0));
  }
  out.totals = pipeline.Totals();
  return out;
}

TEST(TLayerPipeline, RunsGiveTheLayersAndTopViewOfTheRows) {
  constexpr int32_t kLayers = 5;
  const tPipelineOut runs = RunPipeline<TPngRowEncoder>(kLayers);
  const tPipelineOut rows = RunPipeline<TRowsOnly>(kLayers);
  for (int32_t i = 0; i < kLayers; ++i)
    EXPECT_TRUE(runs.layers[size_t(i)] == rows.layers[size_t(i)]);
  EXPECT_EQ(runs.totals.litSum, rows.totals.litSum);
  const tTopView &a = runs.totals.topView, &b = rows.totals.topView;
  EXPECT_EQ(a.width, 334);  // cells of 3 x 3 pixels
  EXPECT_EQ(a.height, 201);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_TRUE(a.tops == b.tops);
}

}  // namespace
