#pragma once
// The generated sphere of n facets as a model's facet store, for the benchmarks that place and
// cut it without reading a file.

#include <cstring>
#include <memory>

#include "GenStl.h"
#include "ThreeDRecords.h"

inline std::unique_ptr<tSTLtype> SphereStore(int32_t n) {
  auto s = std::make_unique<tSTLtype>();
  const tGenSphere sphere(n);
  s->tri.SetLength(n);
  s->normals.SetLength(n);
  s->size = n;
  for (int32_t k = 0; k < n; ++k) {
    const tGenFacet f = sphere.Facet(k);
    const auto& c = f.corner;
    s->tri[k] = {
        {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    std::memcpy(&s->normals[k], f.normal, 12);
  }
  return s;
}
