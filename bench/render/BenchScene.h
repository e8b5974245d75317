#pragma once
// The main window's start-up scene (camera rig, grid, plate outline, lights, materials, the
// two dimension texts, a plate) plus one big model, for timing frames.

#include <QWidget>
#include <memory>

#include "scene/Materials.h"
#include "scene/Nodes3D.h"

class TViewport3D;

// A box between two corners, stored like FillSphere's facets.
void FillBox(TMeshData& data, TPoint3D lo, TPoint3D hi);

// A closed sphere of exactly `facets` facets (an even number), stored the way the mesh
// builder stores a model: three vertices per facet, facet normals, indices reversed.
void FillSphere(TMeshData& data, int64_t facets, float radius, TPoint3D centre);

struct TBenchScene {
  // Builds the scene into the viewport; everything is owned by owner.
  TBenchScene(QObject* owner, TViewport3D& viewport, int64_t modelFacets);
  TMesh* Model = nullptr;
  TCamera* Camera = nullptr;
};
