#pragma once
// Layer images as 8-bit greyscale PNG files.

#include <cstdint>
#include <vector>

// Encodes width x height pixels (row-major, top row first) into png, reusing its capacity.
// Run-length deflate and no row filter: layers are long runs of black and white, which runs
// compress as well as a full match search does, at the speed of its fastest level; filters
// would not shrink them but slow down. Raises EExportError when the encoder fails.
void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png);
