/*
 * Keeps the visual tree of scene nodes and reports their changes. Most setters store a value and
 * call Changed, which climbs the parent links to a hook. Parent and child point at each other, so
 * linking, unlinking and destruction each update both ends.
 */
#include "Object3D.h"

#include <algorithm>

void TPosition3D::SetX(float v) {
  value_.X = v;
  node_.Changed();
}
void TPosition3D::SetY(float v) {
  value_.Y = v;
  node_.Changed();
}
void TPosition3D::SetZ(float v) {
  value_.Z = v;
  node_.Changed();
}
void TPosition3D::SetPoint(const TPoint3D& p) {
  value_ = p;
  node_.Changed();
}

TControl3D::TControl3D(TComponent* owner)
    : QObject(owner), Position(*this, {}), RotationAngle(*this, {}), Scale(*this, {1, 1, 1}) {}

// Leaves no pointer to this node in its parent or its visual children, which become roots; freeing
// them stays with their QObject owner.
TControl3D::~TControl3D() {
  if (parentNode_ != nullptr) {
    auto& siblings = parentNode_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (TControl3D* child : children_) child->parentNode_ = nullptr;
}

void TControl3D::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TControl3D::SetPlacement(const QMatrix4x4& m) {
  if (m == placement_) return;  // nothing to draw again
  placement_ = m;
  placement_.optimize();  // keeps isIdentity() cheap and exact for an identity
  Changed();
}

void TControl3D::AddObject(TControl3D* child) {
  // Adding a child again under the same parent keeps its place in the drawing order.
  if (child == nullptr || child->parentNode_ == this) return;
  if (child->parentNode_ != nullptr) {
    auto& siblings = child->parentNode_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
  }
  child->parentNode_ = this;
  children_.push_back(child);
  Changed();
}

void TControl3D::RemoveObject(TControl3D* child) {
  if (child == nullptr || child->parentNode_ != this) return;
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
  child->parentNode_ = nullptr;
  // Reported from this node, as the child has no parent left to climb through.
  Changed();
}

void TControl3D::Changed(TSceneChange what) {
  for (TControl3D* node = this; node != nullptr; node = node->parentNode_) {
    if (node->onSceneChanged_) {
      // The climb ends at the nearest hook, which gets the node that changed, not the one holding
      // the hook.
      node->onSceneChanged_(*this, what);
      return;
    }
  }
}

void TShape3D::SetMaterialSource(TMaterialSource* m) {
  material_ = m;
  Changed(TSceneChange::Paint);
}

void TMesh::SetDrawnIn(TFrameKind k) {
  drawnIn_ = k;
  Changed();
}
