// A model's supports as the window keeps them: which placements they still hold, and the
// objects a supported model is printed from.
#include <gtest/gtest.h>

#include <cstring>

#include "GenShapes.h"
#include "ModelSupports.h"

namespace {

tThreeDobj TShape() {
  tThreeDobj obj;
  const std::vector<tGenFacet> facets = GenShape("t");
  obj.stltype.tri.SetLength(int64_t(facets.size()));
  obj.stltype.normals.SetLength(int64_t(facets.size()));
  obj.stltype.size = int32_t(facets.size());
  for (size_t k = 0; k < facets.size(); ++k) {
    const auto& c = facets[k].corner;
    obj.stltype.tri[int64_t(k)] = {
        {c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}, {c[2][0], c[2][1], c[2][2]}};
    std::memcpy(&obj.stltype.normals[int64_t(k)], facets[k].normal, 12);
  }
  obj.xmin = -25, obj.xmax = 25, obj.ymin = -5, obj.ymax = 5, obj.zmin = 0, obj.zmax = 19;
  obj.sx = obj.sy = obj.sz = 1;
  return obj;
}

TEST(ModelSupports, OnlyAMoveAcrossThePlateKeepsThem) {
  const tModelTransform at{0, 0, 0, 1, 1, 1, 3, 4, 0};
  struct tCase {
    tModelTransform to;
    bool follow;
  } cases[] = {
      {{0, 0, 0, 1, 1, 1, 3, 4, 0}, true},      // unchanged
      {{0, 0, 0, 1, 1, 1, -20, 7, 0}, true},    // moved across
      {{0, 0, 0, 1, 1, 1, 3, 4, 2}, false},     // raised
      {{0, 0, 15, 1, 1, 1, 3, 4, 0}, false},    // turned
      {{0, 0, 0, 1, 1, 1.5f, 3, 4, 0}, false},  // scaled
  };
  for (const tCase& c : cases) EXPECT_EQ(SupportsFollow(at, c.to), c.follow);
}

TEST(ModelSupports, APrintedModelStandsOnItsSupportsWhereverItMoved) {
  tThreeDobj obj = TShape();
  tLayerObject placed = PlaceOnPlate(obj);
  tSupportResult result = GenerateSupports(placed, {}, 0.1, 2, {}, nullptr);
  obj.supports = SupportsRecord(TransformOf(obj), placed, std::move(result), {}, 0.1);
  ASSERT_GT(obj.supports->lift, 5);
  const std::vector<tLayerObject> none = [&] {
    std::vector<tLayerObject> out;
    AddPrintObjects(obj, out);
    return out;
  }();
  ASSERT_EQ(none.size(), 1u);  // not used yet: the model alone, on the plate
  EXPECT_NEAR(PlacedBox(none[0]).zmin, 0, 1e-6);

  UseSupports(obj, true);
  obj.px += 12;  // moved across the plate since they were made
  std::vector<tLayerObject> out;
  AddPrintObjects(obj, out);
  ASSERT_EQ(out.size(), 2u);
  const tBox3 model = PlacedBox(out[0]), supports = PlacedBox(out[1]);
  EXPECT_NEAR(model.zmin, obj.supports->lift, 1e-4);
  EXPECT_NEAR(supports.zmin, 0, 1e-6);
  // The supports went along: the pad still lies under the model's middle.
  EXPECT_NEAR((supports.xmin + supports.xmax) / 2, (model.xmin + model.xmax) / 2, 1);

  UseSupports(obj, false);
  EXPECT_EQ(obj.lift, 0);
  EXPECT_NEAR(PlacedBounds(obj).zmin, 0, 1e-6);
}

}  // namespace
