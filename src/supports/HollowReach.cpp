#include "HollowReach.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The band's nodes by their places in the job's grid: the places in rising order, each with
// its node's number. The band comes in that order (its rings are read so); were it not, it is
// sorted here.
class TPlaces {
 public:
  TPlaces(const tCavityJob& job, const std::vector<tBandNode>& band)
      : job_(job), places_(band.size()), numbers_(band.size()) {
    std::iota(numbers_.begin(), numbers_.end(), uint32_t{0});
    tbb::parallel_for(size_t(0), band.size(), [&](size_t k) { places_[k] = Place(band[k]); });
    if (std::is_sorted(places_.begin(), places_.end())) return;
    std::sort(numbers_.begin(), numbers_.end(),
              [&](uint32_t a, uint32_t b) { return places_[a] < places_[b]; });
    std::sort(places_.begin(), places_.end());
  }
  size_t Place(const tBandNode& n) const {
    return size_t(n.i - job_.origin[0]) +
           size_t(job_.dims[0]) *
               (size_t(n.j - job_.origin[1]) + size_t(job_.dims[1]) * size_t(n.k - job_.origin[2]));
  }
  size_t size() const { return places_.size(); }
  size_t PlaceAt(size_t at) const { return places_[at]; }
  uint32_t NumberAt(size_t at) const { return numbers_[at]; }

  // Finds places asked in rising order (mostly) a few steps on from the last one found.
  class TCursor {
   public:
    explicit TCursor(const TPlaces& places) : p_(places.places_) {}
    // The position of `place`, or none.
    bool Find(size_t place, size_t& at) {
      for (int32_t step = 0; at_ < p_.size() && p_[at_] < place && step < 8; ++step) ++at_;
      if (at_ > 0 && (at_ >= p_.size() || p_[at_] > place) && p_[at_ - 1] >= place)
        at_ = size_t(std::lower_bound(p_.begin(), p_.end(), place) - p_.begin());
      else if (at_ < p_.size() && p_[at_] < place)
        at_ = size_t(std::lower_bound(p_.begin() + ptrdiff_t(at_), p_.end(), place) - p_.begin());
      at = at_;
      return at_ < p_.size() && p_[at_] == place;
    }

   private:
    const std::vector<size_t>& p_;
    size_t at_ = 0;
  };

 private:
  const tCavityJob& job_;
  std::vector<size_t> places_;
  std::vector<uint32_t> numbers_;
};

constexpr size_t kPart = 65536;

size_t Parts(size_t n) {
  return (n + kPart - 1) / kPart;
}

// Runs take(part, from, to) over [0, n) in parts of kPart side by side.
template <class F>
void InParts(size_t n, F&& take) {
  tbb::parallel_for(size_t(0), Parts(n), [&](size_t part) {
    take(part, part * kPart, std::min(n, (part + 1) * kPart));
  });
}

}  // namespace

std::vector<float> CavityValues(const tCavityJob& job, const std::vector<tBandNode>& band,
                                double closingRadiusMm) {
  const double h = job.cellMm, wall = job.wallMm, eDepth = wall + closingRadiusMm;
  // A cell to spare: the crossings between nodes round E's corners, and a corner of C_T lies
  // exactly r sqrt 3 from E's, where a distance a little long would cut it.
  const double reach = closingRadiusMm * std::sqrt(3.0) + h;
  const TPlaces places(job, band);
  std::vector<uint8_t> nodes(size_t(job.dims[0]) * size_t(job.dims[1]) * size_t(job.dims[2]));
  tbb::parallel_for(size_t(0), band.size(), [&](size_t k) {
    nodes[places.Place(band[k])] = uint8_t(band[k].mm >= wall - 2 * h && band[k].mm <= eDepth);
  });
  // E's boundary: where d passes wall + r between a node and the next along an axis, each
  // node's next found by walking the places beside it. Taken in parts side by side and joined
  // in the places' order, which is the band's, so the seeds come as from one loop over it.
  const size_t stride[3] = {1, size_t(job.dims[0]), size_t(job.dims[0]) * size_t(job.dims[1])};
  std::vector<std::vector<std::array<float, 3>>> parts(Parts(band.size()));
  InParts(band.size(), [&](size_t part, size_t from, size_t to) {
    TPlaces::TCursor next[3] = {TPlaces::TCursor(places), TPlaces::TCursor(places),
                                TPlaces::TCursor(places)};
    std::vector<std::array<float, 3>>& mine = parts[part];
    for (size_t at = from; at < to; ++at) {
      const tBandNode& a = band[places.NumberAt(at)];
      for (int32_t axis = 0; axis < 3; ++axis) {
        size_t found;
        if (!next[axis].Find(places.PlaceAt(at) + stride[axis], found)) continue;
        const tBandNode& b = band[places.NumberAt(found)];
        if ((a.mm > eDepth) == (b.mm > eDepth)) continue;
        std::array<float, 3> p{float(a.i - job.origin[0]), float(a.j - job.origin[1]),
                               float(a.k - job.origin[2])};
        p[size_t(axis)] += float((eDepth - a.mm) / (b.mm - a.mm));
        mine.push_back(p);
      }
    }
  });
  std::vector<std::array<float, 3>> seeds;
  for (const auto& part : parts) seeds.insert(seeds.end(), part.begin(), part.end());
  // Beyond the reach, and where no node lies in E, the cavity's field stays positive.
  std::vector<float> toE(band.size(), float(2 * h));
  const std::vector<tBandNode> near = NearestSeeds(job, nodes, std::move(seeds), reach + 1.5 * h);
  InParts(near.size(), [&](size_t, size_t from, size_t to) {  // each node once
    TPlaces::TCursor cursor(places);
    for (size_t k = from; k < to; ++k) {
      size_t at;
      if (cursor.Find(places.Place(near[k]), at))
        toE[places.NumberAt(at)] = float(near[k].mm - reach);
    }
  });
  std::vector<float> values(band.size());
  tbb::parallel_for(size_t(0), band.size(), [&](size_t k) {
    const double d = band[k].mm;
    const double e = d > eDepth ? eDepth - d - reach : toE[k];
    values[k] = float(std::max(wall - d, e));
  });
  return values;
}
