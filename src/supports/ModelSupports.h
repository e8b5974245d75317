#pragma once
// A model's supports as the window keeps them: built once for one placement, shared read-only
// with the workers that print or check the model, and moved along when the model is only moved
// across the plate. No widgets, no display.

#include <memory>
#include <vector>

#include "LayerSlicer.h"
#include "ModelTransform.h"
#include "SupportMesh.h"
#include "SupportPoints.h"
#include "SupportSettings.h"
#include "SupportTree.h"

struct tModelSupports {
  tModelTransform placement;  // the model's placement they were built for
  double lift = 0;            // how high the model stands over the plate on them
  tSupportSettings settings;
  double layerHeight = 0.05;
  // Plate coordinates, the model lifted, at `placement`.
  std::vector<tSupportPoint> points;
  std::shared_ptr<const tSTLtype> mesh;
  std::vector<tSupportPart> parts;
  tSupportStats stats;
};

// Whether supports built for placement `before` still hold the model placed at `after`: it was
// only moved across the plate (no turn, scale or change of height).
bool SupportsFollow(const tModelTransform& before, const tModelTransform& after);

// How far the model was moved across the plate since its supports were built (x, y).
TPoint3D SupportShift(const tThreeDobj& obj);

// The supports where the model stands now, in plate coordinates; an object without a store
// when the model has none.
tLayerObject SupportObject(const tThreeDobj& obj);

// The objects the layers are cut from for one model: the model as it stands (raised by its lift
// while its supports are used) and then, while they are used, its supports.
void AddPrintObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out);

// Whether the model stands on its supports now.
inline bool SupportsUsed(const tThreeDobj& obj) { return obj.supports && obj.supportsOn; }

// Puts the model on its supports (raised by their lift) or back on the plate; without supports
// it stays on the plate. The window then places the meshes again.
void UseSupports(tThreeDobj& obj, bool on);
