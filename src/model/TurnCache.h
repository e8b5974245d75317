#pragma once
// The last few answers about models turned and scaled (not moved), each of which reads every
// corner: the panel, the estimate, Level, Arrange and the overlaps ask for the same model's
// again and again, and a move does not change them.

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "ModelTransform.h"

template <class T>
class TTurnCache {
 public:
  // The answer for the model under turn and scale t (t's offsets are not part of it), from
  // compute() when it is not kept. The model must have facets.
  template <class F>
  T Get(const tThreeDobj& obj, const tModelTransform& t, F compute) {
    const tKey key = KeyOf(obj, t);
    if (std::optional<T> kept = Find(key)) return *std::move(kept);
    T answer = compute();
    Keep(key, answer);
    return answer;
  }

 private:
  struct tKey {
    const void* store = nullptr;
    int32_t size = 0;
    float fields[12] = {};  // turn, scale and the file's bounds
    unsigned char first[sizeof(tris)] = {}, last[sizeof(tris)] = {};
    bool operator==(const tKey& o) const {
      return store == o.store && size == o.size &&
             std::memcmp(fields, o.fields, sizeof fields) == 0 &&
             std::memcmp(first, o.first, sizeof first) == 0 &&
             std::memcmp(last, o.last, sizeof last) == 0;
    }
  };
  static tKey KeyOf(const tThreeDobj& obj, const tModelTransform& t) {
    tKey k;
    k.store = obj.stltype.tri.data();
    k.size = obj.stltype.size;
    const float f[12] = {t.rx,     t.ry,     t.rz,     t.sx,     t.sy,     t.sz,
                         obj.xmin, obj.xmax, obj.ymin, obj.ymax, obj.zmin, obj.zmax};
    std::memcpy(k.fields, f, sizeof f);
    // The store's ends tell a new model that reuses a freed one's memory.
    std::memcpy(k.first, &obj.stltype.tri[0], sizeof(tris));
    std::memcpy(k.last, &obj.stltype.tri[obj.stltype.tri.Length() - 1], sizeof(tris));
    return k;
  }
  std::optional<T> Find(const tKey& k) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, answer] : entries_)
      if (key == k) return answer;
    return std::nullopt;
  }
  void Keep(const tKey& k, const T& answer) {
    std::lock_guard lock(mutex_);
    entries_[next_] = {k, answer};
    next_ = (next_ + 1) % entries_.size();
  }

  std::mutex mutex_;
  std::array<std::pair<tKey, T>, 16> entries_{};  // empty: a null store matches no model
  size_t next_ = 0;
};
