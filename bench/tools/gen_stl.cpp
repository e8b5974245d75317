// gen_stl binary|text|3mf N OUT: writes the generated sphere of N facets as an STL file, or
// as a 3MF file through the plate's writer.
// gen_stl shape NAME OUT: writes one of the generated test shapes (see GenShapes.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GenShapes.h"
#include "GenStl.h"
#include "ModelFiles.h"
#include "rtl/SysUtils.h"

namespace {

void WriteSphere3mf(const std::string& path, int32_t n) {
  const tGenSphere sphere(n);
  tThreeDobj obj;
  ResetFileObject(obj, u"sphere");
  SizeFacetStore(obj, n);
  for (int32_t k = 0; k < n; ++k) {
    const tGenFacet f = sphere.Facet(k);
    const auto corner = [&](int c) {
      return TPoint3D{f.corner[c][0], f.corner[c][1], f.corner[c][2]};
    };
    obj.stltype.tri[k] = {corner(0), corner(1), corner(2)};
    FinishFacet(obj, k);
  }
  Write3mf(path, {{&obj.stltype, "sphere", tAffine3x4{}}});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  try {
    if (kind == "shape") {
      WriteFacetsStl(argv[3], GenShape(argv[2]));
      return 0;
    }
    char* end = nullptr;
    const long n = argc == 4 ? std::strtol(argv[2], &end, 10) : -1;
    if ((kind != "binary" && kind != "text" && kind != "3mf") || *end != '\0' || n < 0 ||
        n > INT32_MAX) {
      std::fprintf(stderr, "usage: gen_stl binary|text|3mf N OUT\n       gen_stl shape NAME OUT\n");
      return 2;
    }
    if (kind == "3mf") {
      WriteSphere3mf(argv[3], static_cast<int32_t>(n));
    } else if (kind == "binary") {
      WriteBinaryStl(argv[3], static_cast<int32_t>(n));
    } else {
      WriteTextStl(argv[3], static_cast<int32_t>(n));
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "gen_stl: %s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
