#pragma once
// Generated geometry per node (extruded paths and texts, grid lines), rebuilt only when what it
// is made from changed. Shared by drawing and picking; needs no GL context.

#include <QPointer>
#include <unordered_map>

#include "scene/Nodes3D.h"

struct TShapeGeometry {
  const TMeshData* Data = nullptr;  // in the node's local frame
  int64_t MajorLineIndices = 0;     // grids: the first indices are the major lines
};

class TShapeCache {
 public:
  // Nothing (null Data) for nodes whose geometry is not generated.
  TShapeGeometry Geometry(const TControl3D& node);
  // The box of 1 x 1 x 1 that every cube scales.
  const TMeshData& UnitCube();
  // Forgets nodes that no longer exist.
  void Sweep();

 private:
  struct TKey {
    float Width = 0, Height = 0, Depth = 0, Flatness = 0, Frequency = 0, Marks = 0;
    unsigned Sides = 0;
    TMeshWrapMode WrapMode = TMeshWrapMode::Fit;
    uint64_t PathRevision = 0;
    QString Text;
    bool operator==(const TKey&) const = default;
  };
  struct TEntry {
    QPointer<const QObject> Node;
    TKey Key;
    TMeshData Data;
    int64_t MajorLineIndices = 0;
  };
  static bool KeyOf(const TControl3D& node, TKey& key);
  static int64_t Build(const TControl3D& node, TMeshData& out);

  std::unordered_map<const TControl3D*, TEntry> entries_;
  TMeshData unitCube_;
};
