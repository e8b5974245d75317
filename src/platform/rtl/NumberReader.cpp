/*
 * Reads a number in two steps: a scan of the part before the exponent, then ParseDecimal on the
 * whole text. value is written only when the result is ok.
 */
#include "NumberReader.h"

#include <cmath>

#include "SysUtils.h"

TNumberRead ReadNumber(std::string_view text, double& value) {
  if (text.empty()) return TNumberRead::notANumber;
  bool nonzero = false, digits = false;
  // The scan keeps out "inf" and "nan", which from_chars would accept.
  for (size_t i = 0; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    if (c != '-' && c != '.' && !digit) return TNumberRead::notANumber;
    digits = digits || digit;
    nonzero = nonzero || (digit && c != '0');
  }
  double v = 0;
  if (!digits || !ParseDecimal(text, v) || std::isnan(v)) return TNumberRead::notANumber;
  // A zero result is real only if no digit was nonzero: "0e5" is ok, "1e-400" is not.
  if (std::isinf(v) || (v == 0 && nonzero)) return TNumberRead::outOfRange;
  value = v;
  return TNumberRead::ok;
}

std::string NumberReadError(std::string_view text, TNumberRead why) {
  return "'" + std::string(text) +
         (why == TNumberRead::outOfRange ? "' is out of range" : "' is not a number");
}
