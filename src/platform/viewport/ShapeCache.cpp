/*
 * Keeps one generated mesh per node and rebuilds it when the values it was made from differ from
 * the node's present ones. KeyOf and Build must stay in step: a setting that Build reads but the
 * key lacks would leave old geometry in use. Map entries do not move when others are added, so a
 * returned pointer lasts until its node is swept.
 */
#include "ShapeCache.h"

#include "viewport/ShapeMeshes.h"

// Expects a fresh key, since fields that do not apply to the node keep their defaults. A grid's
// colour is left out because it does not shape the lines.
bool TShapeCache::KeyOf(const TControl3D& node, TKey& key) {
  if (const auto* grid = dynamic_cast<const TGrid3D*>(&node)) {
    key.Width = grid->Width, key.Height = grid->Height;
    key.Frequency = grid->Frequency, key.Marks = grid->Marks;
    return true;
  }
  const auto* shape = dynamic_cast<const TExtrudedShape3D*>(&node);
  if (shape == nullptr) return false;
  key.Width = shape->Width, key.Height = shape->Height, key.Depth = shape->Depth;
  key.Flatness = shape->Flatness, key.Sides = shape->Sides, key.WrapMode = shape->WrapMode;
  if (const auto* path = dynamic_cast<const TPath3D*>(shape))
    key.PathRevision = path->Path().Revision();
  if (const auto* text = dynamic_cast<const TText3D*>(shape)) key.Text = text->Text;
  return true;
}

int64_t TShapeCache::Build(const TControl3D& node, TMeshData& out) {
  if (const auto* grid = dynamic_cast<const TGrid3D*>(&node)) return BuildGridLines(*grid, out);
  const auto& shape = dynamic_cast<const TExtrudedShape3D&>(node);
  TExtrusion how{
      shape.Width,       shape.Height, shape.Depth, shape.Sides, PlacementOf(shape.WrapMode),
      TFillRule::EvenOdd};
  if (const auto* path = dynamic_cast<const TPath3D*>(&node)) {
    // Flatness applies in the path's own units, before BuildExtrusion scales the outline to the
    // shape's size.
    BuildExtrusion(FlattenPath(path->Path(), shape.Flatness), how, out);
  } else {
    // A text is laid out into its box whatever the wrap mode; glyphs fill by the non-zero
    // rule their outlines are drawn for.
    const auto& text = dynamic_cast<const TText3D&>(node);
    if (how.Placement == TOutlinePlacement::Original) how.Placement = TOutlinePlacement::Fit;
    how.Rule = TFillRule::NonZero;
    BuildExtrusion(FlattenPath(TextOutline(text.Text), shape.Flatness), how, out);
  }
  return 0;
}

TShapeGeometry TShapeCache::Geometry(const TControl3D& node) {
  TKey key;
  if (!KeyOf(node, key)) return {};
  auto it = entries_.find(&node);
  const bool fresh = it != entries_.end() && it->second.Node == &node && it->second.Key == key;
  if (!fresh) {
    if (it == entries_.end()) it = entries_.try_emplace(&node).first;
    TEntry& e = it->second;
    e.Node = &node;
    e.Key = key;
    // The mesh is refilled in place and its address stays the same, so users that keep derived
    // data must compare buffer revisions, as TScenePicker does.
    e.MajorLineIndices = Build(node, e.Data);
  }
  return {&it->second.Data, it->second.MajorLineIndices};
}

const TMeshData& TShapeCache::UnitCube() {
  if (unitCube_.VertexBuffer.Length() == 0) BuildUnitCube(unitCube_);
  return unitCube_;
}

void TShapeCache::Sweep() {
  std::erase_if(entries_, [](const auto& kv) { return kv.second.Node.isNull(); });
}
