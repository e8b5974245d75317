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

class THeightIndex;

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
  // A removed volume that lies well inside the solid of one printed object (a hollow's
  // cavity): where nothing else is taken out and no other object reaches it, its contours are
  // added turned round, which the nonzero rule empties without clipping. Its contours leave
  // out the points within kEnclosedThinMm of the straight line on to the next point kept.
  bool enclosed = false;
  // The height index of this store where it stands, built already (HeightIndexOf): a slicer
  // takes it instead of building its own. One built for another store, size or height is
  // not taken.
  std::shared_ptr<const THeightIndex> index = nullptr;
  bool Turned() const;
};

// A generated cavity has a point at every facet a cut crosses, a few tenths of a millimetre
// apart: within this of a straight line (a twenty-fifth of a 0.05 mm pixel), they draw the
// same with fewer edges.
inline constexpr double kEnclosedThinMm = 0.002;

// The object's height index: its own `index` when that was built for it as it stands, a new
// one otherwise (empty after a cancel).
std::shared_ptr<const THeightIndex> HeightIndexOf(const tLayerObject& o,
                                                  const std::atomic<bool>* cancel = nullptr);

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

// The placement of a model as the viewport shows it: PlateMatrix(obj) (ModelTransform.h), so
// every consumer of the layers cuts the model where the window shows it.
tLayerObject PlaceOnPlate(const tThreeDobj& obj);
// The same at another placement, without the lift of supports (PlateMatrixAt).
tLayerObject PlaceOnPlateAt(const tThreeDobj& obj, const tModelTransform& t);

// Exact bounds of a placed model in plate coordinates (x, y) and height (z).
tBox3 PlacedBox(const tLayerObject& placed);
