/*
 * Casts a scene ray through the node tree and keeps the nearest hit among the pickable nodes. Pick
 * and Prepare both drop the entries of destroyed nodes, then walk the visible tree and bring mesh
 * entries up to date through Current. An entry goes from a partial copy to a worker job to a
 * finished hierarchy, or straight to a hierarchy when the mesh is small.
 */
#include "ScenePicker.h"

#include <algorithm>
#include <utility>

bool IsPickable(const TControl3D& node) {
  return node.HitTest() && (node.OnMouseDown || node.OnMouseMove || node.OnMouseUp);
}

const TMeshData* TScenePicker::DataOf(const TControl3D& node) {
  if (const auto* mesh = dynamic_cast<const TMesh*>(&node)) return &mesh->Data();
  if (dynamic_cast<const TExtrudedShape3D*>(&node)) return shapes_.Geometry(node).Data;
  return nullptr;
}

TScenePicker::TEntry& TScenePicker::Current(const TControl3D& node, const TMeshData& data,
                                            bool mayCopyLarge, bool* copiedLarge) {
  TEntry& e = entries_[&node];
  const TKey key{&data, data.VertexBuffer.PositionsRevision(), data.IndexBuffer.Revision(),
                 data.VertexBuffer.Length(), data.IndexBuffer.Length()};
  // A new node can reuse a destroyed one's address; the QPointer is null by then, so the old entry
  // isn't taken for the new node's.
  if (e.Node != &node || e.Node.isNull() || !(e.Key == key)) {
    // Resetting the entry drops only this share of the job, so the flag is set while the job is
    // still reachable.
    if (e.Job) e.Job->Cancelled = true;
    e = TEntry{};
    e.Node = &node;
    e.Key = key;
  }
  // Failed and Result are read only once Done is seen; acquire order keeps these reads behind that
  // check.
  if (e.Job && e.Job->Done.load(std::memory_order_acquire)) {
    e.Failed = e.Job->Failed;
    if (!e.Failed) e.Bvh = std::make_unique<TMeshBvh>(std::move(e.Job->Result));
    e.Job.reset();
  }
  // Failed lasts until the key changes, so a mesh that ran out of memory isn't tried again on
  // every call.
  if (e.Bvh || e.Job || e.Failed || (e.Copy && !mayCopyLarge)) return e;
  try {
    // With the default limit, 60000 indices make 20000 triangles and build here; 60003 go to the
    // worker.
    if (data.IndexBuffer.Length() / 3 <= syncTriangles_) {
      e.Bvh = std::make_unique<TMeshBvh>(
          TMeshBvh::Build(data.VertexBuffer.VerticesData(), data.VertexBuffer.Length(),
                          data.IndexBuffer.Data(), data.IndexBuffer.Length()));
    } else if (mayCopyLarge) {
      if (CopySome(e, data)) e.Job = worker_.Submit(std::move(*std::exchange(e.Copy, {})));
      if (copiedLarge != nullptr) *copiedLarge = true;
    }
  } catch (const std::bad_alloc&) {
    e.Copy.reset();
    e.Failed = true;
  }
  return e;
}

// Copying a big mesh at once held the event loop for tens of milliseconds: the copy goes on
// over several calls, kCopyBytes a call. True once complete.
bool TScenePicker::CopySome(TEntry& e, const TMeshData& data) {
  if (!e.Copy) {
    e.Copy = std::make_unique<TMeshSnapshot>();
    e.Copy->Positions.reserve(size_t(data.VertexBuffer.Length()));
    e.Copy->Indices.reserve(size_t(data.IndexBuffer.Length()));
  }
  int64_t left = kCopyBytes;
  // Resumes at the size already copied, and both arrays share one budget: with 12-byte elements a
  // call takes at most 4194304 / 12 = 349525.
  const auto append = [&left](auto& to, const auto* from, int64_t length) {
    const auto done = int64_t(to.size());
    const int64_t n = std::min(length - done, left / int64_t(sizeof(*from)));
    if (n <= 0) return;
    to.insert(to.end(), from + done, from + done + n);
    left -= n * int64_t(sizeof(*from));
  };
  append(e.Copy->Positions, data.VertexBuffer.VerticesData(), data.VertexBuffer.Length());
  append(e.Copy->Indices, data.IndexBuffer.Data(), data.IndexBuffer.Length());
  return int64_t(e.Copy->Positions.size()) == data.VertexBuffer.Length() &&
         int64_t(e.Copy->Indices.size()) == data.IndexBuffer.Length();
}

std::optional<float> TScenePicker::HitMesh(TEntry& e, const TMeshData& data, const TRay& local,
                                           TPickKind kind) {
  if (e.Bvh) return e.Bvh->Cast(local, data);
  if (kind == TPickKind::Hover) return std::nullopt;
  if (!e.Bounds) {
    const auto box = BoundsOf(data.VertexBuffer);
    // The outer optional says the bounds were computed, the inner whether there is a box, so a
    // mesh without one is remembered as a miss.
    e.Bounds = box ? std::optional(PaddedForPicking(*box)) : std::nullopt;
  }
  return *e.Bounds ? RayMesh(local, data, **e.Bounds) : std::nullopt;
}

std::optional<float> TScenePicker::HitLocal(const TControl3D& node, const TRay& local,
                                            TPickKind kind) {
  if (const auto* grid = dynamic_cast<const TGrid3D*>(&node))
    return RayPlaneSquare(local, grid->Width, grid->Height);
  if (const auto* cube = dynamic_cast<const TCube*>(&node)) {
    const QVector3D half(cube->Width() / 2, cube->Height() / 2, cube->Depth() / 2);
    return RayBox(local, {-half, half});
  }
  const TMeshData* data = DataOf(node);
  if (data == nullptr) return std::nullopt;
  return HitMesh(Current(node, *data, true), *data, local, kind);
}

void TScenePicker::Visit(TControl3D& node, const QMatrix4x4& parent, const TRay& sceneRay,
                         TPickKind kind, std::optional<TPick>& best) {
  if (!node.Visible()) return;
  const QMatrix4x4 model = parent * LocalMatrix(node);
  if (IsPickable(node)) {
    bool invertible = false;
    const QMatrix4x4 toLocal = model.inverted(&invertible);
    if (invertible) {
      const TRay local = TransformRay(toLocal, sceneRay);
      if (const auto t = HitLocal(node, local, kind)) {
        // The ray parameter belongs to the node's own space, so the hit is mapped back before
        // measuring: under a scale of 2, 3 local units are 6 in the scene.
        const QVector3D at = model.map(local.Pos + *t * local.Dir);
        const float distance = (at - sceneRay.Pos).length();
        // On equal distances the node visited first stays, a parent before its children.
        if (!best || distance < best->Distance) best = TPick{&node, distance};
      }
    }
  }
  for (TControl3D* child : node.Children()) Visit(*child, model, sceneRay, kind, best);
}

void TScenePicker::Sweep() {
  std::erase_if(entries_, [](auto& kv) {
    if (!kv.second.Node.isNull()) return false;
    if (kv.second.Job) kv.second.Job->Cancelled = true;
    return true;
  });
}

std::optional<TPick> TScenePicker::Pick(TControl3D& root, const TRay& sceneRay, TPickKind kind) {
  Sweep();
  std::optional<TPick> best;
  Visit(root, QMatrix4x4(), sceneRay, kind, best);
  return best;
}

void TScenePicker::Prepare(TControl3D& root) {
  Sweep();
  bool copied = false;
  auto visit = [&](auto& self, const TControl3D& node) -> void {
    if (!node.Visible()) return;
    if (IsPickable(node)) {
      // Once one large mesh has been copied from, later nodes still adopt finished builds and
      // build small meshes.
      if (const TMeshData* data = DataOf(node)) Current(node, *data, !copied, &copied);
    }
    for (const TControl3D* child : node.Children()) self(self, *child);
  };
  visit(visit, root);
}

void TScenePicker::WaitForBuilds() {
  worker_.WaitIdle();
}

int64_t TScenePicker::MemoryBytes() const {
  int64_t bytes = 0;
  for (const auto& [node, e] : entries_) {
    if (e.Bvh) bytes += e.Bvh->MemoryBytes();
    // Counts a finished build that Current has yet to adopt.
    if (e.Job && e.Job->Done.load(std::memory_order_acquire)) bytes += e.Job->Result.MemoryBytes();
  }
  return bytes;
}
