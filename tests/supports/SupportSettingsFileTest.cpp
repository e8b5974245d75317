// The support settings file: what it saves reads back the same, and a bad file is named with
// its line and key.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "CLocaleScope.h"
#include "SupportSettingsFile.h"

namespace {

// Checks the settings file from both sides: values written to disk and loaded again must be equal,
// and text handed straight to the parser must give either the expected settings or one exact error
// message. The parser takes the file's name as a separate argument and only quotes it in messages,
// so most cases need no file on disk. Settings are compared through the same range table that
// supplies the test values, with the pad switch handled apart.
bool Same(const tSupportSettings& a, const tSupportSettings& b) {
  // Exact comparison, with no tolerance, so a number rounded on saving fails. A numeric field
  // missing from the range table would not be compared.
  for (const tSettingRange& r : SupportSettingRanges())
    if (a.*(r.field) != b.*(r.field)) return false;
  return a.pad == b.pad;
}

// Every value off its default, numbers with no short decimal form among them, under a locale
// that writes decimals with a comma.
TEST(SupportSettingsFile, SavedSettingsReadBackTheSame) {
  const CLocaleScope german("de_DE.UTF-8");
  tSupportSettings s;
  // A third of the way up: elevation, 0 to 30, becomes 10, while density, 0.2 to 4, becomes
  // 1.4666..., which needs full precision to survive.
  for (const tSettingRange& r : SupportSettingRanges()) s.*(r.field) = r.min + (r.max - r.min) / 3;
  s.tipDiameterMm = 0.1;
  s.pad = false;
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("supports.ini")).toStdString();
  SaveSupportSettings(s, path);
  EXPECT_TRUE(Same(LoadSupportSettings(path), s));
  // The leading newline ties the key to the start of a line.
  EXPECT_NE(SupportSettingsText(s).find("\ntip_diameter = 0.1\n"), std::string::npos);
  EXPECT_NE(SupportSettingsText(s).find("\npad = 0\n"), std::string::npos);
}

TEST(SupportSettingsFile, KeysLeftOutKeepTheirDefaults) {
  // Byte order mark, both comment signs, section header, blank line, padding and a carriage return
  // must all be skipped.
  const tSupportSettings s = ParseSupportSettings(
      "\xEF\xBB\xBF# mine\n[supports]\n\n elevation = 2.5 \r\n; pad off\npad = 0\n", "a.ini");
  EXPECT_EQ(s.elevationMm, 2.5);
  EXPECT_FALSE(s.pad);
  tSupportSettings expected;
  expected.elevationMm = 2.5;
  expected.pad = false;
  EXPECT_TRUE(Same(s, expected));
}

TEST(SupportSettingsFile, BadFilesNameFileLineAndKey) {
  struct tCase {
    const char* text;
    const char* message;
  };
  const tCase cases[] = {
      {"elevation = 50",
       R"(Support settings "s.ini", line 1, key "elevation": Elevation 50 mm is out of range (0 to 30 mm))"},
      {"\n\ndensity = 0.1",
       R"(Support settings "s.ini", line 3, key "density": Support density 0.1 is out of range (0.2 to 4))"},
      {"tip_diameter = 0,4",
       R"(Support settings "s.ini", line 1, key "tip_diameter": '0,4' is not a number)"},
      {"tip_diameter =",
       R"(Support settings "s.ini", line 1, key "tip_diameter": '' is not a number)"},
      {"elevation = nan",
       R"(Support settings "s.ini", line 1, key "elevation": 'nan' is not a number)"},
      {"elevation = 1e999",
       R"(Support settings "s.ini", line 1, key "elevation": '1e999' is out of range)"},
      {"elevation = 1e-400",
       R"(Support settings "s.ini", line 1, key "elevation": '1e-400' is out of range)"},
      {"pad = yes", R"(Support settings "s.ini", line 1, key "pad": 'yes' is not 0 or 1)"},
      {"pad = 1\npad = 0",
       R"(Support settings "s.ini", line 2, key "pad": set again (first set on line 1))"},
      {"height = 3", R"(Support settings "s.ini", line 1: unknown key "height")"},
      {"elevation 3",
       R"(Support settings "s.ini", line 1: "elevation 3" is not a "key = value" line)"},
      {"column_diameter = 0.5\ntip_diameter = 0.6",
       R"(Support settings "s.ini": Tip diameter 0.6 mm is larger than the column diameter 0.5 mm)"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseSupportSettings(c.text, "s.ini");
      ADD_FAILURE() << "no error";
    } catch (const ESupportError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(SupportSettingsFile, MissingFileIsASupportError) {
  try {
    LoadSupportSettings("no-such-folder/supports.ini");
    ADD_FAILURE() << "no error";
  } catch (const ESupportError& e) {
    // Searching backwards from position 0 can match only there, making this a prefix test.
    EXPECT_EQ(e.Message().rfind("Support settings: ", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find("no-such-folder/supports.ini"), std::string::npos) << e.Message();
  }
}

}  // namespace
