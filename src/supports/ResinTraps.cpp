/*
 * Follows the uncured space of a print upwards layer by layer to find resin that is closed in and
 * hollows that act as suction cups. Each layer becomes runs of empty cells, which are joined
 * within the layer, then to the volumes of the layer below, and then counted. Volumes and cups are
 * union-find forests kept in vectors, so only roots hold current totals. Layers are cut in
 * parallel but must be added one by one from layer 0, since each reads the runs its predecessor
 * left.
 */
#include "ResinTraps.h"

#include <algorithm>
#include <numeric>

#include "IslandCheck.h"
#include "SupportSettings.h"

namespace {

// A volume of resin as the layers so far have joined it.
struct tVolume {
  // Its own index while it is a root, otherwise a lower index that leads to the root.
  int32_t parent;
  int64_t cells = 0;
  int32_t firstLayer = 0, lastLayer = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Where the volume has reached: the grid's edge, the first layer or the last. Any one of them
  // keeps it from being a trap.
  bool side = false, plate = false, top = false;
  int32_t cup = -1;  // the suction cup it forms or formed
};

// A hollow's record while it has no way to the sides. It stops changing once its volume reaches
// one, so it keeps the size and last layer from before the opening.
struct tCup {
  int32_t parent;  // cups that flow together become one
  int64_t cells = 0;
  int32_t firstLayer = 0, lastLayer = 0;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A stretch of uncured cells on row y, both ends included.
struct tRun {
  int32_t x0, x1, y;
  int32_t volume;  // during a layer: the run's local parent, then its volume
};

// Finds the root and shortens the path on the way: in a chain 5, 3, 1 the entry 5 ends up pointing
// straight at 1. Links lead to lower indices, so the walk ends.
template <typename T>
int32_t Root(std::vector<T>& v, int32_t i) {
  while (v[size_t(i)].parent != i) {
    v[size_t(i)].parent = v[size_t(v[size_t(i)].parent)].parent;
    i = v[size_t(i)].parent;
  }
  return i;
}

class TResinFlow {
 public:
  TResinFlow(const tGridFrame& f, int32_t layers) : f_(f), layers_(layers) {}

  // Layer k's cells (w x h, 1 where cured); layers come in order from 0.
  void Add(int32_t k, const uint8_t* cells) {
    Runs(cells);
    JoinInLayer();
    JoinBelow(k);
    Account(k);
    // The runs now carry their volumes and serve as the layer below for the next call.
    std::swap(below_, here_);
  }

  // To be called after the last layer, as a volume still open at the top is only known then.
  tTrapReport Report() {
    tTrapReport r;
    r.cellMm = f_.cell;
    r.layers = layers_;
    // Cells of 0.1 mm and layers of 0.05 mm give 0.0005 cubic millimetres a cell, so 20000 cells
    // make 10.
    const double cellMm3 = f_.cell * f_.cell * layerHeight;
    for (size_t i = 0; i < volumes_.size(); ++i) {
      const tVolume& v = volumes_[i];
      // A volume that was joined to another is passed over, as its cells already count in the
      // root.
      if (v.parent != int32_t(i) || v.side || v.plate || v.top) continue;
      Add(r, TTrapKind::trap, double(v.cells) * cellMm3, v.firstLayer, v.lastLayer, v);
    }
    // A pocket closed on all sides is listed here as well as among the traps, because Account
    // gives a cup to each volume without a way to the sides.
    for (size_t i = 0; i < cups_.size(); ++i) {
      const tCup& c = cups_[i];
      if (c.parent != int32_t(i)) continue;
      Add(r, TTrapKind::suctionCup, double(c.cells) * cellMm3, c.firstLayer, c.lastLayer, c);
    }
    return r;
  }

  double layerHeight = 0.05;

 private:
  template <typename T>
  void Add(tTrapReport& r, TTrapKind kind, double volume, int32_t first, int32_t last,
           const T& box) const {
    // The box's last cell is included, so its far edge lies one cell further: cells 3 to 5 of 0.1
    // mm run from 0.3 to 0.6 mm past the grid's origin.
    if (volume < kMinTrapMm3) return;
    r.traps.push_back({kind, volume, first, last, f_.x0 + box.x0 * f_.cell,
                       f_.y0 + box.y0 * f_.cell, f_.x0 + (box.x1 + 1) * f_.cell,
                       f_.y0 + (box.y1 + 1) * f_.cell});
  }

  // Cells 1 0 0 1 0 give the runs 1-2 and 4-4. Each run starts as its own parent, with its index
  // in the volume field.
  void Runs(const uint8_t* cells) {
    here_.clear();
    for (int32_t j = 0; j < f_.h; ++j) {
      const uint8_t* row = cells + size_t(j) * f_.w;
      for (int32_t i = 0; i < f_.w;) {
        if (row[i] != 0) {
          ++i;
          continue;
        }
        const int32_t start = i;
        while (i < f_.w && row[i] == 0) ++i;
        here_.push_back({start, i - 1, j, int32_t(here_.size())});
      }
    }
  }

  // The same walk as Root over the runs of this layer. It is valid only until JoinBelow replaces
  // the indices with volumes.
  int32_t LocalRoot(int32_t i) {
    while (here_[size_t(i)].volume != i) {
      here_[size_t(i)].volume = here_[size_t(here_[size_t(i)].volume)].volume;
      i = here_[size_t(i)].volume;
    }
    return i;
  }

  // Runs of neighbouring rows that share a column are one volume.
  void JoinInLayer() {
    size_t a = 0;  // first run of the row above the current one
    for (size_t b = 0; b < here_.size();) {
      const int32_t y = here_[b].y;
      size_t e = b;
      while (e < here_.size() && here_[e].y == y) ++e;
      while (a < b && here_[a].y < y - 1) ++a;
      // Sweeps two rows together. Runs 2-4 and 4-6 share column 4 and join; 2-4 and 5-6 touch only
      // at a corner and do not.
      for (size_t p = a, q = b; p < b && q < e;) {
        if (here_[p].x1 >= here_[q].x0 && here_[q].x1 >= here_[p].x0) {
          const int32_t rp = LocalRoot(int32_t(p)), rq = LocalRoot(int32_t(q));
          if (rp != rq) here_[size_t(std::max(rp, rq))].volume = std::min(rp, rq);
        }
        // The run that ends first can meet nothing further along the other row, so it is the one
        // to leave.
        if (here_[p].x1 < here_[q].x1)
          ++p;
        else
          ++q;
      }
      a = b;
      b = e;
    }
  }

  // Each local region becomes a volume: the one of the layer below it overlaps, or a new one.
  void JoinBelow(int32_t k) {
    // Indexed by a region's local root; -1 means nothing below it has been met yet.
    std::vector<int32_t>& volumeOf = scratch_;
    volumeOf.assign(here_.size(), -1);
    // Both lists are in row and column order, so one pass over the two finds the overlaps.
    for (size_t p = 0, q = 0; p < below_.size() && q < here_.size();) {
      const tRun &lo = below_[p], &hi = here_[q];
      if (lo.y != hi.y) {
        if (lo.y < hi.y)
          ++p;
        else
          ++q;
        continue;
      }
      if (lo.x1 >= hi.x0 && hi.x1 >= lo.x0) {
        const int32_t local = LocalRoot(int32_t(q));
        const int32_t v = Root(volumes_, lo.volume);
        int32_t& mine = volumeOf[size_t(local)];
        // A region lying over two volumes connects them, so they become one from here on.
        mine = mine < 0 ? v : Union(mine, v);
      }
      if (lo.x1 < hi.x1)
        ++p;
      else
        ++q;
    }
    for (size_t q = 0; q < here_.size(); ++q) {
      const int32_t local = LocalRoot(int32_t(q));
      int32_t& v = volumeOf[size_t(local)];
      if (v < 0) {
        v = int32_t(volumes_.size());
        volumes_.push_back({v});
        volumes_.back().firstLayer = k;
        // The low corner starts beyond the grid so that the first run counted sets it.
        volumes_.back().x0 = f_.w, volumes_.back().y0 = f_.h;
      }
    }
    // Every run's local root first: the runs' parents are overwritten next.
    std::vector<int32_t>& local = scratch2_;
    local.resize(here_.size());
    for (size_t q = 0; q < here_.size(); ++q) local[q] = LocalRoot(int32_t(q));
    // Looked up once more, as a later region may have joined this volume to another.
    for (size_t q = 0; q < here_.size(); ++q)
      here_[q].volume = Root(volumes_, volumeOf[size_t(local[q])]);
  }

  // The lower index survives and takes over the totals, so callers must go on with the returned
  // index.
  int32_t Union(int32_t a, int32_t b) {
    a = Root(volumes_, a), b = Root(volumes_, b);
    if (a == b) return a;
    if (a > b) std::swap(a, b);
    tVolume &va = volumes_[size_t(a)], &vb = volumes_[size_t(b)];
    vb.parent = a;
    va.cells += vb.cells;
    va.firstLayer = std::min(va.firstLayer, vb.firstLayer);
    va.lastLayer = std::max(va.lastLayer, vb.lastLayer);
    va.x0 = std::min(va.x0, vb.x0), va.y0 = std::min(va.y0, vb.y0);
    va.x1 = std::max(va.x1, vb.x1), va.y1 = std::max(va.y1, vb.y1);
    // An opening on either part is an opening for the whole.
    va.side |= vb.side, va.plate |= vb.plate, va.top |= vb.top;
    if (va.cup < 0) {
      va.cup = vb.cup;
    } else if (vb.cup >= 0) {
      // Both parts had a cup, so the cups merge too and are reported once.
      const int32_t ca = Root(cups_, va.cup), cb = Root(cups_, vb.cup);
      if (ca != cb) cups_[size_t(std::max(ca, cb))].parent = std::min(ca, cb);
      va.cup = std::min(ca, cb);
    }
    return a;
  }

  // Counts the layer into its volumes first and deals with cups in a second pass, since a run late
  // in the layer may be the one that opens a volume to the side.
  void Account(int32_t k) {
    for (tRun& r : here_) {
      r.volume = Root(volumes_, r.volume);
      tVolume& v = volumes_[size_t(r.volume)];
      v.cells += r.x1 - r.x0 + 1;
      v.lastLayer = k;
      v.x0 = std::min(v.x0, r.x0), v.x1 = std::max(v.x1, r.x1);
      v.y0 = std::min(v.y0, r.y), v.y1 = std::max(v.y1, r.y);
      if (r.x0 == 0 || r.x1 == f_.w - 1 || r.y == 0 || r.y == f_.h - 1) v.side = true;
      if (k == 0) v.plate = true;
      if (k == layers_ - 1) v.top = true;
    }
    // Volumes the film closes at this layer with no way to the sides: suction cups.
    for (const tRun& r : here_) {
      tVolume& v = volumes_[size_t(r.volume)];
      if (v.side) continue;
      if (v.cup < 0) {
        v.cup = int32_t(cups_.size());
        cups_.push_back({v.cup});
        cups_.back().firstLayer = k;
      }
      v.cup = Root(cups_, v.cup);
      tCup& c = cups_[size_t(v.cup)];
      c.lastLayer = k;
      // A volume with several runs in this layer comes by once for each, so its total is taken
      // over rather than added.
      c.cells = std::max(c.cells, v.cells);
      c.x0 = v.x0, c.y0 = v.y0, c.x1 = v.x1, c.y1 = v.y1;
    }
  }

  tGridFrame f_;
  int32_t layers_;
  std::vector<tRun> below_, here_;
  // Kept between layers to reuse their storage; their contents mean nothing after JoinBelow.
  std::vector<int32_t> scratch_, scratch2_;
  std::vector<tVolume> volumes_;
  std::vector<tCup> cups_;
};

}  // namespace

int32_t tTrapReport::Count(TTrapKind kind) const {
  return int32_t(std::count_if(traps.begin(), traps.end(),
                               [&](const tResinTrap& t) { return t.kind == kind; }));
}

tTrapReport CheckResinTraps(const std::vector<tLayerObject>& objects, double layerHeight,
                            int32_t threads, const tSupportProgress& progress,
                            const std::atomic<bool>* cancel) {
  // Put this way round so that NaN is refused too.
  if (!(layerHeight > 0))
    throw ESupportError("The layer height must be above 0 mm for the resin traps check");
  const TLayerSlicer slicer(objects, cancel);
  if (cancel != nullptr && cancel->load()) throw ESupportCancelled();
  tTrapReport empty;
  // Objects without any height give a report with no traps.
  if (!(slicer.MaxZ() > slicer.MinZ())) return empty;
  const tGridFrame frame = PlateCellFrame(objects);
  const int32_t layers = LayerCount(slicer.MaxZ(), layerHeight);
  TResinFlow flow(frame, layers);
  flow.layerHeight = layerHeight;
  // Layers are cut in batches on the workers and joined in order on this thread.
  const int32_t batch = 8 * std::max(1, threads);
  const size_t cells = size_t(frame.w) * frame.h;
  // One byte per cell for each layer of a batch: a grid of 1000 x 1000 cells on 4 threads takes 32
  // layers, or 32 million bytes.
  std::vector<uint8_t> grid(cells * size_t(batch));
  for (int32_t k0 = 0; k0 < layers; k0 += batch) {
    const int32_t n = std::min(batch, layers - k0);
    // Each worker writes only its own layer's part of the grid, so no lock is needed.
    ParallelLayers(n, threads, cancel, [&](int32_t i) {
      tRepairCounts repairs;
      FillContours(slicer.Cut(LayerCutHeight(k0 + i, layerHeight), repairs), frame,
                   grid.data() + cells * size_t(i));
    });
    for (int32_t i = 0; i < n; ++i) flow.Add(k0 + i, grid.data() + cells * size_t(i));
    // Reported after joining, so the count covers finished layers and ends at the total.
    if (progress) progress(k0 + n, layers);
  }
  return flow.Report();
}
