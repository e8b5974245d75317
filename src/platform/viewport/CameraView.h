#pragma once
// What a camera sees: view and projection matrices, and the pick ray through a pixel.
// The camera sits at its absolute position and looks at its target's absolute position (or
// along its own +Z without one); the scene's -Y is up on screen. AngleOfView is vertical.

#include <QMatrix4x4>

#include "scene/Nodes3D.h"
#include "scene/RayCast.h"

struct TCameraView {
  QMatrix4x4 View, Projection;
  QVector3D Eye;
};

// Without a camera the view is the platform's design view: from (0, 0, -20) to the origin.
TCameraView CameraViewOf(const TCamera* camera, float aspect);

// The ray from the eye through the point (x, y) of a viewport of width x height pixels, in the
// scene frame.
TRay PickRay(const TCameraView& view, float x, float y, float width, float height);
