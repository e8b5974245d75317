#pragma once
// A display stand-in for a model too big for meshes: its facets simplified by vertex
// clustering (every corner moved to the middle of its cell of a grid, facets that lose a
// corner dropped). It is only drawn: cuts, the export and the estimate read the model's own
// store. Standard C++ only, so it runs on a worker thread.

#include <atomic>
#include <cstdint>

#include "ThreeDRecords.h"

// Facets of a stand-in at most: a few hundred MB less than the whole model on the GPU, and
// still smooth at the plate's scale.
constexpr int32_t kDisplayFacets = 1'000'000;

// Models of more facets than this are drawn from a stand-in of at most kMovingFacets while the
// view or the scene moves: on a software renderer that keeps the window live.
constexpr int32_t kMovingBudget = 150'000;
constexpr int32_t kMovingFacets = 40'000;

// At most maxFacets facets (maxFacets > 0) on the finest grid that allows that, each with the
// normal of the facet it came from; empty after a cancel. Facets with a corner that is not a
// finite number are left out.
tSTLtype SimplifyForDisplay(const tSTLtype& store, int32_t maxFacets,
                            const std::atomic<bool>& cancel);
