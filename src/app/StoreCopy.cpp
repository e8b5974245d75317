/*
 * Copies a model's facets out of the window's store so a worker can use them without touching the
 * original. SourceOf notes the buffers and their lengths, CopyStore duplicates them in runs that
 * can be stopped, and SharedCopy looks for a live copy first, using SameFacets to confirm it. The
 * list of copies holds weak references, so a copy lives only as long as some worker keeps it.
 */
#include "StoreCopy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Facets copied between two looks at the stop flag: a few milliseconds of work.
constexpr int64_t kCopyRun = 1 << 17;

// A vector copies elements that may throw when moved, and frees the originals.
static_assert(std::is_nothrow_move_constructible_v<tThreeDobj>);

// Copies bytes, so T must be trivially copyable. On a stop it leaves the target at full length but
// partly filled, so the caller must discard it. 300000 facets go as two runs of 131072 and one of
// 37856.
template <class T>
bool CopyRuns(const T* from, int64_t count, DynArray<T>& to, const std::atomic<bool>& stop) {
  to.SetLength(count);
  for (int64_t first = 0; first < count; first += kCopyRun) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const int64_t n = std::min(kCopyRun, count - first);
    std::memcpy(static_cast<void*>(to.data() + first), from + first,
                static_cast<size_t>(n) * sizeof(T));
  }
  return true;
}

}  // namespace

tStoreSource SourceOf(const tSTLtype& store) {
  return {store.tri.data(), store.normals.data(), store.tri.Length(), store.normals.Length(),
          store.size};
}

std::shared_ptr<const tSTLtype> CopyStore(const tStoreSource& from, const std::atomic<bool>& stop) {
  auto copy = std::make_shared<tSTLtype>();
  copy->size = from.size;
  if (!CopyRuns(from.tri, from.triCount, copy->tri, stop) ||
      !CopyRuns(from.normals, from.normalCount, copy->normals, stop))
    return nullptr;
  return copy;
}

bool SameFacets(const tStoreSource& from, const tSTLtype& copy) {
  if (copy.size != from.size || copy.tri.Length() != from.triCount ||
      copy.normals.Length() != from.normalCount)
    return false;
  // A sample, not a proof: with 10 facets it compares numbers 0, 5 and 9.
  for (const int64_t f : {int64_t{0}, from.triCount / 2, from.triCount - 1})
    if (f >= 0 && std::memcmp(&copy.tri[f], from.tri + f, sizeof(tris)) != 0) return false;
  return true;
}

std::shared_ptr<const tSTLtype> SharedCopy(const tStoreSource& from,
                                           const std::atomic<bool>& stop) {
  static std::mutex mutex;
  static std::vector<std::pair<const void*, std::weak_ptr<const tSTLtype>>> copies;
  {
    const std::lock_guard lock(mutex);
    std::erase_if(copies, [](const auto& c) { return c.second.expired(); });
    for (const auto& [data, weak] : copies) {
      if (data != from.tri) continue;
      // The last holder may let go after the sweep above, so lock() can still give null.
      if (auto copy = weak.lock(); copy && SameFacets(from, *copy)) return copy;
    }
  }
  // Copied outside the lock, so other callers can search the list during the long copy.
  std::shared_ptr<const tSTLtype> copy = CopyStore(from, stop);
  if (copy) {
    const std::lock_guard lock(mutex);
    copies.emplace_back(from.tri, copy);
  }
  return copy;
}
