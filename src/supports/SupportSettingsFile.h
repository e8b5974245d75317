#pragma once
// The support settings kept in a small text file of "key = value" lines, like a printer
// profile, so the user's choice outlives the program. Numbers are written and read with "." as
// the decimal separator whatever the user's locale. No widgets, no display.

#include <functional>
#include <string>
#include <string_view>

#include "SupportSettings.h"

// Keys left out keep their default values; blank lines, comments ('#', ';') and section
// headings are skipped, and so is a leading UTF-8 byte-order mark. Raises ESupportError naming
// the file, the line and the key, e.g.
//   Support settings "supports.ini", line 3, key "elevation": Elevation 50 mm is out of range
//   (0 to 30 mm)
// for an unknown or repeated key, a line without "=", a value that is not a number, or one out
// of range (CheckSupportSettings' message); a tip wider than the columns names the file only.
tSupportSettings ParseSupportSettings(std::string_view text, const std::string& fileName);
tSupportSettings LoadSupportSettings(const std::string& fileName);
std::string SupportSettingsText(const tSupportSettings& settings);
// Saved by SaveFile: EWriteError when the file cannot be written, the old one left as it was.
void SaveSupportSettings(const tSupportSettings& settings, const std::string& fileName);

// The "key = value" lines of a settings file, as above: read(key, value) for each line whose
// key is known; an ESupportError from read gets the file (file: its title and name), the line
// and the key put before its message.
void ReadSettingKeys(
    std::string_view text, const std::string& file,
    const std::function<bool(std::string_view key)>& known,
    const std::function<void(std::string_view key, std::string_view value)>& read);
// A settings file's text; raises ESupportError "<title>: <why>" when it cannot be read, or
// names it too large.
std::string ReadSettingsFile(const std::string& fileName, const std::string& title);

// A number as the file holds it: "." decimals, no blanks, no thousands separators; raises
// ESupportError "'5,0' is not a number" otherwise.
double SupportSettingNumber(std::string_view text);
// The shortest text that reads back to the same number.
std::string SupportSettingText(double value);
