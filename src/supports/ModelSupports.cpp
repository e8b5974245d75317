#include "ModelSupports.h"

bool SupportsFollow(const tModelTransform& before, const tModelTransform& after) {
  tModelTransform moved = before;
  moved.px = after.px;
  moved.py = after.py;
  return moved == after;
}

TPoint3D SupportShift(const tThreeDobj& obj) {
  if (!obj.supports) return {0, 0, 0};
  const tModelTransform& t = obj.supports->placement;
  return {static_cast<float>(double{obj.px} - t.px), static_cast<float>(double{obj.py} - t.py), 0};
}

tLayerObject SupportObject(const tThreeDobj& obj) {
  if (!obj.supports || !obj.supports->mesh) return {};
  const TPoint3D shift = SupportShift(obj);
  return {obj.supports->mesh.get(), shift.X, shift.Y, 0};
}

void AddPrintObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out) {
  out.push_back(PlaceOnPlate(obj));
  if (SupportsUsed(obj) && obj.supports->mesh) out.push_back(SupportObject(obj));
}

void UseSupports(tThreeDobj& obj, bool on) {
  obj.supportsOn = on && obj.supports != nullptr;
  obj.lift = obj.supportsOn ? static_cast<float>(obj.supports->lift) : 0.0f;
}
