#pragma once
// Closed layer contours of every model on the plate at a height. No widgets, no display.
//
// Plate coordinates are millimetres in the plate plane with the origin at the plate's centre:
// x to the right and y away from the viewer, as the plate is seen from above from the start-up
// camera (scene X and scene Z). Heights are millimetres above the plate.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ModelTransform.h"
#include "ThreeDRecords.h"

struct tPlatePoint {
  double x = 0, y = 0;
  friend bool operator==(const tPlatePoint&, const tPlatePoint&) = default;
};

// A closed contour: the last point joins back to the first. Solid boundaries run
// counter-clockwise (positive area), holes clockwise, so the nonzero rule fills them right.
using tContour = std::vector<tPlatePoint>;

// One model's facet store placed on the plate: a file point f lies at plate point
// (turn[0] . f + dx, turn[1] . f + dy) and height turn[2] . f + dz. A model that is only moved
// keeps the identity turn and is cut from its file's numbers plus the offsets.
struct tLayerObject {
  const tSTLtype* store = nullptr;
  double dx = 0, dy = 0, dz = 0;
  double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // the turn and scale, rows
  // A volume taken out of the other objects at every cut (a hollow's cavity, a drain hole)
  // rather than one that is printed.
  bool removed = false;
  bool Turned() const;
};

// What the joining had to mend in a model with defects, counted per cut: a defect that spans
// several layers counts in each.
struct tRepairCounts {
  int64_t closedChains = 0;     // gaps in open chains closed by a straight join
  int64_t droppedChains = 0;    // chains that could not be closed, left out
  int64_t flippedFacets = 0;    // facets whose normal disagreed with their contour's majority
  int64_t droppedSegments = 0;  // degenerate, doubled or cancelling (shared wall) segments
  tRepairCounts& operator+=(const tRepairCounts& o);
};

class TLayerSlicer {
 public:
  // Builds the height index of every object; the stores must outlive the slicer. A cancel
  // seen while building stops it soon, leaving a slicer that cuts nothing.
  explicit TLayerSlicer(std::vector<tLayerObject> objects,
                        const std::atomic<bool>* cancel = nullptr);
  ~TLayerSlicer();
  TLayerSlicer(const TLayerSlicer&) = delete;
  TLayerSlicer& operator=(const TLayerSlicer&) = delete;

  // Contours of every object at height z, less the removed objects; safe to call from several
  // threads at once.
  std::vector<tContour> Cut(double z, tRepairCounts& repairs) const;

  // Lowest and highest height of any facet of an object that is printed (0 and 0 without).
  double MinZ() const;
  double MaxZ() const;

 private:
  struct tImpl;
  std::unique_ptr<tImpl> impl_;
};

// The placement of a model as the viewport shows it. The model's mesh is turned 90 degrees
// about X and sits at (1, 1, 1) in the scene, a file point f showing at the placed point
// (x, y, z) = PlacedMatrix(obj) * f (ModelTransform.h) as scene (x + 1, 1 - z, y + 1). The
// plate lies in the scene's X-Z plane centred on the origin, scene Y grows downwards and the
// start-up camera looks along +Z, so the plate point is (scene X, scene Z) and the height above
// the plate is z: dx and dy are the matrix's offsets plus 1, dz its own. For a model only moved
// that is dx = px + 1, dy = py + 1, dz = pz. The scene's 1 mm offset in height only lifts the
// picture; a levelled model starts at height 0.
tLayerObject PlaceOnPlate(const tThreeDobj& obj);

// Exact bounds of a placed model in plate coordinates (x, y) and height (z).
tBox3 PlacedBox(const tLayerObject& placed);
