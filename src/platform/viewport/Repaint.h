#pragma once
// What a kept still frame needs to be recoloured instead of drawn again: the paint (material)
// each surface was drawn with, and the surfaces whose paint changed since. A surface can be
// painted over the kept picture where it won the depth test only when it is opaque before and
// after: a translucent one was blended with what lies behind it.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "scene/Nodes3D.h"

struct TPaint {
  const TMaterialSource* Material = nullptr;
  uint64_t Revision = 0;
  bool Opaque = true;
  bool operator==(const TPaint& o) const {
    return Material == o.Material && Revision == o.Revision && Opaque == o.Opaque;
  }
};

using TNodeSet = std::unordered_set<const TControl3D*>;
// The surfaces of a still frame (nodes only compared, never followed) and their paints.
using TPaints = std::unordered_map<const TControl3D*, TPaint>;

TPaint PaintOf(const TMaterialSource* material);

// The surfaces of `now` painted otherwise than in `kept`; none when the kept picture cannot
// be recoloured into `now` (another set of surfaces, or a translucent or textured paint).
std::optional<TNodeSet> Repainted(const TPaints& kept, const TPaints& now);
