/*
 * Lists the corners of the facets every cone shares, and swaps in a new set of cones under a
 * higher revision, which a GPU copy compares to know when to upload.
 */
#include "FrustumMesh.h"

std::vector<TFrustumCorner> FrustumFacetCorners(int sides) {
  std::vector<TFrustumCorner> out;
  out.reserve(size_t(12 * sides));
  for (int i = 0; i < sides; ++i) {
    // Wraps the last side to corner 0: with 8 sides, i = 7 gives j = 0.
    const int j = (i + 1) % sides;
    const TFrustumCorner ai{false, false, i}, aj{false, false, j}, bi{true, false, i},
        bj{true, false, j}, ca{false, true, 0}, cb{true, true, 0};
    for (const TFrustumCorner& c : {ai, aj, bj, ai, bj, bi, cb, bi, bj, ca, aj, ai})
      out.push_back(c);
  }
  return out;
}

void TFrustumMesh::SetFrusta(std::vector<TFrustumInstance> frusta, int sides) {
  frusta_ = std::move(frusta);
  sides_ = sides;
  ++revision_;
  Changed();
}
