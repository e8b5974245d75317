// 3MF through lib3mf's C interface: every build item becomes one model, its components put
// together in millimetres, and the writer of the plate.
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

#include "Model/COM/NMR_DLLInterfaces.h"
#include "ModelFiles.h"
#include "rtl/Classes.h"
#include "rtl/SafeFile.h"
#include "rtl/SysUtils.h"

namespace {

using NMR::PLib3MFBase;

constexpr int32_t kProgressStep = 10000;
// Components may repeat a mesh, so a small file can describe a vast model: the facets an item
// expands to must fit the store, and the meshes it repeats stay few enough to walk.
constexpr int64_t kMaxFacets = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxMeshUses = 1000000;
// Assemblies nest a few levels; lib3mf and the walk below recurse once a level.
constexpr int64_t kMaxComponentDepth = 1000;

struct tRelease {
  void operator()(PLib3MFBase* p) const { NMR::lib3mf_release(p); }
};
using tHandle = std::unique_ptr<PLib3MFBase, tRelease>;

std::string Quoted(const std::string& fnam) {
  return "\"" + ExtractFileName(fnam) + "\"";
}

std::string LastError(PLib3MFBase* instance) {
  DWORD code = 0;
  LPCSTR text = nullptr;
  NMR::lib3mf_getlasterror(instance, &code, &text);
  return text != nullptr && *text != '\0' ? std::string(text) : "error " + IntToStr(code);
}

// lib3mf's answer to a call, as a read error naming the file.
void Check(HRESULT result, PLib3MFBase* instance, const std::string& fnam) {
  if (result != 0)
    throw EReadError(Quoted(fnam) + " is not a readable 3MF file: " + LastError(instance));
}

double MillimetresPerUnit(DWORD unit) {
  switch (unit) {
    case NMR::MODELUNIT_MICROMETER:
      return 0.001;
    case NMR::MODELUNIT_CENTIMETER:
      return 10;
    case NMR::MODELUNIT_INCH:
      return 25.4;
    case NMR::MODELUNIT_FOOT:
      return 304.8;
    case NMR::MODELUNIT_METER:
      return 1000;
    default:
      return 1;
  }
}

tAffine3x4 FromLib(const NMR::MODELTRANSFORM& t) {
  tAffine3x4 a;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) a.m[r][c] = t.m_fFields[r][c];
  return a;
}

NMR::MODELTRANSFORM ToLib(const tAffine3x4& a) {
  NMR::MODELTRANSFORM t{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) t.m_fFields[r][c] = static_cast<float>(a.m[r][c]);
  return t;
}

// The parse's progress goes to the caller's callback; an exception from it (the window closing)
// stops the parse and is raised again once lib3mf has returned.
struct tParseProgress {
  const tReadProgress& report;
  std::exception_ptr error;
};

bool ParseCallback(int percent, NMR::ProgressIdentifier, void* user) {
  auto* parse = static_cast<tParseProgress*>(user);
  if (parse->error) return false;
  try {
    if (percent >= 0) parse->report(std::min(percent, 99), 100);
    return true;
  } catch (...) {
    parse->error = std::current_exception();
    return false;
  }
}

// Walks the objects of a read model: counts what an item expands to, then fills its store.
class tExpander {
 public:
  tExpander(std::string fnam, double scale, const tReadProgress& progress)
      : fnam_(std::move(fnam)), scale_(scale), progress_(progress) {}

  struct tSize {
    int64_t facets = 0;
    int64_t meshUses = 0;
  };

  // Memoised by object id, capped, so deep nests of repeated components cost one visit each.
  tSize SizeOf(PLib3MFBase* object) {
    const DWORD id = ResourceId(object);
    if (auto known = sizes_.find(id); known != sizes_.end()) return known->second;
    tSize size;
    if (IsMesh(object)) {
      DWORD n = 0;
      Check(NMR::lib3mf_meshobject_gettrianglecount(object, &n), object, fnam_);
      size = {n, 1};
    } else {
      ForEachComponent(object, [&](PLib3MFBase* child, const tAffine3x4&) {
        const tSize part = SizeOf(child);
        size.facets = std::min(size.facets + part.facets, kMaxFacets + 1);
        size.meshUses = std::min(size.meshUses + part.meshUses, kMaxMeshUses + 1);
      });
    }
    sizes_[id] = size;
    return size;
  }

  void Fill(PLib3MFBase* object, const tAffine3x4& place, tThreeDobj& obj) {
    if (!IsMesh(object)) {
      ForEachComponent(
          object, [&](PLib3MFBase* child, const tAffine3x4& t) { Fill(child, place * t, obj); });
      return;
    }
    DWORD nv = 0, nt = 0;
    Check(NMR::lib3mf_meshobject_getvertexcount(object, &nv), object, fnam_);
    Check(NMR::lib3mf_meshobject_gettrianglecount(object, &nt), object, fnam_);
    vertices_.resize(nv);
    triangles_.resize(nt);
    Check(NMR::lib3mf_meshobject_getvertices(object, vertices_.data(), nv, nullptr), object, fnam_);
    Check(NMR::lib3mf_meshobject_gettriangleindices(object, triangles_.data(), nt, nullptr), object,
          fnam_);
    const tAffine3x4 toMm = Scaled(place);
    const auto corner = [&](DWORD k) {
      if (k >= nv) throw EReadError(Quoted(fnam_) + " has a triangle with a vertex it lacks");
      const float* p = vertices_[k].m_fPosition;
      return toMm.Apply({p[0], p[1], p[2]});
    };
    for (const NMR::MODELMESHTRIANGLE& t : triangles_) {
      const int32_t f = filled_++;
      obj.stltype.tri[f] = {corner(t.m_nIndices[0]), corner(t.m_nIndices[1]),
                            corner(t.m_nIndices[2])};
      FinishFacet(obj, f);
      if (f % kProgressStep == 0) progress_(f, obj.stltype.size);
    }
  }

  void Restart() { filled_ = 0; }

 private:
  tAffine3x4 Scaled(const tAffine3x4& place) const {
    tAffine3x4 unit;
    for (int r = 0; r < 3; ++r) unit.m[r][r] = scale_;
    return unit * place;
  }
  static DWORD ResourceId(PLib3MFBase* object) {
    DWORD id = 0;
    NMR::lib3mf_resource_getresourceid(object, &id);
    return id;
  }
  bool IsMesh(PLib3MFBase* object) const {
    BOOL mesh = false;
    Check(NMR::lib3mf_object_ismeshobject(object, &mesh), object, fnam_);
    return mesh;
  }
  template <class F>
  void ForEachComponent(PLib3MFBase* object, F&& visit) {
    DWORD count = 0;
    if (NMR::lib3mf_componentsobject_getcomponentcount(object, &count) != 0) return;
    for (DWORD i = 0; i < count; ++i) {
      PLib3MFBase* raw = nullptr;
      Check(NMR::lib3mf_componentsobject_getcomponent(object, i, &raw), object, fnam_);
      const tHandle component(raw);
      NMR::MODELTRANSFORM t{};
      Check(NMR::lib3mf_component_gettransform(raw, &t), raw, fnam_);
      PLib3MFBase* child = nullptr;
      Check(NMR::lib3mf_component_getobjectresource(raw, &child), raw, fnam_);
      const tHandle held(child);
      visit(child, FromLib(t));
    }
  }

  std::string fnam_;
  double scale_;
  const tReadProgress& progress_;
  std::map<DWORD, tSize> sizes_;
  std::vector<NMR::MODELMESHVERTEX> vertices_;
  std::vector<NMR::MODELMESHTRIANGLE> triangles_;
  int32_t filled_ = 0;
};

[[noreturn]] void TooLarge(const std::string& fnam) {
  throw EReadError(Quoted(fnam) + " builds an object larger than a model can be");
}

std::u16string ObjectName(PLib3MFBase* object) {
  ULONG needed = 0;
  if (NMR::lib3mf_object_getnameutf8(object, nullptr, 0, &needed) != 0 || needed == 0) return {};
  std::string name(needed + 1, '\0');
  if (NMR::lib3mf_object_getnameutf8(object, name.data(), needed + 1, &needed) != 0) return {};
  name.resize(std::strlen(name.c_str()));
  return Utf8ToUtf16(name);
}

tHandle ReadPackage(const std::string& fnam, const tReadProgress& progress) {
  PLib3MFBase* raw = nullptr;
  if (NMR::lib3mf_createmodel(&raw) != 0) throw EOutOfMemory("Out of memory");
  tHandle model(raw);
  PLib3MFBase* rawReader = nullptr;
  Check(NMR::lib3mf_model_queryreader(raw, "3mf", &rawReader), raw, fnam);
  const tHandle reader(rawReader);
  tParseProgress parse{progress, nullptr};
  NMR::lib3mf_reader_setprogresscallback(rawReader, &ParseCallback, &parse);
  const HRESULT result = NMR::lib3mf_reader_readfromfileutf8(rawReader, fnam.c_str());
  if (parse.error) std::rethrow_exception(parse.error);
  Check(result, rawReader, fnam);
  return model;
}

// The build items in file order, each with its object and its transform.
struct tBuildItem {
  tHandle object;
  tAffine3x4 matrix;
};

std::vector<tBuildItem> BuildItems(PLib3MFBase* model, const std::string& fnam) {
  PLib3MFBase* rawIt = nullptr;
  Check(NMR::lib3mf_model_getbuilditems(model, &rawIt), model, fnam);
  const tHandle it(rawIt);
  std::vector<tBuildItem> items;
  BOOL more = false;
  while (NMR::lib3mf_builditemiterator_movenext(rawIt, &more) == 0 && more) {
    PLib3MFBase* rawItem = nullptr;
    Check(NMR::lib3mf_builditemiterator_getcurrent(rawIt, &rawItem), rawIt, fnam);
    const tHandle item(rawItem);
    NMR::MODELTRANSFORM t{};
    Check(NMR::lib3mf_builditem_getobjecttransform(rawItem, &t), rawItem, fnam);
    PLib3MFBase* object = nullptr;
    Check(NMR::lib3mf_builditem_getobjectresource(rawItem, &object), rawItem, fnam);
    items.push_back({tHandle(object), FromLib(t)});
  }
  return items;
}

std::u16string ItemName(PLib3MFBase* object, const std::string& fnam, size_t k, size_t count) {
  std::u16string name = ObjectName(object);
  if (!name.empty()) return name;
  name = Utf8ToUtf16(ExtractFileName(fnam));
  if (count > 1) name += Utf8ToUtf16(" (" + IntToStr(static_cast<int64_t>(k + 1)) + ")");
  return name;
}

}  // namespace

std::vector<tFileObject> Read3mf(const std::string& fnam, const tReadProgress& progress) {
  { TFileStream opened(fnam); }  // the open error every reader gives
  const tComponentCounts counts = ComponentCounts3mf(fnam, kMaxMeshUses + 1);
  if (counts.depth > kMaxComponentDepth) {
    throw EReadError(Quoted(fnam) + " nests components " + IntToStr(counts.depth - 1) +
                     " levels deep; at most " + IntToStr(kMaxComponentDepth - 1) + " are read");
  }
  if (counts.paths > kMaxMeshUses) TooLarge(fnam);
  const tHandle model = ReadPackage(fnam, progress);
  DWORD unit = NMR::MODELUNIT_MILLIMETER;
  Check(NMR::lib3mf_model_getunit(model.get(), &unit), model.get(), fnam);
  const double mm = MillimetresPerUnit(unit);
  std::vector<tBuildItem> items = BuildItems(model.get(), fnam);
  if (items.empty()) throw EReadError(Quoted(fnam) + " holds no object to build");
  tExpander expander(fnam, mm, progress);
  std::vector<tFileObject> read(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    PLib3MFBase* object = items[k].object.get();
    const tExpander::tSize size = expander.SizeOf(object);
    if (size.facets > kMaxFacets || size.meshUses > kMaxMeshUses) TooLarge(fnam);
    tThreeDobj& obj = read[k].obj;
    ResetFileObject(obj, ItemName(object, fnam, k, items.size()));
    SizeFacetStore(obj, static_cast<int32_t>(size.facets));
    expander.Restart();
    expander.Fill(object, tAffine3x4{}, obj);
    // The item's translation in millimetres; its linear part keeps its meaning.
    read[k].matrix = items[k].matrix;
    for (auto& row : read[k].matrix.m) row[3] *= mm;
  }
  // The last report of a whole read, as the STL reader gives it, for the last object's facets.
  const int32_t last = read.back().obj.stltype.size;
  if (last > 0) progress(last, last);
  return read;
}

namespace {

struct tCornerKey {
  uint32_t bits[3];
  bool operator==(const tCornerKey& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
};

struct tCornerHash {
  size_t operator()(const tCornerKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

tCornerKey KeyOf(const TPoint3D& p) {
  tCornerKey k;
  const float xyz[3] = {p.X + 0.0f, p.Y + 0.0f, p.Z + 0.0f};  // -0 and +0 share a vertex
  std::memcpy(k.bits, xyz, sizeof k.bits);
  return k;
}

// The store as an indexed mesh: bit-equal corners become one vertex, so other tools see the
// edges the facets share.
void IndexedMesh(const tSTLtype& store, std::vector<NMR::MODELMESHVERTEX>& vertices,
                 std::vector<NMR::MODELMESHTRIANGLE>& triangles) {
  std::unordered_map<tCornerKey, DWORD, tCornerHash> index;
  index.reserve(static_cast<size_t>(store.size));
  triangles.resize(static_cast<size_t>(store.size));
  for (int32_t f = 0; f < store.size; ++f) {
    const tris& t = store.tri[f];
    const TPoint3D* corners[3] = {&t.a, &t.b, &t.c};
    for (int c = 0; c < 3; ++c) {
      const auto [at, added] = index.try_emplace(KeyOf(*corners[c]), DWORD(vertices.size()));
      if (added) vertices.push_back({{corners[c]->X, corners[c]->Y, corners[c]->Z}});
      triangles[static_cast<size_t>(f)].m_nIndices[c] = at->second;
    }
  }
}

void CheckWrite(HRESULT result, PLib3MFBase* instance, const std::string& fnam) {
  if (result != 0) throw EStreamError("Cannot write file \"" + fnam + "\". " + LastError(instance));
}

}  // namespace

void Write3mf(const std::string& fnam, const std::vector<tPlateModel>& models) {
  PLib3MFBase* raw = nullptr;
  if (NMR::lib3mf_createmodel(&raw) != 0) throw EOutOfMemory("Out of memory");
  const tHandle model(raw);
  CheckWrite(NMR::lib3mf_model_setunit(raw, NMR::MODELUNIT_MILLIMETER), raw, fnam);
  std::vector<NMR::MODELMESHVERTEX> vertices;
  std::vector<NMR::MODELMESHTRIANGLE> triangles;
  for (const tPlateModel& m : models) {
    // A mesh object without a triangle is no valid 3MF object.
    if (m.store == nullptr || m.store->size == 0) continue;
    PLib3MFBase* mesh = nullptr;
    CheckWrite(NMR::lib3mf_model_addmeshobject(raw, &mesh), raw, fnam);
    const tHandle meshHeld(mesh);
    CheckWrite(NMR::lib3mf_object_setnameutf8(mesh, m.name.c_str()), mesh, fnam);
    vertices.clear();
    IndexedMesh(*m.store, vertices, triangles);
    CheckWrite(NMR::lib3mf_meshobject_setgeometry(mesh, vertices.data(), DWORD(vertices.size()),
                                                  triangles.data(), DWORD(triangles.size())),
               mesh, fnam);
    NMR::MODELTRANSFORM t = ToLib(m.matrix);
    PLib3MFBase* item = nullptr;
    CheckWrite(NMR::lib3mf_model_addbuilditem(raw, mesh, &t, &item), raw, fnam);
    const tHandle itemHeld(item);
  }
  PLib3MFBase* writer = nullptr;
  CheckWrite(NMR::lib3mf_model_querywriter(raw, "3mf", &writer), raw, fnam);
  const tHandle writerHeld(writer);
  // lib3mf writes into memory and SaveFile puts that on the disk: lib3mf cannot recover from a
  // failed write of its own (a full disk ends the program), SaveFile says why and keeps the old
  // file. The package is written twice, once to learn its size.
  ULONG64 size = 0;
  CheckWrite(NMR::lib3mf_writer_getstreamsize(writer, &size), writer, fnam);
  std::string bytes(static_cast<size_t>(size), '\0');
  CheckWrite(NMR::lib3mf_writer_writetobuffer(writer, reinterpret_cast<BYTE*>(bytes.data()), size),
             writer, fnam);
  SaveFile(fnam, bytes);
}
