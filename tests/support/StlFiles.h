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
inline Facet Tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy,
                 float cz) {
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
  Put<int32_t>(out,
               static_cast<int32_t>(declared < 0 ? static_cast<int64_t>(facets.size()) : declared));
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
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An axis-aligned box of the given corners as 12 facets, outward normals.
inline std::vector<Facet> Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  const float c[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
  std::vector<Facet> facets;
  for (int q = 0; q < 6; ++q) {
    const int* k = quads[q];
    const int t[2][3] = {{k[0], k[1], k[2]}, {k[0], k[2], k[3]}};
    for (const auto& v : t) {
      Facet f{};
      for (int a = 0; a < 3; ++a) f.n[a] = normals[q][a];
      for (int corner = 0; corner < 3; ++corner)
        for (int a = 0; a < 3; ++a) f.v[3 * corner + a] = c[v[corner]][a];
      facets.push_back(f);
    }
  }
  return facets;
}

}  // namespace stlfiles
