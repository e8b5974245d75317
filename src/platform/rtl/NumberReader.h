#pragma once
// The one reader of numbers in files and on the command line (printer profiles, support
// settings, rq7-slice's options): the whole of text in the C form ("-1.5e3"; digits, one '.',
// an exponent, a leading '-' only; no blanks, no "inf" or "nan"), whatever the locale. A value
// beyond double, or one so small that double would make it 0 (1e-400), is out of range rather
// than infinity or 0.

#include <string>
#include <string_view>

enum class TNumberRead { ok, notANumber, outOfRange };
TNumberRead ReadNumber(std::string_view text, double& value);
// The reason a read was not ok: "'<text>' is not a number" or "'<text>' is out of range".
std::string NumberReadError(std::string_view text, TNumberRead why);
