#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "MessageRecorder.h"
#include "SlicingTri.h"
#include "SphereModel.h"

namespace {

using Kind = TPathPointKind;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

tSTLtype Store(const std::vector<tris>& facets) {
  tSTLtype store;
  store.tri.SetLength(static_cast<int64_t>(facets.size()));
  store.normals.SetLength(static_cast<int64_t>(facets.size()));
  for (size_t i = 0; i < facets.size(); ++i) store.tri[i] = facets[i];
  store.size = static_cast<int32_t>(facets.size());
  return store;
}

// Bit-exact, so signed zeros and single rounding count.
bool SameBits(TPointF p, tpoint_2d q) {
  return std::bit_cast<uint32_t>(p.X) == std::bit_cast<uint32_t>(q.x) &&
         std::bit_cast<uint32_t>(p.Y) == std::bit_cast<uint32_t>(q.y);
}

TEST(AssegnaRetta, CopiesTheNamedCornersXsThenYsThenZs) {
  const tSTLtype store =
      Store({{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
  struct Row {
    std::string code;
    std::vector<float> fields;  // x1, x2, y1, y2, z1, z2
  };
  const std::vector<Row> rows = {
      {"AB", {1, 4, 2, 5, 3, 6}},        {"AC", {1, 7, 2, 8, 3, 9}},    {"BC", {4, 7, 5, 8, 6, 9}},
      {"ab", {-1, -1, -1, -1, -1, -1}},  // other texts: untouched
      {"ABC", {-1, -1, -1, -1, -1, -1}}, {"", {-1, -1, -1, -1, -1, -1}}};
  for (const Row& row : rows) {
    retta r{-1, -1, -1, -1, -1, -1};
    AssegnaRetta(r, row.code, 1, store);
    EXPECT_EQ((std::vector<float>{r.x1, r.x2, r.y1, r.y2, r.z1, r.z2}), row.fields)
        << "code \"" << row.code << "\"";
  }
}

struct CutRow {
  const char* name;
  tris t;
  float h;
  bool segment;
  tpoint_2d G, H;
};

// Corners above the plane at z 10, the others at 0, cut at 5: each crossing is an edge's middle,
// so the table of corners above decides which middles come out as G and H.
constexpr TPoint3D A0{0, 0, 0}, B0{10, 0, 0}, C0{0, 20, 0};
constexpr TPoint3D A1{0, 0, 10}, B1{10, 0, 10}, C1{0, 20, 10};
constexpr tpoint_2d kAB{5, 0}, kAC{0, 10}, kBC{5, 10};

const CutRow kCutRows[] = {
    {"AAbove", {A1, B0, C0}, 5, true, kAB, kAC},
    {"BAbove", {A0, B1, C0}, 5, true, kAB, kBC},
    {"CAbove", {A0, B0, C1}, 5, true, kAC, kBC},
    {"ABAbove", {A1, B1, C0}, 5, true, kAC, kBC},
    {"ACAbove", {A1, B0, C1}, 5, true, kAB, kBC},
    {"BCAbove", {A0, B1, C1}, 5, true, kAB, kAC},
    {"WorkedBCAbove", {{0, 0, 0}, {10, 0, 10}, {0, 10, 10}}, 5, true, {5, 0}, {0, 5}},
    {"InterpolatesFromFirstCorner", {{0, 0, 0}, {10, 0, 10}, {0, 10, 10}}, 2, true, {2, 0}, {0, 2}},
    {"TwoCornersInPlaneNoneAbove", {{0, 0, 0}, {10, 0, 10}, {0, 10, 10}}, 10, false, {}, {}},
    {"EdgeInPlane", {{0, 0, 10}, {10, 0, 0}, {0, 10, 0}}, 0, true, {10, 0}, {0, 10}},
    {"OneCornerInPlaneTwoAbove", {{1, 2, 0}, {10, 0, 5}, {0, 10, 5}}, 0, true, {1, 2}, {1, 2}},
    {"FlatInPlane", {{0, 0, 3}, {10, 0, 3}, {0, 10, 3}}, 3, false, {}, {}},
    {"BelowEveryCorner", {A0, B1, C1}, -1, false, {}, {}},
    {"AboveEveryCorner", {A0, B1, C1}, 11, false, {}, {}},
    {"NaNCorner", {{0, 0, kNaN}, B1, C0}, 5, false, {}, {}},
    {"NaNHeight", {A1, B0, C0}, kNaN, false, {}, {}},
    // One third of the way in double, rounded once: single arithmetic would give 0x3effffff
    // for G.x and 0x405ddddc for H.y.
    {"InterpolatesInDoubleRoundsOnce",
     {{0.1f, 0.1f, 0}, {1.3f, 10, 3}, {2, 0.2f, 0}},
     1,
     true,
     {0.5f, 3.4f},
     {std::bit_cast<float>(0x3fe22222u), std::bit_cast<float>(0x405ddddeu)}},
};

void PrintTo(const CutRow& row, std::ostream* os) {
  *os << row.name;
}

class CutTriangle : public testing::TestWithParam<CutRow> {};

TEST_P(CutTriangle, GivesTheExpectedSegmentOrNone) {
  const CutRow& row = GetParam();
  const tSTLtype store = Store({row.t});
  TPath3D path(nullptr);
  MessageRecorder messages;
  doZCUT(row.h, store, -1, path);
  const auto& pts = path.Path().Points();
  if (!row.segment) {
    EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "0", "ready to export"}));
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].Kind, Kind::Close);
    return;
  }
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "1", "ready to export"}));
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0].Kind, Kind::MoveTo);
  EXPECT_TRUE(SameBits(pts[0].Point, row.G))
      << "G = (" << pts[0].Point.X << ", " << pts[0].Point.Y << ")";
  EXPECT_EQ(pts[1].Kind, Kind::LineTo);
  EXPECT_TRUE(SameBits(pts[1].Point, row.H))
      << "H = (" << pts[1].Point.X << ", " << pts[1].Point.Y << ")";
  EXPECT_EQ(pts[2].Kind, Kind::Close);
}

INSTANTIATE_TEST_SUITE_P(Rows, CutTriangle, testing::ValuesIn(kCutRows),
                         [](const testing::TestParamInfo<CutRow>& info) {
                           return info.param.name;
                         });

// The path is cleared before the first message and gets its new content only after the last.
TEST(doZCUT, ClearsFirstShowsMessagesInOrderThenReplacesThePath) {
  const tSTLtype store = Store({{A1, B0, C0}, {A0, B0, C0}, {A0, B0, C1}});
  TPath3D path(nullptr);
  path.Path().AddEllipse({-10, -10, 10, 10});
  std::vector<size_t> sizeAtMessage;
  MessageRecorder messages(
      [&](const QString&) { sizeAtMessage.push_back(path.Path().Points().size()); });
  doZCUT(5, store, -1, path);
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "2", "ready to export"}));
  EXPECT_EQ(sizeAtMessage, (std::vector<size_t>{0, 0, 0}));
  const std::vector<TPathPoint> expected = {{Kind::MoveTo, {5, 0}},
                                            {Kind::LineTo, {0, 10}},
                                            {Kind::MoveTo, {0, 10}},
                                            {Kind::LineTo, {5, 10}},
                                            {Kind::Close, {0, 10}}};
  const auto& pts = path.Path().Points();
  ASSERT_EQ(pts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pts[i].Kind, expected[i].Kind) << "element " << i;
    EXPECT_EQ(pts[i].Point, expected[i].Point) << "element " << i;
  }
}

TEST(doZCUT, EmptyStoreVisitsNothing) {
  const tSTLtype store;
  TPath3D path(nullptr);
  path.Path().MoveTo({1, 1});
  MessageRecorder messages;
  doZCUT(0, store, -1, path);
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "0", "ready to export"}));
  ASSERT_EQ(path.Path().Points().size(), 1u);
  EXPECT_EQ(path.Path().Points()[0].Kind, Kind::Close);
}

TEST(doZCUT, FacetIndexCutsThatFacetOnly) {
  const tSTLtype store = Store({{A1, B0, C0}, {A0, B1, C0}, {A0, B0, C1}});
  const tpoint_2d expected[][2] = {{kAB, kAC}, {kAB, kBC}, {kAC, kBC}};
  for (int32_t i = 0; i < 3; ++i) {
    TPath3D path(nullptr);
    MessageRecorder messages;
    doZCUT(5, store, i, path);
    EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "1", "ready to export"})) << "facet " << i;
    const auto& pts = path.Path().Points();
    ASSERT_EQ(pts.size(), 3u) << "facet " << i;
    EXPECT_TRUE(SameBits(pts[0].Point, expected[i][0]) && SameBits(pts[1].Point, expected[i][1]))
        << "facet " << i;
  }
}

// A sphere of radius 10, 8 meridians, 6 bands (rings at 0, 30, ... 180 degrees from the north
// pole), cut at z = 1: only the band between the rings at z = 5 and z = 0 crosses, two facets
// per meridian. On each meridian the crossing lies at 4/5 of the way from ring radius
// 10 sin 60 to 10, and the meridians at 0, 90, 180 and 270 degrees give the outline's extremes.
TEST(doZCUT, SphereGivesOneClosedRingOfTwoSegmentsPerMeridian) {
  tSTLtype store;
  MakeSphere(store, 10, 8, 6);
  TPath3D path(nullptr);
  MessageRecorder messages;
  doZCUT(1, store, -1, path);
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "16", "ready to export"}));
  const auto& pts = path.Path().Points();
  ASSERT_EQ(pts.size(), 33u);

  const double reach = 10 * std::sin(std::numbers::pi / 3) * 0.2 + 10 * 0.8;
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    minX = std::min(minX, pts[i].Point.X), maxX = std::max(maxX, pts[i].Point.X);
    minY = std::min(minY, pts[i].Point.Y), maxY = std::max(maxY, pts[i].Point.Y);
    // Neighbouring facets meet: every end point is also an end point of another segment.
    int partners = 0;
    for (size_t j = 0; j + 1 < pts.size(); ++j) {
      if (j / 2 != i / 2 && std::abs(pts[i].Point.X - pts[j].Point.X) < 1e-5f &&
          std::abs(pts[i].Point.Y - pts[j].Point.Y) < 1e-5f)
        ++partners;
    }
    EXPECT_GE(partners, 1) << "end point " << i;
  }
  EXPECT_NEAR(maxX, reach, 1e-5);
  EXPECT_NEAR(-minX, reach, 1e-5);
  EXPECT_NEAR(maxY, reach, 1e-5);
  EXPECT_NEAR(-minY, reach, 1e-5);
}

}  // namespace
