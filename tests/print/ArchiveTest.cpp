// The export written out and read back: archive layout, job keys, layer images, the estimate,
// and what a failed or cancelled export leaves behind (nothing).
#include <gtest/gtest.h>
#include <zip.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "Estimate.h"
#include "ExportError.h"
#include "ExportJob.h"
#include "LayerPng.h"
#include "PngDecode.h"
#include "Sl1Archive.h"
#include "WorkerPool.h"

namespace {

// Opens a finished archive read-only and hands out its entry list, contents and compression
// method. The handle lives as long as the reader, so the export must have returned before one is
// built. A missing or inconsistent archive throws and so fails the test.
class TZipReader {
 public:
  explicit TZipReader(const std::string& path) {
    int code = 0;
    // ZIP_CHECKCONS makes libzip run extra consistency checks on the archive's structure, so a
    // damaged directory fails here and not later as an odd entry.
    z_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (z_ == nullptr) throw std::runtime_error("cannot open " + path);
  }
  // zip_discard closes without writing anything, which suits a handle that only reads.
  ~TZipReader() { zip_discard(z_); }
  // Names come in index order, not sorted, so comparing them also checks the order in which the
  // entries stand in the archive.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z_, 0); ++i)
      names.emplace_back(zip_get_name(z_, i, 0));
    return names;
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    zip_stat_t st;
    if (zip_stat(z_, name.c_str(), 0, &st) != 0) throw std::runtime_error("no entry " + name);
    // st.size is the uncompressed length, so the buffer fits the entry's contents whatever its
    // compression.
    std::vector<uint8_t> bytes(st.size);
    zip_file_t* f = zip_fopen(z_, name.c_str(), 0);
    zip_fread(f, bytes.data(), bytes.size());
    zip_fclose(f);
    return bytes;
  }
  uint16_t Method(const std::string& name) const {
    zip_stat_t st;
    zip_stat(z_, name.c_str(), 0, &st);
    return st.comp_method;
  }

 private:
  zip_t* z_ = nullptr;
};

// Splits text into "key = value" lines. The first " = " divides a line, so a value may hold
// another one; lines without it are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> IniKeys(const std::vector<uint8_t>& bytes) {
  std::map<std::string, std::string> keys;
  std::string text(bytes.begin(), bytes.end());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t eol = text.find('\n', pos);
    const std::string line = text.substr(pos, eol - pos);
    // A last line without a newline gives npos: substr then clamps the length to the rest of the
    // text, and pos goes to the end so the loop stops.
    pos = eol == std::string::npos ? text.size() : eol + 1;
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return keys;
}

// Layer i lights a bar of 10 + i full columns and one half-lit column.
void BarLayer(int32_t i, tLayerImage& image, int32_t width, int32_t height) {
  image.width = width;
  image.height = height;
  image.pixels.assign(size_t(width) * height, 0);
  image.litSum = 0;
  for (int32_t y = 0; y < height; ++y) {
    // The bar takes 11 + i columns, so width must be at least that; layer 6 fills columns 0 to 16.
    for (int32_t x = 0; x <= 10 + i; ++x) {
      const uint8_t v = x == 10 + i ? 128 : 255;
      image.pixels[size_t(y) * width + x] = v;
      // litSum must stay the exact sum of the pixels, as the export's total is compared with it. A
      // row of layer 0 gives 10 x 255 + 128 = 2678, and its 100 rows 267,800.
      image.litSum += v;
    }
  }
}

// The same bar as contours for the pipeline: its right edge halves column 10 + i.
void BarShape(int32_t i, tPixelLayer& shape, int32_t width, int32_t height) {
  // The edge covers half of column 10 + i; half of 255 is 127.5, which the reference image holds
  // as 128.
  const double right = 10.5 + i, bottom = height;
  shape.width = width;
  shape.height = height;
  shape.contours = {{{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}};
}

// Each test gets a fresh folder and a small request of 7 layers on 3 threads. Profile values not
// set here keep their defaults, and several expected numbers below rest on those.
class ExportTest : public testing::Test {
 protected:
  ExportTest() {
    // 200 pixels over 20 mm and 100 over 10 mm make square pixels of 0.1 mm, which the resin
    // figure relies on.
    request.profile.pixelsX = 200;
    request.profile.pixelsY = 100;
    request.profile.displayWidthMm = 20;
    request.profile.displayHeightMm = 10;
    request.profile.layerHeightMm = 0.05;
    request.layers = 7;
    request.threads = 3;
  }
  std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
  // Hidden entries and folders count too, so a leftover temporary under a dotted name or an empty
  // folder would show up.
  QStringList Left() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  // The renderer captures nothing and writes only to the shape it is given, so several workers can
  // call it at once. Its 200 x 100 must agree with the profile's pixels.
  tLayerRenderer Bars() const {
    return [](int32_t i, tPixelLayer& shape, tLayerWork&) { BarShape(i, shape, 200, 100); };
  }

  QTemporaryDir dir;
  tExportRequest request;
};

TEST_F(ExportTest, ArchiveHoldsLayersThumbnailsAndJobFiles) {
  // The space in the name has to carry over unchanged into the layer names and jobDir.
  request.archivePath = Path("my job.sl1");
  // Layer i lights (10.5 + i) / 200 of the screen: from layer 2 on more than 6 %, the slow tilt.
  request.profile.areaFillPercent = 6;
  request.profile.fastTiltS = 1;
  request.profile.slowTiltS = 3;
  request.profile.printerName = "Bench printer";
  request.profile.materialName = "Grey";
  std::vector<int32_t> progress;
  // The callback appends without a lock, so the test depends on progress calls not overlapping; it
  // also expects them to count up by one, although three threads share the layers.
  const tExportResult r = ExportLayers(
      request, Bars(), [&](int32_t done, int32_t) { progress.push_back(done); }, nullptr);
  EXPECT_EQ(progress, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));

  TZipReader zip(request.archivePath);
  std::vector<std::string> expected;
  // Written by hand with a five-digit index, so that Sl1LayerName, used further down, is itself
  // checked. The fixed zeros work only for indexes below 10.
  for (int i = 0; i < 7; ++i) expected.push_back("my job0000" + std::to_string(i) + ".png");
  expected.insert(expected.end(),
                  {"thumbnail/thumbnail400x400.png", "thumbnail/thumbnail800x480.png", "config.ini",
                   "prusaslicer.ini"});
  EXPECT_EQ(zip.Names(), expected);
  uint64_t lit = 0;
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const std::string name = Sl1LayerName("my job", i);
    // PNG data is already deflated, so the layers are expected to be stored and not compressed a
    // second time.
    EXPECT_EQ(zip.Method(name), ZIP_CM_STORE);
    const tDecoded d = DecodePng(zip.Read(name));
    tLayerImage want;
    BarLayer(i, want, 200, 100);
    EXPECT_EQ(d.width, 200u);
    EXPECT_EQ(d.height, 100u);
    EXPECT_EQ(d.pixels, want.pixels);
    lit += want.litSum;
  }
  // The total gathered across the workers must equal the sum over the reference images: 24,101 a
  // row for all seven layers, times 100 rows, is 2,410,100.
  EXPECT_EQ(r.totals.litSum, lit);
  EXPECT_EQ(DecodePng(zip.Read("thumbnail/thumbnail400x400.png")).width, 400u);
  const tDecoded wide = DecodePng(zip.Read("thumbnail/thumbnail800x480.png"));
  EXPECT_EQ(wide.width, 800u);
  EXPECT_EQ(wide.height, 480u);

  const auto config = IniKeys(zip.Read("config.ini"));
  // Iterating the map gives the keys in byte order, capitals before small letters, so jobKeys must
  // be listed that way: printTime stands before printerModel. An extra or missing key fails, but
  // the order in the file is not checked.
  std::vector<std::string> keys;
  for (const auto& [k, v] : config) keys.push_back(k);
  const std::vector<std::string> jobKeys = {"action",
                                            "expTime",
                                            "expTimeFirst",
                                            "expUserProfile",
                                            "fileCreationTimestamp",
                                            "hollow",
                                            "jobDir",
                                            "layerHeight",
                                            "layerHeightFirst",
                                            "materialName",
                                            "numFade",
                                            "numFast",
                                            "numSlow",
                                            "printProfile",
                                            "printTime",
                                            "printerModel",
                                            "printerProfile",
                                            "printerVariant",
                                            "prusaSlicerVersion",
                                            "usedMaterial"};
  EXPECT_EQ(keys, jobKeys);
  EXPECT_EQ(config.at("jobDir"), "my job");
  EXPECT_EQ(config.at("layerHeight"), "0.05");
  EXPECT_EQ(config.at("layerHeightFirst"), "0.05");
  // Layer 1 lights 11.5 / 200 = 5.75 % and layer 2 lights 6.25 %, so the 6 % limit falls between
  // them: layers 0 and 1 tilt fast, the other five slowly.
  EXPECT_EQ(config.at("numFast"), "2");
  EXPECT_EQ(config.at("numSlow"), "5");
  EXPECT_EQ(config.at("numFade"), "4");
  // The exposures and the faded count are the profile's defaults, as neither the fixture nor this
  // test sets them.
  EXPECT_EQ(config.at("expTime"), "8");
  EXPECT_EQ(config.at("expTimeFirst"), "30");
  EXPECT_EQ(config.at("printerModel"), "RQ7");
  EXPECT_EQ(config.at("printerProfile"), "Bench printer");
  EXPECT_EQ(config.at("materialName"), "Grey");
  // Layers 0-2 at 30 s, then 4 faded layers each 4.4 s shorter: 25.6, 21.2, 16.8, 12.4 s;
  // 2 fast tilts of 1 s and 5 slow of 3 s; each layer 6 s up, 2.4 s down and 1 s dark.
  EXPECT_EQ(config.at("printTime"), "248.800000");
  // Each pixel 0.1 mm square, 0.05 mm high.
  EXPECT_EQ(config.at("usedMaterial"), FixedText(lit / 255.0 * 0.01 * 0.05 / 1000, 6));
  // The same sum as a number: 90 + 76 s of exposure, 17 s of tilts and 7 x 9.4 s of moves and dark
  // time. With seven layers the ramp ends on the last one, so none reaches the plain 8 s.
  EXPECT_DOUBLE_EQ(r.estimate.printTimeS, 248.8);

  const auto printer = IniKeys(zip.Read("prusaslicer.ini"));
  const std::map<std::string, std::string> screen = {{"display_width", "20"},
                                                     {"display_height", "10"},
                                                     {"display_pixels_x", "200"},
                                                     {"display_pixels_y", "100"},
                                                     {"display_orientation", "landscape"},
                                                     {"display_mirror_x", "1"},
                                                     {"display_mirror_y", "0"},
                                                     {"layer_height", "0.05"},
                                                     {"exposure_time", "8"},
                                                     {"initial_exposure_time", "30"},
                                                     {"faded_layers", "4"},
                                                     {"area_fill", "6"},
                                                     {"fast_tilt_time", "1"},
                                                     {"slow_tilt_time", "3"},
                                                     {"printer_settings_id", "Bench printer"},
                                                     {"bed_shape", "0x0,20x0,20x10,0x10"},
                                                     {"printer_technology", "SLA"}};
  // Only the listed keys are checked and the file may hold more; at() throws on a missing key,
  // which fails the test.
  for (const auto& [k, v] : screen) EXPECT_EQ(printer.at(k), v) << k;
  // Converter tools read the moves between layers from keywords in the notes.
  EXPECT_EQ(printer.at("printer_notes"),
            "PRINTER_MODEL_RQ7\\nSTART_CUSTOM_VALUES\\nLiftHeight_6\\nLiftSpeed_60\\n"
            "RetractSpeed_150\\nLightOffDelay_1\\nBottomLiftHeight_6\\nBottomLiftSpeed_60\\n"
            "BottomRetractSpeed_150\\nBottomLightOffDelay_1\\nEND_CUSTOM_VALUES");
  EXPECT_EQ(Left(), QStringList{"my job.sl1"});  // no temporary file beside it
}

TEST_F(ExportTest, PngFolderHoldsTheSameLayers) {
  request.archivePath = Path("out.sl1");
  // Neither folder of this nested path exists yet, so the export has to create both.
  request.pngDir = Path("layers/deep");
  ExportLayers(request, Bars(), nullptr, nullptr);
  TZipReader zip(request.archivePath);
  for (int i = 0; i < 7; ++i) {
    const std::string name = Sl1LayerName("out", i);
    std::ifstream in(request.pngDir + "/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that failed to open would give an empty vector, which cannot match a
    // PNG.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    EXPECT_EQ(file, zip.Read(name)) << name;
  }
}

TEST_F(ExportTest, FailureOrCancelLeavesNothingBehind) {
  // A previous archive under the target's name survives a failed export untouched.
  request.archivePath = Path("out.sl1");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first export starts.
  std::ofstream(request.archivePath) << "previous";
  request.pngDir = Path("pngs");
  // Forty layers leave plenty of work outstanding when the cancel comes at the third. The widest
  // bar, 50 columns, still fits the screen.
  request.layers = 40;
  // Atomic because the progress callback sets it while the export is reading it, possibly on
  // another thread.
  std::atomic<bool> cancel{false};
  struct Case {
    const char* name;
    tLayerRenderer render;
    tExportProgress progress;
    const char* message;
  };
  const Case cases[] = {
      {"renderer fails",
       [](int32_t i, tPixelLayer& shape, tLayerWork&) {
         // Thrown inside the render call, this must reach the caller of ExportLayers with its type
         // and message intact.
         if (i == 5) throw EExportError("layer 5 broke");
         BarShape(i, shape, 200, 100);
       },
       nullptr, "layer 5 broke"},
      // One layer only: with every layer failing, whichever worker fails first names its own.
      {"renderer gives no image",
       [](int32_t i, tPixelLayer& shape, tLayerWork&) {
         if (i == 0) {
           shape = {};
         } else {
           BarShape(i, shape, 200, 100);
         }
       },
       nullptr, "Layer 0 came out without a whole image"},
      {"every layer blank",
       [](int32_t, tPixelLayer& shape, tLayerWork&) {
         // The image has its full size but no contours, so it differs from the case before: each
         // layer is valid alone, and only the job as a whole has nothing to print.
         shape.width = 200;
         shape.height = 100;
         shape.contours.clear();
       },
       nullptr, "Nothing to print: every layer came out blank"},
      {"cancelled", Bars(),
       [&](int32_t done, int32_t) {
         if (done == 3) cancel = true;
       },
       "Export cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is shared by all cases, so it is cleared each time; left set, it would cancel
    // whatever case came next.
    cancel = false;
    try {
      ExportLayers(request, c.render, c.progress, &cancel);
      // ADD_FAILURE does not leave the test, so the folder and the old archive are still checked
      // after a missing error.
      ADD_FAILURE() << "no error";
    } catch (const EExportError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // The PNG folder named in the request must be gone as well, not just the temporary archive.
    EXPECT_EQ(Left(), QStringList{"out.sl1"});
    std::ifstream in(request.archivePath);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "previous");
  }
}

TEST_F(ExportTest, UnwritableTargetFailsBeforeAnyLayer) {
  // Workers may call the renderer concurrently, so the count is atomic.
  std::atomic<int> rendered{0};
  const tLayerRenderer counting = [&](int32_t i, tPixelLayer& shape, tLayerWork&) {
    ++rendered;
    BarShape(i, shape, 200, 100);
  };
  request.archivePath = Path("no/such/folder/out.sl1");
  try {
    ExportLayers(request, counting, nullptr, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const EExportError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot write \"" + request.archivePath + "\": No such file or directory");
  }
  // Zero calls show that the target is tried before rendering starts, so a bad path costs no
  // rendering time.
  EXPECT_EQ(rendered, 0);
  EXPECT_TRUE(Left().isEmpty());
}

TEST(LayerThreads, AskedCountCappedByLayersAndMemoryBudget) {
  struct Case {
    const char* name;
    int32_t asked, layers, width, height, expected;
  };
  const int32_t processors = PoolWorkers();
  // Asking for 0 means one thread per processor; that count varies by machine, so the expected
  // value is computed from it. The last case has 3.6 billion pixels, more than 32 bits can count,
  // and must still give one thread.
  const Case cases[] = {
      {"as asked", 3, 100, 2000, 2000, 3},
      {"one per processor", 0, 100000, 2000, 2000, std::min(processors, 99)},
      {"no more than layers", 8, 2, 2000, 2000, 2},
      {"a 16K screen: the budget holds ten", 64, 1000, 15120, 6230, 10},
      {"a screen too large for two", 4, 1000, 60000, 60000, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LayerThreads(c.asked, c.layers, c.width, c.height), c.expected) << c.name;
}

// The printer's ramp worked by hand: 3 layers at the first exposure, then the faded layers
// each (first - exposure) / (faded + 1) shorter, then the exposure.
TEST(Estimate, FadedLayersRampDownAsThePrinterDoes) {
  tPrinterProfile p;
  p.firstExposureS = 35;
  p.exposureS = 7.5;
  // (35 - 7.5) / (10 + 1) = 2.5. Layers 3 to 12 run from 32.5 down to 10 s, and layer 13 is the
  // first at 7.5 s.
  p.fadedLayers = 10;  // 2.5 s a step
  const double want[] = {35, 35, 35, 32.5, 30, 27.5, 25, 22.5, 20, 17.5, 15, 12.5, 10, 7.5, 7.5};
  for (int32_t i = 0; i < 15; ++i) EXPECT_DOUBLE_EQ(LayerExposureS(p, i), want[i]) << i;
  // Without faded layers, layer 3 drops straight from the first exposure to the normal one.
  p.fadedLayers = 0;
  EXPECT_DOUBLE_EQ(LayerExposureS(p, 3), 7.5);
  // The SL1's tilts, no lift: 20 layers of which 4 slow; 3 x 35 + the ramp's 10 layers
  // (212.5 s) + 7 x 7.5 s, 16 x 5 s + 4 x 8 s.
  p.fadedLayers = 10;
  p.fastTiltS = 5;
  p.slowTiltS = 8;
  // Zero lift and zero dark time remove the default moves, leaving only exposures and tilts in the
  // sum.
  p.liftHeightMm = 0;
  p.lightOffDelayS = 0;
  EXPECT_DOUBLE_EQ(EstimatePrint(p, 20, 4, 0).printTimeS, 105 + 212.5 + 52.5 + 80 + 32);
  // A job shorter than the three first layers uses the first exposure throughout and never enters
  // the ramp.
  EXPECT_DOUBLE_EQ(EstimatePrint(p, 2, 0, 0).printTimeS, 2 * 35 + 2 * 5);
  // With the SL1's waits: 0.25 s before every exposure, 1 s more after each slow tilt.
  p.exposureDelayS = 0.25;
  p.slowExposureDelayS = 1;
  EXPECT_DOUBLE_EQ(EstimatePrint(p, 20, 4, 0).printTimeS,
                   105 + 212.5 + 52.5 + 80 + 32 + 20 * 0.25 + 4 * 1);
  p.exposureDelayS = p.slowExposureDelayS = 0;
  // An empty job takes no time: no fixed start-up cost is added.
  EXPECT_DOUBLE_EQ(EstimatePrint(p, 0, 0, 0).printTimeS, 0);
  // A layer takes the slow tilt when it lights more than area_fill percent of the screen.
  p.pixelsX = p.pixelsY = 10;
  p.areaFillPercent = 45;
  // Exactly at the limit the tilt stays fast; a single grey level more makes it slow.
  EXPECT_FALSE(SlowLayer(p, 45 * 255));
  EXPECT_TRUE(SlowLayer(p, 45 * 255 + 1));
  // 7509.4 s is 7200 + 300 + 9.4. Units after the first are padded to two digits, and leading
  // units that are zero are dropped, as the next two cases show.
  EXPECT_EQ(DurationText(7509.4), "2 h 05 min 09 s");
  EXPECT_EQ(DurationText(240), "4 min 00 s");
  EXPECT_EQ(DurationText(12), "12 s");
}

}  // namespace
