// gen_stl binary|text N OUT: writes the generated sphere of N facets as an STL file.
// gen_stl shape NAME OUT: writes one of the generated test shapes (see GenShapes.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GenShapes.h"
#include "GenStl.h"
#include "rtl/SysUtils.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 4 ? argv[1] : "";
  try {
    if (kind == "shape") {
      WriteFacetsStl(argv[3], GenShape(argv[2]));
      return 0;
    }
    char* end = nullptr;
    const long n = argc == 4 ? std::strtol(argv[2], &end, 10) : -1;
    if ((kind != "binary" && kind != "text") || *end != '\0' || n < 0 || n > INT32_MAX) {
      std::fprintf(stderr, "usage: gen_stl binary|text N OUT\n       gen_stl shape NAME OUT\n");
      return 2;
    }
    if (kind == "binary") {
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
