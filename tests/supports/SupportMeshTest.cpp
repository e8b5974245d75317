// The supports' mesh as the view draws it: every frustum's facets are the corners its instance
// gives (the sides' directions and the drawing's facet layout), and the rest are the pads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SupportMesh.h"
#include "scene/FrustumMesh.h"

namespace {

tVec3 At(const tVec3& c, double r, const tVec3& s1, const tVec3& s2, int i) {
  const double t = 2 * 3.14159265358979323846 * i / kSupportSides;
  return {c.x + r * (std::cos(t) * s1.x + std::sin(t) * s2.x),
          c.y + r * (std::cos(t) * s1.y + std::sin(t) * s2.y),
          c.z + r * (std::cos(t) * s1.z + std::sin(t) * s2.z)};
}

double Distance(const TPoint3D& p, const tVec3& q) {
  return std::hypot(p.X - q.x, p.Y - q.y, p.Z - q.z);
}

TEST(SupportMesh, FrustaAreTheirInstancesCornersAndTheRestIsThePad) {
  struct tAxis {
    tVec3 a, b;
    double ra, rb;
  };
  // Upright, along X (the other first side), tilted, downwards, and too short for facets.
  const tAxis axes[] = {{{1, 2, 0}, {1, 2, 9}, 0.6, 0.3},
                        {{0, 0, 3}, {8, 0.5, 3}, 0.4, 0.4},
                        {{-3, 4, 1}, {2, -1, 7}, 0.5, 0.25},
                        {{5, 5, 9}, {5.2, 4.9, 2}, 0.2, 0.7},
                        {{0, 0, 0}, {0, 0, 1e-9}, 0.5, 0.5}};
  TSupportMeshBuilder builder;
  // Enough parts for the rings' turn to go once round its 97 steps.
  for (int k = 0; k < 120; ++k) {
    const tAxis& s = axes[k % 5];
    if (k == 7) builder.Slab({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}}, 1, 0, 0.8);
    const tVec3 shift{0.1 * k, 0, 0};
    builder.Frustum({s.a.x + shift.x, s.a.y, s.a.z}, s.ra, {s.b.x + shift.x, s.b.y, s.b.z}, s.rb);
  }
  const std::vector<tSupportPart> parts = builder.Parts();
  tSTLtype mesh;
  builder.MoveInto(mesh);
  const std::vector<TFrustumCorner> layout = FrustumFacetCorners(kSupportSides);
  int withFacets = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    const tSupportPart& p = parts[k];
    tVec3 s1, s2;
    ASSERT_EQ(p.firstFacet >= 0, FrustumSides(p.a, p.b, k + 1, s1, s2)) << "part " << k;
    ASSERT_EQ(p.firstFacet >= 0, k % 5 != 4) << "part " << k;
    if (p.firstFacet < 0) continue;
    ++withFacets;
    for (int f = 0; f < kFrustumFacets; ++f) {
      const tris& t = mesh.tri[int32_t(p.firstFacet + f)];
      const TPoint3D got[3] = {t.a, t.b, t.c};
      for (int m = 0; m < 3; ++m) {
        const TFrustumCorner& c = layout[size_t(3 * f + m)];
        const tVec3& centre = c.OnB ? p.b : p.a;
        const tVec3 want = c.Centre ? centre : At(centre, c.OnB ? p.rb : p.ra, s1, s2, c.Index);
        ASSERT_LT(Distance(got[m], want), 1e-5)
            << "part " << k << " facet " << f << " corner " << m;
      }
    }
  }
  // The square pad: four facets an edge, as the slab wrote them, between the frusta.
  const tSTLtype pads = FacetsBesideFrusta(mesh, parts);
  ASSERT_EQ(pads.size, 16);
  EXPECT_EQ(mesh.size, withFacets * kFrustumFacets + pads.size);
  const int64_t padAt = parts[7].firstFacet - pads.size;  // written just before part 7
  for (int32_t k = 0; k < pads.size; ++k)
    EXPECT_EQ(std::memcmp(&pads.tri[k], &mesh.tri[int32_t(padAt + k)], sizeof(tris)), 0) << k;
}

}  // namespace
