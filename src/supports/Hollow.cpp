#include "Hollow.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "DrainHoles.h"
#include "HollowGrid.h"
#include "HollowInside.h"
#include "LayerGrid.h"
#include "SupportSettings.h"
#include "rtl/SysUtils.h"

namespace {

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

// The distance grid's module, loaded once; raises EHollowError when it cannot be.
tCavitySurfacesFn CavitySurfaces() {
  static tCavitySurfacesFn fn = nullptr;
  static std::string why;
  static std::once_flag once;
  std::call_once(once, [] {
    // Beside the program, then in the build's program folder (the tests run from their own),
    // then by the search path. A full path is needed: a sanitizer's dlopen does not search the
    // program's run path.
    const std::string name = kHollowGridModule;
    const std::string places[] = {ExtractFilePath(ParamStr0()) + name,
                                  std::string(RQ7_HOLLOW_MODULE_DIR) + "/" + name, name};
    for (const std::string& place : places) {
      if (place.find('/') != std::string::npos && !FileExists(place)) continue;
      void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (module == nullptr) {
        if (why.empty()) why = dlerror();
        continue;
      }
      fn = reinterpret_cast<tCavitySurfacesFn>(dlsym(module, "Rq7CavitySurfaces"));
      if (fn != nullptr) return;
      why = place + " has no Rq7CavitySurfaces";
    }
    if (why.empty()) why = name + " was not found";
  });
  if (fn == nullptr) throw EHollowError("Cannot load the hollowing module: " + why);
  return fn;
}

// The placed model as an indexed triangle list in the grid's cells (plate coordinates over
// the cell), with the bounds of its points.
struct tPlacedFacets {
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::array<float, 3> lo{HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
};

// The placed model's facets in the grid's cells, placed in chunks by whichever threads take them:
// corners that are not finite numbers leave their facet out.
class TPlacer {
 public:
  TPlacer(const tLayerObject& o, double cell)
      : o_(o),
        cell_(cell),
        n_(size_t(o.store->size)),
        chunks_((n_ + kChunk - 1) / kChunk),
        bounds_(chunks_),
        kept_(chunks_, 0) {}

  // Places chunks until none is left.
  void Work() {
    std::call_once(sized_, [&] {
      out_.points.resize(3 * n_);
      out_.triangles.resize(n_);
      finite_.resize(n_);
    });
    for (size_t c = next_++; c < chunks_; c = next_++) Place(c);
  }

  // Once every chunk is placed: the facets kept, closed up, and the bounds of their points.
  tPlacedFacets Finish() {
    size_t facets = 0;
    for (size_t c = 0; c < chunks_; ++c) {
      facets += kept_[c];
      for (int d = 0; d < 3; ++d)
        out_.lo[d] = std::min(out_.lo[d], bounds_[c].lo[d]),
        out_.hi[d] = std::max(out_.hi[d], bounds_[c].hi[d]);
    }
    if (facets < n_) {  // rare
      size_t k = 0;
      for (size_t f = 0; f < n_; ++f)
        if (finite_[f]) std::copy_n(&out_.points[3 * f], 3, &out_.points[3 * k++]);
      out_.points.resize(3 * facets);
      out_.triangles.resize(facets);
      for (size_t f = 0; f < facets; ++f) out_.triangles[f] = Triangle(f);
    }
    return std::move(out_);
  }

 private:
  static constexpr size_t kChunk = 1 << 16;

  static std::array<uint32_t, 3> Triangle(size_t f) {
    const auto i = static_cast<uint32_t>(3 * f);
    return {i, i + 1, i + 2};
  }

  bool Place(const TPoint3D& p, std::array<float, 3>& r) const {
    const double f[3] = {p.X, p.Y, p.Z}, d[3] = {o_.dx, o_.dy, o_.dz};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      r[i] = static_cast<float>(
          (o_.turn[i][0] * f[0] + o_.turn[i][1] * f[1] + o_.turn[i][2] * f[2] + d[i]) / cell_);
      ok = ok && std::isfinite(r[i]);
    }
    return ok;
  }

  // The chunk's count and bounds are summed here and stored once: stored facet by facet, the
  // chunks' neighbouring entries would bounce between the threads' caches.
  void Place(size_t c) {
    tBounds b;
    size_t kept = 0;
    for (size_t f = c * kChunk; f < std::min(n_, (c + 1) * kChunk); ++f) {
      const tris& t = o_.store->tri[int32_t(f)];
      std::array<float, 3>* p = &out_.points[3 * f];
      finite_[f] = Place(t.a, p[0]) & Place(t.b, p[1]) & Place(t.c, p[2]);
      out_.triangles[f] = Triangle(f);
      if (!finite_[f]) continue;
      ++kept;
      for (int k = 0; k < 3; ++k)
        for (int d = 0; d < 3; ++d)
          b.lo[d] = std::min(b.lo[d], p[k][d]), b.hi[d] = std::max(b.hi[d], p[k][d]);
    }
    bounds_[c] = b;
    kept_[c] = kept;
  }

  struct tBounds {
    std::array<float, 3> lo{HUGE_VALF, HUGE_VALF, HUGE_VALF},
        hi{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  };
  const tLayerObject& o_;
  const double cell_;
  const size_t n_, chunks_;
  std::once_flag sized_;
  std::atomic<size_t> next_{0};
  tPlacedFacets out_;
  std::vector<uint8_t> finite_;
  std::vector<tBounds> bounds_;  // each chunk's
  std::vector<size_t> kept_;     // each chunk's facets kept
};

struct tPlacedModel {
  std::shared_ptr<const THeightIndex> index;
  std::unique_ptr<const TLayerSlicer> slicer;  // the model alone
  tPlacedFacets facets;
};

// The model's slicer (its height index built on one thread) and its facets in the grid's cells,
// placed by the other threads and by that one once its slicer is made.
tPlacedModel PlaceModel(const tLayerObject& placed, double cell, int32_t threads,
                        const std::atomic<bool>* cancel) {
  tPlacedModel out;
  tLayerObject model = placed;
  model.removed = false;
  TPlacer placer(placed, cell);
  ParallelLayers(std::max(2, threads), threads, cancel, [&](int32_t k) {
    if (k == 0) {
      out.index = model.index = HeightIndexOf(model, cancel);
      out.slicer = std::make_unique<const TLayerSlicer>(std::vector<tLayerObject>{model}, cancel);
    }
    placer.Work();
  });
  out.facets = placer.Finish();
  return out;
}

// A cavity's surface as facets with outward normals, appended to the store.
double AppendSurface(const std::vector<std::array<float, 9>>& facets, tSTLtype& store) {
  tSTLtype part;
  part.size = static_cast<int32_t>(facets.size());
  part.tri.SetLength(part.size);
  for (int32_t i = 0; i < part.size; ++i) {
    const std::array<float, 9>& f = facets[size_t(i)];
    part.tri[i] = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
  }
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
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0)
      for (double& c : n) c /= l;
    store.normals[i] = {float(n[0]), float(n[1]), float(n[2])};
  }
}

}  // namespace

void CheckHollowSettings(const tHollowSettings& s) {
  for (const tRange& r : kRanges) {
    const double v = s.*(r.field);
    if (std::isfinite(v) && v >= r.min && v <= r.max) continue;
    throw EHollowError(std::string(r.name) + " " + Num(v) + " mm is out of range (" + Num(r.min) +
                       " to " + Num(r.max) + " mm)");
  }
}

void tHollowResult::AddRemovedObjects(std::vector<tLayerObject>& out, double dx, double dy) const {
  for (const auto& store : {cavity, holes}) {
    if (!store) continue;
    tLayerObject o{store.get(), dx, dy, 0};
    o.removed = true;
    o.enclosed = store == cavity;  // at least a wall inside the model; the holes cross it
    out.push_back(o);
  }
}

tHollowResult HollowModel(const tLayerObject& placed, const tHollowSettings& settings,
                          int32_t threads, const tSupportProgress& progress,
                          const std::atomic<bool>* cancel) {
  CheckHollowSettings(settings);
  tHollowResult result;
  if (placed.store == nullptr || placed.store->size <= 0) return result;
  auto report = [&](int32_t done) {
    if (progress) progress(done, 100);
    if (cancel != nullptr && cancel->load()) throw EHollowCancelled();
  };
  report(0);
  const tCavitySurfacesFn surfaces = CavitySurfaces();
  tPlacedModel model;
  tNodeBox box;
  std::vector<uint8_t> inside;
  try {
    model = PlaceModel(placed, settings.accuracyMm, threads, cancel);
    box = NodeBoxAround(model.facets.lo, model.facets.hi);
    inside = InsideNodes(*model.slicer, settings.accuracyMm, box, threads, cancel);
  } catch (const ESupportCancelled&) {
    throw EHollowCancelled();
  }
  report(5);
  tCavityJob job{&model.facets.points,
                 &model.facets.triangles,
                 settings.wallMm,
                 settings.closingMm,
                 settings.accuracyMm,
                 std::max(1, threads),
                 cancel,
                 box.origin,
                 box.dims,
                 &inside};
  tCavityOut out;
  surfaces(&job, &out);
  if (out.cancelled) throw EHollowCancelled();
  if (!out.error.empty()) throw EHollowError("Hollowing failed: " + out.error);
  model.facets = {}, inside = {};
  result.modelIndex = model.index;
  report(85);
  auto store = std::make_shared<tSTLtype>();
  // A pocket smaller than a few cells is grid noise, not a cavity worth a hole.
  const double minVolume = 8 * std::pow(settings.accuracyMm, 3);
  std::vector<int32_t> firsts;  // each cavity's first facet
  for (const std::vector<std::array<float, 9>>& surface : out.cavities) {
    if (cancel != nullptr && cancel->load()) throw EHollowCancelled();
    const int32_t first = store->size;
    const double volume = AppendSurface(surface, *store);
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
          AutoDrainHoles(*model.slicer, *store, firsts[c], end, settings.holeDiameterMm / 2);
      result.drainHoles.insert(result.drainHoles.end(), holes.begin(), holes.end());
    }
    result.holes = DrainHoleMesh(result.drainHoles);
  }
  result.cavity = std::move(store);
  report(100);
  return result;
}
