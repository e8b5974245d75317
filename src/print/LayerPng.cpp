#include "LayerPng.h"

#include <spng.h>
#include <zlib.h>

#include <string>

#include "ExportError.h"

namespace {

int AppendBytes(spng_ctx* /*ctx*/, void* user, void* data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + length);
  return 0;
}

void Check(int status, const char* step) {
  if (status != 0)
    throw EExportError(std::string("PNG encoder (") + step + "): " + spng_strerror(status));
}

}  // namespace

void TPngRowEncoder::tFree::operator()(spng_ctx* ctx) const {
  spng_ctx_free(ctx);
}

TPngRowEncoder::TPngRowEncoder() = default;
TPngRowEncoder::~TPngRowEncoder() = default;

void TPngRowEncoder::Begin(int32_t width, int32_t height, std::vector<uint8_t>& png) {
  png.clear();
  ctx_.reset(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx_) throw EExportError("PNG encoder: out of memory");
  spng_ctx* ctx = ctx_.get();
  Check(spng_set_png_stream(ctx, AppendBytes, &png), "stream");
  Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1), "level");
  Check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE), "strategy");
  Check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP), "filter");
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  Check(spng_set_ihdr(ctx, &ihdr), "header");
  Check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
        "image");
  width_ = width;
  rowsLeft_ = height;
}

void TPngRowEncoder::Rows(const uint8_t* rows, int32_t count) {
  for (int32_t r = 0; r < count && rowsLeft_ > 0; ++r, --rowsLeft_) {
    const int status =
        spng_encode_row(ctx_.get(), rows + static_cast<size_t>(r) * width_, size_t(width_));
    if (status != SPNG_EOI) Check(status, "row");
  }
  if (rowsLeft_ == 0) ctx_.reset();
}

void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png) {
  TPngRowEncoder encoder;
  encoder.Begin(width, height, png);
  encoder.Rows(pixels, height);
}
