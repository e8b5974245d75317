#pragma once
// The hollowing settings the user chooses, kept like the support settings in a small file of
// "key = value" lines (wall, closing, accuracy, drain_holes = auto|none, hole_diameter), read
// by the same reader of lines and numbers. No widgets, no display.

#include <string>
#include <string_view>

#include "Hollow.h"

// Keys left out keep their defaults. Raises ESupportError naming the file, the line and the
// key, e.g. 'Hollow settings "hollow.ini", line 1, key "wall": Wall 12 mm is out of range (1 to
// 10 mm)'.
tHollowSettings ParseHollowSettings(std::string_view text, const std::string& fileName);
tHollowSettings LoadHollowSettings(const std::string& fileName);
std::string HollowSettingsText(const tHollowSettings& settings);
// Saved by SaveFile: EWriteError when the file cannot be written, the old one left as it was.
void SaveHollowSettings(const tHollowSettings& settings, const std::string& fileName);
