#include "ScenePicker.h"

bool IsPickable(const TControl3D& node) {
  return node.HitTest() && (node.OnMouseDown || node.OnMouseMove || node.OnMouseUp);
}

const std::optional<TBox>& TScenePicker::Bounds(const TControl3D& node, const TMeshData& data) {
  TBoundsEntry& e = bounds_[&node];
  if (e.Node != &node || e.Data != &data || e.Revision != data.VertexBuffer.Revision() ||
      e.Node.isNull()) {
    e = {&node, &data, data.VertexBuffer.Revision(), BoundsOf(data.VertexBuffer)};
  }
  return e.Box;
}

std::optional<float> TScenePicker::HitLocal(const TControl3D& node, const TRay& local) {
  if (const auto* grid = dynamic_cast<const TGrid3D*>(&node))
    return RayPlaneSquare(local, grid->Width, grid->Height);
  if (const auto* cube = dynamic_cast<const TCube*>(&node)) {
    const QVector3D half(cube->Width() / 2, cube->Height() / 2, cube->Depth() / 2);
    return RayBox(local, {-half, half});
  }
  const TMeshData* data = nullptr;
  if (const auto* mesh = dynamic_cast<const TMesh*>(&node)) data = &mesh->Data();
  if (dynamic_cast<const TExtrudedShape3D*>(&node)) data = shapes_.Geometry(node).Data;
  if (data == nullptr) return std::nullopt;
  const auto& box = Bounds(node, *data);
  return box ? RayMesh(local, *data, *box) : std::nullopt;
}

void TScenePicker::Visit(TControl3D& node, const QMatrix4x4& parent, const TRay& sceneRay,
                         std::optional<TPick>& best) {
  if (!node.Visible()) return;
  const QMatrix4x4 model = parent * LocalMatrix(node);
  if (IsPickable(node)) {
    bool invertible = false;
    const QMatrix4x4 toLocal = model.inverted(&invertible);
    if (invertible) {
      const TRay local = TransformRay(toLocal, sceneRay);
      if (const auto t = HitLocal(node, local)) {
        const QVector3D at = model.map(local.Pos + *t * local.Dir);
        const float distance = (at - sceneRay.Pos).length();
        if (!best || distance < best->Distance) best = TPick{&node, distance};
      }
    }
  }
  for (TControl3D* child : node.Children()) Visit(*child, model, sceneRay, best);
}

std::optional<TPick> TScenePicker::Pick(TControl3D& root, const TRay& sceneRay) {
  std::erase_if(bounds_, [](const auto& kv) { return kv.second.Node.isNull(); });
  std::optional<TPick> best;
  Visit(root, QMatrix4x4(), sceneRay, best);
  return best;
}
