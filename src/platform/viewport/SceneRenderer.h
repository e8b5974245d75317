#pragma once
// Draws a scene of nodes: meshes, cubes, extruded paths and texts, grids, lit by the scene's
// lights, through a camera view. Keeps the GPU copies of mesh data and of textures, uploading
// only what changed since the last frame. Made and destroyed with the context current.
// Overlays (shapes drawn on top, marks that show through the models, and small marks hidden by
// what lies in front) are a pass of their own, so they can be drawn over a kept picture of the
// rest.

#include <QOpenGLExtraFunctions>
#include <QPointer>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/Materials.h"
#include "viewport/CameraView.h"
#include "viewport/GpuFrusta.h"
#include "viewport/GpuMesh.h"
#include "viewport/Repaint.h"
#include "viewport/ShapeCache.h"
#include "viewport/SurfaceProgram.h"

// Where a still frame drawn in parts goes on: the next surface and its next run (a mesh's
// triangle, a frustum mesh's instance).
struct TPartCursor {
  size_t Item = 0;
  int64_t Index = 0;
  bool Started = false;
};

class TSceneRenderer {
 public:
  TSceneRenderer(QOpenGLExtraFunctions& gl, TShapeCache& shapes);
  // The scene but its overlays, as a frame of the given kind shows it.
  void Render(const TControl3D& root, const TCameraView& view, TAlphaColor background,
              TFrameKind kind = TFrameKind::Still);
  // The next part of a still frame into the bound target, about `triangles` triangles of it
  // (each mesh in runs of its index buffer) and about `uploadBytes` of mesh data sent to the
  // GPU (a mesh not yet up whole ends the part); true once the frame is complete. The scene
  // must not change between the parts.
  bool RenderPart(const TControl3D& root, const TCameraView& view, TAlphaColor background,
                  TPartCursor& cursor, int64_t triangles, int64_t uploadBytes);
  // The next part of painting the surfaces in `nodes` again into the bound target, which holds
  // a still frame of this scene drawn with other paints (colour, depth, and a stencil of
  // zeros): only where they won the depth test, with the same matrices, so the picture is the
  // one a whole frame draws. The grids follow over those pixels. Parts as RenderPart.
  bool RenderRepaint(const TControl3D& root, const TCameraView& view, const TNodeSet& nodes,
                     TPartCursor& cursor, int64_t triangles);
  // The overlays over whatever the bound target holds (colour and depth of the rest).
  void RenderOverlays(const TControl3D& root, const TCameraView& view);
  // Triangles of the meshes a frame of this kind draws.
  static int64_t Triangles(const TControl3D& root, TFrameKind kind);
  // The paints of the surfaces a still frame draws.
  static TPaints Paints(const TControl3D& root);
  // Triangles of the meshes whose upload the GPU refused since the last call, each mesh counted
  // once until it uploads again.
  int64_t TakeRefusedTriangles() { return std::exchange(refusedTriangles_, 0); }
  // Vertices of the meshes sent to the GPU since the last call.
  int64_t TakeUploadedVertices() { return std::exchange(uploadedVertices_, 0); }
  // Frustum instances sent to the GPU since the last call.
  int64_t TakeUploadedFrusta() { return std::exchange(uploadedFrusta_, 0); }

 private:
  struct TItem {
    const TControl3D* Node;
    QMatrix4x4 Model;
  };
  struct TGpuEntry {
    QPointer<const QObject> Node;
    std::unique_ptr<TGpuMesh> Mesh;
    std::unique_ptr<TGpuFrusta> Frusta;
    bool Reported = false;  // its refused upload was counted
  };
  struct TTextureEntry {
    QPointer<const QObject> Material;
    uint64_t Revision = 0;
    std::unique_ptr<TGpuTexture> Texture;
  };

  void Collect(const TControl3D& node, const QMatrix4x4& parent);
  void Prepare(const TControl3D& root, const TCameraView& view);
  void Clear(TAlphaColor background);
  void DrawSurfaces(TFrameKind kind);
  void DrawGrids();
  // Surfaces that `which` takes, from the cursor on, for about `triangles`; true once all are.
  template <class Which>
  bool DrawRun(TPartCursor& cursor, int64_t triangles, Which which);
  void Finish();
  TGpuMesh& Gpu(const TControl3D& node, const TMeshData& data);
  TGpuFrusta& GpuFrusta(const TFrustumMesh& node);
  // Frusta [first, first + count) of a frustum mesh (count < 0: all).
  void DrawFrusta(const TItem& item, const TFrustumMesh& frusta, int64_t first, int64_t count);
  void ApplyMaterial(const TMaterialSource* material);
  void SetCulling(bool cullBackFaces);
  // Indices [first, first + count) of a mesh (count < 0: all); other shapes are drawn whole.
  void DrawSurface(const TItem& item, int64_t first = 0, int64_t count = -1);
  void DrawGrid(const TItem& item);
  void Sweep();
  // The node's mesh is part way up to the GPU.
  bool Uploading(const TControl3D& node) const;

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
  int64_t uploadedFrusta_ = 0;
  int64_t* uploadBudget_ = nullptr;  // bytes a part may still send; none: no limit
};
