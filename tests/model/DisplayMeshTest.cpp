// The display stand-in of a model too big for meshes: within its facet budget, close to the
// model's surface, its facets with three corners, and nothing after a cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "../slicing/SphereModel.h"
#include "DisplayMesh.h"

namespace {

double Distance(const TPoint3D& p) {
  return std::sqrt(double(p.X) * p.X + double(p.Y) * p.Y + double(p.Z) * p.Z);
}

TEST(DisplayMeshTest, SimplifiesWithinTheBudgetAndKeepsTheShape) {
  tSTLtype sphere;
  MakeSphere(sphere, 20, 200, 125);  // 49,600 facets
  struct {
    int32_t budget;
  } const rows[] = {{20'000}, {2'000}, {1'000'000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.budget);
    const std::atomic<bool> cancel{false};
    const tSTLtype shown = SimplifyForDisplay(sphere, row.budget, cancel);
    ASSERT_LE(shown.size, row.budget);
    // Near the budget, not a few facets that fit it by far.
    EXPECT_GE(shown.size, std::min(sphere.size, row.budget) / 3);
    ASSERT_EQ(shown.tri.Length(), shown.size);
    ASSERT_EQ(shown.normals.Length(), shown.size);
    double worst = 0;
    for (int32_t f = 0; f < shown.size; ++f) {
      const tris& t = shown.tri[f];
      for (const TPoint3D& p : {t.a, t.b, t.c}) worst = std::max(worst, std::abs(Distance(p) - 20));
      ASSERT_FALSE(t.a == t.b || t.b == t.c || t.a == t.c) << f;
    }
    EXPECT_LT(worst, row.budget >= 20'000 ? 1.0 : 3.0);  // half a cell's diagonal
  }
}

TEST(DisplayMeshTest, NothingAfterACancelOrWithoutFacets) {
  tSTLtype sphere;
  MakeSphere(sphere, 20, 100, 50);
  const std::atomic<bool> cancelled{true};
  EXPECT_EQ(SimplifyForDisplay(sphere, 1000, cancelled).size, 0);
  const std::atomic<bool> go{false};
  EXPECT_EQ(SimplifyForDisplay(tSTLtype{}, 1000, go).size, 0);
}

}  // namespace
