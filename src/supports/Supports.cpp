#include "Supports.h"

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

}  // namespace

tSupportResult GenerateSupports(const tLayerObject& placed, const tSupportSettings& settings,
                                double layerHeight, int32_t threads,
                                const tSupportProgress& progress, const std::atomic<bool>* cancel) {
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
  r.grid = std::move(grid);
  return r;
}

void RebuildSupports(const std::shared_ptr<const TModelGrid>& grid,
                     const tSupportSettings& settings, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel) {
  CheckSupportSettings(settings);
  tSupportResult next;
  next.points = result.points;
  Structures(*grid, settings, threads, next, cancel);
  next.grid = grid;
  result = std::move(next);
}

void RebuildSupports(const tLayerObject& lifted, const tSupportSettings& settings,
                     double layerHeight, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel) {
  CheckSupportSettings(settings);
  const double bottom = GroundZ(settings) + settings.elevationMm;
  RebuildSupports(std::make_shared<const TModelGrid>(lifted, bottom, layerHeight,
                                                     Margin(settings), threads,
                                                     tSupportProgress{}, cancel),
                  settings, threads, result, cancel);
}
