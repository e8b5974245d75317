#include "Supports.h"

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

// Every island still there at the printer's pixels gets a point at its lowest layer and the
// structures are built again, a few times over; a speck is kept for the export to leave out.
void HoldAtPixels(const TModelGrid& grid, const tSupportSettings& s, const tPrinterFrame& frame,
                  int32_t threads, tSupportResult& r, const std::atomic<bool>* cancel) {
  constexpr int32_t kRounds = 3;
  const double h = grid.LayerHeight();
  for (int32_t round = 0; round < kRounds; ++round) {
    const tBox3 box = PlacedBox(r.model);
    const int32_t first = LayersWithin(box.zmin, box.zmax, h).first;
    // Points stand where the grid has the model; without any it came down onto the pad.
    const double lowered = grid.Lifted().dz - r.model.dz;
    std::vector<tSupportPoint> added;
    r.specks.clear();
    for (const tPixelIsland& i : PixelIslands({r.model, r.SupportObject()}, frame, h, first,
                                              s.tipDiameterMm, threads, cancel)) {
      if (i.speck)
        r.specks.push_back({i.layer, i.x0, i.y0, i.x1, i.y1});
      else
        added.push_back(
            {i.x, i.y, LayerCutHeight(i.layer, h) - h / 2 + lowered, TSupportPointKind::island});
    }
    if (added.empty() || round == kRounds - 1) return;
    r.points.insert(r.points.end(), added.begin(), added.end());
    Structures(grid, s, threads, r, cancel);
  }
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
  auto grid = std::make_shared<const TModelGrid>(placed, bottom, layerHeight, Margin(settings),
                                                 threads, half(0), cancel);
  tSupportResult r;
  r.points = SupportPoints(*grid, settings, settings.elevationMm == 0, half(1), cancel);
  Structures(*grid, settings, threads, r, cancel);
  if (pixels != nullptr) HoldAtPixels(*grid, settings, *pixels, threads, r, cancel);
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
