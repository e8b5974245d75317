#pragma once
// Deterministic STL files for benchmarks and tests: a UV sphere tessellated into exactly the
// requested number of facets (the last band may stay open), with outward facet normals.

#include <cstdint>
#include <string>

struct tGenFacet {
  float normal[3];
  float corner[3][3];  // a, b, c; counter-clockwise seen from outside
};

// Facet k (0 <= k < n) of the sphere laid out for n facets: radius 20, centred at (0, 0, 20),
// so it stands on z = 0. The same n always gives the same bits.
class tGenSphere {
 public:
  explicit tGenSphere(int32_t n);
  tGenFacet Facet(int32_t k) const;
  int32_t Count() const { return n_; }

 private:
  void Corner(int32_t slice, int32_t stack, float out[3]) const;
  int32_t n_;
  int32_t slices_;
  int32_t stacks_;
};

// Raise EStreamError when the file cannot be written.
void WriteBinaryStl(const std::string& path, int32_t n);
void WriteTextStl(const std::string& path, int32_t n);
