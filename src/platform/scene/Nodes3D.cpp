/*
 * Resizes the cube and finds where a local ray crosses the grid's square.
 */
#include "Nodes3D.h"

#include "scene/RayCast.h"

void TCube::SetSize(float width, float height, float depth) {
  width_ = width;
  height_ = height;
  depth_ = depth;
  Changed();
}

bool TGrid3D::RayCastIntersect(const TPoint3D& rayPos, const TPoint3D& rayDir,
                               TPoint3D& intersection) const {
  const TRay ray{{rayPos.X, rayPos.Y, rayPos.Z}, {rayDir.X, rayDir.Y, rayDir.Z}};
  const auto t = RayPlaneSquare(ray, Width, Height);
  if (!t) return false;
  // The hit is found in the grid's own frame, so the absolute matrix carries it out to the
  // scene's.
  const QVector3D p = AbsoluteMatrix(*this).map(ray.Pos + *t * ray.Dir);
  intersection = {p.x(), p.y(), p.z()};
  return true;
}
