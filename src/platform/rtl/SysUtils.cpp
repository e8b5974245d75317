#include "SysUtils.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

TFormatSettings FormatSettings;

std::string IntToStr(int64_t value) { return std::to_string(value); }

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
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) take(text[i++]);
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    take(text[i]);
    digits = true;
  }
  if (i < text.size() && text[i] == FormatSettings.DecimalSeparator) {
    take('.');
    ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      take(text[i]);
      digits = true;
    }
  }
  if (!digits) return fail();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    take('e');
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) take(text[i++]);
    bool expDigits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      take(text[i]);
      expDigits = true;
    }
    if (!expDigits) return fail();
  }
  if (i != text.size()) return fail();
  return std::strtod(normalised.c_str(), nullptr);
}

namespace {

std::string GroupThousands(const std::string& integerDigits) {
  std::string out;
  const size_t n = integerDigits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(FormatSettings.ThousandSeparator);
    out.push_back(integerDigits[i]);
  }
  return out;
}

}  // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Round to the allowed significant digits first, then lay out the decimals.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, value);
  const double rounded = std::strtod(buf, nullptr);
  const int exponent = rounded == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(rounded))));
  if (exponent >= precision) {
    std::snprintf(buf, sizeof buf, "%.*E", precision - 1, value);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.*f", digits, rounded);
  std::string text = buf;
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

std::string ExtractFileName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

bool FileExists(const std::string& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(fileName, ec);
}

std::string ParamStr0() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra >= 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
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
