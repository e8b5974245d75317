/*
 * Converts support settings to and from text of one "key = value" per line. Loading reads the
 * whole file, starts from the default settings, overwrites those whose keys appear and finally
 * checks the settings as a set. Saving walks the same key table, so both directions agree on
 * names. Errors gain context on their way out: the reason first, then key and line, or the file.
 */
#include "SupportSettingsFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>

#include "rtl/Classes.h"
#include "rtl/NumberReader.h"
#include "rtl/SafeFile.h"
#include "rtl/SettingLines.h"

namespace {

// 1,048,576 bytes; a file of exactly this size still passes.
constexpr int64_t kMaxFileBytes = 1 << 20;

// The file's key of each number setting, in the order the file lists them.
struct tNumberKey {
  const char* name;
  double tSupportSettings::*field;
};
using S = tSupportSettings;
// A number setting added here also needs an entry in SupportSettingRanges, or RangeOf throws when
// its key is read.
const tNumberKey kNumbers[] = {
    {"density", &S::density},
    {"min_distance", &S::minDistanceMm},
    {"overhang_angle", &S::overhangAngleDeg},
    {"tip_diameter", &S::tipDiameterMm},
    {"tip_sinking", &S::tipSinkMm},
    {"head_length", &S::headLengthMm},
    {"column_diameter", &S::columnDiameterMm},
    {"merge_distance", &S::mergeDistanceMm},
    {"brace_height", &S::braceHeightMm},
    {"elevation", &S::elevationMm},
    {"pad_thickness", &S::padThicknessMm},
    {"pad_margin", &S::padMarginMm},
};
constexpr const char* kPadKey = "pad";

// Matches by member pointer, so the file keys and the display names can differ freely.
const tSettingRange& RangeOf(double tSupportSettings::*field) {
  for (const tSettingRange& r : SupportSettingRanges())
    if (r.field == field) return r;
  throw ESupportError("A support setting has no range");  // a table out of step: a bug
}

// Sets the value of one key; raises ESupportError with the reason alone.
void ReadKey(tSupportSettings& s, std::string_view key, std::string_view text) {
  if (key == kPadKey) {
    if (text != "0" && text != "1")
      throw ESupportError("'" + std::string(text) + "' is not 0 or 1");
    s.pad = text == "1";
    return;
  }
  // A key without a match would fall through silently; ReadSettingKeys prevents that by asking
  // KnownKey first. The range check precedes the assignment, so a refused value leaves s
  // unchanged.
  for (const tNumberKey& k : kNumbers) {
    if (key != k.name) continue;
    const double v = SupportSettingNumber(text);
    CheckSupportSetting(RangeOf(k.field), v);
    s.*(k.field) = v;
    return;
  }
}

// Must accept exactly the keys that ReadKey handles.
bool KnownKey(std::string_view key) {
  if (key == kPadKey) return true;
  for (const tNumberKey& k : kNumbers)
    if (key == k.name) return true;
  return false;
}

}  // namespace

double SupportSettingNumber(std::string_view text) {
  double v = 0;
  const TNumberRead read = ReadNumber(text, v);
  if (read != TNumberRead::ok) throw ESupportError(NumberReadError(text, read));
  return v;
}

// Writes the shortest digits that read back to the same double, whatever the locale: 0.4 becomes
// "0.4".
std::string SupportSettingText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

void ReadSettingKeys(
    std::string_view text, const std::string& file,
    const std::function<bool(std::string_view key)>& known,
    const std::function<void(std::string_view key, std::string_view value)>& read) {
  // The transparent comparison lets find take a string_view without building a string.
  std::map<std::string, int64_t, std::less<>> seen;  // key -> line of its first setting
  const auto where = [&](int64_t line) { return file + ", line " + IntToStr(line); };
  ReadSettingLines(
      text,
      [&](const tSettingLine& l) {
        if (!known(l.key))
          throw ESupportError(where(l.line) + ": unknown key \"" + std::string(l.key) + "\"");
        const std::string keyWhere = where(l.line) + ", key \"" + std::string(l.key) + "\": ";
        if (const auto it = seen.find(l.key); it != seen.end())
          throw ESupportError(keyWhere + "set again (first set on line " + IntToStr(it->second) +
                              ")");
        seen.emplace(std::string(l.key), l.line);
        // The reader gives only the reason; the place is added here, so callers' read functions
        // need not know the line.
        try {
          read(l.key, l.value);
        } catch (const ESupportError& e) {
          throw ESupportError(keyWhere + e.Message());
        }
      },
      [&](int64_t line, const std::string& why) { throw ESupportError(where(line) + ": " + why); });
}

tSupportSettings ParseSupportSettings(std::string_view text, const std::string& fileName) {
  tSupportSettings s;
  const std::string file = "Support settings \"" + fileName + "\"";
  ReadSettingKeys(text, file, KnownKey,
                  [&](std::string_view key, std::string_view value) { ReadKey(s, key, value); });
  try {
    // A tip of 1 mm and a column of 0.8 mm each lie in range but fail together. Defaults count as
    // well: a file that only sets column_diameter = 0.3 fails against the default tip of 0.4.
    CheckSupportSettings(s);  // what only the settings together say: the tip against the column
  } catch (const ESupportError& e) {
    throw ESupportError(file + ": " + e.Message());
  }
  return s;
}

std::string ReadSettingsFile(const std::string& fileName, const std::string& title) {
  std::string text;
  try {
    TFileStream file(fileName);
    // Tested before the buffer is sized, so an oversized file costs no memory. This error is no
    // EStreamError and passes the handler below with its own text.
    if (file.Size() > kMaxFileBytes)
      throw ESupportError(title + " \"" + fileName + "\" is too large to be settings");
    text.resize(static_cast<size_t>(file.Size()));
    file.ReadBuffer(text.data(), text.size());
  } catch (const EStreamError& e) {
    throw ESupportError(title + ": " + e.Message());
  }
  return text;
}

tSupportSettings LoadSupportSettings(const std::string& fileName) {
  return ParseSupportSettings(ReadSettingsFile(fileName, "Support settings"), fileName);
}

std::string SupportSettingsText(const tSupportSettings& s) {
  std::string text = "# RQ7 support settings: lengths in mm, angles in degrees\n";
  for (const tNumberKey& k : kNumbers) {
    text += std::string(k.name) + " = " + SupportSettingText(s.*(k.field)) + "\n";
    // The pad switch is not a number and has no row in the table, so it is slotted in after the
    // elevation.
    if (k.field == &S::elevationMm) text += std::string(kPadKey) + " = " + (s.pad ? "1\n" : "0\n");
  }
  return text;
}

// Values are written as they stand; ranges are checked on loading. Errors from SaveFile pass
// through unchanged.
void SaveSupportSettings(const tSupportSettings& s, const std::string& fileName) {
  SaveFile(fileName, SupportSettingsText(s));
}
