#pragma once
// The hollow's distance grid, kept in a module of its own (OpenVDB) that is loaded the first
// time a model is hollowed: the grid library's logging starts threads when it is loaded, and
// a program that never hollows should not pay for them, nor fail under a limit on threads.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct tCavityJob {
  const std::vector<std::array<float, 3>>* points = nullptr;  // in the grid's cells
  const std::vector<std::array<uint32_t, 3>>* triangles = nullptr;
  double wallMm = 3, closingMm = 2, cellMm = 0.4;
  int32_t threads = 1;
  const std::atomic<bool>* cancel = nullptr;
  // The grid's nodes: node (a, b, c) is index origin + (a, b, c) and lies at (index + 1/2)
  // cells in plate millimetres; inside[a + dims[0] * (b + dims[1] * c)] is 1 for a node
  // inside the model.
  std::array<int32_t, 3> origin{}, dims{};
  const std::vector<uint8_t>* inside = nullptr;
};

struct tCavityOut {
  // Each cavity's surface, the walls of the solid islands in it too, millimetres: a facet's
  // three corners, x y z each.
  std::vector<std::vector<std::array<float, 9>>> cavities;
  bool cancelled = false;
  std::string error;  // empty: none
};

// The module's one entry; it raises nothing (failures come back in out.error).
extern "C" void Rq7CavitySurfaces(const tCavityJob* job, tCavityOut* out);
using tCavitySurfacesFn = void (*)(const tCavityJob*, tCavityOut*);

// The module's file name.
inline constexpr const char* kHollowGridModule = "librq7_hollow_grid.so";
