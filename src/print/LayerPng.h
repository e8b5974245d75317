#pragma once
// Layer images as 8-bit greyscale PNG files, encoded as their rows come.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LayerEncoder.h"

// Takes a layer's rows band by band, top to bottom, and appends the PNG bytes to png, so no
// whole image need exist. Layers are long runs of one value: the encoder writes the zlib stream
// itself, one deflate block with codes made for layers, in which a run is a literal and matches
// at distance 1 and a row equal to the one above is a match one row back. Its cost grows with the
// runs and rows, not with the pixels, which it scans once when given rows and not at all when
// given runs (the same bytes either way); the checksum is summed run by run.
// Raises EExportError for an image without pixels.
class TPngRowEncoder : public TLayerEncoder, private TRunSink {
 public:
  // Starts an image; png is cleared (its capacity kept) and must outlive the image.
  void Begin(int32_t width, int32_t height, std::vector<uint8_t>& png) override;
  // The next rows, count x width bytes; the image is finished with its last row.
  void Rows(const uint8_t* rows, int32_t count) override;
  TRunSink* Runs() override { return this; }

 private:
  struct tRun {
    uint8_t value;
    int32_t count;
    friend bool operator==(const tRun&, const tRun&) = default;
  };
  void Run(uint8_t value, int64_t count) override;
  void Add(uint8_t value, int32_t count);
  void EndRow();
  void Finish();
  void Put(uint32_t bits, int32_t count);
  void Flush();
  void Literal(uint8_t v);
  void Match(int32_t length, int32_t distance);
  void Repeat(uint8_t v, int32_t n);

  std::vector<uint8_t>* png_ = nullptr;
  int32_t width_ = 0, rowsLeft_ = 0;
  size_t idat_ = 0;  // where the image data chunk starts
  uint64_t bits_ = 0;
  int32_t bitCount_ = 0;
  std::array<uint8_t, 4096> pending_;  // bytes of the stream not yet in png_
  size_t pendingBytes_ = 0;
  int32_t last_ = -1;             // the stream's last byte, -1 before the first
  uint32_t a_ = 1, b_ = 0;        // the running Adler-32 sums
  uint32_t rowS_ = 0, rowW_ = 0;  // the last row's sums, taken again when a row repeats
  int32_t rowRuns_ = 0;
  bool firstRow_ = true;
  // The row coming in and the one before it, as runs of one value each (no two alike in a row).
  std::vector<tRun> row_, above_;
  int32_t x_ = 0;  // the pixels of row_
};

// Encodes width x height pixels (row-major, top row first) into png, reusing its capacity.
void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png);
