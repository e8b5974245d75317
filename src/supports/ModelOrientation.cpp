#include "ModelOrientation.h"

#include <cmath>
#include <optional>

#include "LayerSlicer.h"
#include "Orientation.h"
#include "Supports.h"

namespace {

// Each step of the work (the search, then each generation of supports) takes an equal share
// of the progress.
constexpr int32_t kStepTicks = 1000;

tSupportProgress Step(const tSupportProgress& progress, int32_t step, int32_t steps) {
  if (!progress) return {};
  return [&progress, step, steps](int32_t done, int32_t total) {
    const int64_t part = total > 0 ? int64_t(done) * kStepTicks / total : kStepTicks;
    progress(step * kStepTicks + int32_t(part), steps * kStepTicks);
  };
}

// The turn and scale of a placement (its 3 x 3 part).
tRotation Linear(const tMatrix34& m) {
  tRotation l{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) l[i][j] = m.m[i][j];
  return l;
}

// The direction d of the stored model that the turn and scale l take along u: l = R S, so
// l^-1 = S^-2 l^T.
std::array<double, 3> StoredDirection(const tRotation& l, const std::array<double, 3>& u) {
  std::array<double, 3> d{};
  double length = 0;
  for (int j = 0; j < 3; ++j) {
    const double s2 = l[0][j] * l[0][j] + l[1][j] * l[1][j] + l[2][j] * l[2][j];
    d[j] = (l[0][j] * u[0] + l[1][j] * u[1] + l[2][j] * u[2]) / s2;
    length += d[j] * d[j];
  }
  length = std::sqrt(length);
  for (double& x : d) x /= length;
  return d;
}

// The placement with the turn r put on top of the model's own turn and scale (none: r alone,
// exactly), set down on the plate with x and y kept.
tModelTransform Turned(const tThreeDobj& obj, const tRotation& r, const tRotation* own) {
  tMatrix34 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      m.m[i][j] = own == nullptr
                      ? r[i][j]
                      : r[i][0] * (*own)[0][j] + r[i][1] * (*own)[1][j] + r[i][2] * (*own)[2][j];
    }
  const std::optional<tModelTransform> t = DecomposeMatrix(m, BoxCentre(obj));
  if (!t) throw ESupportError("The orientation found is not a rotation");
  tModelTransform placement = TransformOf(obj);  // the scale factors stay exactly as they were
  placement.rx = t->rx, placement.ry = t->ry, placement.rz = t->rz;
  placement.pz = static_cast<float>(0.0 - TurnedBoundsOf(obj, placement).zmin);
  return placement;
}

}  // namespace

tModelOrientation OrientForPrinting(const tThreeDobj& obj, const tSupportSettings& settings,
                                    double layerHeight, int32_t threads,
                                    const tSupportProgress& progress,
                                    const std::atomic<bool>* cancel) {
  CheckSupportSettings(settings);
  if (obj.stltype.size <= 0) throw ESupportError("The model has no facets to orient");
  const tMatrix34 placed = PlacedMatrix(obj);
  const tRotation own = Linear(placed);
  // A model only moved is searched as stored, with no arithmetic on its corners.
  const bool turned = !OnlyMoved(placed);
  // The search's estimate only ranks the sides; the supports they actually take decide. The
  // best side by the estimate is the first candidate unless it is the side the model stands on.
  const int32_t total = 2 + kOrientCandidates;
  const tOrientation o =
      FindOrientation(obj.stltype, turned ? &own : nullptr, settings.overhangAngleDeg, threads,
                      Step(progress, 0, total), cancel);
  auto resin = [&](const tLayerObject& at, int32_t step) {
    return GenerateSupports(at, settings, layerHeight, threads, Step(progress, step, total), cancel)
        .stats.resinMl;
  };
  tModelOrientation r;
  r.up = turned ? StoredDirection(own, {0, 0, 1}) : std::array<double, 3>{0, 0, 1};
  r.placement = TransformOf(obj);
  r.resinBeforeMl = r.resinAfterMl = resin(PlaceOnPlate(obj), 1);
  r.kept = true;
  int32_t step = 2;
  for (const std::array<double, 3>& up : o.candidates) {
    const tModelTransform t = Turned(obj, TurnUp(up), turned ? &own : nullptr);
    const double ml = resin(PlaceOnPlateAt(obj, t), step++);
    if (ml < r.resinAfterMl) {
      r.up = turned ? StoredDirection(own, up) : up;
      r.placement = t;
      r.resinAfterMl = ml;
      r.kept = false;
    }
  }
  if (progress) progress(total * kStepTicks, total * kStepTicks);
  return r;
}
