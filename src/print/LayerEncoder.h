#pragma once
// What turns a layer's rows into the bytes of one layer format, band by band, so no whole
// image need exist. Each worker of the layer pipeline holds its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Rasterizer.h"

class TLayerEncoder {
 public:
  virtual ~TLayerEncoder() = default;
  // Starts an image; out is cleared (its capacity kept) and must outlive the image.
  virtual void Begin(int32_t width, int32_t height, std::vector<uint8_t>& out) = 0;
  // The next rows, count x width bytes, top to bottom; the image ends with its last row.
  virtual void Rows(const uint8_t* rows, int32_t count) = 0;
  // An encoder of runs may take the image as runs instead of rows (after Begin); the pixels
  // then need not be written nor scanned. Null when it takes rows only.
  virtual TRunSink* Runs() { return nullptr; }
};

using tEncoderMaker = std::function<std::unique_ptr<TLayerEncoder>()>;
