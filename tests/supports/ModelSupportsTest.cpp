// A model's supports as the window keeps them: which placements they still hold, and the
// objects a supported model is printed from.
#include <gtest/gtest.h>

#include "GenShapes.h"
#include "ModelSupports.h"
#include "ShapeObjects.h"

namespace {

tThreeDobj TShape() {
  return ObjectOfFacets(GenShape("t"));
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
