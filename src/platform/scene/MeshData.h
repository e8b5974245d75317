#pragma once
// Mesh data: vertex buffer (positions, normals, texture coordinate 0) and 32-bit index buffer.
// Indexed access is range-checked; the raw pointers serve the bulk builders, which size a
// buffer once and then write every entry. Every change bumps Revision() so a renderer uploads
// the buffers again only when they changed.

#include <cstdint>
#include <string>

#include "rtl/DynArray.h"
#include "rtl/Types.h"

class TVertexBuffer {
 public:
  int64_t Length() const { return positions_.Length(); }
  void SetLength(int64_t n);

  TPoint3D Vertices(int64_t i) const;
  void SetVertices(int64_t i, const TPoint3D& p);
  TPoint3D Normals(int64_t i) const;
  void SetNormals(int64_t i, const TPoint3D& n);
  TPointF TexCoord0(int64_t i) const;
  void SetTexCoord0(int64_t i, const TPointF& t);

  // Bulk access for builders; the caller writes within [0, Length()).
  TPoint3D* VerticesData() { return ++positionsRevision_, positions_.data(); }
  TPoint3D* NormalsData() { return ++attributesRevision_, normals_.data(); }
  TPointF* TexCoord0Data() { return ++attributesRevision_, texCoords_.data(); }
  const TPoint3D* VerticesData() const { return positions_.data(); }
  const TPoint3D* NormalsData() const { return normals_.data(); }
  const TPointF* TexCoord0Data() const { return texCoords_.data(); }

  // Positions change on every move; normals and texture coordinates only when rebuilt.
  uint64_t PositionsRevision() const { return positionsRevision_; }
  uint64_t AttributesRevision() const { return attributesRevision_; }
  uint64_t Revision() const { return positionsRevision_ + attributesRevision_; }

 private:
  void Check(int64_t i) const;
  DynArray<TPoint3D> positions_;
  DynArray<TPoint3D> normals_;
  DynArray<TPointF> texCoords_;
  uint64_t positionsRevision_ = 0;
  uint64_t attributesRevision_ = 0;
};

class TIndexBuffer {
 public:
  int64_t Length() const { return indices_.Length(); }
  void SetLength(int64_t n);
  uint32_t Indices(int64_t i) const;
  void SetIndices(int64_t i, uint32_t v);
  uint32_t* Data() { return ++revision_, indices_.data(); }
  const uint32_t* Data() const { return indices_.data(); }
  uint64_t Revision() const { return revision_; }

 private:
  DynArray<uint32_t> indices_;
  uint64_t revision_ = 0;
};

class TMeshData {
 public:
  TVertexBuffer VertexBuffer;
  TIndexBuffer IndexBuffer;
  // Text forms "x y z x y z ...": one point per triple; sets the vertex buffer's length.
  void SetPoints(const std::string& text);
  void SetNormals(const std::string& text);
};
