/*
 * Turns the hollowing settings into "key = value" text and back. One table ties each numeric key
 * to its member of the settings and serves the check of known keys, the reading and the writing
 * alike, so the three agree; the drain holes key holds a word and is handled beside it. Loading
 * reads the file's text and parses it, and saving hands the finished text to SaveFile.
 */
#include "HollowSettingsFile.h"

#include "SupportSettings.h"
#include "SupportSettingsFile.h"
#include "rtl/SafeFile.h"

namespace {

struct tNumberKey {
  const char* name;
  double tHollowSettings::*field;
};
using H = tHollowSettings;
const tNumberKey kNumbers[] = {
    {"wall", &H::wallMm},
    {"closing", &H::closingMm},
    {"accuracy", &H::accuracyMm},
    {"hole_diameter", &H::holeDiameterMm},
};
constexpr const char* kHolesKey = "drain_holes";

bool KnownKey(std::string_view key) {
  if (key == kHolesKey) return true;
  for (const tNumberKey& k : kNumbers)
    if (key == k.name) return true;
  return false;
}

void ReadKey(tHollowSettings& s, std::string_view key, std::string_view text) {
  if (key == kHolesKey) {
    if (text != "auto" && text != "none")
      throw ESupportError("'" + std::string(text) + "' is not auto or none");
    // The check above let just the two words through, so what is not auto here is none.
    s.drainHoles = text == "auto";
    return;
  }
  for (const tNumberKey& k : kNumbers) {
    if (key != k.name) continue;
    s.*(k.field) = SupportSettingNumber(text);
    try {
      CheckHollowSettings(s);  // the values before this one were in range: it names this one
    } catch (const EHollowError& e) {
      // Callers of the parser are promised ESupportError, so the hollowing error becomes one with
      // its message kept.
      throw ESupportError(e.Message());
    }
  }
}

}  // namespace

tHollowSettings ParseHollowSettings(std::string_view text, const std::string& fileName) {
  tHollowSettings s;
  ReadSettingKeys(text, "Hollow settings \"" + fileName + "\"", KnownKey,
                   [&](std::string_view key, std::string_view value) { ReadKey(s, key, value); });
  return s;
}

tHollowSettings LoadHollowSettings(const std::string& fileName) {
  return ParseHollowSettings(ReadSettingsFile(fileName, "Hollow settings"), fileName);
}

std::string HollowSettingsText(const tHollowSettings& s) {
  std::string text = "# RQ7 hollowing settings: lengths in mm\n";
  for (const tNumberKey& k : kNumbers)
    text += std::string(k.name) + " = " + SupportSettingText(s.*(k.field)) + "\n";
  return text + kHolesKey + " = " + (s.drainHoles ? "auto" : "none") + "\n";
}

void SaveHollowSettings(const tHollowSettings& s, const std::string& fileName) {
  SaveFile(fileName, HollowSettingsText(s));
}
