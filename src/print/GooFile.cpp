/*
 * Encodes layer images as run-length codes and writes them, with their settings, into one
 * big-endian file. TGooRowEncoder takes pixels as rows or as ready runs and joins equal neighbours
 * into codes, carrying its state from band to band. TGooWriter reserves the header's bytes, takes
 * the encoded layers in ascending order, wraps each with AppendGooLayer, and writes the ending.
 * The header goes in last, over the reserved space, because its previews need the finished top
 * view. Fields have no names or tags, so the order and width of each write make up the format.
 */
#include "GooFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Estimate.h"
#include "ExportError.h"
#include "Sl1Archive.h"
#include "rtl/SafeFile.h"

namespace {

constexpr uint8_t kMagic[] = {0x07, 0x00, 0x00, 0x00, 0x44, 0x4C, 0x50, 0x00};
constexpr uint8_t kEnding[] = {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x44, 0x4C, 0x50, 0x00};
constexpr uint32_t kMaxRun = (1u << 28) - 1;  // a length of 4 + 3 x 8 bits

// Appends big-endian numbers and fixed-width texts.
class TBigEndian {
 public:
  explicit TBigEndian(std::vector<uint8_t>& out) : out_(out) {}
  void Byte(uint8_t v) { out_.push_back(v); }
  void Bool(bool v) { Byte(v ? 1 : 0); }
  // Out-of-range values are pinned, not wrapped: 40000 is written as 32767.
  void Short(int32_t v) { Word(static_cast<uint16_t>(std::clamp(v, -32768, 32767))); }
  void Word(uint16_t v) {
    Byte(static_cast<uint8_t>(v >> 8));
    Byte(static_cast<uint8_t>(v));
  }
  void Int(int64_t v) {
    const auto u =
        static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(u >> shift));
  }
  void Float(double v) {
    const auto u = std::bit_cast<uint32_t>(static_cast<float>(v));
    for (int shift = 24; shift >= 0; shift -= 8) Byte(static_cast<uint8_t>(u >> shift));
  }
  void Delimiter() {
    Byte(0x0D);
    Byte(0x0A);
  }
  // Zero-padded; a text too long is cut at a whole UTF-8 character, and at least one zero
  // ends it, so a reader looking for the end finds it inside the field.
  void Text(const std::string& s, size_t width) {
    // Leaving out one byte keeps room for the closing zero, so width must be at least 1. The loop
    // below steps back while the first byte cut off is a UTF-8 continuation byte: with width 8 and
    // a two-byte character at bytes 6 and 7, n goes from 7 to 6 and two zeros follow.
    size_t n = std::min(s.size(), width - 1);
    while (n > 0 && n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    out_.insert(out_.end(), width - n, 0);
  }
  void Bytes(const uint8_t* b, size_t n) { out_.insert(out_.end(), b, b + n); }

 private:
  // Borrowed, not owned: the vector must outlive this object, and writes go after whatever it
  // already holds.
  std::vector<uint8_t>& out_;
};

// "2026-12-18 10:30:00", in UTC.
std::string FileTime(int64_t unixS) {
  const auto t = static_cast<std::time_t>(unixS);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// The first byte at or after p that is not v: 64 bytes a step where the processor compares 16
// at once, else eight.
const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, uint8_t v) {
#ifdef __SSE2__
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(v));
  const auto same = [&](const uint8_t* q) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), pattern);
  };
  // The four comparisons are joined into one mask, so a mismatch only shows that it lies somewhere
  // in these 64 bytes. The 16-byte loop then goes over them again to find the place.
  while (end - p >= 64) {
    const __m128i all = _mm_and_si128(_mm_and_si128(same(p), same(p + 16)),
                                      _mm_and_si128(same(p + 32), same(p + 48)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
    p += 64;
  }
  while (end - p >= 16) {
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(same(p)));
    // Bit k of the mask is set where byte k equals v, so the lowest clear bit is the first
    // different byte: five equal bytes and then another give 5.
    if (mask != 0xFFFF) return p + std::countr_zero(~mask);
    p += 16;
  }
#endif
  // The multiplication copies v into all eight bytes, so equal bytes become zero in the XOR below.
  const uint64_t pattern8 = 0x0101010101010101ull * v;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (const uint64_t diff = word ^ pattern8; diff != 0) {
      // The byte first in memory is the lowest of the word on a little-endian processor and the
      // highest on a big-endian one. A first difference in byte 2 leaves 16 to 23 zero bits before
      // it, and dividing by 8 gives 2.
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                  : std::countl_zero(diff);
      return p + bits / 8;
    }
    p += 8;
  }
  while (p < end && *p == v) ++p;
  return p;
}

// The printer's waits in the file's "static" mode: after the exposure is before the lift,
// before the exposure is after the retract.
void Moves(TBigEndian& b, const tLayerMoves& m) {
  // Here both lift stages come before both retract stages, for one layer. The header orders the
  // same values differently, in bottom and normal pairs, so it cannot use this function.
  b.Float(m.liftMm);
  b.Float(m.liftSpeedMmMin);
  b.Float(m.lift2Mm);
  b.Float(m.lift2SpeedMmMin);
  b.Float(m.retractMm);
  b.Float(m.retractSpeedMmMin);
  b.Float(m.retract2Mm);
  b.Float(m.retract2SpeedMmMin);
}

void Preview(TBigEndian& b, const std::vector<uint16_t>& pixels) {
  for (const uint16_t p : pixels) b.Word(p);
  b.Delimiter();
}

// Keeps the top 5, 6 and 5 bits of the clamped channels: 250, 150, 50 become 31, 37, 6, packed as
// 0xFCA6.
uint16_t Rgb565(double r, double g, double bl) {
  const auto c = [](double v, int bits) {
    return static_cast<uint16_t>(std::clamp(v, 0.0, 255.0)) >> (8 - bits);
  };
  return static_cast<uint16_t>(c(r, 5) << 11 | c(g, 6) << 5 | c(bl, 5));
}

}  // namespace

void TGooRowEncoder::Begin(int32_t width, int32_t height, std::vector<uint8_t>& out) {
  if (width <= 0 || height <= 0) throw EExportError("A layer image needs pixels");
  out_ = &out;
  out.clear();
  pixelsLeft_ = int64_t(width) * height;
  width_ = width;
  // With no previous pixel, the first grey run cannot be coded as a change and gets its full
  // value.
  run_ = previous_ = -1;
  runLength_ = 0;
}

// A run that touches the end of the band is not written yet; Run lengthens it if the next band
// begins with the same value. Rows past the end of the image are ignored.
void TGooRowEncoder::Rows(const uint8_t* rows, int32_t count) {
  const int64_t n = std::min<int64_t>(int64_t(count) * width_, pixelsLeft_);
  const uint8_t *p = rows, *end = rows + n;
  while (p < end) {
    const uint8_t* q = RunEnd(p, end, *p);
    Run(*p, q - p);
    p = q;
  }
}

// Equal values from successive calls merge into one run, and a new value writes out the old one.
// The pixel count ends the image: the last pixel flushes the open run, so no closing call exists,
// and an image given too few pixels would lack its last run.
void TGooRowEncoder::Run(uint8_t value, int64_t count) {
  count = std::min(count, pixelsLeft_);
  if (count <= 0) return;
  if (value == run_) {
    runLength_ += static_cast<uint64_t>(count);
  } else {
    Flush();
    run_ = value;
    runLength_ = static_cast<uint64_t>(count);
  }
  pixelsLeft_ -= count;
  if (pixelsLeft_ == 0) Flush();
}

// A run longer than kMaxRun is split over several codes. For a grey, the later pieces have a
// change of 0 and so take the code with the full value.
void TGooRowEncoder::Flush() {
  while (run_ >= 0 && runLength_ > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(runLength_, kMaxRun));
    Code(static_cast<uint8_t>(run_), n);
    runLength_ -= n;
  }
}

// Going from 100 to 97 for five pixels gives 0x80 + 0x20 (downwards) + 0x10 (a length follows) + 3
// = 0xB3, then 5; a single pixel would be just 0xA3. Black and white also update previous_, so a
// grey close to either can be coded as a change from it.
void TGooRowEncoder::Code(uint8_t value, uint32_t length) {
  const int32_t change = int32_t(value) - previous_;
  if (value == 0) {
    Length(0x00, length, -1);
  } else if (value == 255) {
    Length(0xC0, length, -1);
  } else if (previous_ >= 0 && change != 0 && std::abs(change) <= 15 && length <= 255) {
    out_->push_back(static_cast<uint8_t>(0x80 | (change < 0 ? 0x20 : 0) | (length > 1 ? 0x10 : 0) |
                                         std::abs(change)));
    if (length > 1) out_->push_back(static_cast<uint8_t>(length));
  } else {
    Length(0x40, length, value);
  }
  previous_ = value;
}

// The code byte holds the kind, the number of extra length bytes and the low 4 bits of the length;
// then come the value, if there is one, and the remaining length bits, high byte first. For 300
// (0x12C) pixels of grey 128 the bytes are 5C 80 12, and for black 1C 12. Lengths must not exceed
// kMaxRun, or the top bits are lost.
void TGooRowEncoder::Length(uint8_t kind, uint32_t length, int32_t value) {
  const int extra = length < (1u << 4) ? 0 : length < (1u << 12) ? 1 : length < (1u << 20) ? 2 : 3;
  out_->push_back(static_cast<uint8_t>(kind | extra << 4 | (length & 0x0F)));
  if (value >= 0) out_->push_back(static_cast<uint8_t>(value));
  for (int k = extra - 1; k >= 0; --k) out_->push_back(static_cast<uint8_t>(length >> (4 + 8 * k)));
}

void EncodeGooLayer(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& out) {
  TGooRowEncoder encoder;
  encoder.Begin(width, height, out);
  encoder.Rows(pixels, height);
}

std::vector<uint16_t> GooPreview(const tTopView& view, const tPrinterFrame& frame,
                                 double layerHeightMm, int32_t size) {
  const std::vector<int32_t> cells = PlateViewCells(view, frame, size, size);
  // The smaller scale fits both plate sides into the square: a 200 x 100 mm plate at 290 pixels
  // gets 1.45 pixels per mm, about 0.69 mm a pixel.
  const double mmPerPixel = 1 / std::min(size / frame.plateWidthMm, size / frame.plateHeightMm);
  // Height in mm, as tops counts layers. Neighbours beyond the border are clamped to it, and cells
  // off the plate view count as height 0.
  const auto height = [&](int32_t x, int32_t y) {
    x = std::clamp(x, 0, size - 1), y = std::clamp(y, 0, size - 1);
    const int32_t c = cells[static_cast<size_t>(y) * size + x];
    return c < 0 ? 0.0 : view.tops[static_cast<size_t>(c)] * layerHeightMm;
  };
  // Light from the upper left and above, in the picture's axes (x right, y down, z up).
  const double lx = -1, ly = -1, lz = 1.5, ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  std::vector<uint16_t> pixels(cells.size(), 0);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const size_t k = static_cast<size_t>(y) * size + x;
      if (cells[k] < 0) continue;
      // The view stores layer + 1, so 0 means that no layer lit this cell and the bare plate
      // shows.
      if (view.tops[static_cast<size_t>(cells[k])] == 0) {
        pixels[k] = Rgb565(56, 56, 60);
        continue;
      }
      const double dx = (height(x + 1, y) - height(x - 1, y)) / (2 * mmPerPixel);
      const double dy = (height(x, y + 1) - height(x, y - 1)) / (2 * mmPerPixel);
      const double nn = std::sqrt(dx * dx + dy * dy + 1);
      // The surface normal is (-dx, -dy, 1), and its cosine with the light sets the brightness. A
      // flat top gets about 0.73, hence a shade of about 0.80; slopes facing away are held at 0
      // and keep the 0.25 base.
      const double lit = std::max(0.0, (-dx * lx - dy * ly + lz) / (nn * ln));
      const double shade = 0.25 + 0.75 * lit;
      pixels[k] = Rgb565(250 * shade, 150 * shade, 50 * shade);
    }
  }
  return pixels;
}

std::vector<uint8_t> GooHeader(const tLayerJob& job, const tTopView& view) {
  const tPrinterProfile& p = job.profile;
  const tPrinterFrame frame = PrinterFrame(p);
  // Layer 0 stands for the bottom layers, and the first layer after them for the normal ones.
  const tLayerMoves bottom = LayerMoves(p, 0), normal = LayerMoves(p, p.firstLayers);
  std::vector<uint8_t> out;
  out.reserve(kGooHeaderBytes);
  TBigEndian b(out);
  b.Bytes(reinterpret_cast<const uint8_t*>("V3.0"), 4);  // the whole field, no zero
  b.Bytes(kMagic, sizeof kMagic);
  b.Text("RQ7", 32);
  b.Text("0.1", 24);
  b.Text(FileTime(job.createdUnixS), 24);
  b.Text(p.printerName, 32);
  b.Text(p.printerModel, 32);
  b.Text(p.materialName, 32);
  // 8-bit area coverage: every grey of 0 to 255.
  b.Short(8);
  b.Short(1);
  b.Short(0);
  // The previews take 26914 and 168202 bytes with their delimiters, leaving 361 for all other
  // fields.
  Preview(b, GooPreview(view, frame, p.layerHeightMm, kGooSmallPreview));
  Preview(b, GooPreview(view, frame, p.layerHeightMm, kGooBigPreview));
  b.Int(job.layers);
  b.Short(frame.ImageWidth());
  b.Short(frame.ImageHeight());
  b.Bool(p.mirrorX);
  b.Bool(p.mirrorY);
  b.Float(p.displayWidthMm);
  b.Float(p.displayHeightMm);
  b.Float(p.maxPrintHeightMm);
  b.Float(p.layerHeightMm);
  b.Float(p.exposureS);
  b.Bool(true);  // the waits are given one by one
  b.Float(p.lightOffDelayS);
  for (const tLayerMoves* m : {&bottom, &normal}) {
    b.Float(m->waitAfterCureS);
    b.Float(0);
    b.Float(m->waitBeforeCureS);
  }
  b.Float(p.firstExposureS);
  b.Int(p.firstLayers);
  b.Float(bottom.liftMm);
  b.Float(bottom.liftSpeedMmMin);
  b.Float(normal.liftMm);
  b.Float(normal.liftSpeedMmMin);
  b.Float(bottom.retractMm);
  b.Float(bottom.retractSpeedMmMin);
  b.Float(normal.retractMm);
  b.Float(normal.retractSpeedMmMin);
  b.Float(bottom.lift2Mm);
  b.Float(bottom.lift2SpeedMmMin);
  b.Float(normal.lift2Mm);
  b.Float(normal.lift2SpeedMmMin);
  b.Float(bottom.retract2Mm);
  b.Float(bottom.retract2SpeedMmMin);
  b.Float(normal.retract2Mm);
  b.Float(normal.retract2SpeedMmMin);
  b.Short(bottom.lightPwm);
  b.Short(normal.lightPwm);
  b.Bool(true);  // each layer's own settings: the exposure fades layer by layer
  b.Int(std::llround(job.estimate.printTimeS));
  b.Float(job.estimate.resinMl * 1000);
  b.Float(job.estimate.resinG);
  b.Float(0);
  b.Text("$", 8);
  b.Int(kGooHeaderBytes);
  b.Bool(true);  // pixels of 0 to 255
  b.Short(p.fadedLayers);
  // Catches a field added, dropped or of the wrong width, which would shift the layers' start. Two
  // fields of equal width written in the wrong order pass unnoticed.
  if (out.size() != kGooHeaderBytes) {
    throw EExportError("The GOO header came out " + std::to_string(out.size()) + " bytes long");
  }
  return out;
}

void AppendGooLayer(const tLayerJob& job, int32_t layer, const std::vector<uint8_t>& encoded,
                    std::vector<uint8_t>& out) {
  const tPrinterProfile& p = job.profile;
  const tLayerMoves m = LayerMoves(p, layer);
  TBigEndian b(out);
  b.Short(0);  // no pause
  b.Float(0);
  // The height of the layer's top, hence the + 1: layer 9 at 0.05 mm lies at 0.5 mm.
  b.Float((layer + 1) * p.layerHeightMm);
  b.Float(LayerExposureS(p, layer));
  b.Float(p.lightOffDelayS);
  b.Float(m.waitAfterCureS);
  b.Float(0);
  b.Float(m.waitBeforeCureS);
  Moves(b, m);
  b.Short(m.lightPwm);
  b.Delimiter();
  // The size also counts the mark before the image and the checksum after it: 100 encoded bytes
  // give 102.
  b.Int(static_cast<int64_t>(encoded.size()) + 2);
  b.Byte(0x55);
  b.Bytes(encoded.data(), encoded.size());
  // The sum wraps at 256 and covers the encoded bytes only, not the mark. For 5C 80 12 it is EE,
  // and its inverse 11 is written.
  uint8_t sum = 0;
  for (const uint8_t v : encoded) sum = static_cast<uint8_t>(sum + v);
  b.Byte(static_cast<uint8_t>(~sum));
  b.Delimiter();
}

namespace {

// The file is written through SaveFile: under a temporary name beside the target until every
// layer and the header are in, then renamed over it.
class TGooWriter : public TLayerWriter {
 public:
  explicit TGooWriter(const std::string& path) : path_(path) {}

  std::unique_ptr<TLayerEncoder> NewEncoder() const override {
    return std::make_unique<TGooRowEncoder>();
  }

  void Write(const tLayerJob& job, const tLayerTaker& take, const tLayerFinisher& finish) override {
    SaveFile(path_, [&](std::FILE* file) {
      // The header needs every layer's estimate and view: it is written last, over this space.
      Put(file, std::vector<uint8_t>(kGooHeaderBytes, 0));
      std::vector<uint8_t> encoded, bytes;
      for (int32_t i = 0; i < job.layers; ++i) {
        take(i, encoded);
        // AppendGooLayer only appends, so without this each layer would be preceded by the earlier
        // ones. Clearing keeps the capacity for the next layer.
        bytes.clear();
        AppendGooLayer(job, i, encoded, bytes);
        Put(file, bytes);
      }
      const tPipelineTotals& totals = finish();
      Put(file, std::vector<uint8_t>(std::begin(kEnding), std::end(kEnding)));
      // GooHeader returns exactly kGooHeaderBytes or throws, so it covers the reserved zeros and
      // does not touch the first layer.
      if (std::fseek(file, 0, SEEK_SET) != 0) Fail(errno);
      Put(file, GooHeader(job, totals.topView));
    });
  }

 private:
  void Put(std::FILE* file, const std::vector<uint8_t>& bytes) const {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) Fail(errno);
  }
  [[noreturn]] void Fail(int error) const {
    throw EExportError("Cannot write \"" + path_ + "\": " + std::strerror(error));
  }

  std::string path_;
};

}  // namespace

// Only stores the path; the file is made when Write runs.
std::unique_ptr<TLayerWriter> NewGooWriter(const std::string& path) {
  return std::make_unique<TGooWriter>(path);
}
