#pragma once
// A closed UV sphere built in memory: nlon meridians, bands latitude bands, pole fans at both
// ends, quads split in two between. Facets: 2 * nlon * (bands - 1).

#include <cmath>
#include <cstdint>
#include <numbers>

#include "ThreeD.h"

inline TPoint3D SpherePoint(float radius, int32_t nlon, int32_t bands, int32_t lon, int32_t lat) {
  const double theta = std::numbers::pi * lat / bands;  // from the north pole
  const double phi = 2 * std::numbers::pi * lon / nlon;
  const double ring = (lat == 0 || lat == bands) ? 0.0 : radius * std::sin(theta);  // exact poles
  return {static_cast<float>(ring * std::cos(phi)), static_cast<float>(ring * std::sin(phi)),
          static_cast<float>(radius * std::cos(theta))};
}

inline void MakeSphere(tSTLtype& store, float radius, int32_t nlon, int32_t bands) {
  const int32_t n = 2 * nlon * (bands - 1);
  store.tri.SetLength(n);
  store.normals.SetLength(n);
  store.size = n;
  int32_t f = 0;
  auto P = [&](int32_t lon, int32_t lat) {
    return SpherePoint(radius, nlon, bands, lon % nlon, lat);
  };
  for (int32_t lat = 0; lat < bands; ++lat) {
    for (int32_t lon = 0; lon < nlon; ++lon) {
      if (lat != bands - 1) store.tri[f++] = {P(lon, lat), P(lon, lat + 1), P(lon + 1, lat + 1)};
      if (lat != 0) store.tri[f++] = {P(lon, lat), P(lon + 1, lat + 1), P(lon + 1, lat)};
    }
  }
}
