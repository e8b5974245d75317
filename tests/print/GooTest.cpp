// The GOO layer file read back by a reader written from the format's description: run-length
// codes, the header and layers of a whole job against the SL1 archive of the same job, the
// GOO printers' presets (screen, mirroring), the printable height, the elephant-foot
// compensation and the estimate of a printer that lifts.
#include <gtest/gtest.h>
#include <spng.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "ArchiveLayers.h"
#include "Estimate.h"
#include "ExportError.h"
#include "FootCompensation.h"
#include "GooFile.h"
#include "GooReader.h"
#include "PlateExport.h"
#include "PrintFixtures.h"
#include "PrinterProfile.h"

namespace {

using namespace printfix;

std::vector<uint8_t> DecodePng(const std::string& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_G8, &size) != 0)
    throw std::runtime_error("not a PNG");
  std::vector<uint8_t> pixels(size);
  if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_G8, 0) != 0)
    throw std::runtime_error("cannot decode");
  return pixels;
}

tPrinterProfile Preset(const char* file) {
  return LoadPrinterProfile(std::string(RQ7_PRINTERS_DIR) + "/" + file);
}

struct tRleCase {
  const char* name;
  int32_t width, height;
  std::function<void(std::vector<uint8_t>&)> fill;
  std::vector<uint8_t> bytes;  // the codes expected, when short enough to write down
};

std::function<void(std::vector<uint8_t>&)> Values(std::vector<std::pair<uint8_t, int>> runs) {
  return [runs](std::vector<uint8_t>& p) {
    size_t at = 0;
    for (const auto& [v, n] : runs) std::fill_n(p.begin() + static_cast<long>(at), n, v), at += n;
  };
}

TEST(GooRunLength, CasesEncodeToTheirCodesAndDecodeToTheirPixels) {
  const tRleCase cases[] = {
      // 58,982,400 = 0x3840000 pixels: the low 4 bits in the first byte, 3 more bytes.
      {"all black screen", 11520, 5120, Values({}), {0x30, 0x38, 0x40, 0x00}},
      {"all white", 100, 100, Values({{255, 10000}}), {0xE0, 0x02, 0x71}},
      {"single grey pixels",
       20,
       1,
       Values({{0, 5}, {100, 1}, {0, 6}, {37, 1}, {0, 7}}),
       {0x05, 0x41, 0x64, 0x06, 0x41, 0x25, 0x07}},
      // +3 for one pixel, -13 for two, -15 for 200: changes from the previous value.
      {"small changes",
       206,
       1,
       Values({{100, 3}, {103, 1}, {90, 2}, {75, 200}}),
       {0x43, 0x64, 0x83, 0xBD, 0x02, 0xBF, 0xC8}},
      // A change of 16 or more, or a run of 256, takes a value of its own.
      {"large changes",
       6,
       1,
       Values({{10, 1}, {200, 1}, {10, 1}, {50, 1}, {66, 2}}),
       {0x41, 0x0A, 0x41, 0xC8, 0x41, 0x0A, 0x41, 0x32, 0x42, 0x42}},
      {"change over 255 pixels",
       512,
       1,
       Values({{100, 1}, {101, 255}, {100, 256}}),
       {0x41, 0x64, 0x91, 0xFF, 0x50, 0x64, 0x10}},
      // 1,100,000 = 0x10C8E0 pixels of 77, past 2^20: three more bytes after the value.
      {"long grey run past 2^20",
       1100,
       1000,
       Values({{77, 1100000}}),
       {0x70, 0x4D, 0x01, 0x0C, 0x8E}},
      {"black run past 2^20 then white",
       2000,
       1000,
       Values({{0, 1048577}, {255, 951423}}),
       {0x31, 0x01, 0x00, 0x00, 0xEF, 0xE8, 0x47}},
      {"every grey over rows",
       300,
       7,
       [](std::vector<uint8_t>& p) {
         for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>((k * 7919 / 13) % 256);
       },
       {}},
  };
  for (const tRleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels(size_t(c.width) * c.height, 0);
    c.fill(pixels);
    std::vector<uint8_t> codes;
    EncodeGooLayer(pixels.data(), c.width, c.height, codes);
    if (!c.bytes.empty()) {
      EXPECT_EQ(codes, c.bytes);
    }
    EXPECT_EQ(goo::DecodeImage(codes.data(), codes.size(), int64_t(c.width) * c.height), pixels);
    // Runs go on across bands: rows given a few at a time code the same.
    TGooRowEncoder encoder;
    std::vector<uint8_t> banded;
    encoder.Begin(c.width, c.height, banded);
    for (int32_t y = 0; y < c.height; y += 3)
      encoder.Rows(pixels.data() + size_t(y) * c.width, std::min(3, c.height - y));
    EXPECT_EQ(banded, codes);
  }
}

class GooExportTest : public testing::Test {
 protected:
  using tStore = std::vector<const tSTLtype*>;
  std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
  tExportResult Export(const tStore& models, tPrinterProfile profile, TFileFormat format,
                       const std::string& path) {
    profile.format = format;
    std::vector<tLayerObject> placed;
    for (const tSTLtype* s : models) placed.push_back({s});
    tPlateJob job;
    job.profile = profile;
    job.archivePath = path;
    job.threads = 2;
    return ExportPlate(placed, job, {}, nullptr);
  }
  QTemporaryDir dir;
};

// The Mars 4 Ultra's job on a tenth of its pixels: a sphere and a box, GOO and SL1.
TEST_F(GooExportTest, GooFileHoldsTheJobAndTheSameImagesAsTheSl1Archive) {
  tPrinterProfile p = Preset("elegoo-mars-4-ultra.ini");
  p.pixelsX = 852;
  p.pixelsY = 432;
  p.layerHeightMm = 0.25;
  tSTLtype sphere, box;
  AddGenSphere(sphere, 20000);  // radius 20, standing on the plate at its centre
  AddBox(box, 30, -20, 0, 50, -10, 3);
  const tExportResult goo = Export({&sphere, &box}, p, TFileFormat::goo, Path("job.goo"));
  const tExportResult sl1 = Export({&sphere, &box}, p, TFileFormat::sl1, Path("job.sl1"));
  const std::vector<std::string> pngs = archive::LayerPngs(Path("job.sl1"));
  ASSERT_EQ(pngs.size(), 160u);

  int32_t seen = 0;
  const goo::tHeader h = goo::Read(
      Path("job.goo"), [&](int32_t i, const goo::tLayer& l, const std::vector<uint8_t>& pixels) {
        SCOPED_TRACE("layer " + std::to_string(i));
        ++seen;
        EXPECT_EQ(pixels, DecodePng(pngs[size_t(i)]));
        EXPECT_FLOAT_EQ(l.z, float((i + 1) * 0.25));
        EXPECT_FLOAT_EQ(l.exposure, float(LayerExposureS(p, i)));
        const bool bottom = i < 4;
        EXPECT_FLOAT_EQ(l.liftMm, bottom ? 7 : 5);
        EXPECT_FLOAT_EQ(l.liftSpeed, bottom ? 80 : 100);
        EXPECT_FLOAT_EQ(l.retractMm, bottom ? 7 : 5);
        EXPECT_FLOAT_EQ(l.retractSpeed, 150);
        EXPECT_FLOAT_EQ(l.afterRetract, bottom ? 3 : 2.5f);  // before the exposure
        EXPECT_FLOAT_EQ(l.beforeLift, bottom ? 3 : 1);       // after it
        EXPECT_EQ(l.pwm, 255);
      });
  EXPECT_EQ(seen, 160);
  EXPECT_EQ(h.layers, 160);
  EXPECT_EQ(h.software, "RQ7");
  EXPECT_EQ(h.printerName, "ELEGOO Mars 4 Ultra");
  EXPECT_EQ(h.fileTime.size(), 19u);
  EXPECT_EQ(h.antiAliasing, 8);
  EXPECT_EQ(h.greyLevel, 1);
  EXPECT_TRUE(h.greyScale);
  EXPECT_EQ(h.xRes, 852);
  EXPECT_EQ(h.yRes, 432);
  EXPECT_TRUE(h.mirrorX);
  EXPECT_FALSE(h.mirrorY);
  EXPECT_FLOAT_EQ(h.platformX, 153.36f);
  EXPECT_FLOAT_EQ(h.platformY, 77.76f);
  EXPECT_FLOAT_EQ(h.platformZ, 165);
  EXPECT_FLOAT_EQ(h.thickness, 0.25f);
  EXPECT_FLOAT_EQ(h.exposure, 2.5f);
  EXPECT_FLOAT_EQ(h.bottomExposure, 25);
  EXPECT_EQ(h.bottomLayers, 4);
  EXPECT_EQ(h.transitionLayers, 4);
  EXPECT_TRUE(h.staticWaits);
  EXPECT_TRUE(h.advance);
  const float moves[16] = {7, 80, 5, 100, 7, 150, 5, 150, 0, 60, 0, 60, 0, 60, 0, 60};
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(h.moves[k], moves[k]) << "move field " << k;
  EXPECT_FLOAT_EQ(h.bottomAfterRetract, 3);
  EXPECT_FLOAT_EQ(h.afterRetract, 2.5f);
  EXPECT_FLOAT_EQ(h.bottomBeforeLift, 3);
  EXPECT_FLOAT_EQ(h.beforeLift, 1);
  EXPECT_EQ(h.bottomPwm, 255);
  EXPECT_EQ(h.pwm, 255);
  // The same estimate as the window's, the volume and weight from the layers' pixels.
  EXPECT_EQ(h.printSeconds, std::llround(goo.estimate.printTimeS));
  EXPECT_DOUBLE_EQ(goo.estimate.printTimeS, sl1.estimate.printTimeS);
  EXPECT_NEAR(h.volumeMm3, sl1.estimate.resinMl * 1000, 1e-3 * h.volumeMm3);
  EXPECT_NEAR(h.volumeMm3, 4.0 / 3 * M_PI * 8000 + 20 * 10 * 3, 0.02 * h.volumeMm3);
  EXPECT_NEAR(h.weightG, h.volumeMm3 / 1000 * 1.1, 1e-3 * h.weightG);
  // The previews show the models shaded by their slopes, not one flat colour, on the plate.
  for (const auto* preview : {&h.smallPreview, &h.bigPreview}) {
    std::set<uint16_t> colours(preview->begin(), preview->end());
    EXPECT_GT(colours.size(), 20u);
    const auto side = static_cast<size_t>(std::lround(std::sqrt(preview->size())));
    const uint16_t top = (*preview)[side / 2 * side + side / 2];  // the sphere's top
    const uint16_t plate = (*preview)[side / 2 * side + side / 10];
    EXPECT_NE(top, plate);
    EXPECT_NE(plate, 0);
    EXPECT_EQ((*preview)[0], 0) << "above the plate's far edge";
  }
}

// A 20 mm box placed 30 mm right and 15 mm back of the centre, on each GOO printer's whole
// screen: 20 mm of pixels, mirrored across the middle column, the far side at the top.
TEST_F(GooExportTest, PresetsDrawABoxTheSizeAndPlaceItHas) {
  const struct {
    const char* file;
    const char* name;
    int32_t pixelsX, pixelsY;
    double widthMm, heightMm, printable;
    double bottomLift, lift, retractSpeed;  // the Saturn's first layers move as the others
  } cases[] = {
      {"elegoo-saturn-3-ultra.ini", "ELEGOO Saturn 3 Ultra", 11520, 5120, 218.88, 122.88, 260, 7, 7,
       210},
      {"elegoo-mars-4-ultra.ini", "ELEGOO Mars 4 Ultra", 8520, 4320, 153.36, 77.76, 165, 7, 5, 150},
  };
  tSTLtype box;
  AddBox(box, 20, 10, 0, 40, 20, 0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tPrinterProfile p = Preset(c.file);
    EXPECT_EQ(p.printerName, c.name);
    EXPECT_EQ(p.format, TFileFormat::goo);
    EXPECT_EQ(p.pixelsX, c.pixelsX);
    EXPECT_EQ(p.pixelsY, c.pixelsY);
    EXPECT_EQ(p.displayWidthMm, c.widthMm);
    EXPECT_EQ(p.displayHeightMm, c.heightMm);
    EXPECT_EQ(p.maxPrintHeightMm, c.printable);
    EXPECT_EQ(p.orientation, TDisplayOrientation::landscape);
    EXPECT_TRUE(p.mirrorX);
    EXPECT_EQ(p.layerHeightMm, 0.05);
    EXPECT_EQ(p.firstLayers, 4);
    EXPECT_EQ(p.fadedLayers, 4);
    EXPECT_EQ(p.firstExposureS, 25);
    EXPECT_EQ(p.exposureS, 2.5);
    EXPECT_EQ(p.elephantFootMm, 0.2);
    EXPECT_EQ(LayerMoves(p, 3).liftMm, c.bottomLift);
    EXPECT_EQ(LayerMoves(p, 4).liftMm, c.lift);
    EXPECT_EQ(LayerMoves(p, 0).retractSpeedMmMin, c.retractSpeed);
    EXPECT_EQ(LayerMoves(p, 9).retractSpeedMmMin, c.retractSpeed);
    const double pitchX = c.widthMm / c.pixelsX, pitchY = c.heightMm / c.pixelsY;
    Export({&box}, p, TFileFormat::goo, Path("box.goo"));
    int32_t checked = 0;
    goo::Read(Path("box.goo"), [&](int32_t i, const goo::tLayer&, const std::vector<uint8_t>& px) {
      if (i != 9) return;  // past the compensated layers
      ++checked;
      int64_t left = c.pixelsX, right = -1, top = c.pixelsY, bottom = -1;
      for (int64_t k = 0; k < int64_t(px.size()); ++k) {
        if (px[size_t(k)] < 128) continue;
        left = std::min(left, k % c.pixelsX), right = std::max(right, k % c.pixelsX);
        top = std::min(top, k / c.pixelsX), bottom = std::max(bottom, k / c.pixelsX);
      }
      EXPECT_NEAR((right - left + 1) * pitchX, 20, 1.5 * pitchX);
      EXPECT_NEAR((bottom - top + 1) * pitchY, 10, 1.5 * pitchY);
      EXPECT_NEAR((left + right + 1) / 2.0, c.pixelsX / 2.0 - 30 / pitchX, 1);
      EXPECT_NEAR((top + bottom + 1) / 2.0, c.pixelsY / 2.0 - 15 / pitchY, 1);
    });
    EXPECT_EQ(checked, 1);
  }
}

// A failing or cancelled export leaves neither the file nor its temporary beside it.
TEST_F(GooExportTest, FailureOrCancelLeavesNothingBehind) {
  tExportRequest request;
  request.profile.format = TFileFormat::goo;
  request.profile.pixelsX = request.profile.pixelsY = 100;
  request.layers = 8;
  request.archivePath = Path("job.goo");
  const auto square = [](int32_t, tPixelLayer& shape) {
    shape.width = shape.height = 100;
    shape.contours = {{{10, 10}, {60, 10}, {60, 60}, {10, 60}}};
  };
  const tLayerRenderer failing = [&](int32_t i, tPixelLayer& shape, tLayerWork&) {
    if (i == 5) throw EExportError("no layer 5");
    square(i, shape);
  };
  EXPECT_THROW(ExportLayers(request, failing, {}, nullptr), EExportError);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  std::atomic<bool> cancel{false};
  const tExportProgress cancelAt3 = [&](int32_t done, int32_t) { cancel = cancel || done == 3; };
  // Layers past the fourth wait for the cancel, so it comes before the last layer is written.
  const tLayerRenderer held = [&](int32_t i, tPixelLayer& shape, tLayerWork&) {
    while (i >= 4 && !cancel) std::this_thread::yield();
    square(i, shape);
  };
  const tLayerRenderer fine = [&](int32_t i, tPixelLayer& shape, tLayerWork&) { square(i, shape); };
  EXPECT_THROW(ExportLayers(request, held, cancelAt3, &cancel), EExportCancelled);
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  ExportLayers(request, fine, {}, nullptr);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"job.goo"});
  EXPECT_EQ(goo::Read(Path("job.goo")).layers, 8);
}

TEST_F(GooExportTest, JobTallerThanThePrinterIsRefused) {
  tPrinterProfile p;
  p.printerName = "Small printer";
  p.maxPrintHeightMm = 8;
  tSTLtype box;
  AddBox(box, -5, -5, 0, 5, 5, 10.25);
  try {
    Export({&box}, p, TFileFormat::goo, Path("tall.goo"));
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(e.Message(),
              "The models reach 10.25 mm above the plate; \"Small printer\" prints at most 8 mm "
              "high");
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("tall.goo")));
}

// Lit width along the middle row of box rows [y0, y1) of an image, in mm.
double LitWidthMm(const tLayerImage& image, double pitch, int32_t row) {
  double sum = 0;
  for (int32_t x = 0; x < image.width; ++x) sum += image.pixels[size_t(row) * image.width + x];
  return sum / 255 * pitch;
}

// A 20 mm box shrinks by 0.2 mm on each side on the first layers, and back to 20 mm over the
// faded layers; a 0.3 mm wall keeps the minimum width.
TEST(FootCompensation, FirstLayersShrinkThenFadeAndThinWallsKeepTheMinimum) {
  tPrinterProfile p;
  p.displayWidthMm = p.displayHeightMm = 40;
  p.pixelsX = p.pixelsY = 2000;  // 0.02 mm pixels
  p.mirrorX = false;
  p.layerHeightMm = 0.05;
  p.firstLayers = 3;
  p.fadedLayers = 4;
  p.elephantFootMm = 0.2;
  p.elephantFootMinWidthMm = 0.2;
  tSTLtype box, wall;
  AddBox(box, -15, -10, 0, 5, 10, 0.6);
  AddBox(wall, 10, -10, 0, 10.3, 10, 0.6);
  const TLayerSlicer slicer({{&box}, {&wall}});
  const tLayerRenderer render = PlateRenderer(slicer, p);
  const tPrinterFrame frame = PrinterFrame(p);
  const double want[] = {19.6, 19.6, 19.6, 19.68, 19.76, 19.84, 19.92, 20, 20, 20};
  for (int32_t i = 0; i < 10; ++i) {
    SCOPED_TRACE("layer " + std::to_string(i));
    tPixelLayer shape;
    tLayerWork work;
    render(i, shape, work);
    tLayerImage image;
    RasteriseLayer(shape, image);
    // The middle row, split at x = 7.5 mm: the box left of it, the wall right.
    const int32_t row = 1000, split = static_cast<int32_t>(frame.ToPixel({7.5, 0}).x);
    tLayerImage left = image, right = image;
    for (int32_t x = 0; x < image.width; ++x) {
      (x < split ? right : left).pixels[size_t(row) * image.width + x] = 0;
    }
    EXPECT_NEAR(LitWidthMm(left, 0.02, row), want[i], 0.005);
    const double wallMm = LitWidthMm(right, 0.02, row);
    EXPECT_GE(wallMm, 0.2 - 0.005);
    EXPECT_LE(wallMm, 0.3 + 0.005);
  }
}

// The Mars 4 Ultra: 4 first layers of 25 s, 4 faded ones (20.5, 16, 11.5, 7 s), then 2.5 s;
// the first layers lift 7 mm at 80 mm/min and come back at 150 (8.05 s) and wait 3 s before
// and after the exposure, the others lift 5 mm at 100 (5 s) and wait 2.5 s and 1 s.
TEST(Estimate, FollowsThePrintersLiftsAndWaits) {
  tPrinterProfile p = Preset("elegoo-mars-4-ultra.ini");
  EXPECT_NEAR(EstimatePrint(p, 10, 0, 0).printTimeS,
              4 * 25 + 55 + 2 * 2.5 + 4 * (8.05 + 6) + 6 * (5 + 3.5), 1e-9);
  // A second stage: 3 mm more at 300 mm/min up (0.6 s), the last 2 mm down at 60 (2 s) and
  // the rest at 150: 3 s more a layer.
  p.lift2HeightMm = 3;
  p.lift2SpeedMmMin = 300;
  p.retract2HeightMm = 2;
  p.retract2SpeedMmMin = 60;
  EXPECT_NEAR(EstimatePrint(p, 10, 0, 0).printTimeS, 267.2 + 10 * 3, 1e-9);
}

}  // namespace
