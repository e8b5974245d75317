/*
 * Gives checked access to the vertex and index buffers and fills vertices from text. A setter
 * checks its index before it writes and then raises the revision of what it changed, so a rejected
 * index leaves data and revision alone. SetPoints sizes the vertex buffer and must come before
 * SetNormals, which writes only to vertices already there.
 */
#include "MeshData.h"

#include <locale>
#include <sstream>
#include <vector>

namespace {

void ThrowOutOfRange() { throw EArgumentOutOfRangeException("Argument out of range"); }

// Reading stops at the first number that fails, and an unfinished triple is dropped: "1 2 3 4 5"
// gives one point.
std::vector<TPoint3D> ParseTriples(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());  // whatever global locale the program has set
  std::vector<TPoint3D> points;
  TPoint3D p;
  while (in >> p.X >> p.Y >> p.Z) points.push_back(p);
  return points;
}

}  // namespace

void TVertexBuffer::SetLength(int64_t n) {
  positions_.SetLength(n);
  normals_.SetLength(n);
  texCoords_.SetLength(n);
  // All three arrays change length together, so both revisions rise.
  ++positionsRevision_;
  ++attributesRevision_;
}

void TVertexBuffer::Check(int64_t i) const {
  if (i < 0 || i >= Length()) ThrowOutOfRange();
}

// The comma runs Check first, so a bad index throws before the read.
TPoint3D TVertexBuffer::Vertices(int64_t i) const { return Check(i), positions_[i]; }
void TVertexBuffer::SetVertices(int64_t i, const TPoint3D& p) {
  Check(i);
  positions_[i] = p;
  ++positionsRevision_;
}
TPoint3D TVertexBuffer::Normals(int64_t i) const { return Check(i), normals_[i]; }
void TVertexBuffer::SetNormals(int64_t i, const TPoint3D& n) {
  Check(i);
  normals_[i] = n;
  ++attributesRevision_;
}
TPointF TVertexBuffer::TexCoord0(int64_t i) const { return Check(i), texCoords_[i]; }
void TVertexBuffer::SetTexCoord0(int64_t i, const TPointF& t) {
  Check(i);
  texCoords_[i] = t;
  ++attributesRevision_;
}

void TIndexBuffer::SetLength(int64_t n) {
  indices_.SetLength(n);
  ++revision_;
}
uint32_t TIndexBuffer::Indices(int64_t i) const {
  if (i < 0 || i >= Length()) ThrowOutOfRange();
  return indices_[i];
}
void TIndexBuffer::SetIndices(int64_t i, uint32_t v) {
  if (i < 0 || i >= Length()) ThrowOutOfRange();
  indices_[i] = v;
  ++revision_;
}

void TMeshData::SetPoints(const std::string& text) {
  const auto points = ParseTriples(text);
  VertexBuffer.SetLength(static_cast<int64_t>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) VertexBuffer.SetVertices(i, points[i]);
}

void TMeshData::SetNormals(const std::string& text) {
  const auto normals = ParseTriples(text);
  // Surplus normals are dropped; with too few, the later vertices keep theirs.
  const int64_t n = std::min<int64_t>(VertexBuffer.Length(), normals.size());
  for (int64_t i = 0; i < n; ++i) VertexBuffer.SetNormals(i, normals[i]);
}
