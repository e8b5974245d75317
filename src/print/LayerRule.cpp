/*
 * Turns heights into layer numbers; the span takes its upper end from the count, so both agree.
 */
#include "LayerRule.h"

#include <algorithm>
#include <cmath>

int32_t LayerCount(double top, double layerHeight) {
  if (!(top > 0) || !(layerHeight > 0)) return 0;
  // Top 0.25 at layer height 0.1 gives 2: the middle at 0.25 is left out.
  const double layers = std::ceil(top / layerHeight - 0.5 - 1e-9);
  if (!(layers > 0)) return 0;
  return layers > 1e9 ? 1000000000 : static_cast<int32_t>(layers);
}

tLayerSpan LayersWithin(double bottom, double top, double layerHeight) {
  tLayerSpan span;
  if (!(layerHeight > 0)) return span;
  span.first = std::max(0, static_cast<int32_t>(std::floor(bottom / layerHeight - 0.5)) + 1);
  // Rounding in the division can leave first one layer too low.
  if (LayerCutHeight(span.first, layerHeight) < bottom) ++span.first;
  span.count = std::max(0, LayerCount(top, layerHeight) - span.first);
  return span;
}
