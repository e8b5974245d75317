#include "DynArray.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

constexpr size_t kMapThreshold = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kPage = 4096;

size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }

// Maps fresh zero pages on a huge-page boundary so the kernel can back them with huge pages:
// far fewer page faults when a multi-million-facet model is first written.
void* MapZeroed(size_t bytes) {
  const size_t length = RoundUp(bytes, kPage);
  const size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(base, kHugePage);
  if (aligned > base) munmap(raw, aligned - base);
  const uintptr_t tail = aligned + length;
  if (base + span > tail) munmap(reinterpret_cast<void*>(tail), base + span - tail);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateZeroed(size_t bytes) {
  if (bytes >= kMapThreshold) return MapZeroed(bytes);
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreeZeroed(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes >= kMapThreshold)
    munmap(p, RoundUp(bytes, kPage));
  else
    std::free(p);
}
