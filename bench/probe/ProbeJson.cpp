/*
 * Renders floats, Qt strings and doubles as ASCII-only JSON fragments that callers join into a
 * larger object.
 */
#include "ProbeJson.h"

#include <bit>
#include <cmath>
#include <cstdio>

std::string JsonBits(float value) {
  char buf[16];
  // The integer value of the bits is printed, so 1.0f gives "3f800000".
  std::snprintf(buf, sizeof buf, "\"%08x\"", std::bit_cast<uint32_t>(value));
  return buf;
}

std::string JsonBitsList(const std::vector<float>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + JsonBits(values[i]);
  return out + "]";
}

std::string JsonString(const QString& text) {
  std::string out = "\"";
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u >= 0x20 && u < 0x7f) {
      out += static_cast<char>(u);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out + "\"";
}

// Seventeen significant digits read back as the same double; JSON has no token for NaN or
// infinity, so those become null.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}
