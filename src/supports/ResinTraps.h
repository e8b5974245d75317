#pragma once
// Resin traps and suction cups, found from the layers of the whole plate (models hollowed or
// not, supports included), as the print hangs from the plate and each layer is cured against
// the vat's film. The layers' empty cells are followed from the plate up as connected volumes
// of resin (4-connected in a layer, joined to the layer below where they overlap):
//   - a resin trap is a volume the finished part encloses: it reaches neither the sides of the
//     plate's space, nor the plate (the part is taken off it), nor past the last layer;
//   - a suction cup is a volume that, while some layer is cured, is enclosed by the part, the
//     plate and the film: it has no way to the sides through the layers printed so far, and
//     the film closes it at that layer.
// No widgets, no display.

#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerGrid.h"
#include "LayerSlicer.h"

enum class TTrapKind : uint8_t { trap, suctionCup };

struct tResinTrap {
  TTrapKind kind = TTrapKind::trap;
  double volumeMm3 = 0;                   // a suction cup: the most it enclosed at one layer
  int32_t firstLayer = 0, lastLayer = 0;  // a suction cup: the layers it held on the film
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its box, plate millimetres
};

struct tTrapReport {
  std::vector<tResinTrap> traps;  // resin traps, then suction cups, each lowest first
  double cellMm = 0;
  int32_t layers = 0;
  int32_t Count(TTrapKind kind) const;
};

// Volumes under this are left out: pockets of a few cells between a support's tip and the
// model, not resin that cracks a part or a seal that pulls at it.
inline constexpr double kMinTrapMm3 = 1;

// Raises ESupportError for a layer height that is not above 0, ESupportCancelled once cancel
// is raised. Progress counts the layers cut.
tTrapReport CheckResinTraps(const std::vector<tLayerObject>& objects, double layerHeight,
                            int32_t threads, const tSupportProgress& progress,
                            const std::atomic<bool>* cancel);
