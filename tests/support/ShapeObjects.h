/*
 * Fills a tThreeDobj from generated facets in one pass, copying corners and normals by index and
 * growing the bounds corner by corner.
 */
#pragma once
// A model record holding generated facets, as a reader fills it: the store and the file's
// bounds, placed as read.

#include <algorithm>
#include <cstring>
#include <vector>

#include "GenStl.h"
#include "ThreeDRecords.h"

inline tThreeDobj ObjectOfFacets(const std::vector<tGenFacet>& facets) {
  tThreeDobj obj;
  obj.stltype.tri.SetLength(int64_t(facets.size()));
  obj.stltype.normals.SetLength(int64_t(facets.size()));
  obj.stltype.size = int32_t(facets.size());
  // The bounds start inside out, so the first corner replaces both ends: x = 5 gives xmin 5 and
  // xmax 5. Without facets they stay at 1e30 and -1e30.
  obj.xmin = obj.ymin = obj.zmin = 1e30f;
  obj.xmax = obj.ymax = obj.zmax = -1e30f;
  for (size_t k = 0; k < facets.size(); ++k) {
    const auto& c = facets[k].corner;
    obj.stltype.tri[int64_t(k)] = {
        {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    // Twelve bytes are the normal's three floats.
    std::memcpy(&obj.stltype.normals[int64_t(k)], facets[k].normal, 12);
    for (const auto& p : c) {
      obj.xmin = std::min(obj.xmin, p[0]), obj.xmax = std::max(obj.xmax, p[0]);
      obj.ymin = std::min(obj.ymin, p[1]), obj.ymax = std::max(obj.ymax, p[1]);
      obj.zmin = std::min(obj.zmin, p[2]), obj.zmax = std::max(obj.zmax, p[2]);
    }
  }
  obj.sx = obj.sy = obj.sz = 1;
  return obj;
}
