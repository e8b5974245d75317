#pragma once
// Dynamic array with the runtime's growth rules: new elements are zero, existing ones are kept,
// a negative length raises ERangeError and a failed allocation EOutOfMemory.
// Large arrays come straight from fresh zero pages, so sizing one costs no extra pass over it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "SysUtils.h"

void* AllocateZeroed(size_t bytes);
void FreeZeroed(void* p, size_t bytes) noexcept;

template <class T>
struct ZeroedAllocator {
  static_assert(std::is_trivially_copyable_v<T>);
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateZeroed(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeZeroed(p, n * sizeof(T)); }
  // Memory is already zero, which is every element type's default value: a new element needs
  // no write. A placement new would still write the members' default values, touching every
  // fresh page of a multi-million-element array at once.
  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

template <class T>
class DynArray {
 public:
  int64_t Length() const { return static_cast<int64_t>(items_.size()); }
  void SetLength(int64_t n) {
    if (n < 0) throw ERangeError("Range check error");
    try {
      if (static_cast<size_t>(n) < items_.size()) {
        items_.resize(static_cast<size_t>(n));
      } else if (static_cast<size_t>(n) > items_.size()) {
        GrowZeroed(static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Out of memory");
    } catch (const std::length_error&) {
      throw EOutOfMemory("Out of memory");
    }
  }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + items_.size(); }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + items_.size(); }

 private:
  void GrowZeroed(size_t n) {
    if (n <= items_.capacity()) {
      // Reused capacity may hold old values: clear it explicitly.
      const size_t old = items_.size();
      items_.resize(n);
      std::fill(items_.begin() + static_cast<std::ptrdiff_t>(old), items_.end(), T{});
    } else {
      items_.resize(n);
    }
  }
  std::vector<T, ZeroedAllocator<T>> items_;
};
