#pragma once
// Small STL fixtures written by the tests themselves.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace stlfiles {

// Normal, then corners a, b, c (x, y, z each).
struct Facet {
  float n[3];
  float v[9];
};

// A facet with corners a, b, c and the normal (0, 0, 1).
inline Facet Tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz) {
  return Facet{{0, 0, 1}, {ax, ay, az, bx, by, bz, cx, cy, cz}};
}

template <class T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// The bytes of a binary STL file; declared defaults to the number of facets.
inline std::string Binary(const std::vector<Facet>& facets, int64_t declared = -1,
                          const std::string& header = std::string(80, 'h')) {
  std::string out = header.substr(0, 80);
  out.resize(80, ' ');
  Put<int32_t>(out, static_cast<int32_t>(declared < 0 ? static_cast<int64_t>(facets.size()) : declared));
  for (const Facet& f : facets) {
    for (float x : f.n) Put(out, x);
    for (float x : f.v) Put(out, x);
    Put<uint16_t>(out, 0);
  }
  return out;
}

// The text form of the same facets, with the given line end.
inline std::string Text(const std::vector<Facet>& facets, const std::string& eol = "\n") {
  std::string out = "solid fixture" + eol;
  auto number = [](float x) { return std::to_string(x); };
  for (const Facet& f : facets) {
    out += "  facet normal " + number(f.n[0]) + " " + number(f.n[1]) + " " + number(f.n[2]) + eol;
    out += "    outer loop" + eol;
    for (int k = 0; k < 3; ++k) {
      out += "      vertex " + number(f.v[3 * k]) + " " + number(f.v[3 * k + 1]) + " " +
             number(f.v[3 * k + 2]) + eol;
    }
    out += "    endloop" + eol + "  endfacet" + eol;
  }
  return out + "endsolid fixture" + eol;
}

// n facets in a strip along x, facet i lifted to z = i so every facet is told apart.
inline std::vector<Facet> Strip(int n) {
  std::vector<Facet> facets(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto x = static_cast<float>(i);
    facets[static_cast<size_t>(i)] = Facet{{0, 0, 1}, {x, 0, x, x + 1, 0, x, x, 1, x}};
  }
  return facets;
}

inline void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace stlfiles
