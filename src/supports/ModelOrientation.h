#pragma once
// Orient for printing: the turn of a placed model that needs the least support, as a new
// placement, with the support resin it needs before and after. The window's command and the
// headless tool both go through here. No widgets, no display.

#include <array>
#include <atomic>
#include <cstdint>

#include "LayerGrid.h"
#include "ModelTransform.h"
#include "SupportSettings.h"

struct tModelOrientation {
  // The model's own direction (in its file's frame) that ends up pointing up.
  std::array<double, 3> up{0, 0, 1};
  // The turn found, put on top of the model's own turn and scale; the middle of its box stays
  // where it was across the plate, and its lowest point comes down onto the plate (z = 0).
  tModelTransform placement;
  // The support resin (outside the model) the settings' supports take, as the model stood and
  // as it is turned.
  double resinBeforeMl = 0, resinAfterMl = 0;
  // No side tried needs less support resin than the one the model stands on: placement is
  // the model's own, untouched, and the resin after is the resin before.
  bool kept = false;
};

// Searches the directions of the model as it is turned and scaled now (FindOrientation), then
// generates supports for the side it stands on and for the few best sides found, and takes the
// one that needs the least support resin; the side it stands on wins ties. Progress runs once
// over the whole.
// Raises ESupportError for bad settings or a model without facets, ESupportCancelled after a
// cancel.
tModelOrientation OrientForPrinting(const tThreeDobj& obj, const tSupportSettings& settings,
                                    double layerHeight, int32_t threads,
                                    const tSupportProgress& progress,
                                    const std::atomic<bool>* cancel);
