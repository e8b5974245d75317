#include "HollowGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/SignedFloodFill.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/task_arena.h>

#include <exception>
#include <mutex>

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

// A level set negative where the distance to the surface passes `depth`, active within
// `inner` of it on the near side and three cells on the far side.
FloatGrid::Ptr DepthField(const tCavityJob& job, double depth, double inner) {
  const double h = job.cellMm;
  auto grid = FloatGrid::create(static_cast<float>(3 * h));
  auto xform = openvdb::math::Transform::createLinearTransform(h);
  xform->postTranslate(openvdb::Vec3d(h / 2));
  grid->setTransform(xform);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  auto acc = grid->getAccessor();
  for (const tBandNode& n : InsideBand(job, depth - inner, depth + 3 * h))
    acc.setValue(openvdb::Coord(n.i, n.j, n.k), static_cast<float>(depth - n.mm));
  openvdb::tools::signedFloodFill(grid->tree());
  return grid;
}

// The cavity's signed distance: the interior beyond the wall, opened by a ball of the closing
// diameter (the interior beyond wall + radius grown back by the radius), negative inside.
FloatGrid::Ptr CavityField(const tCavityJob& job, tInterrupter& stop) {
  const double h = job.cellMm, r = job.closingMm / 2;
  if (r <= 0) return DepthField(job, job.wallMm, 3 * h);
  FloatGrid::Ptr eroded = DepthField(job, job.wallMm + r, r + 3 * h);
  if (stop.wasInterrupted()) throw tCancelled();
  return openvdb::tools::levelSetRebuild(*eroded, static_cast<float>(r), 2.0f, 2.0f, nullptr,
                                         &stop);
}

std::vector<std::array<float, 9>> Surface(const FloatGrid& cavity) {
  std::vector<Vec3s> p;
  std::vector<Vec3I> tri;
  std::vector<Vec4I> quad;
  openvdb::tools::volumeToMesh(cavity, p, tri, quad, 0.0, 0.0);
  std::vector<std::array<float, 9>> facets;
  facets.reserve(tri.size() + 2 * quad.size());
  auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
    facets.push_back(
        {p[a].x(), p[a].y(), p[a].z(), p[b].x(), p[b].y(), p[b].z(), p[c].x(), p[c].y(), p[c].z()});
  };
  for (const Vec3I& t : tri) add(t[0], t[1], t[2]);
  for (const Vec4I& q : quad) {
    add(q[0], q[1], q[2]);
    add(q[0], q[2], q[3]);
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
      FloatGrid::Ptr field = CavityField(*job, stop);
      if (stop.wasInterrupted() || !field) throw tCancelled();
      std::vector<FloatGrid::Ptr> segments;
      openvdb::tools::segmentSDF(*field, segments);
      for (const FloatGrid::Ptr& s : segments) out->cavities.push_back(Surface(*s));
    });
  } catch (const tFieldCancelled&) {
    out->cancelled = true;
  } catch (const tCancelled&) {
    out->cancelled = true;
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}
