#include "HollowGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "HollowEdges.h"
#include "HollowField.h"
#include "HollowReach.h"

namespace {

using openvdb::FloatGrid;
using openvdb::Vec3d;
using openvdb::Vec3I;
using openvdb::Vec3s;
using openvdb::Vec4I;

struct tCancelled {};

// The grid library's interrupt hook on our cancel flag.
struct tInterrupter {
  const std::atomic<bool>* cancel;
  void start(const char* = nullptr) {}
  void end() {}
  bool wasInterrupted(int = -1) { return cancel != nullptr && cancel->load(); }
};

openvdb::math::Transform::Ptr NodeTransform(double h) {
  auto xform = openvdb::math::Transform::createLinearTransform(h);
  xform->postTranslate(openvdb::Vec3d(h / 2));  // the nodes lie at the cells' middles
  return xform;
}

// The band's nodes at `values` (millimetres, in the band's order).
FloatGrid::Ptr LevelSet(const std::vector<tBandNode>& band, const std::vector<float>& values,
                        double background, const openvdb::math::Transform::Ptr& xform) {
  auto grid = FloatGrid::create(static_cast<float>(background));
  grid->setTransform(xform);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  auto acc = grid->getAccessor();
  for (size_t k = 0; k < band.size(); ++k)
    acc.setValue(openvdb::Coord(band[k].i, band[k].j, band[k].k), values[k]);
  openvdb::tools::signedFloodFill(grid->tree());
  return grid;
}

tNearestGrid::Ptr NearestGrid(const std::vector<tBandNode>& band,
                              const openvdb::math::Transform::Ptr& xform) {
  auto nearest = tNearestGrid::create();
  nearest->setTransform(xform);
  auto acc = nearest->getAccessor();
  for (const tBandNode& n : band)
    acc.setValue(openvdb::Coord(n.i, n.j, n.k), Vec3s(n.near[0], n.near[1], n.near[2]));
  return nearest;
}

// The distance to the wall at the band's nodes, negative beyond it.
std::vector<float> WallValues(const std::vector<tBandNode>& band, double wall) {
  std::vector<float> values(band.size());
  for (size_t k = 0; k < band.size(); ++k) values[k] = static_cast<float>(wall - band[k].mm);
  return values;
}

// The nodes beyond the wall that the closing's `values` leave outside the cavity.
openvdb::BoolTree::Ptr CutNodes(const std::vector<tBandNode>& band,
                                const std::vector<float>& values, double wall) {
  openvdb::BoolTree::Ptr cut(new openvdb::BoolTree(false));
  openvdb::tree::ValueAccessor<openvdb::BoolTree> acc(*cut);
  for (size_t k = 0; k < band.size(); ++k)
    if (static_cast<float>(wall - band[k].mm) < 0 && values[k] >= 0)
      acc.setValueOn(openvdb::Coord(band[k].i, band[k].j, band[k].k), true);
  return cut;
}

// The cavity's signed distance, negative inside, with the nearest samples of its nodes; null
// when there is none (HollowReach.h: with a closing, when no node lies beyond wall + r).
struct tCavityField {
  FloatGrid::Ptr field;
  tNearestGrid::Ptr nearest;
  openvdb::BoolTree::Ptr cut;  // the nodes the closing took, null without one
};

tCavityField CavityField(const tCavityJob& job, tInterrupter& stop) {
  const double h = job.cellMm, wall = job.wallMm, r = std::max(0.0, job.closingMm / 2);
  const std::vector<tBandNode> band = InsideBand(job, wall - 1.5 * h, wall + r + 1.5 * h);
  if (std::none_of(band.begin(), band.end(), [&](const tBandNode& n) { return n.mm > wall + r; }))
    return {};
  if (stop.wasInterrupted()) throw tCancelled();
  const auto xform = NodeTransform(h);
  tCavityField out;
  // The grids are built side by side: each is a walk over the band on one thread.
  tbb::parallel_invoke([&] { out.nearest = NearestGrid(band, xform); },
                       [&] {
                         const std::vector<float> values =
                             r > 0 ? CavityValues(job, band, r) : WallValues(band, wall);
                         tbb::parallel_invoke(
                             [&] { out.field = LevelSet(band, values, r + 3 * h, xform); },
                             [&] {
                               if (r > 0) out.cut = CutNodes(band, values, wall);
                             });
                       });
  return out;
}

// Every layer cuts the cavity's facets: flat stretches merge into larger ones while the normals
// within them differ by under this (1 - cosine). Twice this let merged facets cut across the
// wall's curve about a model's inside edge by 0.02 to 0.03 mm; this costs 8 % more facets.
constexpr double kAdaptivity = 0.005;

// The mesher's facets, corners as numbers into its points, in its order.
struct tMesh {
  std::vector<Vec3s> points;
  std::vector<Vec3I> facets;
};

tMesh Surface(const FloatGrid& cavity, const TSharpEdges* edges) {
  openvdb::tools::VolumeToMesh mesher(0.0, kAdaptivity);
  if (edges != nullptr) mesher.setAdaptivityMask(edges->Cells());
  mesher(cavity);
  tMesh mesh;
  mesh.points.assign(mesher.pointList().get(), mesher.pointList().get() + mesher.pointListSize());
  mesher.pointList().reset();
  if (edges != nullptr) edges->Sharpen(mesh.points);
  for (size_t n = 0; n < mesher.polygonPoolListSize(); ++n) {
    const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[n];
    for (size_t i = 0; i < pool.numTriangles(); ++i) mesh.facets.push_back(pool.triangle(i));
    for (size_t i = 0; i < pool.numQuads(); ++i) {
      const Vec4I& q = pool.quad(i);
      mesh.facets.emplace_back(q[0], q[1], q[2]);
      mesh.facets.emplace_back(q[0], q[2], q[3]);
    }
  }
  return mesh;
}

// The connected parts of the mesh (facets sharing corners), as numbers into its facets, the
// largest first.
std::vector<std::vector<uint32_t>> Parts(const tMesh& mesh) {
  std::vector<uint32_t> up(mesh.points.size());
  for (uint32_t i = 0; i < up.size(); ++i) up[i] = i;
  auto root = [&](uint32_t i) {
    while (up[i] != i) i = up[i] = up[up[i]];
    return i;
  };
  for (const Vec3I& f : mesh.facets)
    for (int32_t c = 1; c < 3; ++c) {
      const uint32_t a = root(f[0]), b = root(f[c]);
      if (a != b) up[std::max(a, b)] = std::min(a, b);
    }
  std::vector<uint32_t> part(mesh.points.size(), UINT32_MAX);
  std::vector<std::vector<uint32_t>> parts;
  for (uint32_t n = 0; n < mesh.facets.size(); ++n) {
    uint32_t& p = part[root(mesh.facets[n][0])];
    if (p == UINT32_MAX) p = uint32_t(parts.size()), parts.emplace_back();
    parts[p].push_back(n);
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return parts;
}

double SignedVolume(const tMesh& mesh, const std::vector<uint32_t>& part) {
  double v = 0;
  for (const uint32_t n : part) {
    const Vec3d a(mesh.points[mesh.facets[n][0]]), b(mesh.points[mesh.facets[n][1]]),
        c(mesh.points[mesh.facets[n][2]]);
    v += a.dot(b.cross(c));
  }
  return v / 6;
}

// Whether p lies inside the closed part: a ray from it crosses the part an odd number of times.
// Its direction is no axis nor diagonal of the grid, so it meets no edge of a facet but by
// chance.
bool Encloses(const tMesh& mesh, const std::vector<uint32_t>& part, const Vec3d& p) {
  const Vec3d d = Vec3d(0.5377, 0.3183, 0.7809).unit();
  bool in = false;
  for (const uint32_t n : part) {
    const Vec3d a(mesh.points[mesh.facets[n][0]]), e1 = Vec3d(mesh.points[mesh.facets[n][1]]) - a,
                                                   e2 = Vec3d(mesh.points[mesh.facets[n][2]]) - a;
    const Vec3d q = d.cross(e2);
    const double det = e1.dot(q);
    if (det == 0) continue;
    const Vec3d s = (p - a) / det;
    const double u = s.dot(q);
    if (u < 0 || u > 1) continue;
    const Vec3d t = s.cross(e1);
    const double v = d.dot(t);
    if (v < 0 || u + v > 1) continue;
    if (e2.dot(t) > 0) in = !in;
  }
  return in;
}

// The cavities: each connected part of the surface, but for the walls of the solid islands
// within a cavity (wound the other way), which go with the smallest part around them, the
// cavity they lie in.
std::vector<std::vector<uint32_t>> Cavities(const tMesh& mesh) {
  std::vector<std::vector<uint32_t>> parts = Parts(mesh);
  std::vector<double> volume(parts.size());
  size_t largest = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    volume[i] = SignedVolume(mesh, parts[i]);
    if (std::abs(volume[i]) > std::abs(volume[largest])) largest = i;
  }
  auto outer = [&](size_t i) { return (volume[i] < 0) == (volume[largest] < 0); };
  std::vector<std::vector<uint32_t>> cavities;
  std::vector<size_t> cavityOf(parts.size(), SIZE_MAX);
  for (size_t i = 0; i < parts.size(); ++i)
    if (outer(i)) cavityOf[i] = cavities.size(), cavities.push_back(parts[i]);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (outer(i)) continue;
    const Vec3d p(mesh.points[mesh.facets[parts[i][0]][0]]);
    size_t around = SIZE_MAX;
    for (size_t o = 0; o < parts.size(); ++o)
      if (outer(o) && std::abs(volume[o]) > std::abs(volume[i]) &&
          (around == SIZE_MAX || std::abs(volume[o]) < std::abs(volume[around])) &&
          Encloses(mesh, parts[o], p))
        around = o;
    if (around == SIZE_MAX) {  // not met on a closed surface, but kept whole
      cavities.push_back(parts[i]);
      continue;
    }
    std::vector<uint32_t>& c = cavities[cavityOf[around]];
    c.insert(c.end(), parts[i].begin(), parts[i].end());
  }
  return cavities;
}

std::vector<std::array<float, 9>> Facets(const tMesh& mesh, const std::vector<uint32_t>& cavity) {
  std::vector<std::array<float, 9>> facets(cavity.size());
  for (size_t n = 0; n < cavity.size(); ++n) {
    const Vec3I& f = mesh.facets[cavity[n]];
    const Vec3s &a = mesh.points[f[0]], &b = mesh.points[f[1]], &c = mesh.points[f[2]];
    facets[n] = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z(), c.x(), c.y(), c.z()};
  }
  return facets;
}

}  // namespace

extern "C" void Rq7CavitySurfaces(const tCavityJob* job, tCavityOut* out) {
  try {
    static std::once_flag once;
    std::call_once(once, [] { openvdb::initialize(); });
    tInterrupter stop{job->cancel};
    tbb::task_arena arena(std::max(1, job->threads));
    arena.execute([&] {
      const tCavityField cavity = CavityField(*job, stop);
      if (stop.wasInterrupted()) throw tCancelled();
      if (!cavity.field) return;
      // Where the closing bounds the cavity, its surface is no offset of the model's faces.
      TSharpEdges edges(*cavity.field, *cavity.nearest, job->wallMm);
      if (cavity.cut) edges.Drop(*cavity.cut);
      const tMesh mesh = Surface(*cavity.field, &edges);
      for (const std::vector<uint32_t>& c : Cavities(mesh))
        out->cavities.push_back(Facets(mesh, c));
    });
  } catch (const tFieldCancelled&) {
    out->cancelled = true;
  } catch (const tCancelled&) {
    out->cancelled = true;
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}
