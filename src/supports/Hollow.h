#pragma once
// Hollowing of a placed model: the interior farther than the wall thickness from the surface,
// measured in 3D, is taken out of the layers, with drain holes through the wall at the floor
// of each cavity. The model's own facets stay as they are: the cavity and the holes are
// closed solids of their own that the layer slicer takes out of the model at every cut
// (tLayerObject::removed). No widgets, no display.
//
// The cavity is found on a grid of distances to the model's surface (HollowField.h: from the
// surface to a little past the wall), its surface where the distance, interpolated between
// grid points, equals the wall: within a pixel on flat walls, within h^2 / (8 T) of the true
// offset on curved ones (h the grid's cell), its own sharp edges and corners put back where
// they are (HollowEdges.h) and only ever smaller than the true cavity where they are not.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "LayerGrid.h"
#include "LayerSlicer.h"
#include "SupportMesh.h"
#include "rtl/SysUtils.h"

// Hollowing could not be done: a setting out of range.
class EHollowError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EHollowError"; }
};

// The hollowing was cancelled; it left nothing behind.
class EHollowCancelled : public EHollowError {
 public:
  EHollowCancelled() : EHollowError("Hollowing cancelled") {}
  const char* ClassName() const override { return "EHollowCancelled"; }
};

struct tHollowSettings {
  double wallMm = 3;  // every point within this of the surface stays solid
  // Parts of the interior narrower than this are not hollowed into; 0 takes out everything
  // beyond the wall. With r half of it, the cavity is the interior beyond the wall within
  // r sqrt 3 and a cell of E, the interior beyond wall + r: a wide cavity keeps its edges and
  // corners (a corner lies r sqrt 3 from E's), a part narrower than 2 r holds no point of E
  // and stays solid but for at most r (sqrt 3 - 1) and a cell of it beside a wide cavity, and
  // a model with no E stays solid.
  double closingMm = 2;
  double accuracyMm = 0.4;  // the distance grid's cell
  bool drainHoles = true;   // two holes at the floor of every cavity
  double holeDiameterMm = 5;
  friend bool operator==(const tHollowSettings&, const tHollowSettings&) = default;
};

// Raises EHollowError naming the first setting out of range, e.g.
// "Wall 12 mm is out of range (1 to 10 mm)".
void CheckHollowSettings(const tHollowSettings& settings);

// A straight drain hole: a cylinder from `inside` (in the cavity) to `outside` (past the outer
// surface), plate coordinates.
struct tDrainHole {
  tVec3 inside, outside;
  double radius = 2.5;
};

struct tHollowResult {
  // Plate coordinates, outward normals; null when the model stays solid.
  std::shared_ptr<const tSTLtype> cavity;
  std::shared_ptr<const tSTLtype> holes;  // null without holes
  std::vector<tDrainHole> drainHoles;
  int32_t cavities = 0;
  double interiorMm3 = 0;  // the cavities' volume (the holes not counted)
  // The model's height index where it stands, for the slicers of the layers that follow
  // (tLayerObject::index): the hollow has built it already.
  std::shared_ptr<const THeightIndex> modelIndex;
  // The objects the layers take out of the model.
  void AddRemovedObjects(std::vector<tLayerObject>& out, double dx = 0, double dy = 0) const;
};

// The hollow of a model as it stands on the plate. Progress counts steps of 100. Raises
// EHollowError for bad settings, EHollowCancelled after a cancel. Runs on `threads` threads
// (at least one; the caller picks them by the export's thread policy).
tHollowResult HollowModel(const tLayerObject& placed, const tHollowSettings& settings,
                          int32_t threads, const tSupportProgress& progress,
                          const std::atomic<bool>* cancel);

// The holes' solids as one store (outward normals).
std::shared_ptr<const tSTLtype> DrainHoleMesh(const std::vector<tDrainHole>& holes);
