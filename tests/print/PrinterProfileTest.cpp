// The printer profile file: reading, the errors that name file, line and key, and writing back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "PrinterProfile.h"
#include "rtl/SafeFile.h"

namespace {

// The shipped default is the built-in one but for the mirror key, which a file without it
// takes as 1 (the layout's own slicer's default) and the 100 mm plate sets to 0.
TEST(PrinterProfile, ShippedDefaultIsTheBuiltInDefault) {
  tPrinterProfile builtIn;
  EXPECT_TRUE(builtIn.mirrorX);
  EXPECT_TRUE(ParsePrinterProfile("exposure = 8", "p.ini").mirrorX);
  // The one known difference is levelled out, so the comparison of the whole profiles below fails
  // as soon as the shipped file and the built-in values drift apart.
  builtIn.mirrorX = false;
  const tPrinterProfile p = LoadPrinterProfile(RQ7_DEFAULT_PROFILE);
  EXPECT_EQ(p, builtIn);
  // Equality alone would still hold if both sides changed together; these literals pin the values
  // themselves.
  EXPECT_EQ(p.printerName, "RQ7 100 mm plate");
  EXPECT_EQ(p.pixelsX, 2000);
  EXPECT_EQ(p.displayWidthMm, 100);
  EXPECT_EQ(p.layerHeightMm, 0.1);
}

// The SL1 presets carry the values of the peer's bundled printer, print and material presets.
TEST(PrinterProfile, ShippedPresetsHoldTheRealPrintersValues) {
  const std::string dir = std::string(RQ7_PRINTERS_DIR) + "/";
  const tPrinterProfile sl1 = LoadPrinterProfile(dir + "prusa-sl1.ini");
  EXPECT_EQ(sl1.printerName, "Original Prusa SL1");
  EXPECT_EQ(sl1.printerModel, "SL1");
  EXPECT_EQ(sl1.displayWidthMm, 120.96);
  EXPECT_EQ(sl1.displayHeightMm, 68.04);
  EXPECT_EQ(sl1.pixelsX, 2560);
  EXPECT_EQ(sl1.pixelsY, 1440);
  EXPECT_EQ(sl1.orientation, TDisplayOrientation::portrait);
  EXPECT_TRUE(sl1.mirrorX);
  EXPECT_FALSE(sl1.mirrorY);
  EXPECT_EQ(sl1.fadedLayers, 10);
  EXPECT_EQ(sl1.exposureS, 7.5);
  EXPECT_EQ(sl1.firstExposureS, 35);
  EXPECT_EQ(sl1.fastTiltS, 5);
  EXPECT_EQ(sl1.slowTiltS, 8);
  EXPECT_EQ(sl1.areaFillPercent, 50);
  const tPrinterProfile sl1s = LoadPrinterProfile(dir + "prusa-sl1s-speed.ini");
  EXPECT_EQ(sl1s.printerName, "Original Prusa SL1S SPEED");
  EXPECT_EQ(sl1s.printerModel, "SL1S");
  EXPECT_EQ(sl1s.displayWidthMm, 128);
  EXPECT_EQ(sl1s.displayHeightMm, 81);
  EXPECT_EQ(sl1s.pixelsY, 1620);
  EXPECT_EQ(sl1s.exposureS, 2);
  EXPECT_EQ(sl1s.firstExposureS, 25);
  EXPECT_EQ(sl1s.fastTiltS, 2.5);
  EXPECT_EQ(sl1s.slowTiltS, 5);
  EXPECT_EQ(sl1s.areaFillPercent, 45);
}

// One replacement line for one shipped preset. The message lacks the file name and the line
// number, because the latter depends on the preset's length and is worked out in the loop.
struct tRangeCase {
  const char* preset;
  const char* line;
  const char* message;
};

// A value outside the printer's range is refused naming the printer, the key and the range.
TEST(PrinterProfile, ValuesOutsideAPrintersRangeAreRefused) {
  // Two limits apply, each with its own wording. A value outside the key's general range is quoted
  // as written: '61' fails 0.1 to 60. One inside it is held against the named printer's range: 0.5
  // passes 0.1 to 60 but not the SL1's 1 to 60, so the message gives number, unit and printer.
  const tRangeCase cases[] = {
      {"prusa-sl1.ini", "exposure = 0.5",
       R"(key "exposure": 0.5 s is outside the range of "Original Prusa SL1" (1 to 60 s))"},
      {"prusa-sl1.ini", "exposure = 61", R"(key "exposure": '61' is out of range (0.1 to 60))"},
      {"prusa-sl1.ini", "first_exposure = 0.9",
       R"(key "first_exposure": 0.9 s is outside the range of "Original Prusa SL1" (1 to 120 s))"},
      {"prusa-sl1s-speed.ini", "exposure = 0.99",
       R"(key "exposure": 0.99 s is outside the range of "Original Prusa SL1S SPEED" (1 to 60 s))"},
      {"prusa-sl1s-speed.ini", "first_exposure = 121",
       R"(key "first_exposure": '121' is out of range (0.1 to 120))"},
      {"rq7-default.ini", "exposure = 0.05",
       R"(key "exposure": '0.05' is out of range (0.1 to 60))"},
      {"rq7-default.ini", "bottom_exposure = 3600",
       R"(key "bottom_exposure": '3600' is out of range (0.1 to 120))"},
  };
  for (const tRangeCase& k : cases) {
    SCOPED_TRACE(std::string(k.preset) + ": " + k.line);
    std::ifstream in(std::string(RQ7_PRINTERS_DIR) + "/" + k.preset);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The preset's own line for the key goes; the case's line takes its place.
    const std::string key = std::string(k.line).substr(0, std::string(k.line).find(' '));
    // The presets write this key under its newer name. Were that line left in, the case's line
    // would set the same value twice and raise the "set again" error instead of the range error.
    const std::string name = key == "bottom_exposure" ? "first_exposure" : key;
    // The leading newline ties the match to the start of a line; without it "exposure = " would
    // also be found inside "first_exposure = ". It also means that the key may not stand on the
    // file's first line.
    const size_t at = text.find("\n" + name + " = ");
    ASSERT_NE(at, std::string::npos);
    // The count runs from the line's first character through its newline, so the whole line goes
    // and no blank one stays behind.
    text.erase(at + 1, text.find('\n', at + 1) - at);
    const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    text += k.line;
    try {
      ParsePrinterProfile(text, "p.ini");
      ADD_FAILURE() << "no error";
    } catch (const EProfileError& e) {
      EXPECT_EQ(e.Message(),
                "Printer profile \"p.ini\", line " + std::to_string(line) + ", " + k.message);
    }
  }
}

TEST(PrinterProfile, ReadsEveryKeyCommentsAndSections) {
  // One text holds the forms a line may take: a ; comment, a section header, a CRLF ending, spaces
  // or none around the equals sign, and a last line without a newline. Outer blanks go and inner
  // ones stay, so "  Bench 7 " reads as "Bench 7".
  const tPrinterProfile p = ParsePrinterProfile(
      "; a comment\n[printer]\r\n  printer_model =  Bench 7 \ndisplay_width=120.5\n"
      "display_height = 68.04\ndisplay_pixels_x = 2560\ndisplay_pixels_y=1440\n"
      "display_orientation = portrait\ndisplay_mirror_x = 1\ndisplay_mirror_y = 1\n"
      "layer_height = 0.05\nbottom_layers = 6\nbottom_exposure = 25.5\nexposure = 2.25\n"
      "fast_tilt_time = 2.5\nslow_tilt_time = 5\narea_fill = 45\n"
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
  EXPECT_EQ(p.fadedLayers, 6);  // the old keys of the faded layers and their exposure
  EXPECT_EQ(p.firstExposureS, 25.5);
  EXPECT_EQ(p.fastTiltS, 2.5);
  EXPECT_EQ(p.slowTiltS, 5);
  EXPECT_EQ(p.areaFillPercent, 45);
  EXPECT_EQ(p.exposureS, 2.25);
  EXPECT_EQ(p.liftHeightMm, 5);
  EXPECT_EQ(p.liftSpeedMmMin, 90);
  EXPECT_EQ(p.retractSpeedMmMin, 180);
  EXPECT_EQ(p.lightOffDelayS, 0.5);
}

TEST(PrinterProfile, NumbersIgnoreTheUserLocale) {
  // A comma locale must not change how "0.05" reads.
  try {
    // A named global locale also sets the C library's, so parsing through strtod would be caught
    // too: with a decimal comma it stops "0.05" at the point and yields 0. The constructor throws
    // for a locale the system lacks, before anything global has changed.
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  }
  const tPrinterProfile p = ParsePrinterProfile("layer_height = 0.05\n", "p.ini");
  // Put back before the check, so that the tests after this one run in the classic locale.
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
      {"exposure_delay = 1e-400",
       R"(Printer profile "bad.ini", line 1, key "exposure_delay": '1e-400' is out of range (0 to 3600))"},
      {"exposure = 1e999",
       R"(Printer profile "bad.ini", line 1, key "exposure": '1e999' is out of range (0.1 to 60))"},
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
       R"(Printer profile "bad.ini", line 1, key "printer_model": the name is empty)"},
      {"printer_model = SL\x01",
       R"(Printer profile "bad.ini", line 1, key "printer_model": the text holds a control character (byte 0x01))"},
      {"printer_name = a\tb",
       R"(Printer profile "bad.ini", line 1, key "printer_name": the text holds a control character (byte 0x09))"},
      {"printer_model = SL\xC0\xAF",
       R"(Printer profile "bad.ini", line 1, key "printer_model": the text is not valid UTF-8)"},
      {"material_name = \xE9t\xE9",
       R"(Printer profile "bad.ini", line 1, key "material_name": the text is not valid UTF-8)"},
      {"faded_layers = 3\nbottom_layers = 4",
       R"(Printer profile "bad.ini", line 2, key "bottom_layers": set again (first set on line 1))"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFlayer_height = 0.05",
       "Printer profile \"bad.ini\", line 1: unknown key \"\xEF\xBB\xBFlayer_height\""},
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

// Files saved by common editors on Windows start with a byte-order mark; text in UTF-8 is kept.
TEST(PrinterProfile, SkipsALeadingByteOrderMark) {
  // Without the skip the mark would stick to the first key and make it unknown. The accented
  // letter is two bytes in UTF-8, C3 A9, and both must come through unchanged.
  const tPrinterProfile p = ParsePrinterProfile(
      "\xEF\xBB\xBFlayer_height = 0.05\nmaterial_name = R\xC3\xA9sine", "p.ini");
  EXPECT_EQ(p.layerHeightMm, 0.05);
  EXPECT_EQ(p.materialName, "R\xC3\xA9sine");
}

TEST(PrinterProfile, MissingFileIsAProfileError) {
  try {
    // Opening fails before any line is read, so the message has no line or key. The type is still
    // EProfileError, which lets a caller catch one type for both kinds of failure.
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
  // A key that saving left out would come back at its default, which shows only for fields moved
  // off it: 0.035 against the built-in layer height of 0.1, or 68.04 against the width of 100.
  tPrinterProfile p;
  p.printerModel = "Other";
  p.layerHeightMm = 0.035;  // not exact in binary: must come back bit for bit
  p.displayWidthMm = 68.04;
  p.orientation = TDisplayOrientation::portrait;
  p.mirrorY = true;
  p.fadedLayers = 0;
  p.materialName = "Orange";
  p.fastTiltS = 2.5;
  SavePrinterProfile(p, path);
  EXPECT_EQ(LoadPrinterProfile(path), p);
  // A target folder that does not exist fails with the write error, not with the profile error
  // that loading raises.
  EXPECT_THROW(SavePrinterProfile(p, dir.filePath("no/such/dir.ini").toStdString()), EWriteError);
}

}  // namespace
