#include "Repaint.h"

#include "scene/Materials.h"

namespace {

bool Opaque(TAlphaColor c) {
  return (c >> 24) == 0xFF;
}

}  // namespace

// The same choice as the renderer's: a colour, a texture (its image may hold any alpha), or lit
// (anything else is lit in plain opaque grey).
TPaint PaintOf(const TMaterialSource* material) {
  if (material == nullptr) return {};
  bool opaque = true;
  if (const auto* c = dynamic_cast<const TColorMaterialSource*>(material))
    opaque = Opaque(c->Color());
  else if (dynamic_cast<const TTextureMaterialSource*>(material) != nullptr)
    opaque = false;
  else if (const auto* l = dynamic_cast<const TLightMaterialSource*>(material))
    opaque = Opaque(l->Diffuse());
  return {material, material->Revision(), opaque};
}

std::optional<TNodeSet> Repainted(const TPaints& kept, const TPaints& now) {
  if (kept.size() != now.size()) return std::nullopt;
  TNodeSet changed;
  for (const auto& [node, paint] : now) {
    const auto was = kept.find(node);
    if (was == kept.end()) return std::nullopt;
    if (was->second == paint) continue;
    if (!was->second.Opaque || !paint.Opaque) return std::nullopt;
    changed.insert(node);
  }
  return changed;
}
