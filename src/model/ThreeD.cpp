#include "ThreeD.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "DisplayMesh.h"
#include "ModelFiles.h"
#include "StlReader.h"
#include "controls/Forms.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

int gLoadsRunning = 0;

// Facets of a mesh built between two turns of the event loop: a few milliseconds of work.
constexpr int64_t kMeshRun = 25000;

// Marks a load as running for as long as it is in scope.
class TLoadGuard {
 public:
  TLoadGuard() { ++gLoadsRunning; }
  ~TLoadGuard() { --gLoadsRunning; }
  TLoadGuard(const TLoadGuard&) = delete;
  TLoadGuard& operator=(const TLoadGuard&) = delete;
};

void ShowProgress(int32_t i, int32_t n, TLabel& lbl, TArc& prog) {
  lbl.SetText(QString::number(i) + QStringLiteral(" / ") + QString::number(n));
  prog.SetEndAngle(static_cast<float>(ValToProgressPos(i, n)));
}

void ReportProgress(int32_t i, int32_t n, TLabel& lbl, TArc& prog) {
  lbl.SetText(QString::number(i) + QStringLiteral(" / ") + QString::number(n));
  Application.ProcessMessages();
  prog.SetEndAngle(static_cast<float>(ValToProgressPos(i, n)));
}

// Runs work(stop, progress) on a worker thread while the event loop turns (at least once), and
// returns its result; the worker's progress is shown from the window's thread. A close
// meanwhile stops the worker (its progress raises EAbort) and raises EAbort here.
template <class Work>
auto WhileTurning(Work work, const std::function<void(int32_t, int32_t)>& show) {
  using tResult = decltype(work(std::declval<const std::atomic<bool>&>(),
                                std::declval<const tReadProgress&>()));
  std::atomic<bool> stop{false}, done{false};
  std::atomic<uint64_t> progress{0};  // done in the high half, total in the low; 0: none yet
  std::optional<tResult> result;
  std::exception_ptr failure;
  std::thread worker([&] {
    RunInBackground();
    const tReadProgress report = [&](int32_t d, int32_t t) {
      if (stop) throw EAbort("Operation aborted");
      progress = (uint64_t(uint32_t(d)) << 32) | uint32_t(t);
    };
    try {
      result.emplace(work(stop, report));
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
  });
  struct tJoin {
    std::thread& worker;
    std::atomic<bool>& stop;
    ~tJoin() {
      stop = true;
      worker.join();
    }
  } join{worker, stop};
  uint64_t shown = 0;
  const auto showNew = [&] {
    const uint64_t p = progress.load();
    if (p == shown || !show) return;
    shown = p;
    show(static_cast<int32_t>(p >> 32), static_cast<int32_t>(p & 0xFFFFFFFFu));
  };
  do {
    Application.ProcessMessages();
    showNew();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (!done);
  showNew();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

// The display stand-in of a model too big for meshes, simplified on a worker thread while the
// event loop turns.
std::shared_ptr<const tSTLtype> SimplifyWhileTurning(const tSTLtype& store, int32_t facets) {
  return WhileTurning(
      [&](const std::atomic<bool>& stop, const tReadProgress&) {
        return std::make_shared<const tSTLtype>(SimplifyForDisplay(store, facets, stop));
      },
      nullptr);
}

// The meshes of one facet store, shown once whole.
std::vector<TMesh*> MeshesOf(const tSTLtype& store, TDummy& dummy, TComponent* form,
                             TLightMaterialSource* mat, bool rot) {
  const std::vector<int32_t> ends = MeshSplit(store.size);
  std::vector<std::unique_ptr<TMesh>> made;  // freed, leaving the dummy, if the build fails
  for (size_t j = 0; j < ends.size(); ++j) {
    TMesh* mesh = nullptr;
    CreateMesh(mesh, dummy, form, rot);
    made.emplace_back(mesh);
    mesh->SetVisible(false);
  }
  int32_t first = 0;
  for (size_t j = 0; j < ends.size(); ++j) {
    LoadStructIntoMesh(*made[j], store, first, ends[j]);
    first = ends[j];
  }
  std::vector<TMesh*> meshes;
  for (std::unique_ptr<TMesh>& mesh : made) {
    mesh->SetMaterialSource(mat);
    mesh->SetVisible(true);
    meshes.push_back(mesh.release());  // owned by form from here
  }
  return meshes;
}

// Only drawn: a press on it goes to what lies behind, as on an empty spot of the scene.
void BuildDisplayMeshes(tThreeDobj& obj, TDummy& dummy, TComponent* form, TLightMaterialSource* mat,
                        bool rot) {
  std::shared_ptr<const tSTLtype> simplified = SimplifyWhileTurning(obj.stltype, kDisplayFacets);
  std::vector<TMesh*> meshes = MeshesOf(*simplified, dummy, form, mat, rot);
  for (TMesh* mesh : meshes) mesh->SetHitTest(false);
  obj.displayStore = std::move(simplified);
  obj.displayMeshes = std::move(meshes);
}

// The stand-in drawn while things move, of a model above the budget: made once, after its
// meshes, from what still frames show of it.
void BuildMovingMeshes(tThreeDobj& obj, TDummy& dummy, TComponent* form, TLightMaterialSource* mat,
                       bool rot) {
  const tSTLtype& shown = obj.displayStore ? *obj.displayStore : obj.stltype;
  if (shown.size <= kMovingBudget) return;
  std::shared_ptr<const tSTLtype> simplified = SimplifyWhileTurning(shown, kMovingFacets);
  std::vector<TMesh*> meshes = MeshesOf(*simplified, dummy, form, mat, rot);
  for (TMesh* mesh : meshes) {
    mesh->SetHitTest(false);
    mesh->SetDrawnIn(TFrameKind::Moving);
  }
  for (TMesh* mesh : obj.meshes) mesh->SetDrawnIn(TFrameKind::Still);
  for (TMesh* mesh : obj.displayMeshes) mesh->SetDrawnIn(TFrameKind::Still);
  obj.movingStore = std::move(simplified);
  obj.movingMeshes = std::move(meshes);
}

void BuildMeshes(tThreeDobj& obj, TDummy& dummy, TComponent* form, TLightMaterialSource* mat,
                 bool rot) {
  const std::vector<int32_t> ends = MeshSplit(obj.stltype.size);
  const auto k = static_cast<int32_t>(ends.size());
  if (k == 0 && obj.stltype.size > 0) {
    BuildDisplayMeshes(obj, dummy, form, mat, rot);
    return BuildMovingMeshes(obj, dummy, form, mat, rot);
  }
  if (k == 0) return;
  obj.meshNum = k;
  obj.meshes.assign(k, nullptr);
  for (TMesh*& mesh : obj.meshes) CreateMesh(mesh, dummy, form, rot);
  for (TMesh* mesh : obj.meshes) {
    mesh->Data().SetNormals("0 0 0");
    mesh->Data().SetPoints("0 0 0");
  }
  // Hidden while half-built, so the repaints of the turns in between neither draw nor upload
  // them; the first frame after the load uploads each mesh once.
  for (TMesh* mesh : obj.meshes) mesh->SetVisible(false);
  int32_t first = 0;
  for (int32_t j = 0; j < k; ++j) {
    LoadStructIntoMesh(*obj.meshes[j], obj.stltype, first, ends[j]);
    first = ends[j];
  }
  BuildMovingMeshes(obj, dummy, form, mat, rot);
  for (TMesh* mesh : obj.meshes) {
    mesh->SetMaterialSource(mat);
    mesh->SetVisible(true);
  }
}

}  // namespace

bool LoadInProgress() {
  return gLoadsRunning > 0;
}

std::vector<int32_t> MeshSplit(int32_t n) {
  // Fixed run ends of the first three meshes; the last mesh takes the rest.
  static constexpr std::array<int32_t, 3> kRunEnds = {400011, 800001, 1200006};
  if (n <= 0 || n >= 2400000) return {};
  const int32_t meshes = n < 600000 ? 1 : n < 1200000 ? 2 : n < 1800000 ? 3 : 4;
  std::vector<int32_t> ends(kRunEnds.begin(), kRunEnds.begin() + (meshes - 1));
  ends.push_back(n);
  return ends;
}

int32_t ValToProgressPos(int32_t val, int32_t max) {
  // Three divisions in this order: their rounding is part of the result (5 of 6 gives 299).
  const double p = (static_cast<double>(val) * 100.0) / max;
  const double q = 100.0 / p;
  const double r = 360.0 / q;
  return static_cast<int32_t>(r);
}

void LoadStl(const std::string& fnam, tThreeDobj& ThreeDobj, TDummy& dummy, TLabel& lbl, TArc& prog,
             TComponent* form, TLightMaterialSource* mat, bool rot) {
  if (!FileExists(fnam)) return;
  TLoadGuard running;
  ReadStl(fnam, ThreeDobj,
          [&](int32_t done, int32_t total) { ReportProgress(done, total, lbl, prog); });
  BuildMeshes(ThreeDobj, dummy, form, mat, rot);
}

void CreateMesh(TMesh*& mesh, TDummy& dummy, TComponent* owner, bool rot) {
  mesh = new TMesh(owner);  // owned by owner, freed with it
  PlaceNewMesh(*mesh, dummy, rot);
}

void PlaceNewMesh(TMesh& mesh, TDummy& dummy, bool rot) {
  dummy.AddObject(&mesh);
  mesh.Scale.SetPoint({1, 1, 1});
  mesh.RotationAngle.SetPoint({0, 0, 0});
  mesh.Position.SetPoint(SceneOfPlaced({0, 0, 0}));
  mesh.SetWrapMode(TMeshWrapMode::Original);
  if (rot) mesh.RotationAngle.SetX(90);
}

TPoint3D WriteTriAToVertexBuffer(int32_t index, const tSTLtype& stl_struct) {
  return stl_struct.tri[index].a;
}
TPoint3D WriteTriBToVertexBuffer(int32_t index, const tSTLtype& stl_struct) {
  return stl_struct.tri[index].b;
}
TPoint3D WriteTriCToVertexBuffer(int32_t index, const tSTLtype& stl_struct) {
  return stl_struct.tri[index].c;
}
TPoint3D WriteNormToVertexBuffer(int32_t index, const tSTLtype& stl_struct) {
  const tpoint_3d& n = stl_struct.normals[index];
  return {n.x, n.y, n.z};
}

namespace {

// Facets [from, to) of the run that starts at FacesStart, into buffers already sized.
void FillMeshRun(TMesh& mesh, const tSTLtype& stl_struct, int32_t FacesStart, int64_t from,
                 int64_t to) {
  TVertexBuffer& vb = mesh.Data().VertexBuffer;
  std::memcpy(static_cast<void*>(vb.VerticesData() + 3 * from), &stl_struct.tri[FacesStart + from],
              static_cast<size_t>(to - from) * sizeof(tris));
  TPoint3D* normals = vb.NormalsData();
  TPointF* texCoords = vb.TexCoord0Data();
  for (int64_t m = from; m < to; ++m) {
    const TPoint3D normal =
        WriteNormToVertexBuffer(static_cast<int32_t>(FacesStart + m), stl_struct);
    const auto u = static_cast<float>(static_cast<double>(normal.Z) / 3.0 + 0.3);
    for (int64_t x = 3 * m; x < 3 * m + 3; ++x) {
      normals[x] = normal;
      texCoords[x] = {u, 0};
    }
  }
  uint32_t* indices = mesh.Data().IndexBuffer.Data();
  for (int64_t k = 3 * from; k < 3 * to; k += 3) {
    indices[k] = static_cast<uint32_t>(k + 2);
    indices[k + 1] = static_cast<uint32_t>(k + 1);
    indices[k + 2] = static_cast<uint32_t>(k);
  }
}

void FillMesh(TMesh& mesh, const tSTLtype& stl_struct, int32_t FacesStart, int32_t FacesEnd,
              bool yield) {
  const int64_t n = int64_t{FacesEnd} - FacesStart;
  if (FacesStart < 0 || n < 0 || FacesEnd > stl_struct.size) {
    throw EArgumentOutOfRangeException("Argument out of range");
  }
  mesh.Data().VertexBuffer.SetLength(3 * n);
  mesh.Data().IndexBuffer.SetLength(3 * n);
  // Each buffer is written once, front to back, a run of facets at a time with the event loop
  // turning in between; the corners of a facet are already laid out as three consecutive
  // vertices in the store. The buffers are asked for anew for every run, so whatever looked at
  // them in between (a repaint, a picking copy) sees a new revision afterwards.
  for (int64_t from = 0; from < n; from += kMeshRun) {
    if (yield) Application.ProcessMessages();
    FillMeshRun(mesh, stl_struct, FacesStart, from, std::min(n, from + kMeshRun));
  }
  mesh.Changed();
}

}  // namespace

void LoadStructIntoMesh(TMesh& mesh, const tSTLtype& stl_struct, int32_t FacesStart,
                        int32_t FacesEnd) {
  FillMesh(mesh, stl_struct, FacesStart, FacesEnd, true);
}

void LoadSmallStructIntoMesh(TMesh& mesh, const tSTLtype& stl_struct) {
  FillMesh(mesh, stl_struct, 0, stl_struct.size, false);
}

void AddObjToScene(const std::string& fname, tThreeDobjList& ThreeDobjList, TDummy& dummy,
                   TLabel& progressLabel, TArc& progbar, TComponent* form,
                   TLightMaterialSource* mat, bool rot) {
  // The loader fills the last element in place while the event loop runs: the list must not
  // grow under it.
  if (LoadInProgress())
    throw Exception("A model is still loading; try again when it has finished.");
  ThreeDobjList.length += 1;
  ThreeDobjList.ThreeDobjVet.resize(static_cast<size_t>(ThreeDobjList.length));
  tThreeDobj& added = ThreeDobjList.ThreeDobjVet.back();
  LoadStl(fname, added, dummy, progressLabel, progbar, form, mat, rot);
  std::u16string ts = Utf8ToUtf16(ExtractFileName(fname));
  if (ts.size() >= 20) ts.resize(20);
  added.name = std::move(ts);
}

int32_t AddFileToScene(const std::string& fname, tThreeDobjList& ThreeDobjList, TDummy& dummy,
                       TLabel& progressLabel, TArc& progbar, TComponent* form,
                       TLightMaterialSource* mat, bool rot) {
  if (ModelFormatOf(fname) == tModelFormat::Stl) {
    AddObjToScene(fname, ThreeDobjList, dummy, progressLabel, progbar, form, mat, rot);
    return 1;
  }
  if (LoadInProgress())
    throw Exception("A model is still loading; try again when it has finished.");
  TLoadGuard running;
  // Read on a worker: a parser without progress of its own (OBJ) must not stop the window.
  std::vector<tFileObject> read = WhileTurning(
      [&](const std::atomic<bool>&, const tReadProgress& report) {
        return ReadModelFile(fname, report);
      },
      [&](int32_t done, int32_t total) { ShowProgress(done, total, progressLabel, progbar); });
  for (tFileObject& f : read) {
    PlaceByFileMatrix(f.obj, f.matrix);
    if (f.obj.name.size() >= 20) f.obj.name.resize(20);
    ThreeDobjList.length += 1;
    ThreeDobjList.ThreeDobjVet.push_back(std::move(f.obj));
    tThreeDobj& added = ThreeDobjList.ThreeDobjVet.back();
    BuildMeshes(added, dummy, form, mat, rot);
    MoveObjAbs(added, added.px, added.py, added.pz, true, true);
  }
  return static_cast<int32_t>(read.size());
}

void MoveObjAbs(tThreeDobj& ThreeDobj, float nx, float ny, float nz, bool updatemesh,
                bool /*updatestruct*/) {
  ThreeDobj.px = nx;
  ThreeDobj.py = ny;
  ThreeDobj.pz = nz;
  if (updatemesh) PlaceMeshes(ThreeDobj);
}

void LevelObjZ(tThreeDobj& ThreeDobj, bool updatemesh, bool updatestruct) {
  const tModelTransform t = Levelled(ThreeDobj);
  MoveObjAbs(ThreeDobj, t.px, t.py, t.pz, updatemesh, updatestruct);
}

QMatrix4x4 MeshMatrix(const tMatrix34& m) {
  QMatrix4x4 placement;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) placement(i, j) = static_cast<float>(m.m[i][j]);
  return placement;
}

void PlaceMeshes(tThreeDobj& ThreeDobj) {
  const QMatrix4x4 placement = MeshMatrix(PlacedMatrix(ThreeDobj));
  for (int32_t i = 0; i < ThreeDobj.meshNum; ++i) ThreeDobj.meshes[i]->SetPlacement(placement);
  for (TMesh* mesh : ThreeDobj.displayMeshes) mesh->SetPlacement(placement);
  for (TMesh* mesh : ThreeDobj.movingMeshes) mesh->SetPlacement(placement);
}

void SetObjTransform(tThreeDobj& ThreeDobj, const tModelTransform& t) {
  StoreTransform(ThreeDobj, t);
  PlaceMeshes(ThreeDobj);
}

void ChangeMeshMat(tThreeDobj& ThreeDobj, TMaterialSource* mat) {
  for (int32_t i = 0; i < ThreeDobj.meshNum; ++i) ThreeDobj.meshes[i]->SetMaterialSource(mat);
  for (TMesh* mesh : ThreeDobj.displayMeshes) mesh->SetMaterialSource(mat);
  for (TMesh* mesh : ThreeDobj.movingMeshes) mesh->SetMaterialSource(mat);
}
