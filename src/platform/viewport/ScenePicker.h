#pragma once
// Finds the node under the pointer: the nearest shown node with HitTest set and a mouse
// handler bound that the pick ray meets. Meshes are tested by their triangles after a quick
// test of their bounds, grids by their square, cubes by their box, extruded shapes by their
// generated triangles. No GL.

#include <QPointer>
#include <optional>
#include <unordered_map>

#include "scene/RayCast.h"
#include "viewport/ShapeCache.h"

struct TPick {
  TControl3D* Node = nullptr;
  float Distance = 0;  // from the ray's start, in scene units
};

class TScenePicker {
 public:
  explicit TScenePicker(TShapeCache& shapes) : shapes_(shapes) {}
  std::optional<TPick> Pick(TControl3D& root, const TRay& sceneRay);

 private:
  struct TBoundsEntry {
    QPointer<const QObject> Node;
    const TMeshData* Data = nullptr;
    uint64_t Revision = 0;
    std::optional<TBox> Box;
  };
  void Visit(TControl3D& node, const QMatrix4x4& parent, const TRay& sceneRay,
             std::optional<TPick>& best);
  std::optional<float> HitLocal(const TControl3D& node, const TRay& local);
  const std::optional<TBox>& Bounds(const TControl3D& node, const TMeshData& data);

  TShapeCache& shapes_;
  std::unordered_map<const TControl3D*, TBoundsEntry> bounds_;
};

// Whether the node takes part in picking.
bool IsPickable(const TControl3D& node);
