#include "LayerPng.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "ExportError.h"

namespace {

constexpr uint32_t kAdlerBase = 65521;
constexpr int32_t kMaxMatch = 258, kWindow = 32768;

// A code as the deflate bit stream takes it: Huffman bits reversed, then the extra bits.
struct tCode {
  uint32_t bits;
  int32_t count;
};

uint32_t Reversed(uint32_t code, int32_t count) {
  uint32_t r = 0;
  for (int32_t i = 0; i < count; ++i) r |= ((code >> i) & 1u) << (count - 1 - i);
  return r;
}

constexpr int32_t kSymbols = 286, kDistances = 30;

// Code lengths for what a layer is made of: full-length matches (258) one byte back are most
// of it, then the literals that start black and white runs, the other match lengths and the
// grey edge pixels. Each set fills its code space exactly, as the format wants.
std::array<int32_t, kSymbols + kDistances> LayerCodeLengths() {
  std::array<int32_t, kSymbols + kDistances> n{};
  for (int32_t s = 0; s < 256; ++s) n[size_t(s)] = s <= 161 ? 9 : 10;
  n[0] = n[255] = 4;
  n[256] = 10;  // end of block
  for (int32_t s = 257; s < 285; ++s) n[size_t(s)] = 7;
  n[285] = 2;
  n[kSymbols] = 1;  // distance 1
  for (int32_t d = 1; d < kDistances; ++d) n[size_t(kSymbols + d)] = d <= 3 ? 5 : 6;
  return n;
}

// Canonical codes of the given lengths, as the format assigns them.
template <size_t N>
std::array<tCode, N> CanonicalCodes(const int32_t* lengths) {
  int32_t count[16] = {}, next[16] = {};
  for (size_t s = 0; s < N; ++s) ++count[lengths[s]];
  count[0] = 0;
  for (int32_t len = 1, code = 0; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
  std::array<tCode, N> codes{};
  for (size_t s = 0; s < N; ++s) {
    const int32_t len = lengths[s];
    if (len > 0) codes[s] = {Reversed(uint32_t(next[len]++), len), len};
  }
  return codes;
}

struct tLayerCodes {
  std::array<tCode, 256> literal;
  tCode end;
  std::array<tCode, 259> length;  // symbol and extra bits of each match length
  std::array<tCode, kDistances> distance;
  std::vector<tCode> header;  // the block's header: it describes these codes
  tLayerCodes() {
    const auto lengths = LayerCodeLengths();
    const auto symbols = CanonicalCodes<kSymbols>(lengths.data());
    distance = CanonicalCodes<kDistances>(lengths.data() + kSymbols);
    for (size_t v = 0; v < 256; ++v) literal[v] = symbols[v];
    end = symbols[256];
    static constexpr int32_t base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                         15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int32_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int32_t c = 0; c < 29; ++c) {
      const int32_t last = c == 28 ? 258 : std::min(258, base[c + 1] - 1);
      for (int32_t len = base[c]; len <= last; ++len) {
        const tCode sym = symbols[size_t(257 + c)];
        length[size_t(len)] = {sym.bits | uint32_t(len - base[c]) << sym.count,
                               sym.count + extra[c]};
      }
    }
    // The lengths are sent one by one in a code of their own: the eight used, three bits each.
    int32_t lengthLengths[19] = {};
    for (const int32_t len : {1, 2, 4, 5, 6, 7, 9, 10}) lengthLengths[len] = 3;
    const auto lengthCodes = CanonicalCodes<19>(lengthLengths);
    static constexpr int32_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
    constexpr int32_t sent = 18;  // up to length 1's place in that order
    header = {{0b101, 3},         // the last block, own codes
              {kSymbols - 257, 5},
              {kDistances - 1, 5},
              {sent - 4, 4}};
    for (int32_t k = 0; k < sent; ++k) header.push_back({uint32_t(lengthLengths[order[k]]), 3});
    for (const int32_t len : lengths) header.push_back(lengthCodes[size_t(len)]);
  }
};

// Made when the program starts: a function's static would be looked at again for every code.
const tLayerCodes kCodes;

const tLayerCodes& Codes() {
  return kCodes;
}

// The distance code with its extra bits, for 1 <= d <= 32768.
tCode DistanceCode(int32_t d) {
  int32_t c = 0, base = 1, extra = 0;
  if (d <= 4) {
    c = d - 1;
    base = d;
  } else {
    extra = std::bit_width(uint32_t(d - 1)) - 2;
    const int32_t half = (d - 1) >> extra & 1;
    c = 2 * extra + 2 + half;
    base = (1 << (extra + 1)) + half * (1 << extra) + 1;
  }
  const tCode& code = Codes().distance[size_t(c)];
  return {code.bits | uint32_t(d - base) << code.count, code.count + extra};
}

// The end of the run of row[i]'s value that starts at i, looking eight bytes at a time.
int32_t RunEnd(const uint8_t* row, int32_t i, int32_t n) {
  const uint8_t v = row[i];
  const uint64_t pattern = 0x0101010101010101ull * v;
  int32_t j = i + 1;
  for (; j + 8 <= n; j += 8) {
    uint64_t word;
    std::memcpy(&word, row + j, 8);
    const uint64_t diff = word ^ pattern;
    if (diff != 0) {
      const int32_t zero = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                      : std::countl_zero(diff);
      return j + zero / 8;
    }
  }
  while (j < n && row[j] == v) ++j;
  return j;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

// A chunk's length, type and data are in out from start on; its CRC follows them.
void CloseChunk(std::vector<uint8_t>& out, size_t start) {
  const auto length = static_cast<uint32_t>(out.size() - start - 8);
  for (int i = 0; i < 4; ++i) out[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  const uint8_t* typed = out.data() + start + 4;
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, typed, length + 4)));
}

size_t OpenChunk(std::vector<uint8_t>& out, const char* type) {
  const size_t start = out.size();
  out.insert(out.end(), 4, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

}  // namespace

void TPngRowEncoder::Begin(int32_t width, int32_t height, std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0) throw EExportError("PNG encoder: the image has no pixels");
  png_ = &png;
  png.clear();
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.insert(png.end(), signature, signature + 8);
  const size_t ihdr = OpenChunk(png, "IHDR");
  PutBigEndian(png, uint32_t(width));
  PutBigEndian(png, uint32_t(height));
  const uint8_t format[5] = {8, 0, 0, 0, 0};  // 8-bit grey, deflate, row filters, no interlace
  png.insert(png.end(), format, format + 5);
  CloseChunk(png, ihdr);
  idat_ = OpenChunk(png, "IDAT");
  png.push_back(0x78);  // zlib: deflate with a 32 KiB window
  png.push_back(0x01);
  width_ = width;
  rowsLeft_ = height;
  bits_ = 0;
  bitCount_ = 0;
  last_ = -1;
  a_ = 1;
  b_ = 0;
  rowRuns_ = 0;
  pendingBytes_ = 0;
  firstRow_ = true;
  row_.clear();
  above_.clear();
  x_ = 0;
  for (const tCode& c : Codes().header) Put(c.bits, c.count);
}

void TPngRowEncoder::Rows(const uint8_t* rows, int32_t count) {
  count = std::min(count, rowsLeft_);
  const auto w = static_cast<size_t>(width_);
  for (int32_t r = 0; r < count; ++r) {
    const uint8_t* row = rows + size_t(r) * w;
    for (int32_t i = 0; i < width_;) {
      const int32_t end = RunEnd(row, i, width_);
      Add(row[i], end - i);
      i = end;
    }
    EndRow();
  }
}

// Runs of an image as the rasteriser finds them: neighbours may have one value, and a run may
// go on into the next rows.
void TPngRowEncoder::Run(uint8_t value, int64_t count) {
  while (count > 0 && rowsLeft_ > 0) {
    const auto here = static_cast<int32_t>(std::min<int64_t>(count, width_ - x_));
    Add(value, here);
    count -= here;
    if (x_ == width_) EndRow();
  }
}

void TPngRowEncoder::Add(uint8_t value, int32_t count) {
  if (!row_.empty() && row_.back().value == value) {
    row_.back().count += count;
  } else {
    row_.push_back({value, count});
  }
  x_ += count;
}

// One row after its filter byte 0 ("none"). A row equal to the one above with more than a few
// runs is copied from one row back; any other row is written run by run.
void TPngRowEncoder::EndRow() {
  const int32_t stride = width_ + 1;
  if (!firstRow_ && rowRuns_ > 3 && stride <= kWindow && row_ == above_) {
    Match(stride, stride);
  } else {
    uint64_t s = 0, w = 0;  // the row's sum and its sum weighted by the bytes that follow
    int32_t i = 0;
    for (size_t k = 0; k < row_.size(); ++k) {
      const uint8_t v = row_[k].value;
      const int64_t n = row_[k].count, offset = i + 1;  // after the filter byte
      if (i == 0 && v == 0) {
        Repeat(0, int32_t(n) + 1);
      } else {
        if (i == 0) Repeat(0, 1);
        Repeat(v, int32_t(n));
      }
      s += uint64_t(v) * uint64_t(n);
      w += uint64_t(v) * uint64_t(n * stride - (2 * offset + n - 1) * n / 2);
      i += int32_t(n);
      if (k % 64 == 63) w %= kAdlerBase;
    }
    rowS_ = static_cast<uint32_t>(s % kAdlerBase);
    rowW_ = static_cast<uint32_t>(w % kAdlerBase);
    rowRuns_ = static_cast<int32_t>(row_.size());
  }
  // The Adler sums of the row's bytes, from its sums: no byte is summed one by one.
  b_ = static_cast<uint32_t>((b_ + uint64_t(stride % kAdlerBase) * a_ + rowW_) % kAdlerBase);
  a_ = static_cast<uint32_t>((a_ + rowS_) % kAdlerBase);
  row_.swap(above_);
  row_.clear();
  x_ = 0;
  firstRow_ = false;
  if (--rowsLeft_ == 0) Finish();
}

void TPngRowEncoder::Put(uint32_t bits, int32_t count) {
  bits_ |= uint64_t(bits) << bitCount_;
  bitCount_ += count;
  if (bitCount_ >= 32) {
    if (pendingBytes_ + 4 > pending_.size()) Flush();
    uint8_t* out = pending_.data() + pendingBytes_;
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(bits_ >> 8 * i);
    pendingBytes_ += 4;
    bits_ >>= 32;
    bitCount_ -= 32;
  }
}

// The stream's whole bytes gather here: appended one by one they cost more than the coding.
void TPngRowEncoder::Flush() {
  png_->insert(png_->end(), pending_.data(), pending_.data() + pendingBytes_);
  pendingBytes_ = 0;
}

void TPngRowEncoder::Literal(uint8_t v) {
  const tCode& c = Codes().literal[v];
  Put(c.bits, c.count);
  last_ = v;
}

// Copies length >= 3 bytes from distance back, in pieces the format allows.
void TPngRowEncoder::Match(int32_t length, int32_t distance) {
  const tCode d = DistanceCode(distance);
  while (length > 0) {
    int32_t piece = std::min(length, kMaxMatch);
    if (length - piece > 0 && length - piece < 3) piece = length - 3;
    const tCode& l = Codes().length[size_t(piece)];
    Put(l.bits, l.count);
    Put(d.bits, d.count);
    length -= piece;
  }
}

// n copies of v: a literal unless the stream already ends in v, then matches one byte back.
void TPngRowEncoder::Repeat(uint8_t v, int32_t n) {
  if (n > 0 && last_ != v) Literal(v), --n;
  if (n >= 3) return Match(n, 1);
  for (; n > 0; --n) Literal(v);
}

void TPngRowEncoder::Finish() {
  Put(Codes().end.bits, Codes().end.count);
  Flush();
  while (bitCount_ > 0) {
    png_->push_back(uint8_t(bits_));
    bits_ >>= 8;
    bitCount_ = std::max(0, bitCount_ - 8);
  }
  PutBigEndian(*png_, b_ << 16 | a_);
  CloseChunk(*png_, idat_);
  CloseChunk(*png_, OpenChunk(*png_, "IEND"));
}

void EncodeLayerPng(const uint8_t* pixels, int32_t width, int32_t height,
                    std::vector<uint8_t>& png) {
  TPngRowEncoder encoder;
  encoder.Begin(width, height, png);
  encoder.Rows(pixels, height);
}
