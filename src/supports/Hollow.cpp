#include "Hollow.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/LevelSetRebuild.h>
#include <openvdb/tools/LevelSetUtil.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "DrainHoles.h"

namespace {

using openvdb::FloatGrid;
using openvdb::Vec3I;
using openvdb::Vec3s;
using openvdb::Vec4I;

struct tRange {
  const char* name;
  double min, max;
  double tHollowSettings::*field;
};

// A wall under 1 mm does not survive the peel; past 10 mm there is little left to save. The
// grid's cell past 1 mm no longer follows a 3 mm wall; under 0.1 mm it outgrows the memory.
constexpr tRange kRanges[] = {
    {"Wall", 1, 10, &tHollowSettings::wallMm},
    {"Closing distance", 0, 10, &tHollowSettings::closingMm},
    {"Accuracy", 0.1, 1, &tHollowSettings::accuracyMm},
    {"Drain hole diameter", 1, 20, &tHollowSettings::holeDiameterMm},
};

std::string Num(double v) {
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The grid library's interrupt hook on our cancel flag.
struct tInterrupter {
  const std::atomic<bool>* cancel;
  void start(const char* = nullptr) {}
  void end() {}
  bool wasInterrupted(int = -1) { return cancel != nullptr && cancel->load(); }
};

void InitialiseGrids() {
  static std::once_flag once;
  std::call_once(once, [] { openvdb::initialize(); });
}

// The placed model as an indexed triangle list in the grid's cells (plate coordinates over
// the cell): corners that are not finite numbers leave their facet out.
void PlacedTriangles(const tLayerObject& o, double cell, std::vector<Vec3s>& points,
                     std::vector<Vec3I>& triangles) {
  const tSTLtype& store = *o.store;
  points.reserve(size_t(store.size) * 3);
  triangles.reserve(size_t(store.size));
  auto place = [&](const TPoint3D& p) {
    const double f[3] = {p.X, p.Y, p.Z}, d[3] = {o.dx, o.dy, o.dz};
    Vec3s r;
    for (int i = 0; i < 3; ++i)
      r[i] = static_cast<float>(
          (o.turn[i][0] * f[0] + o.turn[i][1] * f[1] + o.turn[i][2] * f[2] + d[i]) / cell);
    return r;
  };
  for (int32_t f = 0; f < store.size; ++f) {
    const tris& t = store.tri[f];
    const Vec3s a = place(t.a), b = place(t.b), c = place(t.c);
    if (!a.isFinite() || !b.isFinite() || !c.isFinite()) continue;
    const uint32_t i = static_cast<uint32_t>(points.size());
    points.push_back(a);
    points.push_back(b);
    points.push_back(c);
    triangles.emplace_back(i, i + 1, i + 2);
  }
}

// A cavity's surface as facets with outward normals, appended to the store.
double AppendSurface(const FloatGrid& cavity, tSTLtype& store) {
  std::vector<Vec3s> p;
  std::vector<Vec3I> tri;
  std::vector<Vec4I> quad;
  openvdb::tools::volumeToMesh(cavity, p, tri, quad, 0.0, 0.0);
  std::vector<tris> facets;
  facets.reserve(tri.size() + 2 * quad.size());
  auto pt = [&](uint32_t i) { return TPoint3D{p[i].x(), p[i].y(), p[i].z()}; };
  for (const Vec3I& t : tri) facets.push_back({pt(t[0]), pt(t[1]), pt(t[2])});
  for (const Vec4I& q : quad) {
    facets.push_back({pt(q[0]), pt(q[1]), pt(q[2])});
    facets.push_back({pt(q[0]), pt(q[2]), pt(q[3])});
  }
  tSTLtype part;
  part.size = static_cast<int32_t>(facets.size());
  part.tri.SetLength(part.size);
  for (int32_t i = 0; i < part.size; ++i) part.tri[i] = facets[size_t(i)];
  double volume = SignedVolume(part);
  if (volume < 0) {  // the mesher's winding runs inward
    for (int32_t i = 0; i < part.size; ++i) std::swap(part.tri[i].b, part.tri[i].c);
    volume = -volume;
  }
  const int32_t first = store.size;
  store.size += part.size;
  store.tri.SetLength(store.size);
  for (int32_t i = 0; i < part.size; ++i) store.tri[first + i] = part.tri[i];
  return volume;
}

void SetNormals(tSTLtype& store) {
  store.normals.SetLength(store.size);
  for (int32_t i = 0; i < store.size; ++i) {
    const tris& t = store.tri[i];
    const double u[3] = {double{t.b.X} - t.a.X, double{t.b.Y} - t.a.Y, double{t.b.Z} - t.a.Z};
    const double v[3] = {double{t.c.X} - t.a.X, double{t.c.Y} - t.a.Y, double{t.c.Z} - t.a.Z};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                   u[0] * v[1] - u[1] * v[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0)
      for (double& c : n) c /= l;
    store.normals[i] = {float(n[0]), float(n[1]), float(n[2])};
  }
}

// Points come in the grid's cells. The cavity's signed distance: the interior beyond the wall, opened by a ball of the closing
// diameter (eroded by the radius past the wall, then grown back by it), negative inside.
FloatGrid::Ptr CavityField(const std::vector<Vec3s>& points, const std::vector<Vec3I>& triangles,
                           const tHollowSettings& s, tInterrupter& stop) {
  const double h = s.accuracyMm, r = s.closingMm / 2;
  const auto xform = openvdb::math::Transform::createLinearTransform(h);
  openvdb::tools::QuadAndTriangleDataAdapter<Vec3s, Vec3I> mesh(points, triangles);
  // Exact distances from the surface to two cells past the eroded cavity's surface.
  const float inBand = static_cast<float>((s.wallMm + r) / h + 2);
  FloatGrid::Ptr field =
      openvdb::tools::meshToVolume<FloatGrid>(stop, mesh, *xform, 2.0f, inBand);
  if (stop.wasInterrupted() || !field) throw EHollowCancelled();
  if (r <= 0) {
    // The cavity alone, its surface at the wall: a level set of its own, 2 cells each side.
    return openvdb::tools::levelSetRebuild(*field, static_cast<float>(-s.wallMm), 2.0f, 2.0f,
                                           nullptr, &stop);
  }
  FloatGrid::Ptr grown = openvdb::tools::levelSetRebuild(
      *field, static_cast<float>(-(s.wallMm + r)), static_cast<float>(r / h + 2), 2.0f, nullptr,
      &stop);
  if (stop.wasInterrupted() || !grown) throw EHollowCancelled();
  return openvdb::tools::levelSetRebuild(*grown, static_cast<float>(r), 2.0f, 2.0f, nullptr,
                                         &stop);
}

}  // namespace

void CheckHollowSettings(const tHollowSettings& s) {
  for (const tRange& r : kRanges) {
    const double v = s.*(r.field);
    if (std::isfinite(v) && v >= r.min && v <= r.max) continue;
    throw EHollowError(std::string(r.name) + " " + Num(v) + " mm is out of range (" +
                       Num(r.min) + " to " + Num(r.max) + " mm)");
  }
}

void tHollowResult::AddRemovedObjects(std::vector<tLayerObject>& out, double dx,
                                      double dy) const {
  for (const auto& store : {cavity, holes}) {
    if (!store) continue;
    tLayerObject o{store.get(), dx, dy, 0};
    o.removed = true;
    out.push_back(o);
  }
}

tHollowResult HollowModel(const tLayerObject& placed, const tHollowSettings& settings,
                          int32_t threads, const tSupportProgress& progress,
                          const std::atomic<bool>* cancel) {
  CheckHollowSettings(settings);
  InitialiseGrids();
  tHollowResult result;
  if (placed.store == nullptr || placed.store->size <= 0) return result;
  auto report = [&](int32_t done) {
    if (progress) progress(done, 100);
    if (cancel != nullptr && cancel->load()) throw EHollowCancelled();
  };
  report(0);
  std::vector<Vec3s> points;
  std::vector<Vec3I> triangles;
  PlacedTriangles(placed, settings.accuracyMm, points, triangles);
  report(5);
  tInterrupter stop{cancel};
  std::vector<FloatGrid::Ptr> segments;
  tbb::task_arena arena(std::max(1, threads));
  arena.execute([&] {
    FloatGrid::Ptr field = CavityField(points, triangles, settings, stop);
    if (stop.wasInterrupted() || !field) throw EHollowCancelled();
    report(80);
    openvdb::tools::segmentSDF(*field, segments);
  });
  report(85);
  auto store = std::make_shared<tSTLtype>();
  // A pocket smaller than a few cells is grid noise, not a cavity worth a hole.
  const double minVolume = 8 * std::pow(settings.accuracyMm, 3);
  std::vector<int32_t> firsts;  // each cavity's first facet
  for (const FloatGrid::Ptr& segment : segments) {
    if (cancel != nullptr && cancel->load()) throw EHollowCancelled();
    const int32_t first = store->size;
    const double volume = AppendSurface(*segment, *store);
    if (volume < minVolume) {
      store->size = first;
      store->tri.SetLength(first);
      continue;
    }
    result.interiorMm3 += volume;
    ++result.cavities;
    firsts.push_back(first);
  }
  if (result.cavities == 0) return result;
  SetNormals(*store);
  report(90);
  if (settings.drainHoles) {
    for (size_t c = 0; c < firsts.size(); ++c) {
      const int32_t end = c + 1 < firsts.size() ? firsts[c + 1] : store->size;
      const std::vector<tDrainHole> holes =
          AutoDrainHoles(placed, *store, firsts[c], end, settings.holeDiameterMm / 2);
      result.drainHoles.insert(result.drainHoles.end(), holes.begin(), holes.end());
    }
    result.holes = DrainHoleMesh(result.drainHoles);
  }
  result.cavity = std::move(store);
  report(100);
  return result;
}
