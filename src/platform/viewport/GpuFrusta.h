#pragma once
// GPU copy of a frustum mesh: the shape of one frustum (its facets' corners as codes, made once)
// and a buffer of the instances, sent again only when they change. The vertex program
// (FrustaVertexSource) makes each corner and each facet's normal from an instance, as the
// supports' mesh builder lays them out. Made and destroyed with the viewport's context current.

#include <QOpenGLExtraFunctions>

#include "scene/FrustumMesh.h"
#include "viewport/GpuMesh.h"

class TGpuFrusta {
 public:
  explicit TGpuFrusta(QOpenGLExtraFunctions& gl);
  // Sends the shape and the instances that changed; returns the instances sent. A refused
  // upload leaves Failed() set until changed instances go up.
  int64_t Sync(const TFrustumMesh& mesh);
  bool Failed() const { return failed_; }
  // Draws instances [first, first + count).
  void Draw(int64_t first, int64_t count);
  // Vertex stage of the lit surface program for frusta (same outputs and uniforms as a mesh's).
  static const char* VertexSource();

 private:
  void SendShape(int sides);
  void PointInstances(int64_t first);
  QOpenGLExtraFunctions& gl_;
  TGlName vao_, shape_, instances_;
  int sides_ = -1;
  int64_t vertices_ = 0, count_ = 0;
  const TFrustumMesh* source_ = nullptr;
  uint64_t revision_ = 0;
  bool failed_ = false;
};
