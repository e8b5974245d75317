#include "Supports.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "LayerRule.h"
#include "PixelHold.h"

namespace {

double Margin(const tSupportSettings& s) {
  return s.padMarginMm + s.padThicknessMm + s.columnDiameterMm * 2 + 1;
}

// The structures for r.points, and the model where they leave it: with no points nothing holds
// it up at its elevation, so it comes down onto a pad of its own outline, or onto the plate.
void Structures(const TModelGrid& grid, const tSupportSettings& s, int32_t threads,
                tSupportResult& r, const std::atomic<bool>* cancel) {
  tSupportSettings standing = s;
  if (r.points.empty()) standing.elevationMm = 0;
  auto mesh = std::make_unique<tSTLtype>();
  r.stats = BuildSupports(grid, r.points, standing, *mesh, &r.parts);
  r.stats.resinMl = SupportResinMl(grid, *mesh, threads, cancel);
  r.mesh = std::move(mesh);
  r.model = grid.Lifted();
  r.model.dz -= s.elevationMm - standing.elevationMm;
}

// The plate bounds of the model, from its grid (lowered by `lowered`), and of its supports:
// no pass over the model's facets.
tBox3 Bounds(const TModelGrid& grid, double lowered, const tSupportResult& r) {
  const tGridFrame& f = grid.Frame();
  const double h = grid.LayerHeight();
  tBox3 b{f.x0,
          f.x0 + f.w * f.cell,
          f.y0,
          f.y0 + f.h * f.cell,
          grid.CutZ(0) - h / 2 - lowered,
          grid.CutZ(grid.Layers() - 1) + h - lowered};
  if (r.mesh && r.mesh->size > 0) {
    const tBox3 m = PlacedBox(r.SupportObject());
    b.xmin = std::min(b.xmin, m.xmin), b.xmax = std::max(b.xmax, m.xmax);
    b.ymin = std::min(b.ymin, m.ymin), b.ymax = std::max(b.ymax, m.ymax);
    b.zmax = std::max(b.zmax, m.zmax);
  }
  return b;
}

// What a slicer's objects print at a layer.
tLayerSource Cuts(const TLayerSlicer& slicer, double layerHeight) {
  return [&slicer, layerHeight](int32_t layer, std::vector<tContour>& out) {
    tRepairCounts repairs;
    std::vector<tContour> cut = slicer.Cut(LayerCutHeight(layer, layerHeight), repairs);
    std::move(cut.begin(), cut.end(), std::back_inserter(out));
  };
}

// Every island still there at the printer's pixels gets a point at its lowest layer, and the
// structures are built again; a speck is kept for the export to leave out. A point only adds
// a hold, so one look finds every island. cuts: the grid's layers of the lifted model.
void HoldAtPixels(const TModelGrid& grid, const std::vector<std::vector<tContour>>& cuts,
                  const tSupportSettings& s, const tPrinterFrame& frame, int32_t threads,
                  tSupportResult& r, const std::atomic<bool>* cancel) {
  const double h = grid.LayerHeight();
  // Points stand where the grid has the model; without any it came down onto the pad, and is
  // cut again where it stands.
  const double lowered = grid.Lifted().dz - r.model.dz;
  std::optional<TLayerSlicer> down;
  tLayerSource model = [&](int32_t layer, std::vector<tContour>& out) {
    const size_t k = size_t(layer - grid.FirstLayer());
    if (layer >= grid.FirstLayer() && k < cuts.size())
      out.insert(out.end(), cuts[k].begin(), cuts[k].end());
  };
  if (lowered != 0) model = Cuts(down.emplace(std::vector<tLayerObject>{r.model}, cancel), h);
  const TLayerSlicer supports({r.SupportObject()}, cancel);
  const tBox3 bounds = Bounds(grid, lowered, r);
  // From the model's first layer up: below it the supports stand on the pad.
  const int32_t first = LayersWithin(bounds.zmin, bounds.zmax, h).first;
  const size_t before = r.points.size();
  for (const tPixelIsland& i : PixelIslands({model, Cuts(supports, h)}, bounds, frame, h, first,
                                            s.tipDiameterMm, threads, cancel)) {
    if (i.speck)
      r.specks.push_back({i.layer, i.x0, i.y0, i.x1, i.y1});
    else
      r.points.push_back(
          {i.x, i.y, LayerCutHeight(i.layer, h) - h / 2 + lowered, TSupportPointKind::island});
  }
  if (r.points.size() > before) Structures(grid, s, threads, r, cancel);
}

}  // namespace

tSupportResult GenerateSupports(const tLayerObject& placed, const tSupportSettings& settings,
                                double layerHeight, int32_t threads,
                                const tSupportProgress& progress, const std::atomic<bool>* cancel,
                                const tPrinterFrame* pixels) {
  CheckSupportSettings(settings);
  const double bottom = GroundZ(settings) + settings.elevationMm;
  // Progress runs over the cutting and then over the search, a layer at a time each.
  const auto half = [&](int32_t offset) -> tSupportProgress {
    if (!progress) return {};
    return [&progress, offset](int32_t done, int32_t total) {
      progress(offset * total + done, 2 * total);
    };
  };
  std::vector<std::vector<tContour>> cuts;  // kept for the look at the printer's pixels
  auto grid =
      std::make_shared<const TModelGrid>(placed, bottom, layerHeight, Margin(settings), threads,
                                         half(0), cancel, pixels != nullptr ? &cuts : nullptr);
  tSupportResult r;
  r.points = SupportPoints(*grid, settings, settings.elevationMm == 0, half(1), cancel);
  Structures(*grid, settings, threads, r, cancel);
  if (pixels != nullptr) HoldAtPixels(*grid, cuts, settings, *pixels, threads, r, cancel);
  r.grid = std::move(grid);
  return r;
}

void RebuildSupports(const std::shared_ptr<const TModelGrid>& grid,
                     const tSupportSettings& settings, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel) {
  CheckSupportSettings(settings);
  tSupportResult next;
  next.points = result.points;
  next.specks = result.specks;
  Structures(*grid, settings, threads, next, cancel);
  next.grid = grid;
  result = std::move(next);
}

void RebuildSupports(const tLayerObject& lifted, const tSupportSettings& settings,
                     double layerHeight, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel) {
  CheckSupportSettings(settings);
  const double bottom = GroundZ(settings) + settings.elevationMm;
  RebuildSupports(std::make_shared<const TModelGrid>(lifted, bottom, layerHeight, Margin(settings),
                                                     threads, tSupportProgress{}, cancel),
                  settings, threads, result, cancel);
}

std::string SpeckWarning(const std::string& model, const std::vector<tLayerSpeck>& specks) {
  if (specks.empty()) return {};
  std::set<int32_t> layers;
  for (const tLayerSpeck& s : specks) layers.insert(s.layer);
  std::string list;
  for (const int32_t l : layers) list += (list.empty() ? "" : ", ") + std::to_string(l);
  const bool one = specks.size() == 1, oneLayer = layers.size() == 1;
  return model + ": " + (one ? "a speck" : std::to_string(specks.size()) + " specks") +
         " smaller than a support tip would start in mid-air at layer" + (oneLayer ? " " : "s ") +
         list + "; " + (one ? "it is" : "they are") + " left out of the layer image" +
         (oneLayer ? "" : "s");
}
