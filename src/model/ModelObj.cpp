// OBJ through tinyobjloader: every polygon of the file, triangulated, as one model.
#include <tiny_obj_loader.h>

#include <limits>

#include "ModelFiles.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

constexpr int32_t kProgressStep = 10000;

std::string Quoted(const std::string& fnam) {
  return "\"" + ExtractFileName(fnam) + "\"";
}

// tinyobjloader's first error line, without its line end.
std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

int64_t CountFacets(const std::vector<tinyobj::shape_t>& shapes) {
  int64_t n = 0;
  for (const tinyobj::shape_t& s : shapes) n += static_cast<int64_t>(s.mesh.indices.size() / 3);
  return n;
}

}  // namespace

std::vector<tFileObject> ReadObj(const std::string& fnam, const tReadProgress& progress) {
  { TFileStream opened(fnam); }  // the open error every reader gives
  tinyobj::ObjReaderConfig config;
  config.triangulate = true;
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromFile(fnam, config))
    throw EReadError(Quoted(fnam) + ": " + FirstLine(reader.Error()));
  // The loader drops a polygon of more than three corners that names a vertex it never read,
  // and only warns: such a file is as broken as one whose triangle does.
  const std::vector<tinyobj::real_t>& v = reader.GetAttrib().vertices;
  const auto vertexCount = static_cast<int64_t>(v.size() / 3);
  const std::string beyond =
      Quoted(fnam) + " has a face with a vertex beyond its " + IntToStr(vertexCount) + " vertices";
  if (reader.Warning().find("Vertex indices out of bounds") != std::string::npos)
    throw EReadError(beyond);
  const int64_t n = CountFacets(reader.GetShapes());
  if (n == 0) throw EReadError(Quoted(fnam) + " holds no faces");
  if (n > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");

  std::vector<tFileObject> read(1);
  tThreeDobj& obj = read[0].obj;
  ResetFileObject(obj, Utf8ToUtf16(ExtractFileName(fnam)));
  SizeFacetStore(obj, static_cast<int32_t>(n));
  int32_t f = 0;
  const auto corner = [&](const tinyobj::index_t& i) {
    // A relative index reaching before the first vertex gets no warning from the loader.
    if (i.vertex_index < 0 || i.vertex_index >= vertexCount) throw EReadError(beyond);
    const size_t k = 3 * static_cast<size_t>(i.vertex_index);
    return TPoint3D{float(v[k]), float(v[k + 1]), float(v[k + 2])};
  };
  for (const tinyobj::shape_t& s : reader.GetShapes()) {
    const std::vector<tinyobj::index_t>& idx = s.mesh.indices;
    for (size_t k = 0; k + 2 < idx.size(); k += 3, ++f) {
      obj.stltype.tri[f] = {corner(idx[k]), corner(idx[k + 1]), corner(idx[k + 2])};
      FinishFacet(obj, f);
      if (f % kProgressStep == 0) progress(f, obj.stltype.size);
    }
  }
  progress(obj.stltype.size, obj.stltype.size);
  return read;
}
