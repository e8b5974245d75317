// The hollowing settings file: what is saved reads back the same, keys left out keep their
// defaults, and a bad file is named with its line and key.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "HollowSettingsFile.h"
#include "SupportSettings.h"

namespace {

TEST(HollowSettingsFile, SavedSettingsReadBackTheSame) {
  tHollowSettings s;
  s.wallMm = 2.5;
  // Zero is a real value here, so it must come back as 0 and not as the default closing, which is
  // above zero.
  s.closingMm = 0;
  s.accuracyMm = 0.3;
  s.drainHoles = false;
  s.holeDiameterMm = 4;
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("hollow.ini")).toStdString();
  SaveHollowSettings(s, path);
  EXPECT_EQ(LoadHollowSettings(path), s);
  // Starts from the defaults with only the wall changed, so the comparison below also covers each
  // key the text leaves out.
  tHollowSettings wall;
  wall.wallMm = 4;
  EXPECT_EQ(ParseHollowSettings("# mine\nwall = 4\n", "h.ini"), wall);
}

TEST(HollowSettingsFile, BadFilesNameFileLineAndKey) {
  struct tCase {
    const char* text;
    const char* message;
  };
  const tCase cases[] = {
      {"wall = 12",
       R"(Hollow settings "h.ini", line 1, key "wall": Wall 12 mm is out of range (1 to 10 mm))"},
      {"\nhole_diameter = 0.5",
       R"(Hollow settings "h.ini", line 2, key "hole_diameter": Drain hole diameter 0.5 mm is out of range (1 to 20 mm))"},
      {"closing = 2,5", R"(Hollow settings "h.ini", line 1, key "closing": '2,5' is not a number)"},
      {"drain_holes = 2",
       R"(Hollow settings "h.ini", line 1, key "drain_holes": '2' is not auto or none)"},
      {"wall = 3\nwall = 4",
       R"(Hollow settings "h.ini", line 2, key "wall": set again (first set on line 1))"},
      {"thickness = 3", R"(Hollow settings "h.ini", line 1: unknown key "thickness")"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseHollowSettings(c.text, "h.ini");
      // Records the failure without leaving the function, as FAIL would, so the remaining cases
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const ESupportError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
