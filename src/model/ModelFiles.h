#pragma once
// Reading of the model files the window opens (STL, 3MF, OBJ) into facet stores, with no
// widgets and no display. A file may hold several models; each comes with the matrix that
// places it on the plate.

#include <array>
#include <string>
#include <vector>

#include "StlReader.h"
#include "ThreeDRecords.h"

// An affine map in plate millimetres, three rows of four: p' = L p + t with L the first three
// columns and t the last. The 3MF build and component transforms have this form.
struct tAffine3x4 {
  std::array<std::array<double, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

  static tAffine3x4 Translation(double x, double y, double z);
  // True when the linear part is exactly the identity.
  bool IsTranslation() const;
  TPoint3D Apply(const TPoint3D& p) const;
  friend bool operator==(const tAffine3x4&, const tAffine3x4&) = default;
};

// a after b: (a * b)(p) = a(b(p)).
tAffine3x4 operator*(const tAffine3x4& a, const tAffine3x4& b);

// One model of a file: its facets in millimetres as the file holds them (components already
// put together), bounds and normals set as the STL reader sets them, named, and the matrix
// the file places it with (the identity for STL and OBJ).
struct tFileObject {
  tThreeDobj obj;
  tAffine3x4 matrix;
};

enum class tModelFormat { Stl, ThreeMF, Obj };

// By the file name's extension, in any case; anything else is read as STL.
tModelFormat ModelFormatOf(const std::string& fnam);

// Reads every model of the file. Raises the platform's open error for a file that cannot be
// opened and a read error naming the file for one that is not a model of its kind; nothing is
// returned then. Progress as the STL reader reports it.
std::vector<tFileObject> ReadModelFile(const std::string& fnam, const tReadProgress& progress);

// The readers of the formats beside STL, as ReadModelFile calls them.
std::vector<tFileObject> Read3mf(const std::string& fnam, const tReadProgress& progress);
std::vector<tFileObject> ReadObj(const std::string& fnam, const tReadProgress& progress);

// The most paths from any object of a 3MF package down through its components to meshes,
// counted up to cap, and the most levels of components from an object down to a mesh (a mesh
// is one level), read without lib3mf; zeros for a file that is no package.
struct tComponentCounts {
  int64_t paths = 0;
  int64_t depth = 0;
};
tComponentCounts ComponentCounts3mf(const std::string& fnam, int64_t cap);

// The object reset the STL reader does, bounds ready to widen.
void ResetFileObject(tThreeDobj& obj, const std::u16string& name);
// Sizes the store for n facets.
void SizeFacetStore(tThreeDobj& obj, int32_t n);
// Facet f's normal from its corners (counter-clockwise seen from outside; zero for a facet
// without area), and the object's bounds widened by its corners.
void FinishFacet(tThreeDobj& obj, int32_t f);

// Places an object read from a file by the file's matrix: the linear part (rotation, scale,
// shear) is applied to the facets, their normals and the bounds; the translation becomes the
// object's position (px, py, pz). A turn and scale without shear or mirroring is kept as the
// object's transform instead. The one place that turns a file's matrix into a placed object.
void PlaceByFileMatrix(tThreeDobj& obj, const tAffine3x4& matrix);

// A model to save: its facets as the file holds them and the matrix that places it.
struct tPlateModel {
  const tSTLtype* store = nullptr;
  std::string name;  // UTF-8
  tAffine3x4 matrix;
};

// The matrix of an object as it is placed, without the lift of its supports, for a 3MF file.
tAffine3x4 PlacementMatrix(const tThreeDobj& obj);

// Writes the models as one 3MF file in millimetres, each a mesh object (corners that are
// bit-equal share a vertex) with a build item carrying its matrix. Saved by SaveFile:
// EStreamError or EWriteError naming the file when it cannot be written, the old file left as
// it was.
void Write3mf(const std::string& fnam, const std::vector<tPlateModel>& models);
