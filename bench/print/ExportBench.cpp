// The layer export, piece by piece: the PNG encoder choice on a real layer, and the whole
// pipeline on the generated sphere as facets and layers grow.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <spng.h>

#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "ExportJob.h"
#include "GenStl.h"
#include "LayerPng.h"
#include "PlateExport.h"
#include "Rasterizer.h"
#include "Sl1Archive.h"
#include "StlReader.h"

namespace {

constexpr int32_t kSide = 2000;

// The middle layer of the 40 mm sphere on the 100 mm plate: a disc of 400 pixels radius with
// an anti-aliased rim.
const std::vector<uint8_t>& SphereLayer() {
  static const std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(size_t{kSide} * kSide);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        const double d = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
        p[size_t(y) * kSide + x] =
            static_cast<uint8_t>(std::lround(std::clamp(400.0 - d, 0.0, 1.0) * 255));
      }
    }
    return p;
  }();
  return pixels;
}

// The export's own encoder: runs and repeated rows as deflate matches.
void BM_Png_RowEncoder(benchmark::State& state) {
  std::vector<uint8_t> png;
  for (auto _ : state) EncodeLayerPng(SphereLayer().data(), kSide, kSide, png);
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_Png_RowEncoder)->Unit(benchmark::kMillisecond);

// The encoder the export had before its own: zlib's run-length strategy at level 1, rows
// unfiltered (arg 0) or with the "up" filter (arg 1).
void BM_Png_Spng_Level1_Rle(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                       spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 3);  // Z_RLE
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE,
                    state.range(0) == 0 ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr{kSide, kSide, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    spng_encode_image(ctx.get(), SphereLayer().data(), SphereLayer().size(), SPNG_FMT_PNG,
                      SPNG_ENCODE_FINALIZE);
    int error = 0;
    void* out = spng_get_png_buffer(ctx.get(), &bytes, &error);
    std::free(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Png_Spng_Level1_Rle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A worker's whole layer: the 90 mm disc of the plate-filling sphere's middle (4,000 edges)
// drawn in bands of arg rows and each band encoded while it is fresh; 2000 is one band of the
// whole screen.
void BM_LayerInBands(benchmark::State& state) {
  tPixelLayer layer;
  layer.width = layer.height = kSide;
  tContour disc;
  for (int32_t k = 0; k < 4000; ++k) {
    const double a = 2 * 3.141592653589793 * k / 4000;
    disc.push_back({kSide / 2.0 + 900 * std::cos(a), kSide / 2.0 + 900 * std::sin(a)});
  }
  layer.contours = {disc};
  const auto rows = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> band(size_t(rows) * kSide), png;
  TBandRasteriser raster;
  TPngRowEncoder encoder;
  for (auto _ : state) {
    raster.Start(layer);
    encoder.Begin(kSide, kSide, png);
    for (int32_t top = 0; top < kSide; top += rows) {
      const int32_t n = std::min(rows, kSide - top);
      raster.FillBand(top, n, band.data());
      encoder.Rows(band.data(), n);
    }
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_LayerInBands)->Arg(1)->Arg(8)->Arg(64)->Arg(kSide)->Unit(benchmark::kMillisecond);

void BM_Png_Spng_Defaults(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                       spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{kSide, kSide, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    spng_encode_image(ctx.get(), SphereLayer().data(), SphereLayer().size(), SPNG_FMT_PNG,
                      SPNG_ENCODE_FINALIZE);
    int error = 0;
    void* out = spng_get_png_buffer(ctx.get(), &bytes, &error);
    std::free(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Png_Spng_Defaults)->Unit(benchmark::kMillisecond);

void AppendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void BM_Png_Libpng_Level1_NoFilter(benchmark::State& state) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int32_t y = 0; y < kSide; ++y)
      png_write_row(png, const_cast<uint8_t*>(&SphereLayer()[size_t(y) * kSide]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Png_Libpng_Level1_NoFilter)->Unit(benchmark::kMillisecond);

// libdeflate on the filtered rows alone: what a PNG writer built on it could reach at best.
void BM_Png_LibdeflateStreamOnly(benchmark::State& state) {
  std::vector<uint8_t> rows(size_t{kSide + 1} * kSide);
  for (int32_t y = 0; y < kSide; ++y) {
    std::copy_n(&SphereLayer()[size_t(y) * kSide], kSide, &rows[size_t(y) * (kSide + 1) + 1]);
  }
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
      libdeflate_alloc_compressor(static_cast<int>(state.range(0))), libdeflate_free_compressor);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c.get(), rows.size()));
  size_t bytes = 0;
  for (auto _ : state)
    bytes = libdeflate_zlib_compress(c.get(), rows.data(), rows.size(), out.data(), out.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Png_LibdeflateStreamOnly)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Whole export of the generated sphere to an archive: facets (arg 0), layer height in
// micrometres (arg 1). Counters give each stage's time summed over the workers.
void BM_ExportSphere(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string model = dir.filePath("sphere.stl").toStdString();
  WriteBinaryStl(model, static_cast<int32_t>(state.range(0)));
  tThreeDobj obj;
  ReadStl(model, obj, [](int32_t, int32_t) {});
  tExportRequest request;
  request.profile.layerHeightMm = state.range(1) / 1000.0;
  request.archivePath = dir.filePath("sphere.sl1").toStdString();
  const TLayerSlicer slicer({PlaceOnPlate(obj)});
  request.layers = LayerCount(slicer.MaxZ(), request.profile.layerHeightMm);
  tExportResult r;
  for (auto _ : state) {
    r = ExportLayers(request, PlateRenderer(slicer, request.profile), nullptr, nullptr);
  }
  state.counters["layers"] = r.layers;
  state.counters["slice_s"] = r.totals.sliceS;
  state.counters["raster_s"] = r.totals.rasterS;
  state.counters["encode_s"] = r.totals.encodeS;
}
BENCHMARK(BM_ExportSphere)
    ->Args({25000, 50})
    ->Args({250000, 50})
    ->Args({2399999, 50})
    ->Args({2399999, 100})
    ->Args({2399999, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
