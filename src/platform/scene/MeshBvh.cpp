/*
 * Builds a tree of boxes over a mesh's triangles and walks it to find a ray's nearest hit. Build
 * runs TBuilder in two steps: Collect makes a box and a centre for each usable triangle, then
 * Split divides the root until the leaves are small, reordering triangles_ so that a leaf is a
 * contiguous run. Cast tests loose_ first, then descends through the boxes, nearer child first,
 * and drops those entered beyond the best hit. Triangles keep their index buffer numbers
 * throughout, which is how Cast finds their corners in the live mesh.
 */
#include "MeshBvh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBins = 16;
constexpr uint32_t kLeafSize = 4;     // always split above this, unless the split gains nothing
constexpr uint32_t kMaxLeafSize = 8;  // and never keep more than this in one leaf
constexpr int64_t kPollEvery = 1 << 16;

struct TAabb {
  // Starts inside out, so the first Grow sets both ends and growing by an empty box changes
  // nothing.
  std::array<float, 3> Lo{kInf, kInf, kInf}, Hi{-kInf, -kInf, -kInf};
  void Grow(const float p[3]) {
    for (int a = 0; a < 3; ++a) Lo[a] = std::min(Lo[a], p[a]), Hi[a] = std::max(Hi[a], p[a]);
  }
  void Grow(const TAabb& b) {
    for (int a = 0; a < 3; ++a) Lo[a] = std::min(Lo[a], b.Lo[a]), Hi[a] = std::max(Hi[a], b.Hi[a]);
  }
  // Half the surface area; what the split cost compares.
  float Area() const {
    // An empty box would otherwise come out infinite, and zero triangles times that is NaN in the
    // split cost.
    if (Lo[0] > Hi[0]) return 0;
    const float x = Hi[0] - Lo[0], y = Hi[1] - Lo[1], z = Hi[2] - Lo[2];
    return x * y + y * z + z * x;
  }
};

bool Finite(const TPoint3D& p) {
  return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z);
}

// The slab test of RayBox, with the reciprocal of the direction taken once per cast.
struct TSlab {
  float O[3], D[3], Inv[3];
  explicit TSlab(const TRay& r) {
    for (int a = 0; a < 3; ++a) O[a] = r.Pos[a], D[a] = r.Dir[a], Inv[a] = 1.0f / r.Dir[a];
  }
  // Intersects the ray's spans between the three pairs of planes and returns where it enters the
  // box, or 0 when it starts inside. With O = 0 and D = 2, planes at 4 and 6 give the span 2 to 3.
  // A box wholly behind the origin is a miss, since tNear starts at 0.
  std::optional<float> Enter(const float lo[3], const float hi[3]) const {
    float tNear = 0, tFar = kInf;
    for (int a = 0; a < 3; ++a) {
      // A ray parallel to the planes has an infinite Inv, and 0 times infinity is NaN, so the
      // origin alone decides.
      if (D[a] == 0) {
        if (O[a] < lo[a] || O[a] > hi[a]) return std::nullopt;
        continue;
      }
      float t1 = (lo[a] - O[a]) * Inv[a], t2 = (hi[a] - O[a]) * Inv[a];
      if (t1 > t2) std::swap(t1, t2);
      tNear = std::max(tNear, t1);
      tFar = std::min(tFar, t2);
      if (!(tNear <= tFar)) return std::nullopt;
    }
    return tNear;
  }
};

}  // namespace

TMeshSnapshot TMeshSnapshot::Of(const TMeshData& data) {
  const TPoint3D* p = data.VertexBuffer.VerticesData();
  const uint32_t* i = data.IndexBuffer.Data();
  TMeshSnapshot s;
  s.Positions.assign(p, p + data.VertexBuffer.Length());
  s.Indices.assign(i, i + data.IndexBuffer.Length());
  return s;
}

class TMeshBvh::TBuilder {
 public:
  TBuilder(TMeshBvh& out, const std::atomic<bool>* cancelled) : out_(out), cancelled_(cancelled) {}

  void Collect(const TPoint3D* p, int64_t np, const uint32_t* idx, int64_t ni) {
    // One or two indices left over at the end are ignored: 7 indices make 2 triangles.
    const int64_t triangles = ni / 3;
    boxes_.reserve(static_cast<size_t>(triangles));
    centres_.reserve(static_cast<size_t>(triangles));
    out_.triangles_.reserve(static_cast<size_t>(triangles));
    for (int64_t k = 0; k < triangles; ++k) {
      const uint32_t i0 = idx[3 * k], i1 = idx[3 * k + 1], i2 = idx[3 * k + 2];
      if (i0 >= np || i1 >= np || i2 >= np) continue;  // the linear scan skips these too
      const TPoint3D& a = p[i0];
      const TPoint3D& b = p[i1];
      const TPoint3D& c = p[i2];
      if (!Finite(a) || !Finite(b) || !Finite(c)) {
        out_.loose_.push_back(static_cast<uint32_t>(k));
        continue;
      }
      TAabb box;
      for (const TPoint3D* q : {&a, &b, &c}) box.Grow(&q->X);
      boxes_.push_back(box);
      centres_.push_back({0.5f * (box.Lo[0] + box.Hi[0]), 0.5f * (box.Lo[1] + box.Hi[1]),
                          0.5f * (box.Lo[2] + box.Hi[2])});
      out_.triangles_.push_back(static_cast<uint32_t>(k));
    }
  }

  // Splits nodes until every leaf is small; false when cancelled.
  bool Split() {
    const auto n = static_cast<uint32_t>(out_.triangles_.size());
    if (n == 0) return true;
    TAabb all;
    for (const TAabb& b : boxes_) all.Grow(b);
    float largest = 0;
    for (int a = 0; a < 3; ++a)
      largest = std::max({largest, std::fabs(all.Lo[a]), std::fabs(all.Hi[a])});
    pad_ = PickPad(largest);
    out_.nodes_.reserve(static_cast<size_t>(n / 2 + 1));
    // The root begins as one leaf over everything; SplitNode fills in its box.
    out_.nodes_.push_back({{}, {}, 0, n});
    std::vector<uint32_t> open = {0};
    int64_t work = 0;
    while (!open.empty()) {
      const uint32_t node = open.back();
      open.pop_back();
      work += out_.nodes_[node].Count;
      if (work > kPollEvery) {
        work = 0;
        if (cancelled_ != nullptr && cancelled_->load(std::memory_order_relaxed)) return false;
      }
      if (SplitNode(node)) {
        open.push_back(out_.nodes_[node].First + 1);
        open.push_back(out_.nodes_[node].First);
      }
    }
    return true;
  }

 private:
  struct TBin {
    TAabb Box;
    uint32_t Count = 0;
  };
  struct TPlan {
    int Axis = -1;
    int Bin = 0;  // the left side takes bins [0, Bin]
    float Cost = kInf;
  };

  float Centroid(uint32_t e, int a) const { return centres_[e][a]; }

  // Sets the node's box; returns true when it became an inner node with two new children.
  bool SplitNode(uint32_t node) {
    const uint32_t first = out_.nodes_[node].First, count = out_.nodes_[node].Count;
    TAabb box, centres;
    for (uint32_t e = first; e < first + count; ++e) {
      box.Grow(boxes_[e]);
      centres.Grow(centres_[e].data());
    }
    // Use n only before the push_back calls below, which may reallocate nodes_.
    TNode& n = out_.nodes_[node];
    for (int a = 0; a < 3; ++a) n.Min[a] = box.Lo[a] - pad_, n.Max[a] = box.Hi[a] + pad_;
    if (count <= kLeafSize) return false;
    const TPlan plan = Plan(first, count, centres);
    uint32_t mid = first + count / 2;
    if (plan.Axis >= 0) {
      // A leaf costs its count times its area. Six triangles in an area of 10 cost 60, so a plan
      // of 60 or more leaves them together; nine are split whatever the cost.
      if (plan.Cost >= float(count) * box.Area() && count <= kMaxLeafSize) return false;
      mid = Partition(first, count, plan, centres);
    }
    // Centres all in one place (or a partition that left a side empty): halve by position.
    if (mid == first || mid == first + count) mid = first + count / 2;
    // The children are appended as a pair, since a node stores only the left one's number.
    const auto left = static_cast<uint32_t>(out_.nodes_.size());
    out_.nodes_[node].First = left;
    out_.nodes_[node].Count = 0;
    out_.nodes_.push_back({{}, {}, first, mid - first});
    out_.nodes_.push_back({{}, {}, mid, first + count - mid});
    return true;
  }

  // Needs Hi above Lo on the axis. Centres from 2 to 10 give 16 / 8 = 2, so a centre at 5 falls in
  // bin 6, and one at 10 reaches 16, which BinOf clamps to 15.
  static float BinScale(int axis, const TAabb& centres) {
    return float(kBins) / (centres.Hi[axis] - centres.Lo[axis]);
  }
  int BinOf(uint32_t e, int axis, const TAabb& centres, float scale) const {
    const int b = int((Centroid(e, axis) - centres.Lo[axis]) * scale);
    return std::clamp(b, 0, kBins - 1);
  }

  // Picks the cheapest of up to 45 cuts, 15 between the bins of each of three axes, by count times
  // area summed over both sides. Axis stays -1 when the centres have no spread or no cost is
  // finite.
  TPlan Plan(uint32_t first, uint32_t count, const TAabb& centres) const {
    TPlan best;
    for (int axis = 0; axis < 3; ++axis) {
      if (!(centres.Hi[axis] > centres.Lo[axis])) continue;
      std::array<TBin, kBins> bins;
      const float scale = BinScale(axis, centres);
      for (uint32_t e = first; e < first + count; ++e) {
        TBin& bin = bins[BinOf(e, axis, centres, scale)];
        bin.Box.Grow(boxes_[e]);
        ++bin.Count;
      }
      // Costs of every left side from a sweep up, of every right side from a sweep down.
      std::array<float, kBins> leftCost{};
      TAabb grown;
      uint32_t seen = 0;
      for (int b = 0; b < kBins - 1; ++b) {
        grown.Grow(bins[b].Box);
        seen += bins[b].Count;
        leftCost[b] = float(seen) * grown.Area();
      }
      grown = {};
      seen = 0;
      for (int b = kBins - 1; b > 0; --b) {
        grown.Grow(bins[b].Box);
        seen += bins[b].Count;
        // leftCost[b - 1] covers bins 0 to b - 1 and the sweep covers b to 15, so together they
        // count the node's triangles once.
        const float cost = leftCost[b - 1] + float(seen) * grown.Area();
        if (cost < best.Cost) best = {axis, b - 1, cost};
      }
    }
    return best;
  }

  // Reorders the node's entries so that bins up to plan.Bin come first, and returns where the
  // right side starts. It needs the same centres box as Plan, or entries would land in other bins.
  // With Bin = 3, entries in bins 5, 2, 7, 1 become 1, 2, 7, 5 and the result is first + 2.
  uint32_t Partition(uint32_t first, uint32_t count, const TPlan& plan, const TAabb& centres) {
    uint32_t i = first, j = first + count;
    const float scale = BinScale(plan.Axis, centres);
    while (i < j) {
      if (BinOf(i, plan.Axis, centres, scale) <= plan.Bin) {
        ++i;
      } else {
        // The entry swapped in from the back has not been looked at yet, so i stays.
        --j;
        std::swap(out_.triangles_[i], out_.triangles_[j]);
        std::swap(boxes_[i], boxes_[j]);
        std::swap(centres_[i], centres_[j]);
      }
    }
    return i;
  }

  TMeshBvh& out_;
  const std::atomic<bool>* cancelled_;
  std::vector<TAabb> boxes_;  // follows triangles_ entry by entry
  std::vector<std::array<float, 3>> centres_;
  float pad_ = 0;
};

TMeshBvh TMeshBvh::Build(const TPoint3D* positions, int64_t positionCount, const uint32_t* indices,
                         int64_t indexCount, const std::atomic<bool>* cancelled) {
  TMeshBvh bvh;
  TBuilder builder(bvh, cancelled);
  builder.Collect(positions, positionCount, indices, indexCount);
  // A cancelled tree has nodes without boxes, so none of it is returned.
  if (!builder.Split()) return {};
  bvh.nodes_.shrink_to_fit();
  bvh.triangles_.shrink_to_fit();
  return bvh;
}

TMeshBvh TMeshBvh::Build(const TMeshSnapshot& mesh, const std::atomic<bool>* cancelled) {
  return Build(mesh.Positions.data(), static_cast<int64_t>(mesh.Positions.size()),
               mesh.Indices.data(), static_cast<int64_t>(mesh.Indices.size()), cancelled);
}

std::optional<float> TMeshBvh::Cast(const TRay& ray, const TMeshData& data) const {
  const TPoint3D* v = data.VertexBuffer.VerticesData();
  const uint32_t* idx = data.IndexBuffer.Data();
  const int64_t vertexCount = data.VertexBuffer.Length();
  const int64_t triangleCount = data.IndexBuffer.Length() / 3;
  std::optional<float> best;
  auto test = [&](uint32_t k) {
    if (k >= triangleCount) return;
    // Widened first, as 3 * k wraps in 32 bits once k passes 1431655765.
    const uint32_t i0 = idx[3 * int64_t{k}], i1 = idx[3 * int64_t{k} + 1],
                   i2 = idx[3 * int64_t{k} + 2];
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) return;
    auto at = [&](uint32_t i) { return QVector3D(v[i].X, v[i].Y, v[i].Z); };
    const auto t = RayTriangle(ray, at(i0), at(i1), at(i2));
    if (t && (!best || *t < *best)) best = t;
  };
  for (const uint32_t k : loose_) test(k);
  if (nodes_.empty()) return best;

  const TSlab slab(ray);
  struct TOpen {
    uint32_t Node;
    float Enter;
  };
  std::vector<TOpen> open;
  open.reserve(64);
  if (const auto t = slab.Enter(nodes_[0].Min, nodes_[0].Max)) open.push_back({0, *t});
  while (!open.empty()) {
    const TOpen o = open.back();
    open.pop_back();
    // best may have improved since this node was pushed: with a hit at 2.5, a box entered at 3
    // cannot hold a nearer one.
    if (best && o.Enter > *best) continue;
    const TNode& n = nodes_[o.Node];
    if (n.Count > 0) {
      for (uint32_t e = n.First; e < n.First + n.Count; ++e) test(triangles_[e]);
      continue;
    }
    auto tl = slab.Enter(nodes_[n.First].Min, nodes_[n.First].Max);
    auto tr = slab.Enter(nodes_[n.First + 1].Min, nodes_[n.First + 1].Max);
    // The nearer child goes on top so it is searched first.
    if (tl && tr && *tl < *tr) {
      open.push_back({n.First + 1, *tr});
      open.push_back({n.First, *tl});
    } else {
      if (tl) open.push_back({n.First, *tl});
      if (tr) open.push_back({n.First + 1, *tr});
    }
  }
  return best;
}

int64_t TMeshBvh::MemoryBytes() const {
  return static_cast<int64_t>(nodes_.capacity() * sizeof(TNode) +
                              (triangles_.capacity() + loose_.capacity()) * sizeof(uint32_t));
}
