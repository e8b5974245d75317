#pragma once
// A placed model as a stack of coarse occupancy grids, one per print layer: what the supports
// search for islands and overhangs, and route columns around. No widgets, no display.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "LayerRule.h"
#include "LayerSlicer.h"

// Cell (i, j) covers plate x in [x0 + i * cell, x0 + (i + 1) * cell), likewise y.
struct tGridFrame {
  double x0 = 0, y0 = 0, cell = 0.1;
  int32_t w = 0, h = 0;
  double X(double i) const { return x0 + (i + 0.5) * cell; }  // centre of column i
  double Y(double j) const { return y0 + (j + 0.5) * cell; }
  int32_t Col(double x) const { return static_cast<int32_t>(std::floor((x - x0) / cell)); }
  int32_t Row(double y) const { return static_cast<int32_t>(std::floor((y - y0) / cell)); }
};

// Sets the cells whose centre lies inside the contours by the nonzero rule (out: h rows of w
// cells, 0 or 1, each `stride` cells after the one before; 0: w).
void FillContours(const std::vector<tContour>& contours, const tGridFrame& frame, uint8_t* out,
                  int32_t stride = 0);

// Progress of a long step: done of total.
using tSupportProgress = std::function<void(int32_t done, int32_t total)>;

// The most a model's layer grid may take: a bit per 0.1 mm cell and layer.
inline constexpr int64_t kMaxGridBytes = int64_t{1} << 30;

// The model lifted so its lowest point lies at `bottom` above the plate, cut at the print's
// layer heights ((i + 1/2) * layerHeight) and kept as one bit per cell and layer.
class TModelGrid {
 public:
  // Raises ESupportError without facets or when the grid would pass kMaxGridBytes,
  // ESupportCancelled once cancel is raised. Progress counts the layers cut. kept, when given,
  // gets the lifted model's contours of every layer, for a caller that looks at them again.
  TModelGrid(const tLayerObject& placed, double bottom, double layerHeight, double marginMm,
             int32_t threads, const tSupportProgress& progress, const std::atomic<bool>* cancel,
             std::vector<std::vector<tContour>>* kept = nullptr);

  const tLayerObject& Lifted() const { return lifted_; }
  const tGridFrame& Frame() const { return frame_; }
  double LayerHeight() const { return layerHeight_; }
  int32_t FirstLayer() const { return first_; }  // the print layer of grid layer 0
  int32_t Layers() const { return layers_; }
  double CutZ(int32_t k) const { return LayerCutHeight(first_ + k, layerHeight_); }
  // The grid layer whose cut lies at or below z (may be < 0 or >= Layers()).
  int32_t LayerAt(double z) const;
  bool At(int32_t k, int32_t i, int32_t j) const;
  // Layer k as one byte per cell (0 outside the stack).
  void Unpack(int32_t k, std::vector<uint8_t>& out) const;
  int64_t MemoryBytes() const { return static_cast<int64_t>(bits_.size() * 8); }

 private:
  tLayerObject lifted_;
  tGridFrame frame_;
  double layerHeight_;
  int32_t first_ = 0, layers_ = 0;
  int64_t words_ = 0;  // per layer
  std::vector<uint64_t> bits_;
};

// Runs body(k) for k in [0, n) on the given threads (<= 0: one per processor); stops early and
// raises ESupportCancelled once cancel is raised; a failure in body is raised on the caller.
// progress, when given, hears the count of finished layers on the calling thread.
void ParallelLayers(int32_t n, int32_t threads, const std::atomic<bool>* cancel,
                    const std::function<void(int32_t)>& body,
                    const tSupportProgress& progress = {});
