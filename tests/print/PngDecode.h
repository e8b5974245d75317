/*
 * Checks the header of a PNG held in memory, then decodes it to one grey byte per pixel, throwing
 * if either step fails.
 */
#pragma once
// A PNG file read back by an independent decoder, for the export tests.

#include <spng.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

struct tDecoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

inline tDecoded DecodePng(const std::vector<uint8_t>& png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || ihdr.color_type != SPNG_COLOR_TYPE_GRAYSCALE ||
      ihdr.bit_depth != 8) {
    throw std::runtime_error("not an 8-bit greyscale PNG");
  }
  // Widened to size_t before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  tDecoded d{ihdr.width, ihdr.height, std::vector<uint8_t>(size_t{ihdr.width} * ihdr.height)};
  // Rows come out unpadded, so pixel (c, r) is at r * width + c.
  if (spng_decode_image(ctx.get(), d.pixels.data(), d.pixels.size(), SPNG_FMT_G8, 0) != 0) {
    throw std::runtime_error("cannot decode");
  }
  return d;
}
