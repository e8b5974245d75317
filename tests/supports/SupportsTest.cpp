// Supports on generated shapes, judged as a printer's user would judge the layer images.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "GenShapes.h"
#include "HeldCheck.h"
#include "Rasterizer.h"
#include "SupportMesh.h"
#include "Supports.h"
#include "scene/MeshBvh.h"

namespace {

constexpr double kLayerMm = 0.1;
// A coarse screen keeps the tests quick: 0.1 mm pixels on the 100 mm plate.
const tRasterFrame kFrame{1000, 1000, 100, 100, false, false};

struct tShape {
  explicit tShape(const std::string& name) {
    const std::vector<tGenFacet> facets = GenShape(name);
    obj.stltype.tri.SetLength(int64_t(facets.size()));
    obj.stltype.normals.SetLength(int64_t(facets.size()));
    obj.stltype.size = int32_t(facets.size());
    for (size_t k = 0; k < facets.size(); ++k) {
      const auto& c = facets[k].corner;
      obj.stltype.tri[int64_t(k)] = {{c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]},
                                     {c[2][0], c[2][1], c[2][2]}};
      std::memcpy(&obj.stltype.normals[int64_t(k)], facets[k].normal, 12);
    }
    // As the window places it after Level at the plate's centre.
    obj.px = obj.py = -1;
  }
  tThreeDobj obj;
};

tHeldReport Check(const std::vector<tLayerObject>& objects) {
  const TLayerSlicer slicer(objects);
  THeldCheck check(kFrame.plateWidthMm / kFrame.widthPx);
  tLayerImage image;
  tRepairCounts repairs;
  const auto layers = static_cast<int32_t>(std::ceil(slicer.MaxZ() / kLayerMm));
  for (int32_t i = 0; i < layers; ++i) {
    RasteriseLayer(slicer.Cut((i + 0.5) * kLayerMm, repairs), kFrame, image);
    check.AddLayer(image.pixels.data(), image.width, image.height);
  }
  return check.Report();
}

std::string Describe(const tHeldReport& r) {
  std::string s = std::to_string(r.islands) + " islands, reach " + std::to_string(r.maxReachMm) +
                  " mm at layer " + std::to_string(r.maxReachLayer);
  for (size_t k = 0; k < r.faults.size() && k < 5; ++k)
    s += "; layer " + std::to_string(r.faults[k].layer) + ": " +
         std::to_string(r.faults[k].islands) + " islands, " +
         std::to_string(r.faults[k].reachMm) + " mm at pixel " + std::to_string(r.faults[k].x) +
         "," + std::to_string(r.faults[k].y);
  return s;
}

tSupportResult Supported(const tShape& shape, const tSupportSettings& s = {}) {
  return GenerateSupports(PlaceOnPlate(shape.obj), s, kLayerMm, 2, {}, nullptr);
}

struct tHeldCase {
  const char* shape;
  bool heldAlone;  // on the plate without supports
};

class HeldShapes : public testing::TestWithParam<tHeldCase> {};

TEST_P(HeldShapes, EveryLayerHangsFromTheOneBelowWithSupports) {
  const tShape shape(GetParam().shape);
  const tHeldReport alone = Check({PlaceOnPlate(shape.obj)});
  EXPECT_EQ(alone.Held(), GetParam().heldAlone) << Describe(alone);

  const tSupportResult r = Supported(shape);
  EXPECT_GT(r.stats.points, 0);
  const tHeldReport held = Check({r.model, r.SupportObject()});
  EXPECT_TRUE(held.Held()) << Describe(held);

  tSupportSettings onPad;
  onPad.elevationMm = 0;
  const tSupportResult p = Supported(shape, onPad);
  const tHeldReport heldOnPad = Check({p.model, p.SupportObject()});
  EXPECT_TRUE(heldOnPad.Held()) << Describe(heldOnPad);
}

// Standing on the plate, the slopes and the sphere grow from their own layers; the others
// have islands (the ring's bottom) or flat overhangs far past the 2 mm reach.
INSTANTIATE_TEST_SUITE_P(Shapes, HeldShapes,
                         testing::Values(tHeldCase{"t", false}, tHeldCase{"mushroom", false},
                                         tHeldCase{"arch", true}, tHeldCase{"ring", false},
                                         tHeldCase{"slope45", true}, tHeldCase{"slope20", true},
                                         tHeldCase{"sphere", true}),
                         [](const auto& info) { return std::string(info.param.shape); });

}  // namespace
