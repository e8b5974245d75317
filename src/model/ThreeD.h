#pragma once
// Geometry records, the STL reader, the mesh builder and the scene-object operations.

#include <cstdint>
#include <string>
#include <vector>

#include "controls/StdCtrls.h"
#include "rtl/DynArray.h"
#include "rtl/Types.h"
#include "scene/Materials.h"
#include "scene/Object3D.h"

struct tpoint_2d {
  float x = 0, y = 0;
  friend bool operator==(const tpoint_2d&, const tpoint_2d&) = default;
};

struct tpoint_2dINT {
  int32_t x = 0, y = 0;
};

// A facet normal exactly as stored in the file.
struct tpoint_3d {
  float x = 0, y = 0, z = 0;
};

// The three corners of a facet in file order.
struct tris {
  TPoint3D a, b, c;
};

// The facet store of one model.
struct tSTLtype {
  DynArray<tpoint_3d> normals;
  DynArray<tris> tri;
  int32_t size = 0;
};

struct tThreeDobj {
  tSTLtype stltype;
  std::vector<TMesh*> meshes;  // owned by the component passed to the loader
  int32_t meshNum = 0;
  float px = 0, py = 0, pz = 0;
  float rx = 0, ry = 0, rz = 0;
  float sy = 0, sx = 0, sz = 0;
  float zmin = 0, zmax = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  uint8_t materialID = 0;
  std::u16string name;
  int32_t NumTris = 0;
};

struct tThreeDobjList {
  std::vector<tThreeDobj> ThreeDobjVet;
  int32_t length = 0;
};

// Facet runs of the meshes of a model of n facets: one past the last facet of each mesh.
// Empty when the model gets no mesh (no facets, or 2,400,000 and more).
std::vector<int32_t> MeshSplit(int32_t n);

int32_t ValToProgressPos(int32_t val, int32_t max);

void LoadStl(const std::string& fnam, tThreeDobj& ThreeDobj, TDummy& dummy, TLabel& lbl, TArc& prog,
             TComponent* form, TLightMaterialSource* mat, bool rot);

void CreateMesh(TMesh*& mesh, TDummy& dummy, TComponent* owner, bool rot);
void LoadStructIntoMesh(TMesh& mesh, const tSTLtype& stl_struct, int32_t FacesStart, int32_t FacesEnd);
TPoint3D WriteTriAToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteTriBToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteTriCToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteNormToVertexBuffer(int32_t index, const tSTLtype& stl_struct);

void AddObjToScene(const std::string& fname, tThreeDobjList& ThreeDobjList, TDummy& dummy,
                   TLabel& progressLabel, TArc& progbar, TComponent* form, TLightMaterialSource* mat,
                   bool rot);
void MoveObjAbs(tThreeDobj& ThreeDobj, float nx, float ny, float nz, bool updatemesh, bool updatestruct);
void LevelObjZ(tThreeDobj& ThreeDobj, bool updatemesh, bool updatestruct);
void ChangeMeshMat(tThreeDobj& ThreeDobj, TMaterialSource* mat);

// True while a LoadStl call runs: the object list must not grow meanwhile.
bool LoadInProgress();
