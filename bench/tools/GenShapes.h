#pragma once
// Generated test shapes with overhangs, each a union of closed convex solids with outward
// normals (the solids overlap; a slicer unites them by the nonzero rule). Millimetres, standing
// on z = 0, centred on x = y = 0.
//   t         a 10 mm stem under a 50 mm bar: a flat overhang of 20 mm each side
//   mushroom  a 6 mm stem under a conical cap 24 mm across: a flat ring underneath
//   arch      two posts joined by a half ring of 10 mm inner radius
//   ring      a ring hanging from a bar held up by two posts
//   slope45   a wedge leaning out 20 mm from a wall, its underside 45 degrees from level
//   slope20   the same at 20 degrees
//   sphere    the generated sphere of radius 20 (20,000 facets)

#include <string>
#include <vector>

#include "GenStl.h"

// Raises EArgumentOutOfRangeException for an unknown name.
std::vector<tGenFacet> GenShape(const std::string& name);
const std::vector<std::string>& GenShapeNames();

// Raises EStreamError when the file cannot be written.
void WriteFacetsStl(const std::string& path, const std::vector<tGenFacet>& facets);
