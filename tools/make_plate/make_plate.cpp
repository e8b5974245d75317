// Writes the build plate model: a binary STL box 100 x 100 mm wide and 3 mm thick.
// The plate is loaded unturned and its meshes are placed one unit along each axis, so the file
// holds it one unit short of the centre on every axis: X and Z from -51 to 49, and Y (which
// grows downwards in the scene) from -1, the top face, to 2. After the placement the top face
// lies on the grid's plane, Y = 0, and the plate fills the grid's square.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

struct Vec {
  float x, y, z;
};

struct Facet {
  Vec normal, a, b, c;
};

constexpr float kLow = -51, kHigh = 49;  // X and Z
constexpr float kTop = -1, kBottom = 2;  // Y

void PutFloat(std::vector<char>& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) out.push_back(char((bits >> (8 * i)) & 0xFF));
}

void PutU32(std::vector<char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Two facets of one rectangular face, corners counter-clockwise seen from outside.
void Quad(std::vector<Facet>& facets, Vec n, Vec p0, Vec p1, Vec p2, Vec p3) {
  facets.push_back({n, p0, p1, p2});
  facets.push_back({n, p0, p2, p3});
}

std::vector<Facet> PlateFacets() {
  const float x0 = kLow, x1 = kHigh, y0 = kTop, y1 = kBottom, z0 = kLow, z1 = kHigh;
  std::vector<Facet> f;
  Quad(f, {0, -1, 0}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});  // top (-Y)
  Quad(f, {0, 1, 0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0});   // bottom (+Y)
  Quad(f, {-1, 0, 0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});  // -X
  Quad(f, {1, 0, 0}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1});   // +X
  Quad(f, {0, 0, -1}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0});  // -Z
  Quad(f, {0, 0, 1}, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});   // +Z
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_plate OUTPUT.stl\n");
    return 2;
  }
  const std::vector<Facet> facets = PlateFacets();
  std::vector<char> out;
  // The header must not start with "solid", or readers take the file for text.
  std::array<char, 80> header{};
  const char text[] = "build plate 100 x 100 x 3 mm";
  std::memcpy(header.data(), text, sizeof text - 1);
  out.insert(out.end(), header.begin(), header.end());
  PutU32(out, uint32_t(facets.size()));
  for (const Facet& f : facets) {
    for (const Vec& v : {f.normal, f.a, f.b, f.c}) {
      PutFloat(out, v.x);
      PutFloat(out, v.y);
      PutFloat(out, v.z);
    }
    out.push_back(0);
    out.push_back(0);
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(out.data(), std::streamsize(out.size()));
  if (!file) {
    std::fprintf(stderr, "make_plate: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
