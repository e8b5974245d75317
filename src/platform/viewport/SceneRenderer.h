#pragma once
// Draws a scene of nodes: meshes, cubes, extruded paths and texts, grids, lit by the scene's
// lights, through a camera view. Keeps the GPU copies of mesh data and of textures, uploading
// only what changed since the last frame. Made and destroyed with the context current.

#include <QOpenGLExtraFunctions>
#include <QPointer>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/Materials.h"
#include "viewport/CameraView.h"
#include "viewport/GpuMesh.h"
#include "viewport/ShapeCache.h"
#include "viewport/SurfaceProgram.h"

class TSceneRenderer {
 public:
  TSceneRenderer(QOpenGLExtraFunctions& gl, TShapeCache& shapes);
  void Render(const TControl3D& root, const TCameraView& view, TAlphaColor background);
  // Triangles of the meshes whose upload the GPU refused since the last call, each mesh counted
  // once until it uploads again.
  int64_t TakeRefusedTriangles() { return std::exchange(refusedTriangles_, 0); }
  // Vertices of the meshes uploaded since the last call (all of a mesh's, whatever part went).
  int64_t TakeUploadedVertices() { return std::exchange(uploadedVertices_, 0); }

 private:
  struct TItem {
    const TControl3D* Node;
    QMatrix4x4 Model;
  };
  struct TGpuEntry {
    QPointer<const QObject> Node;
    std::unique_ptr<TGpuMesh> Mesh;
    bool Reported = false;  // its refused upload was counted
  };
  struct TTextureEntry {
    QPointer<const QObject> Material;
    uint64_t Revision = 0;
    std::unique_ptr<TGpuTexture> Texture;
  };

  void Collect(const TControl3D& node, const QMatrix4x4& parent);
  TGpuMesh& Gpu(const TControl3D& node, const TMeshData& data);
  void ApplyMaterial(const TMaterialSource* material);
  void SetCulling(bool cullBackFaces);
  void DrawSurface(const TItem& item);
  void DrawGrid(const TItem& item);
  void Sweep();

  QOpenGLExtraFunctions& gl_;
  TShapeCache& shapes_;
  TSurfaceProgram program_;
  TGpuMesh cube_;
  std::vector<TItem> items_;
  std::vector<TSceneLight> lights_;
  std::unordered_map<const TControl3D*, TGpuEntry> meshes_;
  std::unordered_map<const TMaterialSource*, TTextureEntry> textures_;
  int64_t refusedTriangles_ = 0;
  int64_t uploadedVertices_ = 0;
};
