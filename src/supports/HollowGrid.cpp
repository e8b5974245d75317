#include "HollowGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>

#include "HollowEdges.h"
#include "HollowField.h"
#include "HollowReach.h"

namespace {

using openvdb::FloatGrid;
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
  std::vector<float> values(band.size());
  for (size_t k = 0; k < band.size(); ++k) values[k] = static_cast<float>(wall - band[k].mm);
  tCavityField out;
  out.nearest = NearestGrid(band, xform);
  if (r > 0) {
    const std::vector<float> cut = CavityValues(job, band, r);
    out.cut = openvdb::BoolTree::Ptr(new openvdb::BoolTree(false));
    openvdb::tree::ValueAccessor<openvdb::BoolTree> cutAcc(*out.cut);
    for (size_t k = 0; k < band.size(); ++k)
      if (values[k] < 0 && cut[k] >= 0)
        cutAcc.setValueOn(openvdb::Coord(band[k].i, band[k].j, band[k].k), true);
    values = cut;
  }
  out.field = LevelSet(band, values, r + 3 * h, xform);  // past every value
  return out;
}

// Every layer cuts the cavity's facets: flat stretches merge into larger ones while the normals
// within them differ by under this (1 - cosine), which keeps the surface within a hundredth
// of a cell.
constexpr double kAdaptivity = 0.01;

std::vector<std::array<float, 9>> Surface(const FloatGrid& cavity, const TSharpEdges* edges) {
  openvdb::tools::VolumeToMesh mesher(0.0, kAdaptivity);
  if (edges != nullptr) mesher.setAdaptivityMask(edges->Cells());
  mesher(cavity);
  std::vector<Vec3s> p(mesher.pointList().get(), mesher.pointList().get() + mesher.pointListSize());
  mesher.pointList().reset();
  if (edges != nullptr) edges->Sharpen(p);
  std::vector<std::array<float, 9>> facets;
  auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
    facets.push_back(
        {p[a].x(), p[a].y(), p[a].z(), p[b].x(), p[b].y(), p[b].z(), p[c].x(), p[c].y(), p[c].z()});
  };
  for (size_t n = 0; n < mesher.polygonPoolListSize(); ++n) {
    const openvdb::tools::PolygonPool& pool = mesher.polygonPoolList()[n];
    for (size_t i = 0; i < pool.numTriangles(); ++i) {
      const Vec3I& t = pool.triangle(i);
      add(t[0], t[1], t[2]);
    }
    for (size_t i = 0; i < pool.numQuads(); ++i) {
      const Vec4I& q = pool.quad(i);
      add(q[0], q[1], q[2]);
      add(q[0], q[2], q[3]);
    }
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
      std::vector<FloatGrid::Ptr> segments;
      openvdb::tools::segmentSDF(*cavity.field, segments);
      for (const FloatGrid::Ptr& s : segments) out->cavities.push_back(Surface(*s, &edges));
    });
  } catch (const tFieldCancelled&) {
    out->cancelled = true;
  } catch (const tCancelled&) {
    out->cancelled = true;
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}
