#pragma once
// The geometry records and the object list. Standard C++ only (no widgets, no display), so the
// print layers and the headless tools can use them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/DynArray.h"
#include "rtl/Types.h"

class TMesh;
struct tModelHollow;
struct tModelSupports;

struct tpoint_2d {
  float x = 0, y = 0;
  friend bool operator==(const tpoint_2d&, const tpoint_2d&) = default;
};

struct tpoint_2dINT {
  int32_t x = 0, y = 0;
};

// A facet normal exactly as stored in the file.
struct tpoint_3d {
  float x = 0, y = 0, z = 0;
};

// The three corners of a facet in file order.
struct tris {
  TPoint3D a, b, c;
};

// The facet store of one model.
struct tSTLtype {
  DynArray<tpoint_3d> normals;
  DynArray<tris> tri;
  int32_t size = 0;
};

struct tThreeDobj {
  tSTLtype stltype;
  std::vector<TMesh*> meshes;  // owned by the component passed to the loader
  int32_t meshNum = 0;
  float px = 0, py = 0, pz = 0;
  float rx = 0, ry = 0, rz = 0;
  float sy = 0, sx = 0, sz = 0;
  float zmin = 0, zmax = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  uint8_t materialID = 0;
  std::u16string name;
  int32_t NumTris = 0;
  // A model too big for meshes (none in meshes) is drawn from a simplified copy of its facets,
  // for display only: everything else reads stltype.
  std::shared_ptr<const tSTLtype> displayStore;
  std::vector<TMesh*> displayMeshes;  // owned like meshes
  // A model of many facets is drawn from a lighter copy while the view or the scene moves,
  // and from its own meshes (or display stand-in) once they are still.
  std::shared_ptr<const tSTLtype> movingStore;
  std::vector<TMesh*> movingMeshes;  // owned like meshes
  // The model's supports, shared read-only with the workers that print or check it; null for
  // none. The window builds them (ModelSupports.h in the supports library).
  std::shared_ptr<const tModelSupports> supports;
  bool supportsOn = false;  // the model stands on them: in the view, the layers, the estimate
  // How high the model stands over the plate on its supports while they are used; 0 otherwise.
  // Part of where the model stands (PlacedMatrix), so every consumer sees the same model.
  float lift = 0;
  // The model's hollow (its cavity and drain holes), shared read-only like the supports; null
  // for a solid model. The window makes it (ModelHollow.h in the supports library).
  std::shared_ptr<const tModelHollow> hollow;
};

// The plate's models in list order, each at an address of its own: an add, a delete or an undo
// moves the owning pointers, never a model, so a reference or a worker's shared pointer stays
// valid while the list changes.
class tThreeDobjVector {
 public:
  using tPtr = std::shared_ptr<tThreeDobj>;

  // A copy would share the models, not copy them.
  tThreeDobjVector() = default;
  tThreeDobjVector(const tThreeDobjVector&) = delete;
  tThreeDobjVector& operator=(const tThreeDobjVector&) = delete;
  tThreeDobjVector(tThreeDobjVector&&) = default;
  tThreeDobjVector& operator=(tThreeDobjVector&&) = default;

  tThreeDobj& operator[](size_t i) { return *items_[i]; }
  const tThreeDobj& operator[](size_t i) const { return *items_[i]; }
  tThreeDobj& at(size_t i) { return *items_.at(i); }
  const tThreeDobj& at(size_t i) const { return *items_.at(i); }
  tThreeDobj& back() { return *items_.back(); }
  const tThreeDobj& back() const { return *items_.back(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  void push_back(tThreeDobj obj) { items_.push_back(std::make_shared<tThreeDobj>(std::move(obj))); }
  void pop_back() { items_.pop_back(); }
  void clear() { items_.clear(); }
  // Appends empty models, or drops the last ones.
  void resize(size_t n) {
    while (items_.size() > n) items_.pop_back();
    while (items_.size() < n) items_.push_back(std::make_shared<tThreeDobj>());
  }

  // Shared ownership of model i, for a worker or an undo step that must outlive its place here.
  const tPtr& Share(size_t i) const { return items_.at(i); }
  // Takes model i out of the list (the models after it move up); the model itself stays put.
  tPtr Take(size_t i) {
    tPtr p = items_.at(i);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    return p;
  }
  // Puts a model back at index i (the models from i move down).
  void Put(size_t i, tPtr p) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), std::move(p));
  }

 private:
  std::vector<tPtr> items_;
};

struct tThreeDobjList {
  tThreeDobjVector ThreeDobjVet;
  int32_t length = 0;
};
