#include "LayerPng.h"

#include <spng.h>
#include <zlib.h>

#include <memory>
#include <string>

#include "ExportError.h"

namespace {

struct tSpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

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

void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png) {
  png.clear();
  std::unique_ptr<spng_ctx, tSpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw EExportError("PNG encoder: out of memory");
  Check(spng_set_png_stream(ctx.get(), AppendBytes, &png), "stream");
  Check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1), "level");
  Check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE), "strategy");
  Check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE), "filter");
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  Check(spng_set_ihdr(ctx.get(), &ihdr), "header");
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  Check(spng_encode_image(ctx.get(), pixels, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "image");
}
