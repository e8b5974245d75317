#pragma once
// Which facets of one model can cross a height: facets filed in equal height buckets, each in
// every bucket its height range touches. The bucket height follows the facets' mean height, so
// a facet is filed about three times and a bucket holds about one and a half times the facets
// that really cross a height in it.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "ThreeDRecords.h"

class THeightIndex {
 public:
  // Lowest and highest height of one facet; NaN lo: left out.
  struct tFacetSpan {
    double lo, hi;
  };

  // Heights are the store's z plus dz. Facets with a corner that is not a finite number are
  // left out. A cancel seen while building leaves the index empty.
  THeightIndex(const tSTLtype& store, double dz, const std::atomic<bool>* cancel = nullptr);
  // Heights of a turned model: row[0] * x + row[1] * y + row[2] * z + row[3].
  THeightIndex(const tSTLtype& store, const std::array<double, 4>& row,
               const std::atomic<bool>* cancel = nullptr);

  // Every facet with a lowest corner below z and a highest corner at or above z is listed, in
  // ascending order, with a few that do not cross z.
  std::span<const uint32_t> Candidates(double z) const;

  // Whether this is the index of the store (at its present size) at the height row given
  // ({0, 0, 1, dz} for the first form).
  bool BuiltFor(const tSTLtype& store, const std::array<double, 4>& row) const {
    return store_ == &store && size_ == store.size && row_ == row;
  }

  bool Empty() const { return buckets_ == 0; }
  double MinZ() const { return zlo_; }
  double MaxZ() const { return zhi_; }

 private:
  THeightIndex() = default;
  void Build(const std::vector<tFacetSpan>& spans, double dz, const std::atomic<bool>* cancel);
  int64_t Bucket(double z) const;
  void Clear();

  const tSTLtype* store_ = nullptr;
  int32_t size_ = 0;
  std::array<double, 4> row_{};
  double zlo_ = 0, zhi_ = 0, invHeight_ = 0;
  int64_t buckets_ = 0;
  std::vector<uint64_t> start_;  // bucket b holds facets_[start_[b], start_[b + 1])
  std::vector<uint32_t> facets_;
};
