// The printer profile file: reading, the errors that name file, line and key, and writing back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "PrinterProfile.h"

namespace {

TEST(PrinterProfile, ShippedDefaultIsTheBuiltInDefault) {
  const tPrinterProfile p = LoadPrinterProfile(RQ7_DEFAULT_PROFILE);
  EXPECT_EQ(p, tPrinterProfile{});
  EXPECT_EQ(p.pixelsX, 2000);
  EXPECT_EQ(p.displayWidthMm, 100);
  EXPECT_EQ(p.layerHeightMm, 0.1);
}

TEST(PrinterProfile, ReadsEveryKeyCommentsAndSections) {
  const tPrinterProfile p = ParsePrinterProfile(
      "; a comment\n[printer]\r\n  printer_model =  Bench 7 \ndisplay_width=120.5\n"
      "display_height = 68.04\ndisplay_pixels_x = 2560\ndisplay_pixels_y=1440\n"
      "display_orientation = portrait\ndisplay_mirror_x = 1\ndisplay_mirror_y = 1\n"
      "layer_height = 0.05\nbottom_layers = 6\nbottom_exposure = 25.5\nexposure = 2.25\n"
      "lift_height = 5\nlift_speed = 90\nretract_speed = 180\nlight_off_delay = 0.5",
      "p.ini");
  EXPECT_EQ(p.printerModel, "Bench 7");
  EXPECT_EQ(p.displayWidthMm, 120.5);
  EXPECT_EQ(p.displayHeightMm, 68.04);
  EXPECT_EQ(p.pixelsX, 2560);
  EXPECT_EQ(p.pixelsY, 1440);
  EXPECT_EQ(p.orientation, TDisplayOrientation::portrait);
  EXPECT_TRUE(p.mirrorX);
  EXPECT_TRUE(p.mirrorY);
  EXPECT_EQ(p.layerHeightMm, 0.05);
  EXPECT_EQ(p.bottomLayers, 6);
  EXPECT_EQ(p.bottomExposureS, 25.5);
  EXPECT_EQ(p.exposureS, 2.25);
  EXPECT_EQ(p.liftHeightMm, 5);
  EXPECT_EQ(p.liftSpeedMmMin, 90);
  EXPECT_EQ(p.retractSpeedMmMin, 180);
  EXPECT_EQ(p.lightOffDelayS, 0.5);
}

TEST(PrinterProfile, NumbersIgnoreTheUserLocale) {
  // A comma locale must not change how "0.05" reads.
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  }
  const tPrinterProfile p = ParsePrinterProfile("layer_height = 0.05\n", "p.ini");
  std::locale::global(std::locale::classic());
  EXPECT_EQ(p.layerHeightMm, 0.05);
}

struct BadProfile {
  const char* text;
  const char* message;
};

TEST(PrinterProfile, BadProfilesNameFileLineAndKey) {
  const BadProfile cases[] = {
      {"layer_height = 0,05",
       R"(Printer profile "bad.ini", line 1, key "layer_height": '0,05' is not a number)"},
      {"\n\nexposure =",
       R"(Printer profile "bad.ini", line 3, key "exposure": '' is not a number)"},
      {"exposure = 8 s",
       R"(Printer profile "bad.ini", line 1, key "exposure": '8 s' is not a number)"},
      {"exposure = nan",
       R"(Printer profile "bad.ini", line 1, key "exposure": 'nan' is not a number)"},
      {"layer_height = 0",
       R"(Printer profile "bad.ini", line 1, key "layer_height": '0' is out of range (0.001 to 10))"},
      {"display_pixels_x = 2000.5",
       R"(Printer profile "bad.ini", line 1, key "display_pixels_x": '2000.5' is not a whole number)"},
      {"display_pixels_y = 0",
       R"(Printer profile "bad.ini", line 1, key "display_pixels_y": '0' is out of range (1 to 16384))"},
      {"display_pixels_y = 99999999999999999999",
       R"(Printer profile "bad.ini", line 1, key "display_pixels_y": '99999999999999999999' is not a whole number)"},
      {"display_mirror_x = yes",
       R"(Printer profile "bad.ini", line 1, key "display_mirror_x": 'yes' is not 0 or 1)"},
      {"display_orientation = up",
       R"(Printer profile "bad.ini", line 1, key "display_orientation": 'up' is not landscape or portrait)"},
      {"printer_model =",
       R"(Printer profile "bad.ini", line 1, key "printer_model": the model name is empty)"},
      {"# fine\nexposure_time = 8",
       R"(Printer profile "bad.ini", line 2: unknown key "exposure_time")"},
      {"exposure 8",
       R"(Printer profile "bad.ini", line 1: "exposure 8" is not a "key = value" line)"},
      {"exposure = 8\nexposure = 9",
       R"(Printer profile "bad.ini", line 2, key "exposure": set again (first set on line 1))"},
  };
  for (const BadProfile& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParsePrinterProfile(c.text, "bad.ini");
      ADD_FAILURE() << "no error";
    } catch (const EProfileError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(PrinterProfile, MissingFileIsAProfileError) {
  try {
    LoadPrinterProfile("no/such/profile.ini");
    ADD_FAILURE() << "no error";
  } catch (const EProfileError& e) {
    EXPECT_EQ(
        e.Message(),
        R"(Printer profile: Cannot open file "no/such/profile.ini". No such file or directory)");
  }
}

TEST(PrinterProfile, SaveReadsBackEqual) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("saved.ini").toStdString();
  tPrinterProfile p;
  p.printerModel = "Other";
  p.layerHeightMm = 0.035;  // not exact in binary: must come back bit for bit
  p.displayWidthMm = 68.04;
  p.orientation = TDisplayOrientation::portrait;
  p.mirrorY = true;
  p.bottomLayers = 0;
  SavePrinterProfile(p, path);
  EXPECT_EQ(LoadPrinterProfile(path), p);
  EXPECT_THROW(SavePrinterProfile(p, dir.filePath("no/such/dir.ini").toStdString()), EProfileError);
}

}  // namespace
