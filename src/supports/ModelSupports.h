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
#include "Supports.h"

struct tModelSupports {
  tModelTransform placement;  // the model's placement they were built for
  double lift = 0;            // how high the model stands over the plate on them
  // The lift the points and the grid are placed at: the lift, unless no point is left to hold
  // the model up at its elevation and it came down onto its pad or the plate.
  double pointsLift = 0;
  tSupportSettings settings;
  double layerHeight = 0.05;
  // Plate coordinates, the model lifted, at `placement`.
  std::vector<tSupportPoint> points;
  std::shared_ptr<const tSTLtype> mesh;
  std::vector<tSupportPart> parts;
  tSupportStats stats;
  // Flecks too small for a tip, at `placement` lifted: the export leaves them out.
  std::vector<tLayerSpeck> specks;
  // The model's layers they were built against, for rebuilding after an edit of the points
  // without reading the model again; null for a model too large to keep them (kKeptGridBytes).
  std::shared_ptr<const TModelGrid> grid;
  // The points were edited and the mesh is still that of the points before: a rebuild is due.
  bool structuresStale = false;
};

// The record's structures built for its points: against its grid, or else against the model
// placed as the record's placement puts it (placed: on the plate, without the lift; read on the
// calling thread), and the lift they give. Raises ESupportCancelled.
std::shared_ptr<const tModelSupports> RebuiltSupports(const tModelSupports& record,
                                                      const tLayerObject& placed, int32_t threads,
                                                      const std::atomic<bool>* cancel);

// Grids above this are not kept with the supports: a rebuild then cuts the model again.
inline constexpr int64_t kKeptGridBytes = int64_t{256} << 20;

// The record of a model's new supports: placement, the lift, the mesh and the grid.
std::shared_ptr<const tModelSupports> SupportsRecord(const tModelTransform& placement,
                                                     const tLayerObject& placed,
                                                     tSupportResult result,
                                                     const tSupportSettings& settings,
                                                     double layerHeight);

// A copy of the record with other points and its structures due for a rebuild.
std::shared_ptr<const tModelSupports> WithPoints(const tModelSupports& record,
                                                 std::vector<tSupportPoint> points);

// Whether supports built for placement `before` still hold the model placed at `after`: it was
// only moved across the plate (no turn, scale or change of height).
bool SupportsFollow(const tModelTransform& before, const tModelTransform& after);

// How far the model was moved across the plate since its supports were built (x, y).
TPoint3D SupportShift(const tThreeDobj& obj);

// Where the scene shows the supports' mesh (its corners in plate coordinates where they were
// built): in the placed frame of the model's own meshes, moved across the plate with the model.
tMatrix34 SupportsMatrix(const tThreeDobj& obj);

// The supports where the model stands now, in plate coordinates; an object without a store
// when the model has none.
tLayerObject SupportObject(const tThreeDobj& obj);

// The specks of the model's supports where the model stands now; none while they are not used.
std::vector<tLayerSpeck> PrintSpecks(const tThreeDobj& obj);

// The objects the layers are cut from for one model: the model as it stands (raised by its lift
// while its supports are used), then, while they are used, its supports, and last the cavity
// and drain holes of its hollow, taken out of the others.
void AddPrintObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out);

// Whether the model stands on its supports now.
inline bool SupportsUsed(const tThreeDobj& obj) {
  return obj.supports && obj.supportsOn;
}

// Puts the model on its supports (raised by their lift) or back on the plate; without supports
// it stays on the plate. The window then places the meshes again.
void UseSupports(tThreeDobj& obj, bool on);
