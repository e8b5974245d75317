/*
 * Finds the parts of a sliced model that would print with too little under them. The layers are
 * split into runs spread over threads; within a run each layer is cut to contours, filled onto a
 * grid and, above the plate, judged against the one before it, first for regions with nothing
 * beneath, then for held regions with cells past the hold limit. The runs' reports are joined in
 * layer order. A report can then be moved with its model, and its few reaches checked again at
 * pixel size, which needs the marks already in plate coordinates.
 */
#include "IslandCheck.h"

#include <algorithm>
#include <cmath>

#include "LayerFaults.h"
#include "LayerGrid.h"
#include "PixelHold.h"
#include "SupportSettings.h"

namespace {

// One print layer on the grid: its cells, set within box, clear elsewhere.
struct tLayerMask {
  std::vector<uint8_t> cells;
  tPixelBox box;
};

// The layers of a run of print layers, judged one after another on one thread.
class TLayerJudge {
 public:
  TLayerJudge(const TLayerSlicer& slicer, const tGridFrame& frame, double layerHeight)
      : slicer_(slicer), f_(frame), h_(layerHeight) {
    const size_t n = size_t(f_.w) * f_.h;
    below_.cells.assign(n, 0);
    here_.cells.assign(n, 0);
    far_.assign(n, 0);
    // At the usual 0.1 mm cell the 2 mm limit is 20 cells, so limit2_ is 400 and grow_ 21.
    const double limit = kHoldLimitMm / f_.cell;
    limit2_ = limit * limit;
    grow_ = int32_t(std::ceil(limit)) + 1;
  }

  // Layers first to last - 1, the one below first cut as their ground (none under layer 0: it
  // rests on the plate).
  void Run(int32_t first, int32_t last, const std::atomic<bool>* cancel) {
    if (first > 0) Cut(first - 1, below_);
    for (int32_t k = first; k < last; ++k) {
      if (cancel != nullptr && cancel->load()) throw ESupportCancelled();
      Cut(k, here_);
      if (k > 0) Judge(k);
      // The layer just judged becomes the ground of the next, so within a run no layer is cut
      // twice; the older mask is wiped by the next Cut.
      std::swap(below_, here_);
    }
  }

  tIslandReport report;

 private:
  double Z(int32_t k) const { return LayerCutHeight(k, h_); }

  void Cut(int32_t k, tLayerMask& m) {
    // Wiping the box of the last cut is enough, as nothing was set outside it; a fresh mask has an
    // empty box and the loop does not run.
    for (int32_t j = m.box.y0; j <= m.box.y1; ++j)
      std::fill_n(&m.cells[size_t(j) * f_.w + m.box.x0], m.box.W(), 0);
    m.box = {};
    tRepairCounts repairs;
    const std::vector<tContour> contours = slicer_.Cut(Z(k), repairs);
    for (const tContour& c : contours)
      for (const tPlatePoint& p : c) m.box.Add(f_.Col(p.x), f_.Row(p.y));
    if (m.box.Empty()) return;
    m.box = m.box.Grown(0, f_.w, f_.h);
    // Filled in the box alone: a cell's centre is where the whole grid has it.
    tGridFrame sub = f_;
    sub.x0 = f_.x0 + m.box.x0 * f_.cell;
    sub.y0 = f_.y0 + m.box.y0 * f_.cell;
    sub.w = m.box.W();
    sub.h = m.box.H();
    FillContours(contours, sub, &m.cells[size_t(m.box.y0) * f_.w + m.box.x0], f_.w);
  }

  void Judge(int32_t k) {
    if (here_.box.Empty()) return;
    regions_.Find(here_.cells.data(), below_.cells.data(), f_.w, here_.box);
    for (const tLayerRegion& g : regions_.Regions())
      if (!g.held) Mark(TIslandKind::island, k, g);
    report.islands += regions_.Islands();
    // Reaches are looked for in held regions alone: with nothing below, or with each region an
    // island, the faults are already reported.
    if (below_.box.Empty() || size_t(regions_.Islands()) == regions_.Regions().size()) return;
    Reach(k);
  }

  // Cells of the held regions farther than the hold limit from the layer below, as regions of
  // their own. Only cells with nothing below among their neighbours can be, and only the
  // layer below within the limit around them matters.
  void Reach(int32_t k) {
    double worst = 0;
    tPixelBox farther;
    if (NextToBelow(here_.cells.data(), below_.cells.data(), f_.w, f_.h, here_.box, worst,
                    &farther))
      return;
    // Leaves room for the ground within the limit of each cell in farther; ground outside this box
    // would be too far away to hold them.
    const tPixelBox b = farther.Grown(grow_, f_.w, f_.h);
    BoxDistances(below_.cells.data(), f_.w, b, scratch_, d2_);
    tPixelBox box;
    for (const tRegionRun& r : regions_.Runs()) {
      if (!regions_.Regions()[size_t(r.region)].held || r.y < b.y0 || r.y > b.y1) continue;
      for (int32_t i = std::max(r.x0, b.x0); i <= std::min(r.x1, b.x1); ++i) {
        // A cell exactly 20 cells from the ground gives 400 and still holds; one 21 cells along
        // the row gives 441 and is marked.
        if (d2_[size_t(r.y - b.y0) * b.W() + i - b.x0] <= limit2_) continue;
        far_[size_t(r.y) * f_.w + i] = 1;
        box.Add(i, r.y);
      }
    }
    if (box.Empty()) return;
    farRegions_.Find(far_.data(), nullptr, f_.w, box);
    for (const tLayerRegion& g : farRegions_.Regions()) Mark(TIslandKind::reach, k, g);
    report.reaches += int64_t(farRegions_.Regions().size());
    // far_ must be clear again before the next layer, and nothing outside box was set.
    for (int32_t j = box.y0; j <= box.y1; ++j)
      std::fill_n(&far_[size_t(j) * f_.w + box.x0], box.W(), 0);
  }

  void Mark(TIslandKind kind, int32_t k, const tLayerRegion& g) {
    if (report.marks.size() >= kMaxIslandMarks) return;
    const double c = f_.cell;
    // Cell bounds are inclusive, so the far edges need one cell more: columns 3 to 5 of 0.1 mm
    // span 0.3 to 0.6 mm from the grid's edge.
    report.marks.push_back({kind, k, Z(k), f_.x0 + g.box.x0 * c, f_.y0 + g.box.y0 * c,
                            f_.x0 + (g.box.x1 + 1) * c, f_.y0 + (g.box.y1 + 1) * c,
                            double(g.cells) * c * c});
  }

  const TLayerSlicer& slicer_;
  const tGridFrame& f_;
  double h_, limit2_;
  int32_t grow_;
  tLayerMask below_, here_;
  std::vector<uint8_t> far_, scratch_;
  std::vector<float> d2_;
  TLayerRegions regions_, farRegions_;
};

// Tested as a negated comparison, so a NaN height is refused too.
void CheckLayerHeight(double layerHeight) {
  if (!(layerHeight > 0))
    throw ESupportError("The layer height must be above 0 mm for the islands check");
}

// What the slicer's objects print at print layer k, moved across the plate by (dx, dy).
std::vector<tContour> Moved(const TLayerSlicer& slicer, int32_t k, double layerHeight, double dx,
                            double dy) {
  tRepairCounts repairs;
  std::vector<tContour> cut = slicer.Cut(LayerCutHeight(k, layerHeight), repairs);
  for (tContour& c : cut)
    for (tPlatePoint& p : c) p.x += dx, p.y += dy;
  return cut;
}

}  // namespace

tGridFrame PlateCellFrame(const std::vector<tLayerObject>& objects) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const tLayerObject& o : objects) {
    if (o.store == nullptr || o.store->size <= 0) continue;
    const tBox3 b = PlacedBox(o);
    x0 = std::min(x0, b.xmin), x1 = std::max(x1, b.xmax);
    y0 = std::min(y0, b.ymin), y1 = std::max(y1, b.ymax);
  }
  tGridFrame f;
  f.cell = kIslandCellMm;
  const double area = (x1 - x0 + 2 * f.cell) * (y1 - y0 + 2 * f.cell);
  // The extra 1% leaves room for the cells added below: bounds of 400 x 400 mm get cells of about
  // 0.1396 mm, 2870 a side, or 8.24 million against the limit of 8.39 million.
  if (area / (f.cell * f.cell) > double(kMaxIslandLayerCells))
    f.cell = std::sqrt(area / double(kMaxIslandLayerCells)) * 1.01;
  f.x0 = x0 - f.cell;
  f.y0 = y0 - f.cell;
  f.w = int32_t(std::ceil((x1 - x0) / f.cell)) + 3;
  f.h = int32_t(std::ceil((y1 - y0) / f.cell)) + 3;
  return f;
}

tIslandReport CheckIslands(const std::vector<tLayerObject>& objects, double layerHeight,
                           int32_t threads, const std::atomic<bool>* cancel) {
  CheckLayerHeight(layerHeight);
  const TLayerSlicer slicer(objects, cancel);
  return CheckIslands(slicer, PlateCellFrame(objects), layerHeight, threads, cancel);
}

tIslandReport CheckIslands(const TLayerSlicer& slicer, const tGridFrame& frame, double layerHeight,
                           int32_t threads, const std::atomic<bool>* cancel) {
  CheckLayerHeight(layerHeight);
  tIslandReport report;
  report.cellMm = kIslandCellMm;
  if (cancel != nullptr && cancel->load()) throw ESupportCancelled();
  if (!(slicer.MaxZ() > slicer.MinZ())) return report;
  report.cellMm = frame.cell;
  report.layers = LayerCount(slicer.MaxZ(), layerHeight);
  // Layers under the objects are empty: the first one looked at lies just below them.
  const int32_t first =
      std::clamp(int32_t(std::floor(slicer.MinZ() / layerHeight - 0.5)), 0, report.layers);
  // Runs of layers, a few per thread, each with the layer below it cut once more.
  const int32_t count = report.layers - first;
  // At least 16 layers a run, unless there are fewer in all, keep the repeated cut cheap, and up
  // to four runs a thread even out slow layers: 1000 layers on 4 threads make 16 runs, 40 layers
  // make 2.
  const int32_t runs = std::max(1, std::min(count / 16, 4 * std::max(1, threads)));
  std::vector<tIslandReport> parts(static_cast<size_t>(runs));
  ParallelLayers(runs, threads, cancel, [&](int32_t r) {
    TLayerJudge judge(slicer, frame, layerHeight);
    // Neighbouring runs share a bound, so no layer is missed or judged twice: 100 layers in 6 runs
    // start at 0, 16, 33, 50, 66 and 83. The product is taken in 64 bits so that it cannot
    // overflow.
    judge.Run(first + int32_t(int64_t(count) * r / runs),
              first + int32_t(int64_t(count) * (r + 1) / runs), cancel);
    parts[size_t(r)] = std::move(judge.report);
  });
  // Joined in run order, whichever thread finished first, so the marks kept are the lowest ones.
  for (tIslandReport& p : parts) {
    report.islands += p.islands;
    report.reaches += p.reaches;
    const size_t room = kMaxIslandMarks - report.marks.size();
    report.marks.insert(report.marks.end(), p.marks.begin(),
                        p.marks.begin() + std::ptrdiff_t(std::min(room, p.marks.size())));
  }
  return report;
}

void ShiftIslandReport(tIslandReport& report, double dx, double dy) {
  for (tIslandMark& m : report.marks) m.x0 += dx, m.x1 += dx, m.y0 += dy, m.y1 += dy;
}

void ConfirmReachesAtPixels(const TLayerSlicer& slicer, double dx, double dy,
                            const tPrinterFrame& frame, double layerHeight, tIslandReport& report) {
  const auto marked = std::count_if(report.marks.begin(), report.marks.end(),
                                    [](const auto& m) { return m.kind == TIslandKind::reach; });
  if (report.reaches == 0 || report.reaches > kConfirmedReaches || marked != report.reaches) return;
  std::erase_if(report.marks, [&](const tIslandMark& m) {
    if (m.kind != TIslandKind::reach) return false;
    const tBox3 box{m.x0, m.x1, m.y0, m.y1, m.z, m.z};
    // The layer below exists, since layer 0 is not judged and so has no reach mark. The contours
    // are moved because the mark's box is already in plate coordinates.
    if (ReachesTooFarAtPixels(Moved(slicer, m.layer - 1, layerHeight, dx, dy),
                              Moved(slicer, m.layer, layerHeight, dx, dy), frame, box))
      return false;
    --report.reaches;
    return true;
  });
}
