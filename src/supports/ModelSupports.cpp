/*
 * Turns a finished support build into a shared record and places that record's geometry wherever
 * the model stands now. Mesh and specks stay in the coordinates they were built in, and the move
 * since then is added on the way out. Records are not changed once handed out: an edit of the
 * points or a rebuild returns a new one, so a worker holding the old pointer is undisturbed.
 * WithPoints marks the structures stale, and RebuiltSupports clears that mark.
 */
#include "ModelSupports.h"

#include "ModelHollow.h"

bool SupportsFollow(const tModelTransform& before, const tModelTransform& after) {
  tModelTransform moved = before;
  moved.px = after.px;
  moved.py = after.py;
  return moved == after;
}

TPoint3D SupportShift(const tThreeDobj& obj) {
  if (!obj.supports) return {0, 0, 0};
  const tModelTransform& t = obj.supports->placement;
  // Built at px 10 and now at 25, the shift is 15. z is 0 because the mesh was built for the
  // lifted model and already holds the height.
  return {static_cast<float>(double{obj.px} - t.px), static_cast<float>(double{obj.py} - t.py), 0};
}

tMatrix34 SupportsMatrix(const tThreeDobj& obj) {
  const TPoint3D shift = SupportShift(obj);
  tMatrix34 m;
  m.m[0][3] = double{shift.X} - kSceneOffsetMm;
  m.m[1][3] = double{shift.Y} - kSceneOffsetMm;
  return m;
}

tLayerObject SupportObject(const tThreeDobj& obj) {
  if (!obj.supports || !obj.supports->mesh) return {};
  const TPoint3D shift = SupportShift(obj);
  return {obj.supports->mesh.get(), shift.X, shift.Y, 0};
}

std::vector<tLayerSpeck> PrintSpecks(const tThreeDobj& obj) {
  if (!SupportsUsed(obj)) return {};
  const TPoint3D shift = SupportShift(obj);
  std::vector<tLayerSpeck> out = obj.supports->specks;
  for (tLayerSpeck& s : out) s.x0 += shift.X, s.x1 += shift.X, s.y0 += shift.Y, s.y1 += shift.Y;
  return out;
}

void AddPrintObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out) {
  out.push_back(PlaceOnPlate(obj));
  // Used supports may have no mesh; SupportObject would then return an empty object, which must
  // not join the list.
  if (SupportsUsed(obj) && obj.supports->mesh) out.push_back(SupportObject(obj));
  AddHollowObjects(obj, out);
}

void UseSupports(tThreeDobj& obj, bool on) {
  obj.supportsOn = on && obj.supports != nullptr;
  // This is a copy of the record's lift, so a rebuilt record with another lift reaches the model
  // only when this runs again.
  obj.lift = obj.supportsOn ? static_cast<float>(obj.supports->lift) : 0.0f;
}

std::shared_ptr<const tModelSupports> SupportsRecord(const tModelTransform& placement,
                                                     const tLayerObject& placed,
                                                     tSupportResult result,
                                                     const tSupportSettings& settings,
                                                     double layerHeight) {
  auto r = std::make_shared<tModelSupports>();
  r->placement = placement;
  r->lift = result.model.dz - placed.dz;
  r->pointsLift = result.grid ? result.grid->Lifted().dz - placed.dz : r->lift;
  r->settings = settings;
  r->layerHeight = layerHeight;
  r->points = std::move(result.points);
  r->mesh = std::move(result.mesh);
  r->parts = std::move(result.parts);
  r->stats = result.stats;
  r->specks = std::move(result.specks);
  // Without a grid, RebuiltSupports takes its other branch and needs the placed model.
  if (result.grid && result.grid->MemoryBytes() <= kKeptGridBytes) r->grid = result.grid;
  return r;
}

std::shared_ptr<const tModelSupports> WithPoints(const tModelSupports& record,
                                                 std::vector<tSupportPoint> points) {
  auto r = std::make_shared<tModelSupports>(record);
  r->points = std::move(points);
  r->structuresStale = true;
  return r;
}

std::shared_ptr<const tModelSupports> RebuiltSupports(const tModelSupports& record,
                                                      const tLayerObject& placed, int32_t threads,
                                                      const std::atomic<bool>* cancel) {
  tSupportResult r;
  r.points = record.points;
  if (record.grid) {
    RebuildSupports(record.grid, record.settings, threads, r, cancel);
  } else {
    RebuildSupports(placed, record.settings, record.layerHeight, threads, r, cancel);
  }
  // The copy keeps points, specks, pointsLift and grid, so later edits still start from the same
  // elevation.
  auto out = std::make_shared<tModelSupports>(record);
  // placed must come without the lift: model dz 12 over placed dz 2 gives 10, but a raised placed
  // would give 0.
  out->lift = r.model.dz - placed.dz;  // with no points left the model comes down
  out->mesh = std::move(r.mesh);
  out->parts = std::move(r.parts);
  out->stats = r.stats;
  out->structuresStale = false;
  return out;
}
