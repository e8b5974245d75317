#pragma once
// 3D scene nodes. Owner (who frees a node) is the QObject parent; the visual parent, set by
// AddObject, is a separate child list that decides the transform and the drawing order.

#include <QMatrix4x4>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "rtl/Types.h"
#include "scene/MeshData.h"

using TComponent = QObject;
class TControl3D;
class TMaterialSource;

// Called whenever something visible in a scene changes (with the node that changed), so a
// viewport can repaint.
// What a change touched: a shape's paint (its material) alone, or anything else.
enum class TSceneChange { Any, Paint };
using TSceneChanged = std::function<void(const TControl3D& changed, TSceneChange what)>;

// Position, rotation angle (degrees) or scale of a node, set one axis at a time.
class TPosition3D {
 public:
  TPosition3D(TControl3D& node, TPoint3D value) : node_(node), value_(value) {}
  float X() const { return value_.X; }
  float Y() const { return value_.Y; }
  float Z() const { return value_.Z; }
  void SetX(float v);
  void SetY(float v);
  void SetZ(float v);
  TPoint3D Point() const { return value_; }
  void SetPoint(const TPoint3D& p);

 private:
  TControl3D& node_;
  TPoint3D value_;
};

enum class TMeshWrapMode { Stretch, Fit, Original, Resize };

// Which frames draw a mesh: a big model has a light stand-in drawn while the view or the scene
// moves, and is drawn whole again once they are still.
enum class TFrameKind { Any, Still, Moving };

using TMouseEvent3D = std::function<void(QObject* sender, TMouseButton button, TShiftState shift,
                                         float x, float y, TVector3D rayPos, TVector3D rayDir)>;
using TMouseMoveEvent3D = std::function<void(QObject* sender, TShiftState shift, float x, float y,
                                             TVector3D rayPos, TVector3D rayDir)>;

class TControl3D : public QObject {
 public:
  explicit TControl3D(TComponent* owner);
  ~TControl3D() override;

  TPosition3D Position;
  TPosition3D RotationAngle;
  TPosition3D Scale;

  bool Visible() const { return visible_; }
  void SetVisible(bool v);

  // A placement of the node's own content, applied before Scale, RotationAngle and Position
  // (identity unless set): a model's turn and scale cost a matrix, not new vertices.
  const QMatrix4x4& Placement() const { return placement_; }
  void SetPlacement(const QMatrix4x4& m);
  bool HitTest() const { return hitTest_; }
  void SetHitTest(bool v) { hitTest_ = v; }

  // Visual hierarchy: child drawn with this node's transform.
  void AddObject(TControl3D* child);
  // Takes a child out of the visual hierarchy; its owner still frees it.
  void RemoveObject(TControl3D* child);
  TControl3D* ParentNode() const { return parentNode_; }
  const std::vector<TControl3D*>& Children() const { return children_; }
  // A scene-frame vector into this node's frame: W = 1 carries a point, W = 0 a direction.
  TVector3D AbsoluteToLocalVector(TVector3D v) const;

  TMouseEvent3D OnMouseDown;
  TMouseMoveEvent3D OnMouseMove;
  TMouseEvent3D OnMouseUp;

  // Whole-scene change hook, set on the root node by whoever shows the scene.
  void SetOnSceneChanged(TSceneChanged hook) { onSceneChanged_ = std::move(hook); }
  void Changed(TSceneChange what = TSceneChange::Any);

 private:
  TControl3D* parentNode_ = nullptr;
  std::vector<TControl3D*> children_;
  TSceneChanged onSceneChanged_;
  QMatrix4x4 placement_;
  bool visible_ = true;
  bool hitTest_ = true;
};

class TDummy : public TControl3D {
 public:
  using TControl3D::TControl3D;
};

// A node with a material.
class TShape3D : public TControl3D {
 public:
  using TControl3D::TControl3D;
  TMaterialSource* MaterialSource() const { return material_; }
  void SetMaterialSource(TMaterialSource* m);
  bool TwoSide() const { return twoSide_; }
  void SetTwoSide(bool v) { twoSide_ = v; }
  // Drawn after the rest of the scene and over it, whatever lies in front: marks that must
  // show through the models.
  bool OnTop() const { return onTop_; }
  void SetOnTop(bool v) { onTop_ = v; }
  // Drawn over a kept picture of the rest of the scene, hidden by what lies in front: a small
  // mark whose moves need not draw the scene again.
  bool Overlay() const { return overlay_; }
  void SetOverlay(bool v) { overlay_ = v; }

 private:
  TMaterialSource* material_ = nullptr;
  bool twoSide_ = false;
  bool onTop_ = false;
  bool overlay_ = false;
};

class TMesh : public TShape3D {
 public:
  using TShape3D::TShape3D;
  TMeshData& Data() { return data_; }
  const TMeshData& Data() const { return data_; }
  TMeshWrapMode WrapMode() const { return wrapMode_; }
  void SetWrapMode(TMeshWrapMode m) { wrapMode_ = m; }
  TFrameKind DrawnIn() const { return drawnIn_; }
  void SetDrawnIn(TFrameKind k);

 private:
  TMeshData data_;
  TMeshWrapMode wrapMode_ = TMeshWrapMode::Stretch;
  TFrameKind drawnIn_ = TFrameKind::Any;
};
