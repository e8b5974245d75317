#pragma once
// Supports for one placed model: the model lifted to its elevation, its support points and the
// support mesh, ready to be sliced with the model.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LayerGrid.h"
#include "LayerSpecks.h"
#include "SupportPoints.h"
#include "SupportSettings.h"
#include "SupportTree.h"

struct tPrinterFrame;

struct tSupportResult {
  tLayerObject model;  // the placed model lifted so it stands on its supports
  std::vector<tSupportPoint> points;
  // Regions too small for a tip that would start in mid-air at the printer's pixels: the
  // export leaves them out of their layer images.
  std::vector<tLayerSpeck> specks;
  std::unique_ptr<tSTLtype> mesh;  // plate coordinates; place it with SupportObject
  tSupportStats stats;
  std::vector<tSupportPart> parts;  // what the mesh was built from
  // The model's layers the structures were built against: a rebuild after an edit of the
  // points needs nothing else of the model.
  std::shared_ptr<const TModelGrid> grid;
  tLayerObject SupportObject() const { return {mesh.get(), 0, 0, 0}; }
};

// Points, then structures, then their resin, for a model placed on the plate; the print's layer
// height decides where islands are looked for. With the printer's frame given, the layers are
// then checked at its pixels as the export draws them: every island still there gets a point,
// and the specks are kept in the result. Progress counts the layers searched. Raises
// ESupportError for bad settings or a model without facets, ESupportCancelled after a cancel
// (and then leaves nothing behind).
tSupportResult GenerateSupports(const tLayerObject& placed, const tSupportSettings& settings,
                                double layerHeight, int32_t threads,
                                const tSupportProgress& progress, const std::atomic<bool>* cancel,
                                const tPrinterFrame* pixels = nullptr);

// The structures again for points a caller edited, against the grid they were first built on;
// result.points are kept, everything else is replaced.
void RebuildSupports(const std::shared_ptr<const TModelGrid>& grid,
                     const tSupportSettings& settings, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel);
// The same with the model's layers cut anew, the model kept where it stands.
void RebuildSupports(const tLayerObject& lifted, const tSupportSettings& settings,
                     double layerHeight, int32_t threads, tSupportResult& result,
                     const std::atomic<bool>* cancel);

// What a user is told of a model's specks (the model named as given): which layers they were
// left out of. Empty without any.
std::string SpeckWarning(const std::string& model, const std::vector<tLayerSpeck>& specks);
