// model_info FILE: reads a model file (STL, 3MF, OBJ) as the window does and prints, per model,
// its name, facet count and placed bounds; the whole-process peer of `prusa-slicer --info`.
#include <cstdio>
#include <string>

#include "ModelFiles.h"
#include "rtl/SysUtils.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_info FILE\n");
    return 2;
  }
  try {
    const std::vector<tFileObject> read = ReadModelFile(argv[1], [](int32_t, int32_t) {});
    for (const tFileObject& f : read) {
      tThreeDobj placed = f.obj;
      PlaceByFileMatrix(placed, f.matrix);
      std::printf("[%s]\nnumber_of_facets = %d\n", ExtractFileName(argv[1]).c_str(),
                  placed.stltype.size);
      std::printf("min = %f %f %f\nmax = %f %f %f\n", placed.xmin + placed.px,
                  placed.ymin + placed.py, placed.zmin + placed.pz, placed.xmax + placed.px,
                  placed.ymax + placed.py, placed.zmax + placed.pz);
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "model_info: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
