#pragma once
// A bounding volume hierarchy over a mesh's triangles, so a pick ray tests a few dozen
// triangles instead of all of them. Binned surface-area splits, flat 32-byte nodes, triangles
// referenced by their number in the index buffer (no copy of the vertices is kept).
//
// It is built from a snapshot of the positions and indices, so a worker thread can build it
// while the user interface goes on changing the mesh, and it is cast against the mesh's live
// data of the same revision. A cast runs the same triangle test as RayMesh over every triangle
// whose padded box the ray meets, so both give the same nearest hit.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "scene/RayCast.h"

// The positions and indices of a mesh, copied at one revision.
struct TMeshSnapshot {
  std::vector<TPoint3D> Positions;
  std::vector<uint32_t> Indices;
  static TMeshSnapshot Of(const TMeshData& data);
  int64_t Triangles() const { return static_cast<int64_t>(Indices.size() / 3); }
};

class TMeshBvh {
 public:
  // An empty hierarchy: every cast misses.
  TMeshBvh() = default;
  // Builds over the triangles of the given arrays. A build whose cancelled flag is raised stops
  // early and returns an empty hierarchy; the flag is polled every few thousand triangles.
  static TMeshBvh Build(const TPoint3D* positions, int64_t positionCount, const uint32_t* indices,
                        int64_t indexCount, const std::atomic<bool>* cancelled = nullptr);
  static TMeshBvh Build(const TMeshSnapshot& mesh, const std::atomic<bool>* cancelled = nullptr);

  // Nearest hit (t >= 0) of the ray on the triangles of data, which must hold what the
  // hierarchy was built from.
  std::optional<float> Cast(const TRay& ray, const TMeshData& data) const;

  int64_t NodeCount() const { return static_cast<int64_t>(nodes_.size()); }
  // Heap bytes held by the hierarchy.
  int64_t MemoryBytes() const;

 private:
  struct TNode {
    float Min[3], Max[3];
    uint32_t First;  // a leaf's first entry in triangles_, an inner node's left child
    uint32_t Count;  // triangles of a leaf; 0 for an inner node, whose right child is First + 1
  };
  class TBuilder;
  std::vector<TNode> nodes_;
  std::vector<uint32_t> triangles_;
  // Triangles with a corner that is not finite have no box; they are tested on every cast.
  std::vector<uint32_t> loose_;
};
