#pragma once
// The segment list of one Z-plane cut, and its conversion into a 2D path for display.

#include <cstdint>
#include <memory>

#include "ThreeD.h"
#include "rtl/DynArray.h"
#include "scene/PathData.h"

struct tsegment {
  tpoint_2d p1;
  tpoint_2d p2;
  tpoint_2d mid;          // reserved, always zero
  tpoint_2d normal;       // reserved, always zero
  int32_t TriIndexG = 0;  // reserved, always zero
  int32_t TriIndexH = 0;  // reserved, always zero
};

// Default-constructed, then Init before anything else. After Init, segments holds exactly
// ssize + 1 elements: the stored ones and a zero-filled spare that the next segment fills.
class tSlice {
 public:
  int32_t ssize = 0;
  DynArray<tsegment> segments;

  void Init();
  void AddSegment(tpoint_2d g, tpoint_2d h);
  // One open two-point figure per segment, then one closing element; a new path per call.
  std::unique_ptr<TPathData> toPath();
  int32_t GetSegmCount() const;
};
