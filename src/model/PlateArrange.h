#pragma once
// Arranging models on the plate by their footprints: the outline of a placed model seen from
// above (the convex hull of its corners in x and y). Standard C++ only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ModelTransform.h"

struct tPoint2 {
  double x = 0, y = 0;
};

// Counter-clockwise, without repeated or collinear points.
using tFootprint = std::vector<tPoint2>;

// The footprint of the store's corners under m; empty for a store without facets.
tFootprint FootprintUnder(const tSTLtype& store, const tMatrix34& m);

// The model's footprint turned and scaled but not moved (offsets 0), kept for the next asks:
// a move changes no footprint's shape, so it reads no corner.
tFootprint TurnedFootprint(const tThreeDobj& obj);
// Its footprint where it stands now: the turned one moved by the x and y offsets.
tFootprint PlacedFootprint(const tThreeDobj& obj);

// The rectangle the models may use, in placed coordinates.
struct tPlateArea {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// One model to arrange: its footprint turned and scaled but not moved (offsets 0).
struct tArrangeItem {
  tFootprint footprint;
};

// Where each item goes: the x and y offsets, or fits = false for one that found no room.
struct tArrangeSpot {
  bool fits = false;
  double dx = 0, dy = 0;
};

// Places the items, the largest footprint first, each at the first spot (rows from the area's
// low y, each row from its low x) where it lies inside the area and at least gap away from
// every footprint placed before; then moves the group of those placed so the box around it is
// centred in the area (the middle of a printer's screen lights most evenly and peels least).
// An item that fits nowhere is set beside the area, past its high x.
std::vector<tArrangeSpot> ArrangeFootprints(const std::vector<tArrangeItem>& items,
                                            const tPlateArea& area, double gap);

// How far apart Arrange sets the models' footprints, in millimetres.
inline constexpr double kArrangeGap = 2;

// The area of a plate of the printer's size in placed coordinates: a placed point lies
// kSceneOffsetMm short of its plate point (PlaceOnPlate), and the plate's centre is the plate's
// origin.
tPlateArea PlacedPlateArea(double plateWidthMm, double plateHeightMm);

// The footprint grown by `reach` all round (a little more at the corners): what a model's
// supports may cover of the plate beyond its own outline.
tFootprint Grown(const tFootprint& f, double reach);

// Arrange for models: each keeps its turn, scale and height, and gets the x and y offsets of
// its spot (ArrangeFootprints with kArrangeGap). Footprints are grown by reachMm first, so
// that pads and feet of supports stay on the plate and apart. A model without facets gets
// fits = false and its own offsets.
std::vector<tArrangeSpot> ArrangeModels(const std::vector<const tThreeDobj*>& models,
                                        const tPlateArea& area, double reachMm = 0);

// The pairs (first < second) of models whose footprints, where they stand now, overlap: they
// would print as one piece.
std::vector<std::pair<size_t, size_t>> OverlappingModels(
    const std::vector<const tThreeDobj*>& models);

// True when two footprints (counter-clockwise, convex) come nearer than gap; may also say so
// for a pair a little further apart at a corner, never the other way.
bool Closer(const tFootprint& a, const tFootprint& b, double gap);

// The placement that lays the facet's face on the plate: turned so the face's outward side
// points straight down, offsets in x and y kept, lowest placed corner at z = 0. Unchanged for
// a facet without area.
tModelTransform LaidFlat(const tThreeDobj& obj, int64_t facet);
