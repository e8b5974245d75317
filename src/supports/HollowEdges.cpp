#include "HollowEdges.h"

#include <openvdb/math/Mat3.h>
#include <openvdb/math/Mat4.h>
#include <openvdb/tree/LeafManager.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

namespace {

using openvdb::Coord;
using openvdb::Vec3d;
using Mat3d = openvdb::math::Mat3d;
using Mat4d = openvdb::math::Mat4d;
using Vec4d = openvdb::math::Vec4d;

// A direction counts where its share of the weight reaches this: two walls at 20 degrees still
// make an edge (a share of 0.03), while the spread of a curved wall's normals across a cell,
// and the tilt of a sample's direction half a cell off the nearest point, stay under a tenth
// of it.
constexpr double kEdgeShare = 0.02;

// Nodes whose directions to their samples lie within this (cosine) see the same face.
constexpr double kSameFace = 0.966;  // 15 degrees

// A vertex moves at most this far along any axis, in cells: the mesher cuts a 35-degree edge
// by under two, a 20-degree one by about three (a cell, a 90-degree one). Farther, the planes
// do not meet near the vertex, and it stays.
constexpr double kMaxMove = 3.0;

Mat3d Outer(const Vec3d& g) {
  return Mat3d(g.x() * g, g.y() * g, g.z() * g);
}

// The directions in which the sum of outer products a of n unit vectors has weight.
int32_t Rank(const Mat3d& a, int32_t n, Mat3d& q, Vec3d& lambda) {
  if (n < 2 || !openvdb::math::diagonalizeSymmetricMatrix(a, q, lambda)) return 0;
  return int32_t(lambda[0] >= kEdgeShare * n) + int32_t(lambda[1] >= kEdgeShare * n) +
         int32_t(lambda[2] >= kEdgeShare * n);
}

// Directions within this (cosine, 8 degrees) of one of them leave the others less than the
// share of an edge: sin^2 8 < 0.02.
constexpr double kNoEdge = 0.990;

// Whether the directions' weight about their mean alone leaves the other two directions less
// than an edge's share, so that Rank finds one direction at most. The weights sum to n, and
// the largest is at least the one along any unit vector; the margin is far above the error of
// Rank's eigenvalues, so the answer is the same, without the decomposition, for most cells
// (those on a curved wall, their directions a few degrees apart).
bool NoEdgeAboutTheMean(const Vec3d* g, int32_t n) {
  Vec3d mean(0.0);
  for (int32_t i = 0; i < n; ++i) mean += g[i];
  if (mean.lengthSqr() == 0) return false;
  mean.normalize();
  double along = 0;
  for (int32_t i = 0; i < n; ++i) along += g[i].dot(mean) * g[i].dot(mean);
  return along > (1 - kEdgeShare + 1e-9) * n;
}

// The places in a leaf's values of a cell's eight corners; false where the cell reaches out
// of the leaf (or there is none), whose corners are then read through the tree.
template <class tLeaf>
bool CornersIn(const tLeaf* leaf, const Coord& cell, openvdb::Index (&at)[8]) {
  if (leaf == nullptr) return false;
  const Coord o = cell - leaf->origin();
  constexpr int32_t last = int32_t(tLeaf::DIM) - 1;
  if (o.x() >= last || o.y() >= last || o.z() >= last) return false;
  const openvdb::Index base = tLeaf::coordToOffset(o);
  constexpr openvdb::Index dx = openvdb::Index{1} << (2 * tLeaf::LOG2DIM),
                           dy = openvdb::Index{1} << tLeaf::LOG2DIM;
  for (int32_t c = 0; c < 8; ++c) at[c] = base + (c & 1) * dx + ((c >> 1) & 1) * dy + (c >> 2);
  return true;
}

Coord Corner(const Coord& cell, int32_t c) {
  return cell.offsetBy(c & 1, (c >> 1) & 1, c >> 2);
}

// Whether the level set crosses the cell: its eight corners are not all on one side.
bool Crosses(openvdb::FloatGrid::ConstAccessor& distance,
             const openvdb::FloatTree::LeafNodeType* leaf, const Coord& cell) {
  openvdb::Index at[8];
  const bool within = CornersIn(leaf, cell, at);
  int32_t inside = 0;
  for (int32_t c = 0; c < 8; ++c)
    inside += (within ? leaf->getValue(at[c]) : distance.getValue(Corner(cell, c))) < 0;
  return inside != 0 && inside != 8;
}

// Whether the cell's corners see faces in two directions or more.
bool HoldsAnEdge(tNearestGrid::ConstAccessor& acc, const tNearestGrid::TreeType::LeafNodeType& leaf,
                 const Coord& cell) {
  openvdb::Index at[8];
  const bool within = CornersIn(&leaf, cell, at);
  Vec3d g[8];
  int32_t n = 0;
  for (int32_t c = 0; c < 8; ++c) {
    openvdb::Vec3s near;
    bool on;
    if (within)
      on = leaf.isValueOn(at[c]), near = leaf.getValue(at[c]);
    else
      on = acc.probeValue(Corner(cell, c), near);
    if (on && near.lengthSqr() > 0) g[n++] = Vec3d(near).unitSafe();
  }
  if (std::all_of(g, g + n, [&](const Vec3d& e) { return e.dot(g[0]) >= kNoEdge; })) return false;
  if (NoEdgeAboutTheMean(g, n)) return false;
  Mat3d a = Mat3d::zero();
  for (int32_t i = 0; i < n; ++i) a += Outer(g[i]);
  Mat3d q;
  Vec3d lambda;
  return Rank(a, n, q, lambda) >= 2;
}

// The nodes around a cell that see one face, and the sums of the least-squares fit of their
// distances d = a . x + c, x the node relative to the cell.
struct tFace {
  Vec3d g{0.0};  // the sum of their directions
  Mat4d m = Mat4d::zero();
  Vec4d r{0.0};
  int32_t n = 0;
};

// The faces the nodes of the 4 x 4 x 4 block around a cell see.
std::vector<tFace> FacesAround(tNearestGrid::ConstAccessor& acc, const Coord& cell) {
  std::vector<tFace> faces;
  for (int32_t z = -1; z <= 2; ++z)
    for (int32_t y = -1; y <= 2; ++y)
      for (int32_t x = -1; x <= 2; ++x) {
        openvdb::Vec3s near;
        if (!acc.probeValue(cell.offsetBy(x, y, z), near)) continue;
        const double d = Vec3d(near).length();
        if (d <= 0) continue;
        const Vec3d g = -Vec3d(near) / d;
        auto face = std::find_if(faces.begin(), faces.end(), [&](const tFace& f) {
          return g.dot(f.g) >= kSameFace * f.g.length();
        });
        if (face == faces.end()) face = faces.insert(faces.end(), tFace{});
        const Vec4d row(x, y, z, 1);
        face->g += g;
        for (int32_t i = 0; i < 4; ++i) {
          for (int32_t j = 0; j < 4; ++j) face->m(i, j) += row[i] * row[j];
          face->r[i] += row[i] * d;
        }
        ++face->n;
      }
  return faces;
}

// The move from v (index space) to the point nearest to the planes `depth` inside the faces
// around its cell, along the directions they fix only; false where they fix fewer than two.
// A plane comes from the fit of its face's distances, not from the nodes' directions: the
// distance is linear over a flat face, so the fit puts its plane within the distances' error
// (a hundredth of a millimetre), where a sample half a cell off the nearest point tilts a
// node's direction by up to 4 degrees.
bool MoveToEdge(tNearestGrid::ConstAccessor& acc, const Coord& cell, double depth, const Vec3d& v,
                Vec3d& move) {
  Mat3d a = Mat3d::zero();
  Vec3d b(0.0);
  int32_t n = 0;
  for (const tFace& f : FacesAround(acc, cell)) {
    if (f.n < 6 || std::abs(f.m.det()) < 1e-6) continue;
    const Vec4d fit = f.m.inverse() * f.r;
    const Vec3d grad(fit[0], fit[1], fit[2]);
    // A fit that leaves the nodes' directions or a unit slope is no flat face (a curved one).
    if (grad.dot(f.g) < kSameFace * grad.length() * f.g.length() ||
        std::abs(grad.length() - 1) > 0.05)
      continue;
    // grad . (x - cell) + c = depth
    a += Outer(grad);
    b += grad * (depth - fit[3] + grad.dot(cell.asVec3d()));
    ++n;
  }
  Mat3d q;
  Vec3d lambda;
  if (Rank(a, n, q, lambda) < 2) return false;
  // The pseudo-inverse about v: the directions without weight keep its place.
  const Vec3d r = b - a * v;
  move = Vec3d(0.0);
  for (int32_t k = 0; k < 3; ++k)
    if (lambda[k] >= kEdgeShare * n) move += q.col(k) * (q.col(k).dot(r) / lambda[k]);
  return std::max({std::abs(move.x()), std::abs(move.y()), std::abs(move.z())}) <= kMaxMove;
}

}  // namespace

TSharpEdges::TSharpEdges(const openvdb::FloatGrid& field, const tNearestGrid& nearest,
                         double depthMm)
    : nearest_(nearest),
      depth_(depthMm / nearest.transform().voxelSize().x()),
      cells_(new openvdb::BoolTree(false)) {
  openvdb::tree::LeafManager<const tNearestGrid::TreeType> leaves(nearest.tree());
  tbb::enumerable_thread_specific<std::vector<Coord>> found;
  tbb::parallel_for(leaves.leafRange(), [&](const auto& range) {
    openvdb::FloatGrid::ConstAccessor distance = field.getConstAccessor();
    tNearestGrid::ConstAccessor acc = nearest.getConstAccessor();
    std::vector<Coord>& mine = found.local();
    for (auto leaf = range.begin(); leaf; ++leaf) {
      const auto* values = field.tree().probeConstLeaf(leaf->origin());
      for (auto it = leaf->cbeginValueOn(); it; ++it)
        if (Crosses(distance, values, it.getCoord()) && HoldsAnEdge(acc, *leaf, it.getCoord()))
          mine.push_back(it.getCoord());
    }
  });
  openvdb::tree::ValueAccessor<openvdb::BoolTree> cells(*cells_);
  for (const std::vector<Coord>& part : found)
    for (const Coord& c : part) cells.setValueOn(c, true);
}

void TSharpEdges::Drop(const openvdb::BoolTree& nodes) {
  openvdb::tree::ValueAccessor<openvdb::BoolTree> cells(*cells_);
  for (auto it = nodes.cbeginValueOn(); it; ++it)
    for (int32_t c = 0; c < 8; ++c)
      cells.setValueOff(it.getCoord().offsetBy(-(c & 1), -((c >> 1) & 1), -(c >> 2)), false);
}

void TSharpEdges::Sharpen(std::vector<openvdb::Vec3s>& points) const {
  const openvdb::math::Transform& xform = nearest_.transform();
  tbb::parallel_for(tbb::blocked_range<size_t>(0, points.size(), 4096), [&](const auto& range) {
    tNearestGrid::ConstAccessor acc = nearest_.getConstAccessor();
    openvdb::tree::ValueAccessor<const openvdb::BoolTree> edge(*cells_);
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const Vec3d v = xform.worldToIndex(Vec3d(points[i]));
      const Coord cell(int32_t(std::floor(v.x())), int32_t(std::floor(v.y())),
                       int32_t(std::floor(v.z())));
      Vec3d move;
      if (edge.isValueOn(cell) && MoveToEdge(acc, cell, depth_, v, move))
        points[i] = openvdb::Vec3s(xform.indexToWorld(v + move));
    }
  });
}
