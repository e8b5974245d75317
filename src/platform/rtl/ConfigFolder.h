#pragma once
// Where the user's settings of this program live.

#include <string>

// The user's folder of this program's settings, ending with the separator:
// $XDG_CONFIG_HOME/RQ7_prj/ when that is an absolute path, else ~/.config/RQ7_prj/; empty when
// neither is known. The window and rq7-slice both keep the user's printer, support settings
// and printer presets there, whatever the executable is called.
std::string UserConfigFolder();
