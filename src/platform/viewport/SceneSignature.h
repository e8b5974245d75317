#pragma once
// A fingerprint of everything in a scene that shows on screen: transforms, visibility, mesh
// and path revisions, materials, shape settings, lights. Not every change tells the scene
// (material colours, mesh data, shape fields), so the viewport compares fingerprints to know
// when to draw again. Cheap: no mesh data is read.

#include <cstdint>

#include "scene/Nodes3D.h"

// Without `overlays`, shapes drawn on top or as overlays (and what hangs below them) are left
// out: they are drawn over a kept picture of the rest. Without `paints`, the shapes' materials
// are left out: a kept picture can be recoloured.
uint64_t SceneSignature(const TControl3D& root, bool overlays = true, bool paints = true);

// Whether the node is, or hangs below, a shape drawn on top or as an overlay.
bool IsOverlay(const TControl3D& node);
bool BelowOverlay(const TControl3D& node);
