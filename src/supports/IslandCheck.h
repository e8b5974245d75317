#pragma once
// The islands check of one model as it stands on the plate, fast enough to follow its moves:
// the model (and its supports, while it stands on them) cut at the print's layer heights onto a
// grid of cells, each layer judged against the one below by the held rule (LayerFaults.h). The
// first print layer rests on the plate. No widgets, no display.
//
// The grid's cell is 0.1 mm, as the supports' own grid, rather than the printer's pixel: a
// quarter of the cells of a 0.05 mm screen keeps the first answer for a 1,000,000-facet model
// well within half a second on two cores. What it gives up: a region narrower than a cell
// shows from the first layer where it covers a cell's centre, and reaches are measured to
// about a cell (the hold limit is 20 cells); a few reaches are then confirmed at the printer's
// pixels (ConfirmReachesAtPixels).

#include <atomic>
#include <cstdint>
#include <vector>

#include "LayerGrid.h"
#include "LayerSlicer.h"
#include "PrinterFrame.h"

enum class TIslandKind : uint8_t {
  island,  // a region with nothing of the layer below under it
  reach,   // a part of a layer farther than the hold limit from the layer below
};

struct tIslandMark {
  TIslandKind kind = TIslandKind::island;
  int32_t layer = 0;                      // print layer, 0 at the plate
  double z = 0;                           // where the layer is cut, above the plate
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the region's box, plate millimetres
  double areaMm2 = 0;
  friend bool operator==(const tIslandMark&, const tIslandMark&) = default;
};

struct tIslandReport {
  int64_t islands = 0;  // over every layer
  int64_t reaches = 0;  // regions past the hold limit, over every layer
  int32_t layers = 0;   // print layers of the objects
  double cellMm = 0;
  std::vector<tIslandMark> marks;  // lowest layers first, at most kMaxIslandMarks
  bool Held() const { return islands == 0 && reaches == 0; }
};

inline constexpr double kIslandCellMm = 0.1;
// Marks kept for showing; the counts go on past them.
inline constexpr size_t kMaxIslandMarks = 10000;
// A layer's grid holds at most this many cells; a larger model gets larger cells.
inline constexpr int64_t kMaxIslandLayerCells = int64_t{1} << 23;

// objects: one model's plate objects (the model, and its supports while it stands on them).
// Raises ESupportError for a layer height that is not above 0, ESupportCancelled once cancel
// is raised. Runs on the given threads (at least one).
tIslandReport CheckIslands(const std::vector<tLayerObject>& objects, double layerHeight,
                           int32_t threads, const std::atomic<bool>* cancel);
// The same over a slicer of those objects on the frame PlateCellFrame gives them.
tIslandReport CheckIslands(const TLayerSlicer& slicer, const tGridFrame& frame, double layerHeight,
                           int32_t threads, const std::atomic<bool>* cancel);

// Reach marks confirmed at the printer's pixels, at most: a plate with more is unheld either
// way, and each costs two layers drawn.
inline constexpr int64_t kConfirmedReaches = 16;

// Takes out of a report (in plate coordinates) the reaches the printer's pixels do not bear
// out: the cells miss a part of the layer below narrower than a cell, which the printer lights,
// and a region then looks farther from it than it prints. Each reach mark's layer and the one
// below are cut by the slicer (the report's objects before their move by dx, dy) and drawn at
// the frame's pixels as the export draws them. Only when every reach has its mark and there
// are at most kConfirmedReaches.
void ConfirmReachesAtPixels(const TLayerSlicer& slicer, double dx, double dy,
                            const tPrinterFrame& frame, double layerHeight, tIslandReport& report);

// The objects' bounds in the plate with a cell to spare on every side, in cells of
// kIslandCellMm, larger for a plate too large for kMaxIslandLayerCells.
tGridFrame PlateCellFrame(const std::vector<tLayerObject>& objects);

// The report of the same objects moved across the plate by (dx, dy).
void ShiftIslandReport(tIslandReport& report, double dx, double dy);
