// The supports' structures in the view: each record's frusta drawn as instances of one shape and
// its pads as a mesh, built once per record and moved along with the model by a matrix.
#include "Main_1F.h"
#include "ModelSupports.h"
#include "scene/FrustumMesh.h"
#include "scene/Nodes3D.h"

namespace {

TPoint3D Point(const tVec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The parts that have facets, as the drawing's instances: the same corners as the mesh's.
std::vector<TFrustumInstance> FrustaOf(const std::vector<tSupportPart>& parts) {
  std::vector<TFrustumInstance> out;
  out.reserve(parts.size());
  for (size_t k = 0; k < parts.size(); ++k) {
    const tSupportPart& p = parts[k];
    tVec3 side1, side2;
    if (p.firstFacet < 0 || !FrustumSides(p.a, p.b, k + 1, side1, side2)) continue;
    out.push_back({Point(p.a), Point(p.b), static_cast<float>(p.ra), static_cast<float>(p.rb),
                   Point(side1), Point(side2)});
  }
  return out;
}

}  // namespace

TForm1::tSupportNodes TForm1::SupportNodes(const tModelSupports& record) {
  tSupportNodes nodes;
  nodes.frusta = new TFrustumMesh(this);  // owned by the form
  PlaceNewMesh(*nodes.frusta, *Dummy2, true);
  // Presses meet the structures' facets, pads and all, as they meet any mesh's.
  LoadSmallStructIntoMesh(*nodes.frusta, *record.mesh);
  nodes.frusta->SetFrusta(FrustaOf(record.parts), kSupportSides);
  nodes.frusta->SetMaterialSource(material_supports);
  nodes.frusta->OnMouseDown = Grid3D1->OnMouseDown;
  nodes.frusta->OnMouseUp = Grid3D1->OnMouseUp;
  nodes.frusta->OnMouseMove = Grid3D1->OnMouseMove;
  nodes.frusta->setObjectName(QStringLiteral("SupportMesh"));
  const tSTLtype pads = FacetsBesideFrusta(*record.mesh, record.parts);
  if (pads.size > 0) {
    CreateMesh(nodes.pads, *Dummy2, this, true);
    LoadSmallStructIntoMesh(*nodes.pads, pads);
    nodes.pads->SetMaterialSource(material_supports);
    nodes.pads->setObjectName(QStringLiteral("SupportPads"));
  }
  return nodes;
}

// The structures of every model that stands on its supports, built once per record and moved
// along with its model; those of records no longer shown go.
void TForm1::SyncSupportMeshes() {
  std::map<const tModelSupports*, tSupportNodes> kept;
  for (int32_t i = 1; i < ThreeDobjList.length; ++i) {
    const tThreeDobj& obj = ThreeDobjList.ThreeDobjVet[i];
    if (!SupportsUsed(obj) || !obj.supports->mesh || obj.supports->mesh->size <= 0) continue;
    const tModelSupports* record = obj.supports.get();
    tSupportNodes nodes;
    if (auto found = supportMeshes_.find(record); found != supportMeshes_.end()) {
      nodes = found->second;
      supportMeshes_.erase(found);
    } else {
      nodes = SupportNodes(*record);
    }
    const QMatrix4x4 placement = MeshMatrix(SupportsMatrix(obj));
    for (TMesh* mesh : {static_cast<TMesh*>(nodes.frusta), nodes.pads})
      if (mesh != nullptr) mesh->SetPlacement(placement);
    kept[record] = nodes;
  }
  for (auto& [record, nodes] : supportMeshes_) {
    for (TMesh* mesh : {static_cast<TMesh*>(nodes.frusta), nodes.pads}) {
      if (mesh == nullptr) continue;
      Dummy2->RemoveObject(mesh);
      delete mesh;
    }
  }
  supportMeshes_ = std::move(kept);
}
