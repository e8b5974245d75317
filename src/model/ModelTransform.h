#pragma once
// A model's placement: how its file's facets stand on the plate. Standard C++ only, so the
// window, the print layers and the headless tools all place a model through these functions.
//
// The facets stay as read (file coordinates, millimetres, z up); the placement is kept in the
// object's fields beside them and applied wherever a placed point is needed:
//
//   P(f) = p + c + R * S * (f - c)
//
//   f  a corner as stored in the file;
//   c  the centre of the file's box ((xmin + xmax) / 2, ...): a model scales and turns about
//      the centre of its box, so a turn or a scale leaves that centre where it was;
//   S  diag(sx, sy, sz), scale factors along the file's axes (1 = as in the file; the window
//      shows them in percent, 100 = as in the file); each must be above 0, and a 0 (a record
//      that no reader filled) counts as 1;
//   R  Rz(rz) * Ry(ry) * Rx(rx): turned about X first, then about Y, then about Z, all three
//      about the fixed axes of the file frame; degrees, right-handed (counter-clockwise seen
//      from the axis' positive end);
//   p  (px, py, pz), the offset the window calls the position: without a turn and at scale 1,
//      P(f) = f + p exactly, as a model that is only moved.
//
// The placed frame is the file frame: x and y across the plate, z the height. The plate frame
// (PlateMatrix) has its origin at the plate's centre: the scene shows a model's mesh at
// kSceneOffsetMm across and along the plate from it, so plate x and y are the placed ones plus
// that offset, and the height is z itself.

#include <optional>

#include "ThreeDRecords.h"

// A 3 x 4 matrix on column vectors: row r gives coordinate r of m * (x, y, z, 1).
struct tMatrix34 {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  friend bool operator==(const tMatrix34&, const tMatrix34&) = default;
};

// The fields of a placement, as tThreeDobj keeps them.
struct tModelTransform {
  float rx = 0, ry = 0, rz = 0;  // degrees
  float sx = 1, sy = 1, sz = 1;  // factors
  float px = 0, py = 0, pz = 0;  // millimetres
  friend bool operator==(const tModelTransform&, const tModelTransform&) = default;
};

struct tBox3 {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
};

// A scale factor from the percent a user gives (100 = as in the file), and back.
float ScaleFromPercent(double percent);
double PercentOfScale(float factor);

tModelTransform TransformOf(const tThreeDobj& obj);
// Writes the fields only; the window's SetObjTransform also moves the meshes.
void StoreTransform(tThreeDobj& obj, const tModelTransform& t);

// Centre of the file's box; the origin for a model without facets.
TPoint3D BoxCentre(const tThreeDobj& obj);

// The matrix of P above for the given fields and box centre. A turn by a whole number of
// quarter turns is exact (its sines and cosines are 0 and +-1).
tMatrix34 TransformMatrix(const tModelTransform& t, const TPoint3D& centre);
// The one placement of a model: TransformMatrix(TransformOf(obj), BoxCentre(obj)), raised by
// the model's lift while it stands on its supports.
tMatrix34 PlacedMatrix(const tThreeDobj& obj);

// Where the scene puts a model's mesh: placed (x, y, z) shows at scene
// (x + k, k - z, y + k), k this offset (the scene's Y grows downwards). Nothing else knows it.
inline constexpr double kSceneOffsetMm = 1;
// The placed matrix in the plate frame: plate x and y (origin at the plate's centre), height z.
tMatrix34 PlateMatrix(const tThreeDobj& obj);
// The same at another placement, without the lift of supports: where the model stands alone.
tMatrix34 PlateMatrixAt(const tThreeDobj& obj, const tModelTransform& t);
// Plate point (x, y) at height h as a scene point, and a placed point as a plate point.
TPoint3D SceneOfPlate(double x, double y, double h);
TPoint3D SceneOfPlaced(const TPoint3D& placed);
TPoint3D PlateOfPlaced(const TPoint3D& placed);

// The fields that give matrix m for a model with the given box centre: m's 3 x 3 part must be
// a rotation times a positive scale per axis (no shear, no mirror). Angles come in
// (-180, 180], ry in [-90, 90]. Nothing when m is not of that form.
std::optional<tModelTransform> DecomposeMatrix(const tMatrix34& m, const TPoint3D& centre);

// True when the 3 x 3 part is exactly the identity: the model is only moved.
bool OnlyMoved(const tMatrix34& m);

TPoint3D MapPoint(const tMatrix34& m, const TPoint3D& f);
tMatrix34 operator*(const tMatrix34& a, const tMatrix34& b);

// Exact bounds of every corner under m (corners that are not finite numbers left out); for a
// store without facets, all zero.
tBox3 BoundsUnder(const tSTLtype& store, const tMatrix34& m);
// The placement that sets the model down: its lowest placed corner at z = 0, x and y offsets
// at 0, turn and scale kept.
tModelTransform Levelled(const tThreeDobj& obj);

// Bounds of the placed model (its lift included). Only moved (or without facets): the file's bounds plus the
// offsets, no facet read.
tBox3 PlacedBounds(const tThreeDobj& obj);
// PlacedBounds in the plate frame: what the off-plate check and the estimate judge.
tBox3 PlateBounds(const tThreeDobj& obj);
// The placement t with its height offset set so that the model's lowest point stays where it
// is now: a model standing on the plate stays on it when turned or scaled, a raised one keeps
// the height of its lowest point.
tModelTransform KeepingLowestPoint(const tThreeDobj& obj, const tModelTransform& t);
// Bounds of the model turned and scaled but not moved (its offsets taken as 0): what the
// inspector's size and extent labels show, the file's own bounds for a model never turned.
tBox3 TurnedBounds(const tThreeDobj& obj);
// The same with another turn and scale (t's offsets are not used).
tBox3 TurnedBoundsOf(const tThreeDobj& obj, const tModelTransform& t);
