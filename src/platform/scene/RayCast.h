#pragma once
// Node transforms and the ray tests behind picking. Pure math, no GL and no widgets, so picking
// can be checked without a display.
//
// A node's own transform is Scale, then the rotation about Z, then about Y, then about X
// (degrees, right-handed), then Position: M = T * Rx * Ry * Rz * S * P on column vectors, where
// P is the node's Placement (identity unless set). Turning
// about Z first keeps a text turned (270, 0, 180) lying face up, turned in its own plane rather
// than flipped over. Nodes compose along the visual parent chain (AddObject).

#include <QMatrix4x4>
#include <QVector3D>
#include <optional>

#include "scene/Object3D.h"

QMatrix4x4 LocalMatrix(const TControl3D& node);
// From the node's local frame to the scene's (the top of its parent chain).
QMatrix4x4 AbsoluteMatrix(const TControl3D& node);
// The node and every visual parent up the chain are visible.
bool IsShownInScene(const TControl3D& node);

struct TRay {
  QVector3D Pos;
  QVector3D Dir;  // not necessarily of unit length
};

// The ray carried into another frame: its point with W = 1, its direction with W = 0.
TRay TransformRay(const QMatrix4x4& m, const TRay& ray);

struct TBox {
  QVector3D Min, Max;
};

// Bounds of every vertex position; nothing for an empty buffer.
std::optional<TBox> BoundsOf(const TVertexBuffer& vertices);

// Ray parameters t >= 0 (point = Pos + t * Dir) of the nearest hit, if any.
std::optional<float> RayBox(const TRay& ray, const TBox& box);
// Both sides of the triangle count.
std::optional<float> RayTriangle(const TRay& ray, const QVector3D& a, const QVector3D& b,
                                 const QVector3D& c);
// Every triangle listed by the index buffer, one after the other (the linear scan); triangles
// with an index past the vertices are skipped.
std::optional<float> RayTriangles(const TRay& ray, const TMeshData& data);
// The linear scan after a quick reject by bounds (of the vertices).
std::optional<float> RayMesh(const TRay& ray, const TMeshData& data, const TBox& bounds);
// A margin around boxes of triangles: a ray that the triangle test finds on a triangle's edge
// or corner is never rejected by the rounding of a box test. A share of the largest coordinate.
float PickPad(float largestCoordinate);
TBox PaddedForPicking(const TBox& box);
// The square Width x Height centred on the origin of the local X-Y plane.
std::optional<float> RayPlaneSquare(const TRay& ray, float width, float height);
