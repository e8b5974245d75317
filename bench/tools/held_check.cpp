// held_check [--limit MM] [--pixel MM] ARCHIVE.sl1: whether every layer of an archive hangs
// from the one below it (see HeldCheck.h). The pixel size comes from the archive's
// display_width and display_pixels_x unless given. Prints one line per failing layer and a
// summary; exit status 0 held, 1 not held, 2 unusable input.
#include <spng.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "HeldCheck.h"

namespace {

// Closes the archive on each return from main, without writing anything back. z is null when
// opening failed.
struct tZip {
  zip_t* z = nullptr;
  ~tZip() {
    if (z != nullptr) zip_discard(z);
  }
};

// Returns the whole unpacked entry. One that cannot be opened or reads short comes back empty,
// just like an entry of no bytes.
std::vector<uint8_t> Entry(zip_t* z, zip_uint64_t i) {
  zip_stat_t st;
  zip_stat_index(z, i, 0, &st);
  std::vector<uint8_t> bytes(st.size);
  zip_file_t* f = zip_fopen_index(z, i, 0);
  if (f == nullptr) return {};
  const zip_int64_t got = zip_fread(f, bytes.data(), bytes.size());
  zip_fclose(f);
  if (got != zip_int64_t(bytes.size())) return {};
  return bytes;
}

double IniValue(const std::string& text, const std::string& key) {
  // The key must begin its line, so it is not found at the end of a longer name. No sign is
  // matched, so a negative value gives 0, as a missing key does. The key goes into the pattern
  // unescaped.
  const std::regex re("(^|\n)" + key + " *= *([0-9.]+)");
  std::smatch m;
  return std::regex_search(text, m, re) ? std::strtod(m[2].str().c_str(), nullptr) : 0;
}

// Fills px with one byte per pixel, w * h in all. After a failure w, h and px may already have
// changed.
bool Decode(const std::vector<uint8_t>& png, std::vector<uint8_t>& px, int32_t& w, int32_t& h) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return false;
  w = int32_t(ihdr.width), h = int32_t(ihdr.height);
  px.resize(size_t(w) * h);
  return spng_decode_image(ctx.get(), px.data(), px.size(), SPNG_FMT_G8, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  double limit = 2, pixel = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--limit" || a == "--pixel") && i + 1 < argc) {
      (a == "--limit" ? limit : pixel) = std::strtod(argv[++i], nullptr);
    } else {
      path = a;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: held_check [--limit MM] [--pixel MM] ARCHIVE.sl1\n");
    return 2;
  }
  int code = 0;
  tZip zip{zip_open(path.c_str(), ZIP_RDONLY, &code)};
  if (zip.z == nullptr) {
    std::fprintf(stderr, "held_check: cannot open \"%s\"\n", path.c_str());
    return 2;
  }
  std::vector<std::pair<std::string, zip_uint64_t>> layers;
  // This is searched for, not matched whole, so a prefix may precede the five digits, as in
  // part00012.png. Names with a slash are passed over, so images in folders do not count as
  // layers.
  const std::regex layerName("[0-9]{5}\\.png$");
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip.z, 0); ++i) {
    const std::string name = zip_get_name(zip.z, zip_uint64_t(i), 0);
    if (name.find('/') == std::string::npos && std::regex_search(name, layerName)) {
      layers.emplace_back(name, zip_uint64_t(i));
    } else if (pixel == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".ini") {
      const std::vector<uint8_t> ini = Entry(zip.z, zip_uint64_t(i));
      const std::string text(ini.begin(), ini.end());
      // A pixel size of 0 means not yet known, so --pixel wins, then the first .ini with both
      // values. A width of 120 mm over 2400 pixels gives 0.05 mm.
      const double width = IniValue(text, "display_width"), px = IniValue(text, "display_pixels_x");
      if (width > 0 && px > 0) pixel = width / px;
    }
  }
  // Entries may be stored in any order, but the check needs the layers from the bottom up. The
  // digits are zero-padded, so under a common prefix name order is layer order.
  std::sort(layers.begin(), layers.end());
  if (pixel <= 0 || layers.empty()) {
    std::fprintf(stderr, "held_check: no layers or no pixel size in \"%s\"\n", path.c_str());
    return 2;
  }
  THeldCheck check(pixel, limit);
  std::vector<uint8_t> px;
  // An unreadable layer ends the run with status 2: skipping it would compare two layers that are
  // not neighbours.
  for (const auto& [name, index] : layers) {
    int32_t w = 0, h = 0;
    if (!Decode(Entry(zip.z, index), px, w, h)) {
      std::fprintf(stderr, "held_check: cannot decode \"%s\"\n", name.c_str());
      return 2;
    }
    check.AddLayer(px.data(), w, h);
  }
  const tHeldReport& r = check.Report();
  for (const tHeldFault& f : r.faults)
    std::printf("layer %d: %d islands, reach %.2f mm, at pixel %d,%d\n", f.layer, f.islands,
                f.reachMm, f.x, f.y);
  std::printf("%s: %d layers, %lld islands, largest reach %.2f mm (layer %d), %s\n", path.c_str(),
              r.layers, static_cast<long long>(r.islands), r.maxReachMm, r.maxReachLayer,
              r.Held() ? "held" : "NOT held");
  return r.Held() ? 0 : 1;
}
