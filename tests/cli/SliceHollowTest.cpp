// rq7-slice --hollow as a user runs it: the archive's layers hollowed and drilled, the report's
// line, and the warnings for a hollow left without drain holes.
#include <gtest/gtest.h>
#include <spng.h>

#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <regex>

#include "ArchiveLayers.h"
#include "StlFiles.h"

namespace {

struct tRun {
  int status = -1;
  std::string out, err;
};

struct tImage {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;
  int64_t Lit() const {
    int64_t n = 0;
    for (const uint8_t v : px) n += v >= 128;
    return n;
  }
};

tImage Decode(const std::string& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  spng_get_ihdr(ctx.get(), &ihdr);
  tImage image{int32_t(ihdr.width), int32_t(ihdr.height), {}};
  image.px.resize(size_t(image.w) * image.h);
  spng_decode_image(ctx.get(), image.px.data(), image.px.size(), SPNG_FMT_G8, 0);
  return image;
}

// The lit and dark runs along the row through the middle of the lit pixels, in pixels.
std::vector<int32_t> MiddleRowRuns(const tImage& image) {
  int32_t y0 = image.h, y1 = -1;
  for (int32_t y = 0; y < image.h; ++y)
    for (int32_t x = 0; x < image.w; ++x)
      if (image.px[size_t(y) * image.w + x] >= 128) y0 = std::min(y0, y), y1 = std::max(y1, y);
  std::vector<int32_t> runs;
  if (y1 < 0) return runs;
  const uint8_t* row = &image.px[size_t((y0 + y1) / 2) * image.w];
  bool lit = false;
  for (int32_t x = 0; x < image.w; ++x) {
    if ((row[x] >= 128) != lit) lit = !lit, runs.push_back(0);
    if (!runs.empty()) ++runs.back();
  }
  if (!lit && !runs.empty()) runs.pop_back();  // the dark beyond the part
  return runs;
}

class SliceHollowTest : public testing::Test {
 protected:
  void SetUp() override {
    stlfiles::Write(Path("cube.stl"), stlfiles::Binary(stlfiles::Box(0, 0, 0, 30, 30, 30)));
    stlfiles::Write(Path("coarse.ini"),
                    "display_pixels_x = 1000\ndisplay_pixels_y = 1000\nlayer_height = 0.1\n");
  }
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }
  tRun Run(QStringList args) {
    args << "--profile" << QString::fromStdString(Path("coarse.ini")) << "-o"
         << QString::fromStdString(Path("out.sl1")) << QString::fromStdString(Path("cube.stl"));
    QProcess p;
    p.start(QStringLiteral(RQ7_SLICE_PATH), args);
    EXPECT_TRUE(p.waitForFinished(300000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }
  QTemporaryDir dir;
};

double ResinMl(const std::string& report) {
  std::smatch m;
  if (!std::regex_search(report, m, std::regex("Resin: ([0-9.]+) ml"))) return -1;
  return std::stod(m[1]);
}

TEST_F(SliceHollowTest, ArchiveLayersAreHollowedAndDrilledAndTheReportSaysSo) {
  const tRun plain = Run({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("warning"), std::string::npos) << plain.err;
  const tRun run = Run({"--hollow", "--closing", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // 24^3 mm^3, edges and corners included.
  EXPECT_TRUE(std::regex_search(
      run.out, std::regex("\nHollowed \"cube\\.stl\": wall 3 mm, interior 13\\.8[234] ml, 2 drain holes\n")))
      << run.out;
  EXPECT_EQ(run.err.find("warning"), std::string::npos) << "drained, yet: " << run.err;
  // The resin follows the hollowed layers: the 3 mm shell and a little less for the holes.
  EXPECT_NEAR(ResinMl(run.out), 27.0 - 13.824, 0.3) << run.out;
  EXPECT_GT(ResinMl(plain.out), 26.5) << plain.out;

  const std::vector<std::string> layers = archive::LayerPngs(Path("out.sl1"));
  ASSERT_EQ(layers.size(), 300u);
  // 0.1 mm pixels: 3 mm of wall, 24 mm of interior, 3 mm of wall across the middle.
  const std::vector<int32_t> middle = MiddleRowRuns(Decode(layers[150]));
  ASSERT_EQ(middle.size(), 3u);
  EXPECT_NEAR(middle[0], 30, 1);
  EXPECT_NEAR(middle[1], 240, 1);
  EXPECT_NEAR(middle[2], 30, 1);
  for (const int k : {10, 295}) EXPECT_EQ(MiddleRowRuns(Decode(layers[size_t(k)])).size(), 1u)
      << "layer " << k << " lies in the solid floor or ceiling";
  // The holes, 5 mm across through the 3 mm walls at the cavity's floor, take two slots of
  // about 15 mm^2 each (1,500 pixels) out of the wall.
  const int64_t wall = Decode(layers[150]).Lit();
  EXPECT_LT(Decode(layers[43]).Lit(), wall - 2500);
}

TEST_F(SliceHollowTest, AHollowWithoutDrainHolesIsWarnedOfButStillWritten) {
  const tRun run = Run({"--hollow", "--drain-holes", "none"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("0 drain holes"), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("rq7-slice: warning: resin trap of 1[34]\\.[0-9]{2} ml at layers")))
      << run.err;
  EXPECT_NE(run.err.find("rq7-slice: warning: suction cup of "), std::string::npos) << run.err;
  EXPECT_EQ(archive::LayerPngs(Path("out.sl1")).size(), 300u);
}

TEST_F(SliceHollowTest, HollowSettingsNeedHollowAndTheirRange) {
  struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--wall", "2"}, "rq7-slice: --wall needs --hollow\n"},
      {{"--hollow", "--wall", "0.5"}, "rq7-slice: --wall: Wall 0.5 mm is out of range (1 to 10 mm)\n"},
      {{"--hollow", "--drain-holes", "some"}, "rq7-slice: --drain-holes: 'some' is neither auto nor none\n"},
  };
  for (const auto& c : cases) {
    const tRun run = Run(c.args);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
  }
}

}  // namespace
