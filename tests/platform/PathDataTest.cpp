/*
 * Checks the path container: drawing calls append elements in order, a close element carries the
 * start of its figure, an ellipse becomes four curves, and changes raise the revision. Tests build
 * a path through its public calls and read it back with Points.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "scene/PathData.h"

namespace {

using Kind = TPathPointKind;

// The size check returns from this helper before a short list could be indexed past its end; the
// calling test still goes on.
void ExpectPoints(const TPathData& path, const std::vector<TPathPoint>& expected) {
  const auto& pts = path.Points();
  ASSERT_EQ(pts.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pts[i].Kind, expected[i].Kind) << "element " << i;
    EXPECT_EQ(pts[i].Point, expected[i].Point) << "element " << i;
  }
}

// A close element names the start of the figure it closes, which is the latest MoveTo.
TEST(TPathData, KeepsElementsInOrderAndClosesTheCurrentFigure) {
  TPathData path;
  path.MoveTo({1, 2});
  path.LineTo({3, 4});
  path.MoveTo({5, 6});
  path.CurveTo({7, 8}, {9, 10}, {11, 12});
  path.ClosePath();
  // No MoveTo follows the first close, so the figure start stays at (5, 6) and the second close
  // names it again. A curve takes three elements, two control points and then its end.
  path.LineTo({13, 14});
  path.ClosePath();
  ExpectPoints(path, {{Kind::MoveTo, {1, 2}},
                      {Kind::LineTo, {3, 4}},
                      {Kind::MoveTo, {5, 6}},
                      {Kind::CurveTo, {7, 8}},
                      {Kind::CurveTo, {9, 10}},
                      {Kind::CurveTo, {11, 12}},
                      {Kind::Close, {5, 6}},
                      {Kind::LineTo, {13, 14}},
                      {Kind::Close, {5, 6}}});
}

TEST(TPathData, ClearForgetsElementsAndFigureStart) {
  TPathData path;
  path.MoveTo({1, 2});
  path.Clear();
  EXPECT_TRUE(path.IsEmpty());
  // The start has gone back to (0, 0); had Clear kept it, this close would name (1, 2).
  path.ClosePath();
  ExpectPoints(path, {{Kind::Close, {0, 0}}});
}

// Four quarter curves from the right-most point round and back to it, then closed; the quarter
// points are the rectangle's side middles.
TEST(TPathData, AddEllipseMakesOneClosedFigureOfFourCurvesInsideTheRect) {
  // The second rectangle is neither square nor centred on the origin, so swapped axes or a
  // forgotten centre show up: its centre is (6, 1) and its quarter points are (10, 1), (6, 6), (2,
  // 1), (6, -4) and (10, 1) again.
  const TRectF rects[] = {{-10, -10, 10, 10}, {2, -4, 10, 6}};
  for (const TRectF& r : rects) {
    TPathData path;
    path.AddEllipse(r);
    const auto& pts = path.Points();
    ASSERT_EQ(pts.size(), 14u);
    const float cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
    const TPointF quarters[] = {
        {r.Right, cy}, {cx, r.Bottom}, {r.Left, cy}, {cx, r.Top}, {r.Right, cy}};
    EXPECT_EQ(pts[0].Kind, Kind::MoveTo);
    EXPECT_EQ(pts[0].Point, quarters[0]) << "rect left " << r.Left;
    for (size_t q = 0; q < 4; ++q) {
      for (size_t k = 1; k <= 3; ++k) {
        // Quarter q takes elements 3q + 1 to 3q + 3, the last being its end point. The fourth ends
        // at element 12, which leaves 13 for the close: 1 + 4 * 3 + 1 = 14.
        const TPathPoint& p = pts[3 * q + k];
        EXPECT_EQ(p.Kind, Kind::CurveTo);
        EXPECT_TRUE(p.Point.X >= r.Left && p.Point.X <= r.Right && p.Point.Y >= r.Top &&
                    p.Point.Y <= r.Bottom)
            << "rect left " << r.Left << " quarter " << q << " point " << k;
      }
      EXPECT_EQ(pts[3 * q + 3].Point, quarters[q + 1])
          << "rect left " << r.Left << " quarter " << q;
    }
    EXPECT_EQ(pts[13].Kind, Kind::Close);
    EXPECT_EQ(pts[13].Point, quarters[0]);
  }
}

// A renderer uploads a path again only when its revision moved.
TEST(TPathData, EveryChangeMovesTheRevision) {
  TPathData path, other;
  other.MoveTo({1, 1});
  // The steps run in this order on the same path, so each starts from what the earlier ones left
  // and Clear has something to remove.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"MoveTo",
       [&] {
         path.MoveTo({0, 0});
       }},
      {"LineTo",
       [&] {
         path.LineTo({1, 0});
       }},
      {"CurveTo",
       [&] {
         path.CurveTo({1, 1}, {2, 2}, {3, 3});
       }},
      {"ClosePath", [&] { path.ClosePath(); }},
      {"AddEllipse",
       [&] {
         path.AddEllipse({0, 0, 1, 1});
       }},
      {"Assign", [&] { path.Assign(other); }},
      {"Clear", [&] { path.Clear(); }},
  };
  for (const auto& [name, step] : steps) {
    const uint64_t before = path.Revision();
    step();
    EXPECT_GT(path.Revision(), before) << name;
  }
}

TEST(TPathData, AssignCopiesOrTakesTheContent) {
  TPathData source;
  source.MoveTo({1, 2});
  source.LineTo({3, 4});
  TPathData copy;
  copy.AddEllipse({0, 0, 5, 5});
  // Assign replaces the ellipse's elements; it does not append to them.
  copy.Assign(source);
  ExpectPoints(copy, source.Points());
  copy.ClosePath();  // the figure start came along
  EXPECT_EQ(copy.Points().back().Point, (TPointF{1, 2}));

  TPathData taken;
  taken.MoveTo({9, 9});
  const uint64_t before = taken.Revision();
  // The revision must grow past the target's own earlier value. Simply taking over the source's
  // number could repeat one already seen for this path.
  taken.Assign(std::move(source));
  ExpectPoints(taken, {{Kind::MoveTo, {1, 2}}, {Kind::LineTo, {3, 4}}});
  EXPECT_GT(taken.Revision(), before);
  EXPECT_TRUE(source.IsEmpty());  // NOLINT(bugprone-use-after-move): Assign leaves it empty
}

}  // namespace
