#pragma once
// Reading of an STL file (binary or text) into a scene object's facet store and bounds, with
// no widgets and no display: the window's loader and the headless tools share it.

#include <cstdint>
#include <functional>
#include <string>

#include "ThreeDRecords.h"

// Called with the facets stored so far and the total: once every 10,000 facets while reading,
// then once more with (N, N) when a file of N > 0 facets has been read whole.
using tReadProgress = std::function<void(int32_t done, int32_t total)>;

// Resets the object's placement, bounds, name and mesh count, sets the process decimal
// separator to ".", then fills the facet store. Raises the platform's open, read, range or
// parser error on a file that cannot be read; the object keeps what was stored so far.
void ReadStl(const std::string& fnam, tThreeDobj& obj, const tReadProgress& progress);
