/*
 * Turns the text of a printer profile into a tPrinterProfile and back, with one table of keys
 * driving both directions. Keys() ties each key to a field, a reader that checks the value and a
 * writer, so adding a setting means adding one entry there. Loading checks the size, reads the
 * whole file and parses it line by line; FindKey picks the entry and its reader stores the value
 * or raises. The two exposures are checked against the printer's range after the last line,
 * because the keys that set this range may come in any order. Saving walks the same table.
 */
#include "PrinterProfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>
#include <type_traits>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/NumberReader.h"
#include "rtl/SafeFile.h"
#include "rtl/SettingLines.h"

namespace {

constexpr int64_t kMaxProfileBytes = 1 << 20;

// How one key reads its value into the profile and writes it back.
struct tProfileKey {
  // The current spelling: what is written to files, and what repeated settings are counted under.
  const char* name;
  const char* oldName;  // the key's name in older files, or null
  std::function<void(tPrinterProfile&, std::string_view, const std::function<void(std::string)>&)>
      read;
  // Nothing for a setting left unset.
  std::function<std::optional<std::string>(const tPrinterProfile&)> write;
};

std::string Quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

using tFail = std::function<void(std::string)>;

// Relies on fail not returning, as the parser's handler, which throws, does not; otherwise a
// refused value would be returned and stored. A number too large or small for a double gets the
// same range message as one outside lo to hi, both ends of which are allowed.
double ReadReal(std::string_view text, double lo, double hi, const tFail& fail) {
  double v = 0;
  const TNumberRead read = ReadNumber(text, v);
  if (read == TNumberRead::notANumber) fail(NumberReadError(text, read));
  if (read == TNumberRead::outOfRange || v < lo || v > hi) {
    fail(Quoted(text) + " is out of range (" + NumberText(lo) + " to " + NumberText(hi) + ")");
  }
  return v;
}

// Parsed as 64 bits so that a value too big for the field still gets the range message:
// "3000000000" for first_layers is out of range (0 to 200). One too big even for 64 bits is
// reported as not a whole number. The end check refuses anything after the digits, so "4.0" and "4
// " fail; a leading plus fails too.
int32_t ReadWhole(std::string_view text, int32_t lo, int32_t hi, const tFail& fail) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    fail(Quoted(text) + " is not a whole number");
  }
  if (v < lo || v > hi) {
    fail(Quoted(text) + " is out of range (" + IntToStr(lo) + " to " + IntToStr(hi) + ")");
  }
  // Cannot lose anything: lo and hi are 32-bit, and v lies between them, as long as fail does not
  // return.
  return static_cast<int32_t>(v);
}

// The lambdas capture by value because they stay in the table long after this call; name and
// oldName are kept as bare pointers, so they must be string literals or live as long.
tProfileKey Real(const char* name, double tPrinterProfile::*field, double lo, double hi,
                 const char* oldName = nullptr) {
  return {name, oldName,
          [=](tPrinterProfile& p, std::string_view text, const tFail& fail) {
            p.*field = ReadReal(text, lo, hi, fail);
          },
          [=](const tPrinterProfile& p) { return NumberText(p.*field); }};
}

tProfileKey Whole(const char* name, int32_t tPrinterProfile::*field, int32_t lo, int32_t hi,
                  const char* oldName = nullptr) {
  return {name, oldName,
          [=](tPrinterProfile& p, std::string_view text, const tFail& fail) {
            p.*field = ReadWhole(text, lo, hi, fail);
          },
          [=](const tPrinterProfile& p) { return IntToStr(p.*field); }};
}

// A setting of the first layers that files may leave out: then they do as the others.
template <typename T>
tProfileKey Optional(const char* name, std::optional<T> tPrinterProfile::*field, T lo, T hi) {
  // T is deduced from the field and from both limits, so they must agree: a double field needs 0.0
  // rather than 0 in the table.
  return {name, nullptr,
          [=](tPrinterProfile& p, std::string_view text, const tFail& fail) {
            if constexpr (std::is_same_v<T, double>)
              p.*field = ReadReal(text, lo, hi, fail);
            else
              p.*field = ReadWhole(text, lo, hi, fail);
          },
          [=](const tPrinterProfile& p) -> std::optional<std::string> {
            // No text means no line in the saved file, so an unset value is still unset when read
            // back, instead of turning into an explicit 0.
            if (!(p.*field)) return std::nullopt;
            if constexpr (std::is_same_v<T, double>) return NumberText(*(p.*field));
            return IntToStr(*(p.*field));
          }};
}

tProfileKey Flag(const char* name, bool tPrinterProfile::*field) {
  return {name, nullptr,
          [=](tPrinterProfile& p, std::string_view text, const auto& fail) {
            if (text != "0" && text != "1") fail(Quoted(text) + " is not 0 or 1");
            p.*field = text == "1";
          },
          [=](const tPrinterProfile& p) { return std::string(p.*field ? "1" : "0"); }};
}

// Length of the UTF-8 sequence that starts s, or 0 when it is not one (overlong forms,
// surrogates and values past U+10FFFF included).
size_t Utf8Length(std::string_view s) {
  // Needs a non-empty s, as the first byte is read at once. That byte gives the length and the top
  // bits, and each following byte adds six more: E2 82 AC starts with v = 2, goes to 0x82 and ends
  // as 0x20AC, length 3.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = 0;
  uint32_t v = 0;
  if (c < 0x80) return 1;
  // C0 and C1 are left out since they could only start overlong two-byte forms, which is why the
  // overlong test below needs only lengths 3 and 4. Bytes 80 to BF cannot start a sequence, and F5
  // and up would pass U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF)
    n = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF)
    n = 3, v = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4)
    n = 4, v = c & 0x07;
  else
    return 0;
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i) & 0x3F);
  }
  // The first byte alone does not rule these out: E0 80 80 decodes to 0 (overlong), ED A0 80 to
  // 0xD800 (a surrogate), F4 90 80 80 to 0x110000 (too large).
  const bool overlong = (n == 3 && v < 0x800) || (n == 4 && v < 0x10000);
  return overlong || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF ? 0 : n;
}

// Why a text value cannot go into the printer's job file, or empty when it can.
std::string TextProblem(std::string_view text) {
  // Steps by whole sequences, so the control test sees only first bytes. The substr is never empty
  // here, which Utf8Length needs.
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return std::string("the text holds a control character (byte ") + hex + ")";
    }
    const size_t n = Utf8Length(text.substr(i));
    if (n == 0) return "the text is not valid UTF-8";
    i += n;
  }
  return {};
}

tProfileKey Text(const char* name, std::string tPrinterProfile::*field, bool mayBeEmpty) {
  return {name, nullptr,
          [=](tPrinterProfile& p, std::string_view text, const auto& fail) {
            if (text.empty() && !mayBeEmpty) fail("the name is empty");
            if (const std::string why = TextProblem(text); !why.empty()) fail(why);
            p.*field = std::string(text);
          },
          [=](const tPrinterProfile& p) { return p.*field; }};
}

// Built on the first call and never changed after, so the pointers FindKey hands out stay valid
// for the rest of the run. The order of the entries is the order of the lines in a saved file.
const std::vector<tProfileKey>& Keys() {
  using P = tPrinterProfile;
  static const std::vector<tProfileKey> keys = {
      Text("printer_name", &P::printerName, false),
      Text("printer_model", &P::printerModel, false),
      Text("material_name", &P::materialName, true),
      Real("display_width", &P::displayWidthMm, 1, 10000),
      Real("display_height", &P::displayHeightMm, 1, 10000),
      Whole("display_pixels_x", &P::pixelsX, 1, 16384),
      Whole("display_pixels_y", &P::pixelsY, 1, 16384),
      {"display_orientation", nullptr,
       [](P& p, std::string_view text, const auto& fail) {
         if (text != "landscape" && text != "portrait")
           fail(Quoted(text) + " is not landscape or portrait");
         p.orientation =
             text == "portrait" ? TDisplayOrientation::portrait : TDisplayOrientation::landscape;
       },
       [](const P& p) {
         return std::string(p.orientation == TDisplayOrientation::portrait ? "portrait"
                                                                           : "landscape");
       }},
      Flag("display_mirror_x", &P::mirrorX),
      Flag("display_mirror_y", &P::mirrorY),
      {"file_format", nullptr,
       [](P& p, std::string_view text, const auto& fail) {
         if (text != "sl1" && text != "goo") fail(Quoted(text) + " is not sl1 or goo");
         p.format = text == "goo" ? TFileFormat::goo : TFileFormat::sl1;
       },
       [](const P& p) { return std::string(FileFormatName(p.format)); }},
      Real("max_print_height", &P::maxPrintHeightMm, 1, 10000),
      Real("layer_height", &P::layerHeightMm, 0.001, 10),
      Whole("first_layers", &P::firstLayers, 0, 200),
      Whole("faded_layers", &P::fadedLayers, 0, 200, "bottom_layers"),
      Real("first_exposure", &P::firstExposureS, kMinFirstExposureS, kMaxFirstExposureS,
           "bottom_exposure"),
      Real("exposure", &P::exposureS, kMinExposureS, kMaxExposureS),
      Real("fast_tilt_time", &P::fastTiltS, 0, 3600),
      Real("slow_tilt_time", &P::slowTiltS, 0, 3600),
      Real("area_fill", &P::areaFillPercent, 0, 100),
      Real("exposure_delay", &P::exposureDelayS, 0, 3600),
      Real("slow_exposure_delay", &P::slowExposureDelayS, 0, 3600),
      Real("lift_height", &P::liftHeightMm, 0, 1000),
      Real("lift_speed", &P::liftSpeedMmMin, 0.001, 100000),
      Real("retract_speed", &P::retractSpeedMmMin, 0.001, 100000),
      Real("light_off_delay", &P::lightOffDelayS, 0, 3600),
      Optional("bottom_lift_height", &P::bottomLiftHeightMm, 0.0, 1000.0),
      Optional("bottom_lift_speed", &P::bottomLiftSpeedMmMin, 0.001, 100000.0),
      Optional("bottom_retract_speed", &P::bottomRetractSpeedMmMin, 0.001, 100000.0),
      Real("second_lift_height", &P::lift2HeightMm, 0, 1000),
      Real("second_lift_speed", &P::lift2SpeedMmMin, 0.001, 100000),
      Real("second_retract_height", &P::retract2HeightMm, 0, 1000),
      Real("second_retract_speed", &P::retract2SpeedMmMin, 0.001, 100000),
      Real("wait_after_cure", &P::waitAfterCureS, 0, 3600),
      Optional("bottom_exposure_delay", &P::bottomExposureDelayS, 0.0, 3600.0),
      Optional("bottom_wait_after_cure", &P::bottomWaitAfterCureS, 0.0, 3600.0),
      Whole("light_pwm", &P::lightPwm, 0, 255),
      Optional<int32_t>("bottom_light_pwm", &P::bottomLightPwm, 0, 255),
      Real("material_density", &P::materialDensity, 0.01, 100),
      Real("elephant_foot_compensation", &P::elephantFootMm, 0, 10),
      Real("elephant_foot_min_width", &P::elephantFootMinWidthMm, 0, 100),
      Real("min_exposure_time", &P::minExposureS, kMinExposureS, kMaxExposureS),
      Real("max_exposure_time", &P::maxExposureS, kMinExposureS, 3600),
      Real("min_initial_exposure_time", &P::minFirstExposureS, kMinFirstExposureS,
           kMaxFirstExposureS),
      Real("max_initial_exposure_time", &P::maxFirstExposureS, kMinFirstExposureS, 3600),
  };
  return keys;
}

// Matches exactly, case included. An old name leads to the same entry as the new one, so callers
// can use the entry's name as the one identity of a setting. Null when no entry has the name.
const tProfileKey* FindKey(std::string_view name) {
  for (const tProfileKey& k : Keys()) {
    if (name == k.name || (k.oldName != nullptr && name == k.oldName)) return &k;
  }
  return nullptr;
}

// An exposure the printer would change: outside its own range or the firmware's limits.
void CheckRange(const tPrinterProfile& p, const char* key, double value, double lo, double hi,
                const std::string& where) {
  // Narrows the printer's own range to the firmware's: max_initial_exposure_time may be set to
  // 3600, but hi then becomes 120, and the message shows 120. If the profile's minimum is above
  // its maximum, no exposure passes. The string_view makes the comparison one of text, not of
  // pointers.
  lo = std::max(lo, key == std::string_view("exposure") ? kMinExposureS : kMinFirstExposureS);
  hi = std::min(hi, key == std::string_view("exposure") ? kMaxExposureS : kMaxFirstExposureS);
  if (value >= lo && value <= hi) return;
  throw EProfileError(where + ", key \"" + key + "\": " + NumberText(value) +
                      " s is outside the range of \"" + p.printerName + "\" (" + NumberText(lo) +
                      " to " + NumberText(hi) + " s)");
}

}  // namespace

const char* FileFormatName(TFileFormat format) {
  return format == TFileFormat::goo ? "goo" : "sl1";
}

// 64 characters hold the shortest form of any double, which takes at most 24.
std::string NumberText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// The largest double has 309 digits before the point, so 400 characters leave room for it with a
// sign and dozens of decimals. When more are asked for than fit, the shortest form is returned
// instead.
std::string FixedText(double value, int decimals) {
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : NumberText(value);
}

tPrinterProfile ParsePrinterProfile(std::string_view text, const std::string& fileName) {
  tPrinterProfile profile;
  std::map<std::string, int64_t, std::less<>> seen;  // key -> line of its first setting
  const auto where = [&](int64_t line) {
    return "Printer profile \"" + fileName + "\", line " + IntToStr(line);
  };
  ReadSettingLines(
      text,
      [&](const tSettingLine& l) {
        const tProfileKey* key = FindKey(l.key);
        if (key == nullptr)
          throw EProfileError(where(l.line) + ": unknown key \"" + std::string(l.key) + "\"");
        const std::string keyWhere = where(l.line) + ", key \"" + std::string(l.key) + "\": ";
        if (const auto it = seen.find(key->name); it != seen.end())
          throw EProfileError(keyWhere + "set again (first set on line " + IntToStr(it->second) +
                              ")");
        seen.emplace(std::string(key->name), l.line);
        // The handler throws, which is what lets the readers go on after fail as if the value were
        // good.
        key->read(profile, l.value,
                  [&](const std::string& why) { throw EProfileError(keyWhere + why); });
      },
      [&](int64_t line, const std::string& why) { throw EProfileError(where(line) + ": " + why); });
  // An exposure the file leaves out has no line to name: its default can still fall outside a
  // range the file sets, and the message then gives just the file.
  const auto at = [&](const char* key) {
    const auto it = seen.find(key);
    return "Printer profile \"" + fileName + "\"" +
           (it == seen.end() ? std::string() : ", line " + IntToStr(it->second));
  };
  CheckRange(profile, "exposure", profile.exposureS, profile.minExposureS, profile.maxExposureS,
             at("exposure"));
  CheckRange(profile, "first_exposure", profile.firstExposureS, profile.minFirstExposureS,
             profile.maxFirstExposureS, at("first_exposure"));
  return profile;
}

tPrinterProfile LoadPrinterProfile(const std::string& fileName) {
  std::string text;
  try {
    TFileStream file(fileName);
    // Checked before the buffer is sized, so picking a huge file by mistake does not load it into
    // memory. This EProfileError is no EStreamError and passes the handler below unchanged.
    if (file.Size() > kMaxProfileBytes) {
      throw EProfileError("Printer profile \"" + fileName + "\" is too large to be a profile");
    }
    text.resize(static_cast<size_t>(file.Size()));
    file.ReadBuffer(text.data(), text.size());
  } catch (const EStreamError& e) {
    // Callers then have one exception type to catch for a file that cannot be read and for one
    // that cannot be parsed.
    throw EProfileError("Printer profile: " + e.Message());
  }
  return ParsePrinterProfile(text, fileName);
}

std::string PrinterProfileText(const tPrinterProfile& profile) {
  std::string text = "# RQ7 printer profile: lengths in mm, times in s, speeds in mm/min\n";
  for (const tProfileKey& k : Keys()) {
    // Default values are written out too, so a saved profile does not depend on later changes to
    // the defaults. Old key names are replaced by the current ones.
    if (const auto value = k.write(profile)) text += std::string(k.name) + " = " + *value + "\n";
  }
  return text;
}

void SavePrinterProfile(const tPrinterProfile& profile, const std::string& fileName) {
  SaveFile(fileName, PrinterProfileText(profile));
}

std::string DefaultProfilePath() {
  // Joined without a separator, so this counts on ExtractFilePath keeping the one at the end of
  // the folder.
  return ExtractFilePath(ParamStr0()) + "printers/rq7-default.ini";
}
