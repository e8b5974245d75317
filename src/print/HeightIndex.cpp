/*
 * Finds which facets of a mesh may cross a given height without scanning them all. Both
 * constructors reduce each facet to its lowest and highest z, and Build files its number under
 * every equal-height bucket that span touches. Candidates then returns the one bucket holding the
 * asked height, a superset that can include facets missing the height itself. A cancelled build
 * leaves the index empty, and queries on it return nothing.
 */
#include "HeightIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kMaxBuckets = int64_t{1} << 22;
// Facets between two looks at the cancel flag: well under a millisecond of work.
constexpr int64_t kCancelRun = 1 << 16;

// True only on multiples of kCancelRun (0, 65536, 131072), so the other facets never touch the
// atomic.
bool Cancelled(const std::atomic<bool>* cancel, int64_t f) {
  return f % kCancelRun == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

using tFacetSpan = THeightIndex::tFacetSpan;

tFacetSpan SpanOf(const tris& t) {
  const float lo = std::min({t.a.Z, t.b.Z, t.c.Z});
  const float hi = std::max({t.a.Z, t.b.Z, t.c.Z});
  const bool finite = std::isfinite(t.a.X) && std::isfinite(t.a.Y) && std::isfinite(t.b.X) &&
                      std::isfinite(t.b.Y) && std::isfinite(t.c.X) && std::isfinite(t.c.Y) &&
                      std::isfinite(lo) && std::isfinite(hi);
  // A NaN lo marks a facet to leave out; Build tests only lo, so hi is arbitrary here.
  return finite ? tFacetSpan{lo, hi} : tFacetSpan{std::numeric_limits<double>::quiet_NaN(), 0};
}

// Heights of a turned facet's corners, placed in double.
tFacetSpan TurnedSpanOf(const tris& t, const std::array<double, 4>& row) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const TPoint3D* p : {&t.a, &t.b, &t.c}) {
    if (!std::isfinite(p->X) || !std::isfinite(p->Y) || !std::isfinite(p->Z))
      return {std::numeric_limits<double>::quiet_NaN(), 0};
    const double z = row[0] * p->X + row[1] * p->Y + row[2] * p->Z + row[3];
    lo = std::min(lo, z);
    hi = std::max(hi, z);
  }
  return {lo, hi};
}

// Empty after a cancel.
std::vector<tFacetSpan> Spans(const tSTLtype& store, auto spanOf, const std::atomic<bool>* cancel) {
  // The smaller of the two counts keeps the loop inside the array.
  const int64_t n = std::min<int64_t>(store.size, store.tri.Length());
  std::vector<tFacetSpan> spans(static_cast<size_t>(std::max<int64_t>(n, 0)));
  for (int64_t f = 0; f < n; ++f) {
    if (Cancelled(cancel, f)) return {};
    spans[static_cast<size_t>(f)] = spanOf(store.tri[f]);
  }
  return spans;
}

}  // namespace

THeightIndex::THeightIndex(const tSTLtype& store, double dz, const std::atomic<bool>* cancel) {
  Build(Spans(store, SpanOf, cancel), dz, cancel);
  // Only the address of the store is kept, so it must outlive the index. The row is the plain
  // shift by dz written as a transform.
  if (!Empty()) store_ = &store, size_ = store.size, row_ = {0, 0, 1, dz};
}

THeightIndex::THeightIndex(const tSTLtype& store, const std::array<double, 4>& row,
                           const std::atomic<bool>* cancel) {
  // Passes 0 for dz because row[3] has already shifted these spans.
  Build(Spans(
            store, [&row](const tris& t) { return TurnedSpanOf(t, row); }, cancel),
        0, cancel);
  if (!Empty()) store_ = &store, size_ = store.size, row_ = row;
}

void THeightIndex::Build(const std::vector<tFacetSpan>& spans, double dz,
                         const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load()) return;
  const auto n = static_cast<int64_t>(spans.size());
  double lo = std::numeric_limits<double>::infinity(), hi = -lo, heightSum = 0;
  int64_t kept = 0;
  for (int64_t f = 0; f < n; ++f) {
    const tFacetSpan s = spans[static_cast<size_t>(f)];
    if (std::isnan(s.lo)) continue;
    lo = std::min(lo, s.lo + dz);
    hi = std::max(hi, s.hi + dz);
    heightSum += double{s.hi} - s.lo;
    ++kept;
  }
  if (kept == 0) return;
  zlo_ = lo, zhi_ = hi;
  const double range = hi - lo;
  // Buckets half the mean facet height: each facet lands in about three of them.
  double wanted = heightSum > 0 ? 2 * range * static_cast<double>(kept) / heightSum : 1;
  // With 1000 facets averaging 1 mm over a 100 mm range, wanted is 200 buckets of 0.5 mm. The cap
  // at kept stops very flat facets from asking for more buckets than facets.
  wanted = std::clamp(wanted, 1.0, static_cast<double>(std::min(kMaxBuckets, kept)));
  buckets_ = range > 0 ? static_cast<int64_t>(wanted) : 1;
  invHeight_ = range > 0 ? static_cast<double>(buckets_) / range : 0;

  // Counts go one slot late so the running sum turns them into start offsets: counts 2, 0, 3 give
  // 0, 2, 2, 5.
  start_.assign(static_cast<size_t>(buckets_) + 1, 0);
  for (const tFacetSpan& s : spans) {
    if (std::isnan(s.lo)) continue;
    for (int64_t b = Bucket(s.lo + dz), e = Bucket(s.hi + dz); b <= e; ++b) ++start_[b + 1];
  }
  for (int64_t b = 0; b < buckets_; ++b) start_[b + 1] += start_[b];
  facets_.resize(start_.back());
  std::vector<uint64_t> fill(start_.begin(), start_.end() - 1);
  for (int64_t f = 0; f < n; ++f) {
    if (Cancelled(cancel, f)) {
      Clear();
      return;
    }
    const tFacetSpan& s = spans[static_cast<size_t>(f)];
    if (std::isnan(s.lo)) continue;
    // Must visit exactly the buckets counted above, or entries would spill into the next bucket.
    for (int64_t b = Bucket(s.lo + dz), e = Bucket(s.hi + dz); b <= e; ++b)
      facets_[fill[b]++] = static_cast<uint32_t>(f);
  }
}

void THeightIndex::Clear() {
  *this = THeightIndex();
}

// Monotonic in z, so a facet spanning z is filed in z's bucket.
int64_t THeightIndex::Bucket(double z) const {
  const double b = std::floor((z - zlo_) * invHeight_);
  if (!(b > 0)) return 0;
  // The top height lands one past the end: z = zhi_ with 200 buckets gives 200, filed in 199.
  return b >= static_cast<double>(buckets_) ? buckets_ - 1 : static_cast<int64_t>(b);
}

std::span<const uint32_t> THeightIndex::Candidates(double z) const {
  // The lowest height is excluded because no corner lies below it; NaN fails the test too.
  if (buckets_ == 0 || !(z > zlo_ && z <= zhi_)) return {};
  const int64_t b = Bucket(z);
  return {facets_.data() + start_[b], facets_.data() + start_[b + 1]};
}
