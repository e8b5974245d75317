#include "CameraView.h"

#include <cmath>

namespace {

constexpr float kNear = 1, kFar = 10000;

}  // namespace

TCameraView CameraViewOf(const TCamera* camera, float aspect) {
  TCameraView v;
  QVector3D target, up(0, -1, 0);
  float angle = 45;
  if (camera == nullptr) {
    v.Eye = {0, 0, -20};
  } else {
    const QMatrix4x4 m = AbsoluteMatrix(*camera);
    v.Eye = m.map(QVector3D());
    target = camera->Target ? AbsoluteMatrix(*camera->Target).map(QVector3D())
                            : v.Eye + m.mapVector({0, 0, 1});
    if ((target - v.Eye).lengthSquared() < 1e-12f) target = v.Eye + m.mapVector({0, 0, 1});
    up = -m.mapVector({0, 1, 0});
    angle = camera->AngleOfView;
    // Looking straight along the up axis leaves the roll undefined; take the camera's +Z then.
    const QVector3D forward = target - v.Eye;
    if (QVector3D::crossProduct(forward, up).lengthSquared() < 1e-12f * forward.lengthSquared())
      up = m.mapVector({0, 0, 1});
  }
  v.View.lookAt(v.Eye, target, up);
  // The angle of view is taken from the line of sight to the top edge of the view: the start-up
  // camera, close above the plate, then shows the whole plate with its two dimension texts.
  v.Projection.perspective(2 * angle, aspect > 0 ? aspect : 1, kNear, kFar);
  return v;
}

TRay PickRay(const TCameraView& view, float x, float y, float width, float height) {
  const float nx = 2 * x / std::max(width, 1.0f) - 1;
  const float ny = 1 - 2 * y / std::max(height, 1.0f);
  const QMatrix4x4 inverse = (view.Projection * view.View).inverted();
  const QVector3D nearPoint = inverse.map(QVector3D(nx, ny, -1));
  const QVector3D farPoint = inverse.map(QVector3D(nx, ny, 1));
  return {view.Eye, (farPoint - nearPoint).normalized()};
}
