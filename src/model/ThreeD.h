#pragma once
// Geometry records, the STL reader, the mesh builder and the scene-object operations.

#include <cstdint>
#include <string>
#include <vector>

#include "ModelTransform.h"
#include "ThreeDRecords.h"
#include "controls/StdCtrls.h"
#include "rtl/Types.h"
#include "scene/Materials.h"
#include "scene/Object3D.h"

// Facet runs of the meshes of a model of n facets: one past the last facet of each mesh.
// Empty when the model gets no mesh (no facets, or 2,400,000 and more).
std::vector<int32_t> MeshSplit(int32_t n);

int32_t ValToProgressPos(int32_t val, int32_t max);

void LoadStl(const std::string& fnam, tThreeDobj& ThreeDobj, TDummy& dummy, TLabel& lbl, TArc& prog,
             TComponent* form, TLightMaterialSource* mat, bool rot);

void CreateMesh(TMesh*& mesh, TDummy& dummy, TComponent* owner, bool rot);
// Hangs a mesh made elsewhere under dummy as CreateMesh places its own.
void PlaceNewMesh(TMesh& mesh, TDummy& dummy, bool rot);
void LoadStructIntoMesh(TMesh& mesh, const tSTLtype& stl_struct, int32_t FacesStart,
                        int32_t FacesEnd);
// The whole store at once, the event loop not turning: for small meshes built while the window
// must not run other handlers (support structures).
void LoadSmallStructIntoMesh(TMesh& mesh, const tSTLtype& stl_struct);
TPoint3D WriteTriAToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteTriBToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteTriCToVertexBuffer(int32_t index, const tSTLtype& stl_struct);
TPoint3D WriteNormToVertexBuffer(int32_t index, const tSTLtype& stl_struct);

void AddObjToScene(const std::string& fname, tThreeDobjList& ThreeDobjList, TDummy& dummy,
                   TLabel& progressLabel, TArc& progbar, TComponent* form,
                   TLightMaterialSource* mat, bool rot);
// Reads a model file of any kind the window opens (STL, 3MF, OBJ) and appends one object per
// model in it, each with its meshes and placed by the file; an STL file goes through
// AddObjToScene as before. Returns how many objects were appended. On an error the objects
// appended so far stay for the caller to take back.
int32_t AddFileToScene(const std::string& fname, tThreeDobjList& ThreeDobjList, TDummy& dummy,
                       TLabel& progressLabel, TArc& progbar, TComponent* form,
                       TLightMaterialSource* mat, bool rot);
// A move, a turn or a scale sets the fields and each mesh's placement matrix: the vertices stay
// the file's corners as loaded, so nothing is written or uploaded again and the picking
// structures, built on the vertices, stay valid.
void MoveObjAbs(tThreeDobj& ThreeDobj, float nx, float ny, float nz, bool updatemesh,
                bool updatestruct);
// Sets the placed model's lowest corner at z = 0, x and y offsets back at 0.
void LevelObjZ(tThreeDobj& ThreeDobj, bool updatemesh, bool updatestruct);
// Sets the object's whole placement (ModelTransform.h).
void SetObjTransform(tThreeDobj& ThreeDobj, const tModelTransform& t);
// A placement as a mesh's matrix, from the file frame of its vertices to the placed frame.
QMatrix4x4 MeshMatrix(const tMatrix34& m);
// Each mesh's placement from the object's fields: MeshMatrix(PlacedMatrix(obj)).
void PlaceMeshes(tThreeDobj& ThreeDobj);
void ChangeMeshMat(tThreeDobj& ThreeDobj, TMaterialSource* mat);

// True while a LoadStl call runs: the object list must not grow meanwhile.
bool LoadInProgress();
