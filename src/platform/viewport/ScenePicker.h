#pragma once
// Finds the node under the pointer: the nearest shown node with HitTest set and a mouse
// handler bound that the pick ray meets. Grids are tested by their square, cubes by their box,
// meshes and extruded shapes by their triangles through a bounding volume hierarchy. No GL.
//
// Hierarchies of small meshes are built on the spot; those of large ones on a worker thread,
// from a copy of the mesh taken, a few megabytes a call, once it is seen at a new revision
// (Prepare, or a pick).
// Until that build is done the mesh is picked like this, so that the event loop never waits:
// - a hover (pointer move) passes through it as if it were not there;
// - a press or release tests its triangles one by one, once, and gets the exact answer.

#include <QPointer>
#include <memory>
#include <optional>
#include <unordered_map>

#include "scene/BvhWorker.h"
#include "scene/RayCast.h"
#include "viewport/ShapeCache.h"

struct TPick {
  TControl3D* Node = nullptr;
  float Distance = 0;  // from the ray's start, in scene units
};

enum class TPickKind { Hover, Press };

class TScenePicker {
 public:
  // Meshes of up to syncTriangles triangles get their hierarchy built on the calling thread.
  static constexpr int64_t kSyncTriangles = 20000;
  // Bytes of a large mesh copied for its build in one call.
  static constexpr int64_t kCopyBytes = 4 << 20;
  explicit TScenePicker(TShapeCache& shapes, int64_t syncTriangles = kSyncTriangles)
      : shapes_(shapes), syncTriangles_(syncTriangles) {}
  std::optional<TPick> Pick(TControl3D& root, const TRay& sceneRay,
                            TPickKind kind = TPickKind::Press);
  // Starts the build for the pickable meshes below root that changed, copying a part of at most
  // one large mesh per call so a call stays short; called by the viewport between events.
  void Prepare(TControl3D& root);
  // Blocks until the queued builds are done (benchmarks and tests only).
  void WaitForBuilds();
  // Heap bytes of the hierarchies built.
  int64_t MemoryBytes() const;

 private:
  struct TKey {
    const TMeshData* Data = nullptr;
    uint64_t Positions = 0, Indices = 0;
    int64_t Vertices = -1, IndexCount = -1;
    friend bool operator==(const TKey&, const TKey&) = default;
  };
  struct TEntry {
    QPointer<const QObject> Node;
    TKey Key;
    std::unique_ptr<TMeshBvh> Bvh;              // built for Key, when done
    std::shared_ptr<TBvhJob> Job;               // building for Key
    std::unique_ptr<TMeshSnapshot> Copy;        // being copied at Key, for a build
    bool Failed = false;                        // no memory for a hierarchy at Key: scan instead
    std::optional<std::optional<TBox>> Bounds;  // padded vertex bounds at Key, for a scan
  };
  void Visit(TControl3D& node, const QMatrix4x4& parent, const TRay& sceneRay, TPickKind kind,
             std::optional<TPick>& best);
  std::optional<float> HitLocal(const TControl3D& node, const TRay& local, TPickKind kind);
  std::optional<float> HitMesh(TEntry& e, const TMeshData& data, const TRay& local, TPickKind kind);
  const TMeshData* DataOf(const TControl3D& node);
  // The entry of node, brought to data's revision: a finished build adopted, a stale one
  // dropped, a new one started (if allowed). Returns whether it started copying a large mesh.
  TEntry& Current(const TControl3D& node, const TMeshData& data, bool mayCopyLarge,
                  bool* copiedLarge = nullptr);
  bool CopySome(TEntry& e, const TMeshData& data);
  void Sweep();

  TShapeCache& shapes_;
  int64_t syncTriangles_;
  std::unordered_map<const TControl3D*, TEntry> entries_;
  // Declared last: destroyed first, so its thread is stopped before the entries go.
  TBvhWorker worker_;
};

// Whether the node takes part in picking.
bool IsPickable(const TControl3D& node);
