/*
 * Folds a scene tree into one 64-bit hash with a depth-first walk, so a changed result means that
 * something hashed has changed. AddNode adds what visible nodes have in common and recurses,
 * AddNodeKind adds what depends on the node's type, and one THash carries the running state
 * through the walk. Node addresses go in too, so signatures compare only within one run of the
 * program.
 */
#include "SceneSignature.h"

#include "scene/FrustumMesh.h"
#include "scene/Materials.h"

namespace {

class THash {
 public:
  // Hashes the value's raw bytes, so T must have no padding and must hold its content directly; a
  // QString taken this way would be hashed by its pointer, hence the overload below.
  template <class T>
  void Add(const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
  }
  void Add(const QString& text) {
    // The length marks where a text ends: "ab" then "c" differs from "a" then "bc".
    Add(text.size());
    for (QChar c : text) Add(c.unicode());
  }
  uint64_t Value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

void AddMaterial(THash& h, const TMaterialSource* m) {
  // The address tells apart two materials whose revisions happen to be equal.
  h.Add(m);
  if (m != nullptr) h.Add(m->Revision());
}

void AddNodeKind(THash& h, const TControl3D& node, bool paints) {
  if (const auto* shape = dynamic_cast<const TShape3D*>(&node)) {
    // Only this depends on `paints`; light and grid line colours below count either way.
    if (paints) AddMaterial(h, shape->MaterialSource());
    h.Add(shape->TwoSide());
    h.Add(shape->OnTop());
    h.Add(shape->Overlay());
  }
  if (const auto* mesh = dynamic_cast<const TMesh*>(&node)) {
    h.Add(mesh->Data().VertexBuffer.Revision());
    h.Add(mesh->Data().IndexBuffer.Revision());
    h.Add(mesh->DrawnIn());
    if (const auto* frusta = dynamic_cast<const TFrustumMesh*>(mesh)) {
      h.Add(frusta->FrustaRevision());
      h.Add(frusta->Sides());
    }
  } else if (const auto* cube = dynamic_cast<const TCube*>(&node)) {
    h.Add(cube->Width()), h.Add(cube->Height()), h.Add(cube->Depth());
  } else if (const auto* grid = dynamic_cast<const TGrid3D*>(&node)) {
    h.Add(grid->Width), h.Add(grid->Height), h.Add(grid->Frequency), h.Add(grid->Marks);
    h.Add(grid->LineColor);
  } else if (const auto* shape = dynamic_cast<const TExtrudedShape3D*>(&node)) {
    h.Add(shape->Width), h.Add(shape->Height), h.Add(shape->Depth), h.Add(shape->Flatness);
    h.Add(shape->Sides), h.Add(shape->WrapMode);
    if (const auto* path = dynamic_cast<const TPath3D*>(shape)) h.Add(path->Path().Revision());
    if (const auto* text = dynamic_cast<const TText3D*>(shape)) h.Add(text->Text);
  } else if (const auto* camera = dynamic_cast<const TCamera*>(&node)) {
    h.Add(camera->AngleOfView), h.Add(camera->Target);
  } else if (const auto* light = dynamic_cast<const TLight*>(&node)) {
    h.Add(light->LightType), h.Add(light->Color);
  }
}

void AddNode(THash& h, const TControl3D& node, bool overlays, bool paints) {
  if (!overlays && IsOverlay(node)) return;
  h.Add(&node);
  h.Add(node.Visible());
  // Nothing below a hidden node shows: its changes need no repaint.
  if (!node.Visible()) return;
  h.Add(node.Position.Point()), h.Add(node.RotationAngle.Point()), h.Add(node.Scale.Point());
  for (int i = 0; i < 16; ++i) h.Add(node.Placement().constData()[i]);
  AddNodeKind(h, node, paints);
  // The count separates trees that nest the same nodes differently. It includes overlays that the
  // recursion skips, so adding one changes the signature even without `overlays`.
  h.Add(node.Children().size());
  for (const TControl3D* child : node.Children()) AddNode(h, *child, overlays, paints);
}

}  // namespace

uint64_t SceneSignature(const TControl3D& root, bool overlays, bool paints) {
  THash h;
  AddNode(h, root, overlays, paints);
  return h.Value();
}

bool IsOverlay(const TControl3D& node) {
  const auto* shape = dynamic_cast<const TShape3D*>(&node);
  return shape != nullptr && (shape->OnTop() || shape->Overlay());
}

bool BelowOverlay(const TControl3D& node) {
  // Walks up because a child of an overlay need not be one itself, yet AddNode leaves it out with
  // its parent.
  for (const TControl3D* n = &node; n != nullptr; n = n->ParentNode())
    if (IsOverlay(*n)) return true;
  return false;
}
