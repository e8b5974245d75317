#pragma once
// The scene nodes beyond meshes: marker cube, plate grid, extruded paths and texts, camera,
// lights. Data only; a viewport draws them.

#include <QString>

#include "scene/Object3D.h"
#include "scene/PathData.h"

class TCube : public TShape3D {
 public:
  using TShape3D::TShape3D;
  float Width() const { return width_; }
  float Height() const { return height_; }
  float Depth() const { return depth_; }
  void SetSize(float width, float height, float depth);

 private:
  float width_ = 1, height_ = 1, depth_ = 1;
};

// A flat grid of Width x Height in its local X-Y plane, centred on its origin.
class TGrid3D : public TControl3D {
 public:
  using TControl3D::TControl3D;
  float Width = 1, Height = 1, Depth = 0.001f;
  float Frequency = 1;
  float Marks = 4;
  TAlphaColor LineColor = 0x50505050;
  bool TwoSide = false;
  // Meets the ray (in local coordinates) with the grid's plane inside its square; writes the
  // point in scene coordinates into intersection, else leaves it alone.
  bool RayCastIntersect(const TPoint3D& rayPos, const TPoint3D& rayDir, TPoint3D& intersection) const;
};

enum TExtrudedShapeSide : unsigned { sdFront = 1, sdBack = 2, sdShaft = 4 };

// A 2D outline extruded along local Z by Depth.
class TExtrudedShape3D : public TShape3D {
 public:
  using TShape3D::TShape3D;
  float Width = 1, Height = 1, Depth = 1;
  float Flatness = 1;
  unsigned Sides = sdFront | sdBack | sdShaft;
  TMeshWrapMode WrapMode = TMeshWrapMode::Fit;
};

class TPath3D : public TExtrudedShape3D {
 public:
  using TExtrudedShape3D::TExtrudedShape3D;
  TPathData& Path() { return path_; }
  const TPathData& Path() const { return path_; }

 private:
  TPathData path_;
};

class TText3D : public TExtrudedShape3D {
 public:
  using TExtrudedShape3D::TExtrudedShape3D;
  QString Text;
  bool WordWrap = true;
};

class TCamera : public TControl3D {
 public:
  using TControl3D::TControl3D;
  float AngleOfView = 45;
  TControl3D* Target = nullptr;
};

enum class TLightType { Directional, Point, Spot };

class TLight : public TControl3D {
 public:
  using TControl3D::TControl3D;
  TLightType LightType = TLightType::Directional;
  TAlphaColor Color = 0xFFFFFFFF;
  float SpotCutOff = 180;
};
