// libFuzzer target: any bytes, read as an STL file, must load or raise one of the system's
// exceptions, never crash, hang or over-allocate; a load that returns keeps the store whole.

#include <unistd.h>

#include <QApplication>
#include <QObject>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ThreeD.h"

namespace {

struct Scene {
  QObject owner;
  TDummy dummy{&owner};
  TLabel label;
  TArc arc;
  TLightMaterialSource material{&owner};
};

std::string ScratchFile() {
  char path[] = "/tmp/fuzz_stl_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

void CheckWhole(const tThreeDobj& obj) {
  int64_t vertices = 0;
  for (const TMesh* mesh : obj.meshes) vertices += mesh->Data().VertexBuffer.Length();
  const bool whole = obj.stltype.size == obj.NumTris && obj.stltype.tri.Length() == obj.stltype.size &&
                     obj.stltype.normals.Length() == obj.stltype.size &&
                     static_cast<int32_t>(obj.meshes.size()) == obj.meshNum &&
                     (obj.meshNum == 0 || vertices == 3 * int64_t{obj.stltype.size});
  if (!whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchFile();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  Scene scene;
  tThreeDobj obj;
  try {
    LoadStl(path, obj, scene.dummy, scene.label, scene.arc, &scene.owner, &scene.material, true);
    CheckWhole(obj);
  } catch (const Exception&) {
    // Every refusal of a bad file is one of these.
  }
  return 0;
}
