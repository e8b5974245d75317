#pragma once
// A model's hollow as the window keeps it: made once for one placement, shared read-only with
// the workers that print or check the model, and moved along when the model is only moved
// across the plate or lifted onto its supports. The model's facets are never changed: the
// cavity and the holes are taken out of its layers. No widgets, no display.

#include <memory>
#include <optional>
#include <vector>

#include "Hollow.h"
#include "ModelTransform.h"

struct tModelHollow {
  tModelTransform placement;  // the model's placement it was made for, on the plate
  tHollowSettings settings;
  tHollowResult result;  // plate coordinates at that placement
};

std::shared_ptr<const tModelHollow> HollowRecord(const tModelTransform& placement,
                                                 const tHollowSettings& settings,
                                                 tHollowResult result);

// A copy of the record with other drain holes, their solids built anew.
std::shared_ptr<const tModelHollow> WithHoles(const tModelHollow& record,
                                              std::vector<tDrainHole> holes);

// A hole drilled sideways through the wall at a point of the model's surface (plate
// coordinates): level, along the surface's outward direction across the plate, from a
// millimetre outside to past the wall into the cavity. None where the surface faces straight
// up or down.
std::optional<tDrainHole> HoleAt(const tModelHollow& record, const TPoint3D& at,
                                 const TPoint3D& outward);

// The record's hole nearest a point (plate coordinates, where the record was made) within
// reach of its axis, or -1.
int32_t HoleNear(const tModelHollow& record, const TPoint3D& at, double reachMm);

// How far the model stands from where its hollow was made: moved across the plate and lifted
// onto its supports.
TPoint3D HollowShift(const tThreeDobj& obj);

// The cavity and holes taken out of the model's layers where it stands now.
void AddHollowObjects(const tThreeDobj& obj, std::vector<tLayerObject>& out);
