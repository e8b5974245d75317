// Geometry the viewport generates for its shapes: where outlines land under each wrap mode,
// which faces an extrusion gets, and the grid's lines. No GL context needed.
#include <gtest/gtest.h>

#include <QVector3D>

#include "viewport/ShapeMeshes.h"

namespace {

struct TExtent {
  QVector3D Min{1e9f, 1e9f, 1e9f}, Max{-1e9f, -1e9f, -1e9f};
};

TExtent ExtentOf(const TMeshData& data) {
  TExtent e;
  for (int64_t i = 0; i < data.VertexBuffer.Length(); ++i) {
    const TPoint3D p = data.VertexBuffer.Vertices(i);
    for (int a = 0; a < 3; ++a) {
      const float v = a == 0 ? p.X : (a == 1 ? p.Y : p.Z);
      e.Min[a] = std::min(e.Min[a], v);
      e.Max[a] = std::max(e.Max[a], v);
    }
  }
  return e;
}

// Summed area of the faces whose front normal points along z = sign.
float CapArea(const TMeshData& data, float sign) {
  float area = 0;
  for (int64_t k = 0; k + 2 < data.IndexBuffer.Length(); k += 3) {
    auto at = [&](int64_t i) {
      const TPoint3D p = data.VertexBuffer.Vertices(data.IndexBuffer.Indices(i));
      return QVector3D(p.X, p.Y, p.Z);
    };
    const QVector3D p0 = at(k), p1 = at(k + 1), p2 = at(k + 2);
    const QVector3D n = QVector3D::crossProduct(p2 - p0, p1 - p0);  // front normal, by winding
    if (n.z() * sign > 0 && std::abs(n.x()) + std::abs(n.y()) < 1e-6f) area += n.length() / 2;
  }
  return area;
}

void ExpectExtent(const TMeshData& data, QVector3D lo, QVector3D hi, const char* what) {
  const TExtent e = ExtentOf(data);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(e.Min[a], lo[a], 1e-3) << what << ", axis " << a;
    EXPECT_NEAR(e.Max[a], hi[a], 1e-3) << what << ", axis " << a;
  }
}

// The layout's plate outline: four walls from (-100, -100) to (0, 0), size 4 x 4, original
// wrap: the walls stand exactly on the path, whatever the size.
TEST(ShapeMeshes, OriginalWrapKeepsThePathCoordinates) {
  TPathData path;
  const TPointF corners[] = {{-100, -100}, {0, -100}, {0, 0}, {-100, 0}};
  for (int i = 0; i < 4; ++i) path.MoveTo(corners[i]), path.LineTo(corners[(i + 1) % 4]);
  TMeshData walls;
  BuildExtrusion(FlattenPath(path, 2), {4, 4, 0.2f, sdShaft, TOutlinePlacement::Original}, walls);
  ExpectExtent(walls, {-100, -100, -0.1f}, {0, 0, 0.1f}, "plate outline");
  EXPECT_EQ(walls.VertexBuffer.Length(), 4 * 6) << "one wall of two facets per segment";
  EXPECT_EQ(CapArea(walls, -1) + CapArea(walls, 1), 0) << "open figures have no faces";
}

// A disc of diameter 80 (the slicing window's test shape) beside an open segment, all sides.
TEST(ShapeMeshes, ClosedFiguresAreFilledFrontAndBackOpenOnesOnlyWalled) {
  TPathData path;
  path.AddEllipse({-40, -40, 40, 40});
  path.MoveTo({0, 0});
  path.LineTo({50, -50});
  TMeshData solid;
  BuildExtrusion(FlattenPath(path, 1),
                 {4, 4, 0.5f, sdFront | sdBack | sdShaft, TOutlinePlacement::Original}, solid);
  const float disc = 3.14159265f * 40 * 40;
  EXPECT_NEAR(CapArea(solid, -1), disc, disc * 0.002) << "front face at -Z, flattened finely";
  EXPECT_NEAR(CapArea(solid, 1), disc, disc * 0.002) << "back face at +Z";
  // The disc stays centred on the origin; the segment reaches out to (50, -50).
  ExpectExtent(solid, {-40, -50, -0.25f}, {50, 40, 0.25f}, "disc and segment");
}

struct TPlacementRow {
  const char* what;
  TOutlinePlacement placement;
  QVector3D lo, hi;
};

TEST(ShapeMeshes, FitAndStretchScaleTheOutlineIntoItsBox) {
  TPathData path;
  path.MoveTo({10, 10});
  path.LineTo({30, 10});
  path.LineTo({30, 20});
  path.LineTo({10, 20});
  path.ClosePath();
  const TPlacementRow rows[] = {
      {"fit keeps the aspect", TOutlinePlacement::Fit, {-2, -1, -0.5f}, {2, 1, 0.5f}},
      {"stretch fills the box", TOutlinePlacement::Stretch, {-2, -2, -0.5f}, {2, 2, 0.5f}},
      {"original keeps the coordinates", TOutlinePlacement::Original, {10, 10, -0.5f}, {30, 20, 0.5f}},
  };
  for (const auto& r : rows) {
    TMeshData data;
    BuildExtrusion(FlattenPath(path, 1), {4, 4, 1, sdFront | sdBack | sdShaft, r.placement}, data);
    ExpectExtent(data, r.lo, r.hi, r.what);
  }
}

// "100 mm" as the layout sets it: 14 x 6, front side only, laid out into its box.
TEST(ShapeMeshes, TextIsFilledIntoItsBoxWithTheFrontFaceOnly) {
  TMeshData text;
  BuildExtrusion(FlattenPath(TextOutline("100 mm"), 1),
                 {14, 6, 0.3f, sdFront, TOutlinePlacement::Fit, TFillRule::NonZero}, text);
  const TExtent e = ExtentOf(text);
  EXPECT_NEAR(e.Max.x() - e.Min.x(), 14, 1e-3) << "a wide text fills the width";
  EXPECT_LE(e.Max.y() - e.Min.y(), 6);
  EXPECT_NEAR(e.Min.z(), -0.15f, 1e-6);
  EXPECT_NEAR(e.Max.z(), -0.15f, 1e-6);
  EXPECT_GT(CapArea(text, -1), 5) << "glyphs filled, facing -Z";
  EXPECT_EQ(CapArea(text, 1), 0);
}

TEST(ShapeMeshes, GridLinesLieStrictlyInsideTheSquare) {
  struct Row {
    const char* what;
    float marks;
    int64_t majorIndices;
  } rows[] = {{"every line is major with Marks 1", 1, 36}, {"majors every 20", 20, 20}};
  for (const Row& r : rows) {
    TGrid3D grid(nullptr);
    grid.Width = grid.Height = 100;
    grid.Frequency = 10;
    grid.Marks = r.marks;
    TMeshData lines;
    EXPECT_EQ(BuildGridLines(grid, lines), r.majorIndices) << r.what;
    ASSERT_EQ(lines.VertexBuffer.Length(), 36) << "nine lines each way, two ends each";
    ExpectExtent(lines, {-50, -50, 0}, {50, 50, 0}, "lines run the full square");
    for (int64_t i = 0; i < lines.VertexBuffer.Length(); i += 2) {
      const TPoint3D a = lines.VertexBuffer.Vertices(i), b = lines.VertexBuffer.Vertices(i + 1);
      const float at = a.X == b.X ? a.X : a.Y;
      EXPECT_LE(std::abs(at), 40) << "no line on the border";
      EXPECT_EQ(std::fmod(at, 10.0f), 0) << "lines at multiples of the frequency";
    }
  }
}

}  // namespace
