/*
 * Exercises a segment list that is stored one element longer than its count, and the path built
 * from it. Init leaves count 0 and one zeroed spare; AddSegment fills the element at the count and
 * leaves a fresh zeroed spare behind it, so the length stays ssize + 1. toPath then turns the
 * counted segments, not the spare, into path elements. Init and toPath each show a message, so
 * every test creates its MessageRecorder before the first of these calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MessageRecorder.h"
#include "aSlice.h"

namespace {

using Kind = TPathPointKind;

bool IsZero(const tsegment& s) {
  return s.p1 == tpoint_2d{} && s.p2 == tpoint_2d{} && s.mid == tpoint_2d{} &&
         s.normal == tpoint_2d{} && s.TriIndexG == 0 && s.TriIndexH == 0;
}

// Includes a zero-length segment and a repeated end point: both are stored as given.
const std::vector<std::pair<tpoint_2d, tpoint_2d>> kPairs = {
    {{1, 2}, {3, 4}}, {{3, 4}, {-5, 6.5f}}, {{7, 7}, {7, 7}}, {{-0.0f, 1e-30f}, {1e30f, -2}}};

// Init shows a message, so a caller needs a live MessageRecorder before calling this; otherwise
// nothing records the text.
tSlice Filled() {
  tSlice slice;
  slice.Init();
  for (const auto& [g, h] : kPairs) slice.AddSegment(g, h);
  return slice;
}

TEST(tSlice, InitLeavesOneZeroSpareAndSaysSo) {
  MessageRecorder messages;
  tSlice slice;
  slice.Init();
  EXPECT_EQ(slice.GetSegmCount(), 0);
  ASSERT_EQ(slice.segments.Length(), 1);
  EXPECT_TRUE(IsZero(slice.segments[0]));
  EXPECT_EQ(messages.Texts(), QStringList{"init ok"});
}

TEST(tSlice, AddSegmentKeepsOrderAndOneZeroSpare) {
  MessageRecorder messages;
  tSlice slice;
  slice.Init();
  for (size_t n = 0; n < kPairs.size(); ++n) {
    slice.AddSegment(kPairs[n].first, kPairs[n].second);
    EXPECT_EQ(slice.GetSegmCount(), static_cast<int32_t>(n + 1));
    // The length must be right before the next line indexes the spare, hence ASSERT. After the
    // first addition (n = 0) the count is 1 and the length 2: the segment sits at index 0, the
    // spare at index 1.
    ASSERT_EQ(slice.segments.Length(), static_cast<int64_t>(n + 2)) << "after segment " << n;
    EXPECT_TRUE(IsZero(slice.segments[n + 1])) << "spare after segment " << n;
  }
  for (size_t i = 0; i < kPairs.size(); ++i) {
    const tsegment& s = slice.segments[i];
    EXPECT_EQ(s.p1, kPairs[i].first) << "segment " << i;
    EXPECT_EQ(s.p2, kPairs[i].second) << "segment " << i;
    EXPECT_TRUE(s.mid == tpoint_2d{} && s.normal == tpoint_2d{} && s.TriIndexG == 0 &&
                s.TriIndexH == 0)
        << "reserved fields of segment " << i;
  }
  EXPECT_EQ(messages.Texts(), QStringList{"init ok"});  // adding shows nothing
}

// A growth that failed leaves the last segment counted but no spare; the next addition must
// restore the spare before it writes.
TEST(tSlice, AddSegmentAfterLostSpareStaysInsideTheArray) {
  MessageRecorder messages;
  tSlice slice = Filled();
  // Dropping the spare by hand gives the state after a failed growth: four segments counted and
  // length 4 instead of 5. After the addition the count must be 5 and the length 6, with the new
  // segment at index 4.
  slice.segments.SetLength(slice.ssize);
  slice.AddSegment({9, 9}, {8, 8});
  EXPECT_EQ(slice.GetSegmCount(), static_cast<int32_t>(kPairs.size() + 1));
  ASSERT_EQ(slice.segments.Length(), slice.ssize + 1);
  EXPECT_EQ(slice.segments[kPairs.size()].p2, (tpoint_2d{8, 8}));
  EXPECT_TRUE(IsZero(slice.segments[kPairs.size() + 1]));
}

TEST(tSlice, ToPathOfEmptyListHoldsOnlyTheCloseElement) {
  MessageRecorder messages;
  tSlice slice;
  slice.Init();
  const auto path = slice.toPath();
  ASSERT_EQ(path->Points().size(), 1u);
  EXPECT_EQ(path->Points()[0].Kind, Kind::Close);
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "ready to export"}));
}

// One open two-point figure per segment in insertion order, never joined; the one close element
// at the end goes back to the last figure's start.
TEST(tSlice, ToPathGivesOneFigurePerSegmentAndClosesOnlyTheLast) {
  MessageRecorder messages;
  tSlice slice = Filled();
  const auto path = slice.toPath();
  const auto& pts = path->Points();
  // Two elements for each of the four pairs plus one close make 9, so pair i sits at indexes 2 * i
  // and 2 * i + 1.
  ASSERT_EQ(pts.size(), 2 * kPairs.size() + 1);
  for (size_t i = 0; i < kPairs.size(); ++i) {
    EXPECT_EQ(pts[2 * i].Kind, Kind::MoveTo) << "segment " << i;
    EXPECT_EQ(pts[2 * i].Point, (TPointF{kPairs[i].first.x, kPairs[i].first.y})) << "segment " << i;
    EXPECT_EQ(pts[2 * i + 1].Kind, Kind::LineTo) << "segment " << i;
    EXPECT_EQ(pts[2 * i + 1].Point, (TPointF{kPairs[i].second.x, kPairs[i].second.y}))
        << "segment " << i;
  }
  EXPECT_EQ(pts.back().Kind, Kind::Close);
  EXPECT_EQ(pts.back().Point, (TPointF{kPairs.back().first.x, kPairs.back().first.y}));
}

TEST(tSlice, EachToPathIsANewObjectWithItsOwnMessage) {
  MessageRecorder messages;
  tSlice slice = Filled();
  const auto first = slice.toPath();
  const auto second = slice.toPath();
  EXPECT_NE(first.get(), second.get());
  ASSERT_EQ(first->Points().size(), second->Points().size());
  // Equal contents also show that the first call left the segments as they were.
  for (size_t i = 0; i < first->Points().size(); ++i) {
    EXPECT_EQ(first->Points()[i].Kind, second->Points()[i].Kind) << "element " << i;
    EXPECT_EQ(first->Points()[i].Point, second->Points()[i].Point) << "element " << i;
  }
  EXPECT_EQ(messages.Texts(), (QStringList{"init ok", "ready to export", "ready to export"}));
}

}  // namespace
