/*
 * Lays out a sphere as a numbered sequence of facets and writes the first n of them to an STL
 * file, binary or text. The constructor fixes the grid of slices and stacks from n alone; Facet
 * turns a number into grid positions and Corner turns those into points, so a facet can be made by
 * itself and the writers never hold the whole mesh.
 */
#include "GenStl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "rtl/SysUtils.h"

namespace {

constexpr double kRadius = 20;
constexpr int32_t kChunk = 10000;  // facets per write

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using tFile = std::unique_ptr<FILE, FileCloser>;

tFile CreateFile(const std::string& path) {
  tFile f(std::fopen(path.c_str(), "wb"));
  if (!f) throw EStreamError("Cannot create file \"" + path + "\"");
  return f;
}

void Write(FILE* f, const void* data, size_t bytes, const std::string& path) {
  if (std::fwrite(data, 1, bytes, f) != bytes) throw EStreamError("Cannot write \"" + path + "\"");
}

void Finish(tFile f, const std::string& path) {
  // Releasing first keeps the deleter from closing the file twice. Buffered bytes may go out only
  // in fclose, so its failure counts as a failed write; the deleter, which ignores the result,
  // serves the paths where an exception is thrown.
  if (std::fclose(f.release()) != 0) throw EStreamError("Cannot write \"" + path + "\"");
}

void FacetNormal(tGenFacet& t) {
  double e1[3], e2[3];
  for (int i = 0; i < 3; ++i) {
    e1[i] = double{t.corner[1][i]} - t.corner[0][i];
    e2[i] = double{t.corner[2][i]} - t.corner[0][i];
  }
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 0; i < 3; ++i) t.normal[i] = len > 0 ? static_cast<float>(n[i] / len) : 0.0f;
}

}  // namespace

// Caps of one facet per slice, bands of two: 2 * slices * (stacks - 1) facets in all, with
// about twice as many slices as stacks so the facets stay roughly square.
tGenSphere::tGenSphere(int32_t n) : n_(n) {
  // For n = 20000 this gives 100 slices and 20000 / 200 + 1 = 101 stacks, exactly 20000 facets.
  // The division rounds up so the grid holds at least n, in 64 bits because the sum could overflow
  // near the largest n. The minimums keep a valid grid down to n = 0.
  slices_ = std::max<int32_t>(3, static_cast<int32_t>(std::lround(std::sqrt(n / 2.0))));
  stacks_ = std::max<int32_t>(
      2, static_cast<int32_t>((int64_t{n} + 2 * slices_ - 1) / (2 * slices_)) + 1);
}

void tGenSphere::Corner(int32_t slice, int32_t stack, float out[3]) const {
  // Stack 0 is the top. The poles are set outright because a computed sin(pi) is not quite 0, and
  // the facets of a cap must meet in one identical point.
  if (stack == 0 || stack == stacks_) {
    out[0] = out[1] = 0;
    out[2] = static_cast<float>(stack == 0 ? 2 * kRadius : 0.0);
    return;
  }
  const double theta = std::numbers::pi * stack / stacks_;
  const double phi = 2 * std::numbers::pi * (slice % slices_) / slices_;
  out[0] = static_cast<float>(kRadius * std::sin(theta) * std::cos(phi));
  out[1] = static_cast<float>(kRadius * std::sin(theta) * std::sin(phi));
  out[2] = static_cast<float>(kRadius + kRadius * std::cos(theta));
}

tGenFacet tGenSphere::Facet(int32_t k) const {
  // Facet order: top cap, then each band's quads as two facets, then the bottom cap.
  int32_t stack, slice;
  bool second;
  if (k < slices_) {
    stack = 0, slice = k, second = false;
  } else {
    // With 100 slices and 101 stacks, k = 250 is band 150: stack 1, slice 75, first half. The
    // bottom cap has one facet per slice instead of two, so its slice is counted again: k = 19999
    // is band 19899, stack 100, slice 19899 - 99 * 200 = 99.
    const int32_t band = k - slices_;
    stack = 1 + band / (2 * slices_);
    slice = (band % (2 * slices_)) / 2;
    second = band % 2 == 1;
    if (stack == stacks_ - 1) slice = band - (stack - 1) * 2 * slices_, second = true;
  }
  tGenFacet t{};
  Corner(slice, stack, t.corner[0]);
  if (!second) {
    Corner(slice, stack + 1, t.corner[1]);
    Corner(slice + 1, stack + 1, t.corner[2]);
  } else {
    Corner(slice + 1, stack + 1, t.corner[1]);
    Corner(slice + 1, stack, t.corner[2]);
  }
  FacetNormal(t);
  return t;
}

void WriteBinaryStl(const std::string& path, int32_t n) {
  static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little);
  tFile f = CreateFile(path);
  char header[84] = "binary STL of a generated sphere";
  std::memcpy(header + 80, &n, 4);
  Write(f.get(), header, sizeof header, path);
  const tGenSphere sphere(n);
  std::vector<char> chunk;
  for (int32_t k = 0; k < n;) {
    // Zero filling also sets the last 2 bytes of each 50-byte record, which the copies below leave
    // alone. For n = 25000 the chunks hold 10000, 10000 and 5000 facets.
    chunk.assign(static_cast<size_t>(std::min(kChunk, n - k)) * 50, 0);
    for (char* p = chunk.data(); p < chunk.data() + chunk.size(); p += 50, ++k) {
      const tGenFacet t = sphere.Facet(k);
      std::memcpy(p, t.normal, 12);
      std::memcpy(p + 12, t.corner, 36);
    }
    Write(f.get(), chunk.data(), chunk.size(), path);
  }
  Finish(std::move(f), path);
}

void WriteTextStl(const std::string& path, int32_t n) {
  tFile f = CreateFile(path);
  const tGenSphere sphere(n);
  std::string text = "solid gen_sphere\n";
  char line[128];
  for (int32_t k = 0; k < n; ++k) {
    const tGenFacet t = sphere.Facet(k);
    std::snprintf(line, sizeof line, "  facet normal %e %e %e\n    outer loop\n", t.normal[0],
                  t.normal[1], t.normal[2]);
    text += line;
    for (const auto& c : t.corner) {
      std::snprintf(line, sizeof line, "      vertex %e %e %e\n", c[0], c[1], c[2]);
      text += line;
    }
    text += "    endloop\n  endfacet\n";
    if (text.size() > (1 << 20)) Write(f.get(), text.data(), text.size(), path), text.clear();
  }
  text += "endsolid gen_sphere\n";
  Write(f.get(), text.data(), text.size(), path);
  Finish(std::move(f), path);
}
