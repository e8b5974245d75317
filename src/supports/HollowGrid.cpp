#include "HollowGrid.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/task_arena.h>

#include <exception>
#include <mutex>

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

// The mesh as the grid library reads it, from our arrays without a copy.
struct tMeshAdapter {
  const tCavityJob& job;
  size_t polygonCount() const { return job.triangles->size(); }
  size_t pointCount() const { return job.points->size(); }
  size_t vertexCount(size_t) const { return 3; }
  void getIndexSpacePoint(size_t n, size_t v, openvdb::Vec3d& pos) const {
    const auto& p = (*job.points)[(*job.triangles)[n][v]];
    pos = openvdb::Vec3d(p[0], p[1], p[2]);
  }
};

// The cavity's signed distance: the interior beyond the wall, opened by a ball of the closing
// diameter (eroded by the radius past the wall, then grown back by it), negative inside.
FloatGrid::Ptr CavityField(const tCavityJob& job, tInterrupter& stop) {
  const double h = job.cellMm, r = job.closingMm / 2;
  const auto xform = openvdb::math::Transform::createLinearTransform(h);
  // Exact distances from the surface to two cells past the eroded cavity's surface.
  const float inBand = static_cast<float>((job.wallMm + r) / h + 2);
  FloatGrid::Ptr field =
      openvdb::tools::meshToVolume<FloatGrid>(stop, tMeshAdapter{job}, *xform, 2.0f, inBand);
  if (stop.wasInterrupted() || !field) throw tCancelled();
  if (r <= 0) {
    return openvdb::tools::levelSetRebuild(*field, static_cast<float>(-job.wallMm), 2.0f, 2.0f,
                                           nullptr, &stop);
  }
  FloatGrid::Ptr eroded =
      openvdb::tools::levelSetRebuild(*field, static_cast<float>(-(job.wallMm + r)),
                                      static_cast<float>(r / h + 2), 2.0f, nullptr, &stop);
  if (stop.wasInterrupted() || !eroded) throw tCancelled();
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
  } catch (const tCancelled&) {
    out->cancelled = true;
  } catch (const std::exception& e) {
    out->error = e.what();
  }
}
