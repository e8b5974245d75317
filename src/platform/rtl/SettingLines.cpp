/*
 * Walks the text once, line by line, handing out keys and values as views into the caller's
 * buffer, valid only as long as that text.
 */
#include "SettingLines.h"

namespace {

std::string_view Trim(std::string_view s) {
  // Counting '\r' as blank strips it from CRLF line ends.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool CarriesNoSetting(std::string_view s) {
  // Emptiness comes first because front() needs a character.
  return s.empty() || s.front() == '#' || s.front() == ';' || (s.front() == '[' && s.back() == ']');
}

}  // namespace

void ReadSettingLines(std::string_view text,
                      const std::function<void(const tSettingLine&)>& onSetting,
                      const std::function<void(int64_t line, const std::string& why)>& fail) {
  // Common editors on Windows start a UTF-8 file with a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  int64_t line = 0;
  while (!text.empty()) {
    ++line;
    const size_t eol = text.find('\n');
    const std::string_view s = Trim(text.substr(0, eol));
    // Without a final newline, eol + 1 would wrap to 0 and the loop would never end.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (CarriesNoSetting(s)) continue;
    // The first '=' splits: "a = b = c" gives key "a", value "b = c".
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) {
      fail(line, "\"" + std::string(s) + "\" is not a \"key = value\" line");
      continue;  // fail throws; a caller that does not gets the next line
    }
    onSetting({line, Trim(s.substr(0, eq)), Trim(s.substr(eq + 1))});
  }
}
