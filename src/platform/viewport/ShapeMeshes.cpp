/*
 * Turns outlines, text, a unit cube and grid settings into vertex and index arrays. Solids go
 * through TTriangleSink, which settles the winding, gives each triangle its own three corners with
 * one flat normal, and writes the buffers at the end. An extrusion is first placed, then filled
 * for its caps and walled along its edges, so all of that works in final coordinates. Grid lines
 * skip the sink and write only positions and indices.
 */
#include "ShapeMeshes.h"

#include <QFont>
#include <QPainterPath>
#include <QVector3D>
#include <algorithm>
#include <cmath>

namespace {

// Collects flat-shaded triangles, then fills mesh data in one go.
class TTriangleSink {
 public:
  // Lists the corners so that the front normal points along facing.
  void Add(const QVector3D& a, const QVector3D& b, const QVector3D& c, const QVector3D& facing) {
    // The operands are in this order because front faces wind clockwise: (0,0,0), (1,0,0), (0,1,0)
    // gives a normal along -z.
    QVector3D n = QVector3D::crossProduct(c - a, b - a);
    // A triangle without area has no normal to give, so it is dropped.
    if (n.lengthSquared() == 0) return;
    // Swapping two corners flips the normal, so the call recurses at most once.
    if (QVector3D::dotProduct(n, facing) < 0) return Add(a, c, b, facing);
    n.normalize();
    for (const QVector3D& p : {a, b, c}) {
      positions_.push_back({p.x(), p.y(), p.z()});
      normals_.push_back({n.x(), n.y(), n.z()});
    }
  }
  // Corners go round the edge in order; the quad is split along a to c.
  void Quad(const QVector3D& a, const QVector3D& b, const QVector3D& c, const QVector3D& d,
            const QVector3D& facing) {
    Add(a, b, c, facing);
    Add(a, c, d, facing);
  }
  void WriteTo(TMeshData& out, const TPointF& texOrigin, const TPointF& texSize) const {
    const int64_t n = static_cast<int64_t>(positions_.size());
    out.VertexBuffer.SetLength(n);
    out.IndexBuffer.SetLength(n);
    TPoint3D* v = out.VertexBuffer.VerticesData();
    TPoint3D* nm = out.VertexBuffer.NormalsData();
    TPointF* tc = out.VertexBuffer.TexCoord0Data();
    uint32_t* idx = out.IndexBuffer.Data();
    for (int64_t i = 0; i < n; ++i) {
      v[i] = positions_[i];
      nm[i] = normals_[i];
      // Texture coordinates come from x and y alone, so a front point and the back point behind it
      // share them. With origin -2 and size 4, x = 0 gives 0.5.
      tc[i] = {(v[i].X - texOrigin.X) / texSize.X, (v[i].Y - texOrigin.Y) / texSize.Y};
      idx[i] = static_cast<uint32_t>(i);
    }
  }

 private:
  std::vector<TPoint3D> positions_;
  std::vector<TPoint3D> normals_;
};

struct TBounds2D {
  float X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
};

TBounds2D BoundsOf(const std::vector<TFigure>& figures) {
  bool first = true;
  TBounds2D b;
  for (const auto& f : figures)
    for (const auto& p : f.Points) {
      // Starting from the first point keeps the origin out of the box: x from 5 to 9 must not
      // become 0 to 9. No points at all leave a box of zeros.
      if (first) b = {p.X, p.Y, p.X, p.Y}, first = false;
      b = {std::min(b.X0, p.X), std::min(b.Y0, p.Y), std::max(b.X1, p.X), std::max(b.Y1, p.Y)};
    }
  return b;
}

float SafeRatio(float want, float have) {
  return have > 0 ? want / have : 1.0f;
}

// Centres the outline on the origin and scales it to the wanted size. An outline of 4 by 2 in a
// box of 10 by 10 has ratios 2.5 and 5: Fit uses 2.5 for both and gives 10 by 5, Stretch fills the
// box.
void Place(std::vector<TFigure>& figures, const TExtrusion& how) {
  // Original keeps the path's own coordinates, so a slice outline (file x, y of the cut model)
  // lies under the model's footprint.
  if (how.Placement == TOutlinePlacement::Original) return;
  const TBounds2D b = BoundsOf(figures);
  const float cx = (b.X0 + b.X1) / 2, cy = (b.Y0 + b.Y1) / 2;
  float sx = SafeRatio(how.Width, b.X1 - b.X0), sy = SafeRatio(how.Height, b.Y1 - b.Y0);
  if (how.Placement == TOutlinePlacement::Fit) {
    const bool flatX = b.X1 == b.X0, flatY = b.Y1 == b.Y0;
    sx = sy = flatX ? sy : (flatY ? sx : std::min(sx, sy));
  }
  for (auto& f : figures)
    for (auto& p : f.Points) p = {(p.X - cx) * sx, (p.Y - cy) * sy};
}

void AddWalls(TTriangleSink& sink, const TFigure& f, float zFront, float zBack) {
  const size_t n = f.Points.size();
  // A closed figure has one more edge, from its last point back to the first.
  const size_t edges = f.Closed ? n : n - 1;
  for (size_t i = 0; i < edges; ++i) {
    const TPointF p = f.Points[i], q = f.Points[(i + 1) % n];
    // Repeated points, such as a closing point equal to the first, would give a wall with no
    // direction.
    if (p == q) continue;
    // Facing: to the right of the direction of travel; which side is "out" does not matter,
    // because shapes are drawn with two-sided lighting.
    const QVector3D facing(q.Y - p.Y, -(q.X - p.X), 0);
    sink.Quad({p.X, p.Y, zFront}, {q.X, q.Y, zFront}, {q.X, q.Y, zBack}, {p.X, p.Y, zBack}, facing);
  }
}

}  // namespace

TOutlinePlacement PlacementOf(TMeshWrapMode mode) {
  switch (mode) {
    case TMeshWrapMode::Original:
      return TOutlinePlacement::Original;
    case TMeshWrapMode::Stretch:
      return TOutlinePlacement::Stretch;
    default:
      return TOutlinePlacement::Fit;
  }
}

void BuildExtrusion(std::vector<TFigure> figures, const TExtrusion& how, TMeshData& out) {
  Place(figures, how);
  // The solid is centred on z = 0 with its front towards -z: a depth of 4 runs from -2 to 2. At
  // depth 0 the walls have no area and the sink drops them.
  const float zFront = -how.Depth / 2, zBack = how.Depth / 2;
  TTriangleSink sink;
  if (how.Sides & (sdFront | sdBack)) {
    const auto tri = FillTriangles(figures, how.Rule);
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
      const TPointF a = tri[i], b = tri[i + 1], c = tri[i + 2];
      if (how.Sides & sdFront)
        sink.Add({a.X, a.Y, zFront}, {b.X, b.Y, zFront}, {c.X, c.Y, zFront}, {0, 0, -1});
      if (how.Sides & sdBack)
        sink.Add({a.X, a.Y, zBack}, {b.X, b.Y, zBack}, {c.X, c.Y, zBack}, {0, 0, 1});
    }
  }
  if (how.Sides & sdShaft)
    for (const auto& f : figures) AddWalls(sink, f, zFront, zBack);
  const TBounds2D b = BoundsOf(figures);
  // The lower limit keeps an outline that is flat on one axis from dividing by zero in the texture
  // coordinates.
  sink.WriteTo(out, {b.X0, b.Y0}, {std::max(b.X1 - b.X0, 1e-6f), std::max(b.Y1 - b.Y0, 1e-6f)});
}

TPathData TextOutline(const QString& text) {
  QFont font;
  font.setPixelSize(100);  // outline units; the shape's size scales it
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::ForceOutline);
  QPainterPath glyphs;
  glyphs.addText(0, 0, font, text);
  TPathData path;
  bool open = false;
  for (int i = 0; i < glyphs.elementCount(); ++i) {
    const QPainterPath::Element e = glyphs.elementAt(i);
    const TPointF p{static_cast<float>(e.x), static_cast<float>(e.y)};
    if (e.type == QPainterPath::MoveToElement) {
      // QPainterPath has no closing element, so a figure is closed when the next one starts, and
      // the last one after the loop.
      if (open) path.ClosePath();
      path.MoveTo(p);
      open = true;
    } else if (e.type == QPainterPath::LineToElement) {
      path.LineTo(p);
    } else if (e.type == QPainterPath::CurveToElement && i + 2 < glyphs.elementCount()) {
      // Qt stores a cubic curve as three elements: the first control point, then the second and
      // the end point as data, which are skipped below.
      const auto c2 = glyphs.elementAt(i + 1), end = glyphs.elementAt(i + 2);
      path.CurveTo(p, {float(c2.x), float(c2.y)}, {float(end.x), float(end.y)});
      i += 2;
    }
  }
  if (open) path.ClosePath();
  return path;
}

void BuildUnitCube(TMeshData& out) {
  TTriangleSink sink;
  const float h = 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (float s : {-1.0f, 1.0f}) {
      QVector3D n, u, v;
      n[axis] = s;
      // The face's two other axes follow cyclically: for axis 2, u runs along x and v along y. On
      // opposite faces the corners wind the same way round, and the sink turns those that disagree
      // with n.
      u[(axis + 1) % 3] = h;
      v[(axis + 2) % 3] = h;
      const QVector3D c = n * h;
      sink.Quad(c - u - v, c + u - v, c + u + v, c - u + v, n);
    }
  sink.WriteTo(out, {-h, -h}, {1, 1});
}

// Puts the major lines first and returns how many indices they take, so the two groups can be
// drawn as two ranges in different colours.
int64_t BuildGridLines(const TGrid3D& grid, TMeshData& out) {
  std::vector<TPoint3D> major, minor;
  const float hw = grid.Width / 2, hh = grid.Height / 2, f = grid.Frequency;
  auto isMajor = [&](float at) {
    if (grid.Marks <= 0) return true;
    const float r = std::fmod(std::fabs(at), grid.Marks);
    // Measures to the nearest multiple on either side, to absorb rounding: with marks every 5, a
    // line at 9.9999 is 0.0001 off and major, one at 3 is 2 off and minor.
    return std::min(r, grid.Marks - r) < 1e-4f * grid.Marks;
  };
  auto lines = [&](float half, float across, bool vertical) {
    // Written as a negation so that NaN is refused too; the second test bounds the number of
    // lines.
    if (!(f > 0) || half / f > 100000) return;
    const float inset = half * (1 - 1e-6f);
    for (int64_t k = -static_cast<int64_t>(half / f); k * f <= half; ++k) {
      // Multiplying instead of adding up steps keeps rounding errors from growing. A half width of
      // 5 at a step of 1 tries -5 to 5 and keeps the nine lines from -4 to 4.
      const float at = static_cast<float>(k) * f;
      if (std::fabs(at) >= inset) continue;  // never on the border
      auto& to = isMajor(at) ? major : minor;
      to.push_back(vertical ? TPoint3D{at, -across, 0} : TPoint3D{-across, at, 0});
      to.push_back(vertical ? TPoint3D{at, across, 0} : TPoint3D{across, at, 0});
    }
  };
  lines(hw, hh, true);
  lines(hh, hw, false);
  const int64_t n = static_cast<int64_t>(major.size() + minor.size());
  out.VertexBuffer.SetLength(n);
  out.IndexBuffer.SetLength(n);
  std::copy(major.begin(), major.end(), out.VertexBuffer.VerticesData());
  std::copy(minor.begin(), minor.end(), out.VertexBuffer.VerticesData() + major.size());
  uint32_t* idx = out.IndexBuffer.Data();
  for (int64_t i = 0; i < n; ++i) idx[i] = static_cast<uint32_t>(i);
  return static_cast<int64_t>(major.size());
}
