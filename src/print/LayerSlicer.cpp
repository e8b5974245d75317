#include "LayerSlicer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include "ContourDifference.h"
#include "ContourJoin.h"
#include "HeightIndex.h"

tRepairCounts& tRepairCounts::operator+=(const tRepairCounts& o) {
  closedChains += o.closedChains;
  droppedChains += o.droppedChains;
  flippedFacets += o.flippedFacets;
  droppedSegments += o.droppedSegments;
  return *this;
}

namespace {

struct tPlacedIndex {
  tLayerObject object;
  std::shared_ptr<const THeightIndex> index;
  double normalTurn[3][3];  // cofactors of the turn: normals keep their side under it
};

std::array<double, 4> HeightRow(const tLayerObject& o) {
  return {o.turn[2][0], o.turn[2][1], o.turn[2][2], o.dz};
}

void Cofactors(const double (&m)[3][3], double (&c)[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
    }
  }
}

// A file corner at its placed point, in double.
struct tPlaced3 {
  double x, y, z;
};

tPlaced3 Place(const TPoint3D& p, const tLayerObject& o) {
  const double f[3] = {p.X, p.Y, p.Z};
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = o.turn[i][0] * f[0] + o.turn[i][1] * f[1] + o.turn[i][2] * f[2];
  return {r[0] + o.dx, r[1] + o.dy, r[2] + o.dz};
}

// -0 and +0 are the same corner.
uint32_t BitsOf(float v) {
  const float canonical = v + 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &canonical, sizeof bits);
  return bits;
}

// Where the edge from `below` (under the cut) to `above` (at or over it) crosses height z.
// Both facets of an edge pass its corners in this same order, so they get the same bits.
tPlatePoint Crossing(const TPoint3D& below, const TPoint3D& above, const tLayerObject& o,
                     double z) {
  const double zb = below.Z + o.dz, za = above.Z + o.dz;
  if (za == z) return {above.X + o.dx, above.Y + o.dy};
  const double t = (z - zb) / (za - zb);
  return {(below.X + t * (double{above.X} - below.X)) + o.dx,
          (below.Y + t * (double{above.Y} - below.Y)) + o.dy};
}

// The same for a turned model, from the placed corners.
tPlatePoint Crossing(const tPlaced3& below, const tPlaced3& above, double z) {
  if (above.z == z) return {above.x, above.y};
  const double t = (z - below.z) / (above.z - below.z);
  return {below.x + t * (above.x - below.x), below.y + t * (above.y - below.y)};
}

tEdgeKey KeyOf(const TPoint3D& below, const TPoint3D& above) {
  return {{BitsOf(below.X), BitsOf(below.Y), BitsOf(below.Z), BitsOf(above.X), BitsOf(above.Y),
           BitsOf(above.Z)}};
}

// The stored normal says which side of the segment is solid unless it is zero, not a number,
// or (nearly) along the segment or the vertical: then the winding decides.
void OrientByNormal(tCutSegment& s, const tpoint_3d& n) {
  const double dx = s.p[1].x - s.p[0].x, dy = s.p[1].y - s.p[0].y;
  const double side = dy * n.x - dx * n.y;  // > 0: the normal points to the segment's right
  // A plain root rather than hypot, which guards against overflow at several times the cost:
  // a cut's coordinates are far from it, and past it the winding decides.
  const double scale = std::sqrt(dx * dx + dy * dy) *
                       std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
  if (!std::isfinite(side) || !(std::abs(side) > 1e-5 * scale)) return;
  if (side < 0) {
    std::swap(s.p[0], s.p[1]);
    std::swap(s.key[0], s.key[1]);
  }
}

// The facet's piece of the cut, running from its edge that goes down through z to the one that
// goes up (in winding order): solid on the left for a facet wound counter-clockwise seen from
// outside. A corner exactly at z counts as above, for every facet alike, so no gap opens there.
// Edges keep the keys of their file corners whatever the turn: both facets of an edge place
// its corners alike.
bool CutFacet(const tris& t, const tpoint_3d& normal, const tLayerObject& o, double z,
              tCutSegment& s) {
  const TPoint3D c[3] = {t.a, t.b, t.c};
  bool below[3];
  for (int i = 0; i < 3; ++i) below[i] = c[i].Z + o.dz < z;
  if (below[0] == below[1] && below[1] == below[2]) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (below[i] && !below[j]) {
      s.p[1] = Crossing(c[i], c[j], o, z);
      s.key[1] = KeyOf(c[i], c[j]);
    } else if (!below[i] && below[j]) {
      s.p[0] = Crossing(c[j], c[i], o, z);
      s.key[0] = KeyOf(c[j], c[i]);
    }
  }
  OrientByNormal(s, normal);
  return true;
}

bool CutTurnedFacet(const tris& t, const tpoint_3d& normal, const tPlacedIndex& p, double z,
                    tCutSegment& s) {
  const TPoint3D c[3] = {t.a, t.b, t.c};
  const tPlaced3 at[3] = {Place(t.a, p.object), Place(t.b, p.object), Place(t.c, p.object)};
  bool below[3];
  for (int i = 0; i < 3; ++i) below[i] = at[i].z < z;
  if (below[0] == below[1] && below[1] == below[2]) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (below[i] && !below[j]) {
      s.p[1] = Crossing(at[i], at[j], z);
      s.key[1] = KeyOf(c[i], c[j]);
    } else if (!below[i] && below[j]) {
      s.p[0] = Crossing(at[j], at[i], z);
      s.key[0] = KeyOf(c[j], c[i]);
    }
  }
  const double n[3] = {normal.x, normal.y, normal.z};
  double turned[3];
  for (int i = 0; i < 3; ++i)
    turned[i] = p.normalTurn[i][0] * n[0] + p.normalTurn[i][1] * n[1] + p.normalTurn[i][2] * n[2];
  OrientByNormal(s, {static_cast<float>(turned[0]), static_cast<float>(turned[1]),
                     static_cast<float>(turned[2])});
  return true;
}

double SignedArea(const tContour& c) {
  double twice = 0;
  for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
    twice += c[j].x * c[i].y - c[i].x * c[j].y;
  return twice / 2;
}

// A model's cross-section has a positive area; a negative one means the model is inside out
// (every normal pointing in). It alone would still fill, but over another model the two would
// cancel, so its contours are turned round. Each contour point stands for about one facet.
void TurnInsideOutRight(std::vector<tContour>& contours, size_t first, tRepairCounts& repairs) {
  double area = 0;
  for (size_t i = first; i < contours.size(); ++i) area += SignedArea(contours[i]);
  if (!(area < 0)) return;
  for (size_t i = first; i < contours.size(); ++i) {
    std::reverse(contours[i].begin(), contours[i].end());
    repairs.flippedFacets += static_cast<int64_t>(contours[i].size());
  }
}

}  // namespace

struct TLayerSlicer::tImpl {
  std::vector<tPlacedIndex> objects, removed;
  double minZ = 0, maxZ = 0;
};

TLayerSlicer::TLayerSlicer(std::vector<tLayerObject> objects, const std::atomic<bool>* cancel)
    : impl_(std::make_unique<tImpl>()) {
  bool any = false;
  for (const tLayerObject& o : objects) {
    if (cancel != nullptr && cancel->load()) break;
    if (o.store == nullptr) continue;
    tPlacedIndex placed{o, HeightIndexOf(o, cancel), {}};
    Cofactors(o.turn, placed.normalTurn);
    if (placed.index->Empty()) continue;
    if (o.removed) {
      impl_->removed.push_back(std::move(placed));
      continue;
    }
    impl_->minZ = any ? std::min(impl_->minZ, placed.index->MinZ()) : placed.index->MinZ();
    impl_->maxZ = any ? std::max(impl_->maxZ, placed.index->MaxZ()) : placed.index->MaxZ();
    any = true;
    impl_->objects.push_back(std::move(placed));
  }
  if (cancel != nullptr && cancel->load()) *impl_ = tImpl();
}

TLayerSlicer::~TLayerSlicer() = default;

namespace {

void CutObjects(std::span<const tPlacedIndex> objects, double z, std::vector<tContour>& contours,
                tRepairCounts& repairs) {
  thread_local std::vector<tCutSegment> segments;
  for (const tPlacedIndex& p : objects) {
    const tSTLtype& store = *p.object.store;
    const bool haveNormals = store.normals.Length() >= store.size;
    segments.clear();
    tCutSegment s;
    const bool turned = p.object.Turned();
    for (const uint32_t f : p.index->Candidates(z)) {
      const tpoint_3d normal = haveNormals ? store.normals[f] : tpoint_3d{};
      const bool cut = turned ? CutTurnedFacet(store.tri[f], normal, p, z, s)
                              : CutFacet(store.tri[f], normal, p.object, z, s);
      if (cut) segments.push_back(s);
    }
    const size_t first = contours.size();
    JoinSegments(segments, contours, repairs);
    TurnInsideOutRight(contours, first, repairs);
  }
}

}  // namespace

namespace {

struct tBox {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  void Add(const tContour& c) {
    for (const tPlatePoint& p : c)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
      y1 = std::max(y1, p.y);
  }
  bool Meets(const tBox& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// Leaves out the points of a contour that lie within `tolerance` of the straight line from the
// point kept before them to the point after them.
void Thin(tContour& c, double tolerance) {
  constexpr size_t kRun = 16;  // points left out in a row at most
  if (c.size() < 4) return;
  const double tol2 = tolerance * tolerance;
  auto within = [&](size_t from, size_t to) {  // the points between within the tolerance
    const tPlatePoint &a = c[from], &b = c[to % c.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    if (!(len2 > 0)) return false;  // a loop back to the point kept is no straight line
    for (size_t j = from + 1; j < to; ++j) {
      const double ux = c[j].x - a.x, uy = c[j].y - a.y, cross = ux * dy - uy * dx;
      const double along = ux * dx + uy * dy;
      if (along < 0 || along > len2 || cross * cross > tol2 * len2) return false;
    }
    return true;
  };
  size_t kept = 1, anchor = 0;  // c[anchor] is the last point kept, at c[kept - 1]
  for (size_t i = 1; i < c.size(); ++i) {
    if (i - anchor < kRun && within(anchor, i + 1)) continue;
    c[kept++] = c[i];
    anchor = i;
  }
  c.resize(kept);
}

// Whether the enclosed contours' box meets the contours of at most one object (the one they
// lie in); firsts[i] is the first contour of object i.
bool WithinOneObject(const std::vector<tContour>& contours, const std::vector<size_t>& firsts,
                     const std::vector<tContour>& enclosed) {
  tBox taken;
  for (const tContour& c : enclosed) taken.Add(c);
  int32_t met = 0;
  for (size_t i = 0; i < firsts.size(); ++i) {
    const size_t end = i + 1 < firsts.size() ? firsts[i + 1] : contours.size();
    tBox box;
    for (size_t k = firsts[i]; k < end; ++k) box.Add(contours[k]);
    if (end > firsts[i] && box.Meets(taken) && ++met > 1) return false;
  }
  return true;
}

}  // namespace

std::vector<tContour> TLayerSlicer::Cut(double z, tRepairCounts& repairs) const {
  std::vector<tContour> contours;
  std::vector<size_t> firsts;
  for (const tPlacedIndex& p : impl_->objects) {
    firsts.push_back(contours.size());
    CutObjects({&p, 1}, z, contours, repairs);
  }
  if (impl_->removed.empty() || contours.empty()) return contours;
  std::vector<tContour> removed, enclosed;
  tRepairCounts removedRepairs;  // the mending of a generated volume is no fault of the model
  for (const tPlacedIndex& p : impl_->removed)
    CutObjects({&p, 1}, z, p.object.enclosed ? enclosed : removed, removedRepairs);
  for (tContour& c : enclosed) Thin(c, kEnclosedThinMm);
  if (removed.empty() && !enclosed.empty() && WithinOneObject(contours, firsts, enclosed)) {
    for (tContour& c : enclosed) {
      std::reverse(c.begin(), c.end());
      contours.push_back(std::move(c));
    }
    return contours;
  }
  removed.insert(removed.end(), std::make_move_iterator(enclosed.begin()),
                 std::make_move_iterator(enclosed.end()));
  if (removed.empty()) return contours;
  return ContourDifference(contours, removed);
}

double TLayerSlicer::MinZ() const {
  return impl_->minZ;
}
double TLayerSlicer::MaxZ() const {
  return impl_->maxZ;
}

std::shared_ptr<const THeightIndex> HeightIndexOf(const tLayerObject& o,
                                                  const std::atomic<bool>* cancel) {
  if (o.store == nullptr) return nullptr;
  if (o.index && o.index->BuiltFor(*o.store, HeightRow(o))) return o.index;
  if (o.Turned()) return std::make_shared<const THeightIndex>(*o.store, HeightRow(o), cancel);
  return std::make_shared<const THeightIndex>(*o.store, o.dz, cancel);
}

bool tLayerObject::Turned() const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (turn[i][j] != (i == j ? 1.0 : 0.0)) return true;
  return false;
}

namespace {

tLayerObject LayerObject(const tSTLtype& store, const tMatrix34& m) {
  tLayerObject o{&store, m.m[0][3], m.m[1][3], m.m[2][3]};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o.turn[i][j] = m.m[i][j];
  return o;
}

}  // namespace

tLayerObject PlaceOnPlate(const tThreeDobj& obj) {
  return LayerObject(obj.stltype, PlateMatrix(obj));
}

tLayerObject PlaceOnPlateAt(const tThreeDobj& obj, const tModelTransform& t) {
  return LayerObject(obj.stltype, PlateMatrixAt(obj, t));
}

tBox3 PlacedBox(const tLayerObject& placed) {
  if (placed.store == nullptr) return {};
  tMatrix34 m;
  const double d[3] = {placed.dx, placed.dy, placed.dz};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = placed.turn[i][j];
    m.m[i][3] = d[i];
  }
  return BoundsUnder(*placed.store, m);
}
