#pragma once
// Layer images as 8-bit greyscale PNG files, encoded as their rows come.

#include <cstdint>
#include <memory>
#include <vector>

struct spng_ctx;

// Takes a layer's rows band by band, top to bottom, and appends the PNG bytes to png, so no
// whole image need exist. Run-length deflate and the "up" row filter: layers are long runs of
// black and white, which runs compress as well as a full match search does, at the speed of
// its fastest level, and a row equal to the one above becomes one run. Raises EExportError
// when the encoder fails.
class TPngRowEncoder {
 public:
  TPngRowEncoder();
  ~TPngRowEncoder();
  TPngRowEncoder(const TPngRowEncoder&) = delete;
  TPngRowEncoder& operator=(const TPngRowEncoder&) = delete;

  // Starts an image; png is cleared (its capacity kept) and must outlive the image.
  void Begin(int32_t width, int32_t height, std::vector<uint8_t>& png);
  // The next rows, count x width bytes; the image is finished with its last row.
  void Rows(const uint8_t* rows, int32_t count);

 private:
  struct tFree {
    void operator()(spng_ctx* ctx) const;
  };
  std::unique_ptr<spng_ctx, tFree> ctx_;
  int32_t width_ = 0, rowsLeft_ = 0;
};

// Encodes width x height pixels (row-major, top row first) into png, reusing its capacity.
void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png);
