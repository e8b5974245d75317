#pragma once
// One whole probe run: load, moves, level, cuts; the JSON object and the exit status.

#include <string>

#include "ProbeArgs.h"

// Needs a QApplication. Returns 0 when the load returned, 1 when it raised.
int RunProbe(const tProbeArgs& args, std::string& json);
