#include "HollowGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "HollowEdges.h"
#include "HollowField.h"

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

// A level set negative where the distance to the surface passes `depth`, active from `inner`
// short of it to a cell and a half past it, and when asked the nearest samples of its nodes;
// the field is null when no node lies that deep.
struct tDepthField {
  FloatGrid::Ptr field;
  tNearestGrid::Ptr nearest;
};

tDepthField DepthField(const tCavityJob& job, double depth, double inner, bool withNearest) {
  const double h = job.cellMm;
  const std::vector<tBandNode> band = InsideBand(job, depth - inner, depth + 1.5 * h);
  if (std::none_of(band.begin(), band.end(), [&](const tBandNode& n) { return n.mm > depth; }))
    return {};
  auto grid = FloatGrid::create(static_cast<float>(inner + 1.5 * h));  // past every value
  auto xform = openvdb::math::Transform::createLinearTransform(h);
  xform->postTranslate(openvdb::Vec3d(h / 2));  // the nodes lie at the cells' middles
  grid->setTransform(xform);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  auto acc = grid->getAccessor();
  for (const tBandNode& n : band)
    acc.setValue(openvdb::Coord(n.i, n.j, n.k), static_cast<float>(depth - n.mm));
  openvdb::tools::signedFloodFill(grid->tree());
  if (!withNearest) return {grid, nullptr};
  auto nearest = tNearestGrid::create();
  nearest->setTransform(xform);
  auto nearAcc = nearest->getAccessor();
  for (const tBandNode& n : band)
    nearAcc.setValue(openvdb::Coord(n.i, n.j, n.k), Vec3s(n.near[0], n.near[1], n.near[2]));
  return {grid, nearest};
}

// The cavity's signed distance: the interior beyond the wall, opened by a ball of the closing
// diameter (the interior beyond wall + radius grown back by the radius), negative inside; null
// when there is none. Without a closing, the band's nearest samples come along.
tDepthField CavityField(const tCavityJob& job, tInterrupter& stop) {
  const double h = job.cellMm, r = job.closingMm / 2;
  if (r <= 0) return DepthField(job, job.wallMm, 1.5 * h, true);
  const FloatGrid::Ptr eroded = DepthField(job, job.wallMm + r, r + 1.5 * h, false).field;
  if (stop.wasInterrupted()) throw tCancelled();
  if (!eroded) return {};
  return {
      openvdb::tools::levelSetRebuild(*eroded, static_cast<float>(r), 2.0f, 2.0f, nullptr, &stop),
      nullptr};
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
      const tDepthField cavity = CavityField(*job, stop);
      if (stop.wasInterrupted()) throw tCancelled();
      if (!cavity.field) return;
      std::unique_ptr<TSharpEdges> edges;
      if (cavity.nearest)
        edges = std::make_unique<TSharpEdges>(*cavity.field, *cavity.nearest, job->wallMm);
      std::vector<FloatGrid::Ptr> segments;
      openvdb::tools::segmentSDF(*cavity.field, segments);
      for (const FloatGrid::Ptr& s : segments) out->cavities.push_back(Surface(*s, edges.get()));
    });
  } catch (const tFieldCancelled&) {
    out->cancelled = true;
  } catch (const tCancelled&) {
    out->cancelled = true;
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}
