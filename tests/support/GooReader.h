/*
 * Reads a whole layer file into memory and walks it once from front to back, with every multi-byte
 * number taken high byte first. Read fills a tHeader in file order, then takes each layer's
 * settings and encoded image, checks them and has DecodeImage expand the image to one byte per
 * pixel. TCursor holds the position they all depend on, so fields must be read in exactly the
 * order they are stored. A visitor receives the layers one at a time, and the pixels are not kept
 * afterwards.
 */
#pragma once
// A reader of GOO layer files as the format's description gives them, written apart from the
// program's writer: it checks what a printer's reader checks (version, magic, delimiters, the
// offset of the layers, their count, each layer's mark, size and checksum, that every layer
// describes exactly the screen's pixels, the ending string at the very end) and throws
// std::runtime_error naming the first check that fails.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace goo {

struct tLayer {
  int32_t pause = 0;
  float pauseZ = 0, z = 0, exposure = 0, offTime = 0;
  float beforeLift = 0, afterLift = 0, afterRetract = 0;
  float liftMm = 0, liftSpeed = 0, lift2Mm = 0, lift2Speed = 0;
  float retractMm = 0, retractSpeed = 0, retract2Mm = 0, retract2Speed = 0;
  int32_t pwm = 0;
};

struct tHeader {
  std::string version, software, softwareVersion, fileTime, printerName, printerType, resin;
  int32_t antiAliasing = 0, greyLevel = 0, blur = 0;
  std::vector<uint16_t> smallPreview, bigPreview;  // RGB565
  int32_t layers = 0, xRes = 0, yRes = 0;
  bool mirrorX = false, mirrorY = false;
  float platformX = 0, platformY = 0, platformZ = 0, thickness = 0, exposure = 0;
  bool staticWaits = false;
  float offTime = 0;
  float bottomBeforeLift = 0, bottomAfterLift = 0, bottomAfterRetract = 0;
  float beforeLift = 0, afterLift = 0, afterRetract = 0;
  float bottomExposure = 0;
  int32_t bottomLayers = 0;
  // bottom lift, lift, bottom retract, retract, then the second stages in the same order:
  // distance and speed each
  float moves[16] = {};
  int32_t bottomPwm = 0, pwm = 0;
  bool advance = false;
  int32_t printSeconds = 0;
  float volumeMm3 = 0, weightG = 0, price = 0;
  std::string priceUnit;
  int32_t layerOffset = 0;
  bool greyScale = false;
  int32_t transitionLayers = 0;
};

// Bytes taken by all the header fields together, both previews and their delimiters included, and
// so the position of the first layer.
constexpr size_t kLayerContent = 195477;

// Keeps a reference to the bytes, so the vector must outlive the cursor. The position starts
// within the vector and moves only through Take, which keeps it there.
class TCursor {
 public:
  TCursor(const std::vector<uint8_t>& bytes, size_t at) : b_(bytes), at_(at) {}
  size_t At() const { return at_; }
  const uint8_t* Take(size_t n, const char* what) {
    // Comparing with the remaining size avoids the overflow that at_ + n could have; the
    // subtraction cannot wrap while at_ is at most the size.
    if (b_.size() - at_ < n) throw std::runtime_error(std::string("file ends inside ") + what);
    const uint8_t* p = b_.data() + at_;
    at_ += n;
    return p;
  }
  uint32_t Uint(int bytes, const char* what) {
    const uint8_t* p = Take(static_cast<size_t>(bytes), what);
    uint32_t v = 0;
    // High byte first: 0x01 then 0x02 gives 258. Four bytes is the most the result can hold.
    for (int k = 0; k < bytes; ++k) v = v << 8 | p[k];
    return v;
  }
  // The step through int16_t carries the sign: 0xFFFF becomes -1, not 65535.
  int32_t Short(const char* what) { return static_cast<int16_t>(Uint(2, what)); }
  int32_t Int(const char* what) { return static_cast<int32_t>(Uint(4, what)); }
  bool Bool(const char* what) { return Uint(1, what) != 0; }
  float Float(const char* what) {
    const uint32_t u = Uint(4, what);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  std::string Text(size_t n, const char* what) {
    const char* p = reinterpret_cast<const char*>(Take(n, what));
    // Text stops at the first zero byte, but a field filled to its full width has none, so the
    // length is bounded by n.
    return std::string(p, strnlen(p, n));
  }
  void Delimiter(const char* what) {
    const uint8_t* p = Take(2, what);
    if (p[0] != 0x0D || p[1] != 0x0A)
      throw std::runtime_error(std::string("no delimiter after ") + what);
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_;
};

// The run-length image of one layer, which must hold exactly pixels pixels.
inline std::vector<uint8_t> DecodeImage(const uint8_t* d, size_t n, int64_t pixels) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(pixels));
  // No value seen yet. Every image starts anew, so a change code cannot come first.
  int32_t previous = -1;
  size_t at = 0;
  const auto next = [&]() -> uint32_t {
    if (at >= n) throw std::runtime_error("image ends inside a run");
    return d[at++];
  };
  while (at < n) {
    const uint32_t b0 = next();
    const uint32_t kind = b0 >> 6;
    int32_t value;
    uint64_t length;
    // A change from the previous value: the low four bits give its size, 0x20 its direction, and
    // 0x10 says that a length byte follows. After 200, the bytes 0xB3 0x05 give five pixels of
    // 197.
    if (kind == 2) {
      const int32_t diff = static_cast<int32_t>(b0 & 0x0F);
      if (diff == 0 || previous < 0) throw std::runtime_error("a change with nothing to change");
      value = (b0 & 0x20) ? previous - diff : previous + diff;
      if (value < 0 || value > 255) throw std::runtime_error("a change past 0 or 255");
      length = (b0 & 0x10) ? next() : 1;
    } else {
      // Kind 1 stores its value in the next byte, which must be taken before the length bytes that
      // follow it.
      value = kind == 0 ? 0 : kind == 3 ? 255 : static_cast<int32_t>(next());
      uint64_t high = 0;
      for (uint32_t k = 0; k < ((b0 >> 4) & 3); ++k) high = high << 8 | next();
      // The first byte holds the lowest four bits of the length, and up to three more bytes hold
      // the rest. For 0x52 0x80 0x01 the value is 128 and the length 1 * 16 + 2 = 18.
      length = high << 4 | (b0 & 0x0F);
    }
    if (length == 0) throw std::runtime_error("a run of no pixels");
    // Checked before the insert, since one run can claim up to 268435455 pixels.
    if (static_cast<int64_t>(out.size() + length) > pixels)
      throw std::runtime_error("a layer of more pixels than the screen");
    out.insert(out.end(), length, static_cast<uint8_t>(value));
    previous = value;
  }
  if (static_cast<int64_t>(out.size()) != pixels)
    throw std::runtime_error("a layer of fewer pixels than the screen");
  return out;
}

using tLayerVisitor =
    std::function<void(int32_t index, const tLayer& layer, const std::vector<uint8_t>& pixels)>;

// The visitor runs as soon as its layer has passed, so it may already have seen earlier layers
// when a later one or the ending throws. Without a visitor every layer is still decoded and
// checked.
inline tHeader Read(const std::string& path, const tLayerVisitor& each = {}) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  TCursor c(bytes, 0);
  tHeader h;
  h.version = c.Text(4, "version");
  if (h.version != "V3.0") throw std::runtime_error("version is not V3.0");
  const uint8_t magic[] = {0x07, 0x00, 0x00, 0x00, 0x44, 0x4C, 0x50, 0x00};
  // Compared as raw bytes, because Text would stop at the zero in the second byte.
  if (std::memcmp(c.Take(8, "magic"), magic, 8) != 0) throw std::runtime_error("bad magic");
  h.software = c.Text(32, "software");
  h.softwareVersion = c.Text(24, "software version");
  h.fileTime = c.Text(24, "file time");
  h.printerName = c.Text(32, "printer name");
  h.printerType = c.Text(32, "printer type");
  h.resin = c.Text(32, "resin");
  h.antiAliasing = c.Short("aa");
  h.greyLevel = c.Short("grey");
  h.blur = c.Short("blur");
  for (int k = 0; k < 116 * 116; ++k)
    h.smallPreview.push_back(static_cast<uint16_t>(c.Uint(2, "preview")));
  c.Delimiter("small preview");
  for (int k = 0; k < 290 * 290; ++k)
    h.bigPreview.push_back(static_cast<uint16_t>(c.Uint(2, "preview")));
  c.Delimiter("big preview");
  h.layers = c.Int("layers");
  h.xRes = c.Short("x resolution");
  h.yRes = c.Short("y resolution");
  h.mirrorX = c.Bool("mirror");
  h.mirrorY = c.Bool("mirror");
  h.platformX = c.Float("platform");
  h.platformY = c.Float("platform");
  h.platformZ = c.Float("platform");
  h.thickness = c.Float("thickness");
  h.exposure = c.Float("exposure");
  h.staticWaits = c.Bool("delay mode");
  h.offTime = c.Float("off time");
  h.bottomBeforeLift = c.Float("wait");
  h.bottomAfterLift = c.Float("wait");
  h.bottomAfterRetract = c.Float("wait");
  h.beforeLift = c.Float("wait");
  h.afterLift = c.Float("wait");
  h.afterRetract = c.Float("wait");
  h.bottomExposure = c.Float("bottom exposure");
  h.bottomLayers = c.Int("bottom layers");
  for (float& m : h.moves) m = c.Float("moves");
  h.bottomPwm = c.Short("pwm");
  h.pwm = c.Short("pwm");
  h.advance = c.Bool("advance");
  h.printSeconds = c.Int("printing time");
  h.volumeMm3 = c.Float("volume");
  h.weightG = c.Float("weight");
  h.price = c.Float("price");
  h.priceUnit = c.Text(8, "price unit");
  h.layerOffset = c.Int("offset");
  h.greyScale = c.Bool("grey scale");
  h.transitionLayers = c.Short("transition layers");
  // Both are needed: the cursor shows that the fields read add up to the expected length, the
  // stored offset that the file itself says so.
  if (c.At() != kLayerContent || h.layerOffset != static_cast<int32_t>(kLayerContent))
    throw std::runtime_error("the layers do not start at 195477");
  // A resolution above 32767 was read as negative and is refused here. A count of zero layers is
  // accepted, and the ending must then follow directly.
  if (h.layers < 0 || h.xRes <= 0 || h.yRes <= 0) throw std::runtime_error("bad screen or count");
  const int64_t pixels = int64_t(h.xRes) * h.yRes;
  for (int32_t i = 0; i < h.layers; ++i) {
    tLayer l;
    l.pause = c.Short("layer");
    for (float* f : {&l.pauseZ, &l.z, &l.exposure, &l.offTime, &l.beforeLift, &l.afterLift,
                     &l.afterRetract, &l.liftMm, &l.liftSpeed, &l.lift2Mm, &l.lift2Speed,
                     &l.retractMm, &l.retractSpeed, &l.retract2Mm, &l.retract2Speed})
      *f = c.Float("layer");
    l.pwm = c.Short("layer");
    c.Delimiter("layer definition");
    const int32_t size = c.Int("data size");
    // The size counts the 0x55 mark and the checksum as well as the image, so 10 means 8 encoded
    // bytes. Refusing less than 2, negative sizes included, keeps the subtraction below from
    // wrapping.
    if (size < 2) throw std::runtime_error("a data size below 2");
    if (*c.Take(1, "layer") != 0x55) throw std::runtime_error("no 0x55 before a layer's image");
    const size_t encoded = static_cast<size_t>(size) - 2;
    const uint8_t* data = c.Take(encoded, "layer image");
    uint8_t sum = 0;
    // The sum covers only the encoded bytes and wraps at 256: 0xFF and 0x02 add up to 0x01, so the
    // stored checksum must be its complement, 0xFE. The cast on the complement is needed because ~
    // works on an int.
    for (size_t k = 0; k < encoded; ++k) sum = static_cast<uint8_t>(sum + data[k]);
    if (*c.Take(1, "checksum") != static_cast<uint8_t>(~sum))
      throw std::runtime_error("bad checksum");
    c.Delimiter("layer image");
    // An empty image passes the checksum but fails here, as the screen has at least one pixel.
    const std::vector<uint8_t> image = DecodeImage(data, encoded, pixels);
    if (each) each(i, l, image);
  }
  const uint8_t ending[] = {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x44, 0x4C, 0x50, 0x00};
  if (std::memcmp(c.Take(11, "ending"), ending, 11) != 0) throw std::runtime_error("bad ending");
  if (c.At() != bytes.size()) throw std::runtime_error("bytes after the ending string");
  return h;
}

}  // namespace goo
