#pragma once
// The one reader of "key = value" settings files (printer profiles, support settings): a UTF-8
// byte-order mark, blank lines, '#' and ';' comments and "[section]" headings carry no setting;
// keys and values lose their surrounding blanks. What a key means is the caller's.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct tSettingLine {
  int64_t line;  // counted from 1
  std::string_view key;
  std::string_view value;
};

// Calls onSetting for each setting in the file's order. A line that is neither a setting nor
// blank, a comment or a heading goes to fail with its number and the reason; fail must throw.
void ReadSettingLines(std::string_view text,
                      const std::function<void(const tSettingLine&)>& onSetting,
                      const std::function<void(int64_t line, const std::string& why)>& fail);
