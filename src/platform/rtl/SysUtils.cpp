/*
 * Converts between text and numbers, splits and resolves file paths, and lowers a thread's
 * priority. StrToFloat and FloatToStrF use the separators in the global FormatSettings, but both
 * go through ParseDecimal, which knows only '.' and ignores the locale. ParseDecimal reports a
 * number too large as infinity and one too small as zero, leaving it to callers to refuse them.
 * SetParamStr0 has to run before ParamStr0 can fall back on the path it stores.
 */
#include "SysUtils.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

TFormatSettings FormatSettings;

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

// Checks the text by hand while copying it into the form ParseDecimal takes: a leading '+' is
// dropped, since from_chars refuses it, and the separator becomes '.'. A number too small for a
// double comes back as zero.
double StrToFloat(const std::string& text) {
  // Accepts an optional sign, digits with the current decimal separator and an exponent,
  // surrounded by nothing else; blanks are not allowed.
  auto fail = [&]() -> double {
    throw EConvertError("'" + text + "' is not a valid floating point value");
  };
  std::string normalised;
  normalised.reserve(text.size());
  bool digits = false;
  size_t i = 0;
  auto take = [&](char c) { normalised.push_back(c); };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') take('-');
    ++i;
  }
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    take(text[i]);
    digits = true;
  }
  if (i < text.size() && text[i] == FormatSettings.DecimalSeparator) {
    take('.');
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      take(text[i]);
      digits = true;
    }
  }
  // Digits on either side of the separator are enough, so "5." and ".5" pass while a lone
  // separator fails.
  if (!digits) return fail();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    take('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) take(text[i++]);
    bool expDigits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      take(text[i]);
      expDigits = true;
    }
    if (!expDigits) return fail();
  }
  if (i != text.size()) return fail();
  double value = 0;
  // A value beyond double would become infinity: no coordinate can use that.
  if (!ParseDecimal(normalised, value) || std::isinf(value)) return fail();
  return value;
}

namespace {

// Places a separator wherever the digits left are a multiple of three: "1234567" gets one before
// index 1 and index 4. The input must have no sign, or "-123" would be split after the '-'.
std::string GroupThousands(const std::string& integerDigits) {
  std::string out;
  const size_t n = integerDigits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += FormatSettings.ThousandSeparator;
    out.push_back(integerDigits[i]);
  }
  return out;
}

std::string ToChars(double value, std::chars_format format, int decimals) {
  // Enough for every digit of a double's integer part plus the decimals asked for.
  std::string text(static_cast<size_t>(decimals) + 400, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, format, decimals);
  text.resize(static_cast<size_t>(result.ptr - text.data()));
  return text;
}

}  // namespace

// With ',' and '.' as separators, 1234.567 at precision 7 with 2 digits in ffNumber gives
// "1,234.57". At precision 3, 12345 has exponent 4, too large for fixed layout, and gives
// "1.23E+04".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  precision = std::max(precision, 1);
  digits = std::max(digits, 0);
  // Round to the allowed significant digits first, then lay out the decimals.
  std::string scientific = ToChars(value, std::chars_format::scientific, precision - 1);
  const size_t e = scientific.find('e');
  double rounded = 0;
  ParseDecimal(scientific, rounded);
  int exponent = 0;  // after the 'e' comes a sign and at least two digits
  // from_chars takes no '+', so reading starts after the sign, which is applied separately.
  std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
  if (scientific[e + 1] == '-') exponent = -exponent;
  if (rounded == 0) exponent = 0;
  // The exponent comes from the rounded text, so a carry counts: 999.6 at precision 3 rounds to
  // 1.00e+03 and is laid out in scientific form.
  if (exponent >= precision) {
    scientific[e] = 'E';
    const size_t dot = scientific.find('.');
    if (dot != std::string::npos) scientific[dot] = FormatSettings.DecimalSeparator;
    return scientific;
  }
  std::string text = ToChars(rounded, std::chars_format::fixed, digits);
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const size_t dot = text.find('.');
  std::string integerPart = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (format == TFloatFormat::ffNumber) integerPart = GroupThousands(integerPart);
  std::string out = sign + integerPart;
  if (digits > 0) {
    out.push_back(FormatSettings.DecimalSeparator);
    out += fraction;
  }
  return out;
}

namespace {

// The power of ten of the leading digit of a decimal text that from_chars found out of range;
// its sign tells too large from too small. Saturates far beyond any floating range.
int64_t DecimalOrder(std::string_view text) {
  size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  int64_t order = 0;
  bool leading = false;
  int64_t integerDigits = 0;
  int64_t fractionZeros = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    if (text[i] != '0') leading = true;
    if (leading) ++integerDigits;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      if (text[i] != '0') leading = true;
      if (!leading && integerDigits == 0) ++fractionZeros;
    }
  }
  // "123" has three integer digits and order 2; "0.001" has two zeros after the point and order
  // -3. The exponent is then added, so "123e400" gives 402.
  order = integerDigits > 0 ? integerDigits - 1 : -fractionZeros - 1;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Capped at each digit, so a very long exponent cannot overflow the 64-bit sum.
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
    order += negative ? -exponent : exponent;
  }
  return order;
}

// The common case of a text model's coordinates, fast: at most 2^24 as whole digits, scaled by
// at most 10^10. Both are exact floats, so one correctly rounded operation gives the correctly
// rounded value (Clinger's fast path). False for anything else, left to from_chars.
bool ParseShortDecimal(std::string_view text, float& value) {
  constexpr uint32_t kMaxSignificand = uint32_t{1} << 24;
  constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const size_t n = text.size();
  size_t i = 0;
  const bool negative = n > 0 && text[0] == '-';
  if (negative) ++i;
  uint32_t significand = 0;
  int scale = 0;
  bool digits = false;
  // The limit is tested after every digit, so the product stays below 2^28 and cannot overflow 32
  // bits.
  const auto take = [&](char c) {
    digits = true;
    significand = significand * 10 + static_cast<uint32_t>(c - '0');
    return significand <= kMaxSignificand;
  };
  for (; i < n && IsDigit(text[i]); ++i)
    if (!take(text[i])) return false;
  if (i < n && text[i] == '.') {
    // Each fraction digit joins the whole number and lowers the scale by one: "12.5" becomes 125
    // with scale -1, then 125 / 10.
    for (++i; i < n && IsDigit(text[i]); ++i, --scale)
      if (!take(text[i])) return false;
  }
  if (!digits) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool down = i < n && text[i] == '-';
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    // An exponent mark without digits is left to from_chars, which stops before the 'e' and so
    // fails the whole-text test.
    if (i == n) return false;
    int exponent = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Stops long before the int could overflow; such exponents take the slower route.
      if (exponent > 100) return false;
    }
    scale += down ? -exponent : exponent;
  }
  if (i != n || scale < -10 || scale > 10) return false;
  const auto whole = static_cast<float>(significand);
  const float magnitude = scale < 0 ? whole / kPowers[-scale] : whole * kPowers[scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

// Succeeds only when from_chars consumes the whole text, and leaves value alone otherwise. An
// out-of-range number still counts as parsed.
template <typename T>
bool ParseDecimalAs(std::string_view text, T& value) {
  const char* const last = text.data() + text.size();
  T parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), last, parsed);
  if (end != last || (error != std::errc() && error != std::errc::result_out_of_range))
    return false;
  if (error == std::errc::result_out_of_range) {
    // from_chars gives the same error for too large and too small and stores no result. The order
    // decides: "1e400" becomes infinity, "1e-400" zero, each with the text's sign.
    parsed = DecimalOrder(text) >= 0 ? std::numeric_limits<T>::infinity() : T(0);
    if (text[0] == '-') parsed = -parsed;
  }
  value = parsed;
  return true;
}

}  // namespace

bool ParseDecimal(std::string_view text, double& value) {
  return ParseDecimalAs(text, value);
}
bool ParseDecimal(std::string_view text, float& value) {
  return ParseShortDecimal(text, value) || ParseDecimalAs(text, value);
}

std::string ExtractFileName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Keeps the slash, so this and ExtractFileName join back to the input: "a/b.stl" splits into "a/"
// and "b.stl".
std::string ExtractFilePath(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing. Links are followed, and a folder gives false.
bool FileExists(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(fileName, ec);
}

namespace {

std::string gStartedAs;  // set once at start-up, before any other thread runs

// Folders usually carry execute permission too, so the regular-file test is needed beside access.
bool IsProgram(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Finds a program as a shell would: a name with a slash is taken as a path, any other is looked up
// in searchPath in order, and the first executable file wins. The result is empty when none
// matches.
std::string ResolveProgramPath(const std::string& argv0, const std::string& searchPath,
                               const std::string& cwd) {
  namespace fs = std::filesystem;
  if (argv0.empty()) return {};
  std::vector<fs::path> candidates;
  if (argv0.find('/') != std::string::npos) {
    candidates.emplace_back(argv0);
  } else {
    for (size_t from = 0;;) {
      const size_t colon = searchPath.find(':', from);
      const std::string dir = searchPath.substr(from, colon - from);
      // An empty entry means the current folder: "/a::/b" tries "/a", "." and "/b".
      candidates.push_back(fs::path(dir.empty() ? "." : dir) / argv0);
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  for (const fs::path& c : candidates) {
    const fs::path full = c.is_absolute() ? c : fs::path(cwd) / c;
    if (!IsProgram(full)) continue;
    std::error_code ec;
    const fs::path resolved = fs::canonical(full, ec);
    // If links cannot be resolved, the path is still returned with its "." and ".." parts folded
    // textually.
    return ec ? full.lexically_normal().string() : resolved.string();
  }
  return {};
}

// Call it before the program changes its working folder, since a relative argv0 or PATH entry is
// resolved against the current one.
void SetParamStr0(const char* argv0) {
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  const char* path = std::getenv("PATH");
  gStartedAs = ResolveProgramPath(argv0 != nullptr ? argv0 : "",
                                  path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", cwd);
}

// The kernel's link to the running executable comes first; the path found at start-up serves only
// when that link cannot be read.
std::string ParamStr0() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? gStartedAs : path.string();
}

// Decodes one sequence at a time and never fails: a bad byte becomes U+FFFD and decoding resumes
// at the next byte. E2 82 41 thus gives two U+FFFD and then 'A'.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    // The lead byte's high bits tell how many bytes follow; -1 marks a stray continuation byte or
    // an invalid lead.
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xE  ? 2
                : (c >> 3) == 0x1E ? 3
                                   : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra >= 0;
    // Each following byte adds six bits: E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    // Refuses values written longer than needed, such as C0 80 for zero, as well as surrogates and
    // values past Unicode's end. Testing ok first also keeps an extra of -1 from indexing the
    // table.
    if (ok && (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Values past 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which splits
    // into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

// Affects only the calling thread, so a worker must call it itself. The value is absolute, so
// repeated calls do not add up; a failure is ignored and leaves the priority as it was.
void RunInBackground() {
#if defined(__linux__)
  // On Linux the nice value belongs to each thread; ten steps down leaves the window's thread
  // about ten times the share of a busy worker.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
}
