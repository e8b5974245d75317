#include "ModelHollow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The hole starts this far outside the surface, so its mouth opens cleanly.
constexpr double kOutsideMm = 1;

double Dot(const tVec3& a, const tVec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Distance from p to the segment a-b.
double SegmentDistance(const tVec3& p, const tVec3& a, const tVec3& b) {
  const tVec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ap{p.x - a.x, p.y - a.y, p.z - a.z};
  const double len2 = Dot(ab, ab);
  const double t = len2 > 0 ? std::clamp(Dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z);
}

}  // namespace

std::shared_ptr<const tModelHollow> HollowRecord(const tModelTransform& placement,
                                                 const tHollowSettings& settings,
                                                 tHollowResult result) {
  auto r = std::make_shared<tModelHollow>();
  r->placement = placement;
  r->settings = settings;
  r->result = std::move(result);
  // The record lasts as long as the hollow, across moves: the index would be memory held for
  // nothing, the window's layers build their own where the model then stands.
  r->result.modelIndex = nullptr;
  return r;
}

std::shared_ptr<const tModelHollow> WithHoles(const tModelHollow& record,
                                              std::vector<tDrainHole> holes) {
  auto r = std::make_shared<tModelHollow>(record);
  r->result.drainHoles = std::move(holes);
  r->result.holes = r->result.drainHoles.empty() ? nullptr : DrainHoleMesh(r->result.drainHoles);
  return r;
}

std::optional<tDrainHole> HoleAt(const tModelHollow& record, const TPoint3D& at,
                                 const TPoint3D& outward) {
  const double len = std::hypot(double{outward.X}, double{outward.Y});
  if (len < 1e-3) return std::nullopt;
  const double ux = outward.X / len, uy = outward.Y / len;
  const double radius = record.settings.holeDiameterMm / 2;
  // Through the wall and a radius into the cavity, so the hole opens into it whatever the
  // wall's slant.
  const double in = record.settings.wallMm + 2 * radius;
  tDrainHole hole;
  hole.radius = radius;
  hole.outside = {at.X + ux * kOutsideMm, at.Y + uy * kOutsideMm, double{at.Z}};
  hole.inside = {at.X - ux * in, at.Y - uy * in, double{at.Z}};
  return hole;
}

int32_t HoleNear(const tModelHollow& record, const TPoint3D& at, double reachMm) {
  int32_t best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  const tVec3 p{at.X, at.Y, at.Z};
  const auto& holes = record.result.drainHoles;
  for (size_t k = 0; k < holes.size(); ++k) {
    const double d = SegmentDistance(p, holes[k].inside, holes[k].outside) - holes[k].radius;
    if (d <= reachMm && d < bestDistance) best = static_cast<int32_t>(k), bestDistance = d;
  }
  return best;
}

TPoint3D HollowShift(const tThreeDobj& obj) {
  if (!obj.hollow) return {0, 0, 0};
  const tModelTransform& t = obj.hollow->placement;
  return {static_cast<float>(double{obj.px} - t.px), static_cast<float>(double{obj.py} - t.py),
          obj.lift};
}

void AddHollowObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out) {
  if (!obj.hollow) return;
  const TPoint3D shift = HollowShift(obj);
  const size_t first = out.size();
  obj.hollow->result.AddRemovedObjects(out, shift.X, shift.Y);
  for (size_t k = first; k < out.size(); ++k) out[k].dz = shift.Z;
}
