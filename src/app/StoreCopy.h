#pragma once
// A worker thread's own copy of a model's facets, taken from the window's store by where its
// buffers lie: they stay where they are when the object list grows and moves its elements, so
// only a store being freed or changed must wait for the copy (the caller sees to that).

#include <atomic>
#include <cstdint>
#include <memory>

#include "ThreeDRecords.h"

struct tStoreSource {
  const tris* tri = nullptr;
  const tpoint_3d* normals = nullptr;
  int64_t triCount = 0, normalCount = 0;
  int32_t size = 0;
};

tStoreSource SourceOf(const tSTLtype& store);

// A copy of a model's facets, or nothing when stopped first; the flag is looked at every few
// milliseconds of copying.
std::shared_ptr<const tSTLtype> CopyStore(const tStoreSource& from, const std::atomic<bool>& stop);

// Whether a copy still holds the store's facets (its size and a few facets alike): a store
// freed and another of the same size put where it was would pass for it by address alone.
bool SameFacets(const tStoreSource& from, const tSTLtype& copy);

// A copy shared by the window's workers: while one of them holds a copy of the store, the next
// asking for it gets that same copy, so the layer preview and the islands check keep one copy
// of a model between them. Nothing when stopped first.
std::shared_ptr<const tSTLtype> SharedCopy(const tStoreSource& from, const std::atomic<bool>& stop);
