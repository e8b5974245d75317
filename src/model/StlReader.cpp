/*
 * Loads an STL file, binary or text, into a tThreeDobj. The placement and box are reset first, the
 * format is then decided from the first 84 bytes and the file's size, and one of two paths sizes
 * the facet store and fills it by index. Both paths widen the box facet by facet, so the reset has
 * to come before the first facet. Failures leave as exceptions, with the object already reset and
 * perhaps partly filled.
 */
#include "StlReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "StlText.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

constexpr int32_t kProgressStep = 10000;
constexpr int64_t kHeaderBytes = 80;
constexpr int64_t kPreambleBytes = 84;
constexpr int64_t kFacetBytes = 50;
constexpr float kBoundStart = 2147483648.0f;

void ResetObject(tThreeDobj& obj, const std::string& fnam) {
  obj.px = obj.py = obj.pz = 0;
  obj.sx = obj.sy = obj.sz = 1;
  obj.rx = obj.ry = obj.rz = 0;
  // The bounds start inverted so that the first facet replaces them; a file without facets leaves
  // them that way, xmin above xmax.
  obj.xmin = obj.ymin = obj.zmin = kBoundStart;
  obj.xmax = obj.ymax = obj.zmax = -kBoundStart;
  // This setting is shared and stays changed after the load.
  FormatSettings.DecimalSeparator = '.';
  obj.meshNum = 0;
  obj.name = Utf8ToUtf16(ExtractFileName(fnam));
  obj.materialID = 0;
}

// Strict comparisons: a NaN changes neither bound, and the first of equal values stays.
inline void Widen(float v, float& lo, float& hi) {
  if (lo > v) lo = v;
  if (v > hi) hi = v;
}

void WidenBounds(tThreeDobj& obj, const tris& t) {
  for (const TPoint3D* p : {&t.a, &t.b, &t.c}) {
    Widen(p->X, obj.xmin, obj.xmax);
    Widen(p->Y, obj.ymin, obj.ymax);
    Widen(p->Z, obj.zmin, obj.zmax);
  }
}

// A binary file's size is exactly what its count says; any other file that opens like a text
// solid is text. Binary files often start their header with "solid" too.
bool IsStlText(TFileStream& file, const std::array<char, kPreambleBytes>& head, size_t got) {
  if (got == kPreambleBytes) {
    int32_t declared;
    std::memcpy(&declared, head.data() + kHeaderBytes, sizeof declared);
    // For 12 facets the size must be 84 + 50 * 12 = 684 bytes. The product is taken in 64 bits, as
    // a large count would overflow 32.
    if (declared >= 0 && file.Size() == kPreambleBytes + kFacetBytes * int64_t{declared})
      return false;
  }
  return LooksLikeStlText(file);
}

void SizeStore(tThreeDobj& obj, int32_t n) {
  obj.NumTris = n;
  obj.stltype.normals.SetLength(n);
  obj.stltype.tri.SetLength(n);
  obj.stltype.size = n;
}

// A record holds the normal, then the three corners; the rest of its 50 bytes is skipped. Copying
// avoids reading floats at unaligned addresses.
void DecodeFacet(const unsigned char* record, tThreeDobj& obj, int32_t f) {
  std::memcpy(&obj.stltype.normals[f], record, sizeof(tpoint_3d));
  std::memcpy(&obj.stltype.tri[f], record + sizeof(tpoint_3d), sizeof(tris));
  WidenBounds(obj, obj.stltype.tri[f]);
}

void ReadBinaryFacets(TFileStream& file, const std::string& fnam, int32_t n, tThreeDobj& obj,
                      const tReadProgress& progress) {
  // The division drops an incomplete last record: 700 bytes hold 12. Checking before SizeStore
  // keeps an overstated count from allocating memory.
  const int64_t holds = (file.Size() - kPreambleBytes) / kFacetBytes;
  if (n > holds) {
    throw EReadError("\"" + ExtractFileName(fnam) + "\" declares " + IntToStr(n) +
                     " facets but holds only " + IntToStr(holds));
  }
  SizeStore(obj, n);
  // One progress step of records at a time: large reads, little memory.
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min(n, kProgressStep) * kFacetBytes));
  for (int32_t first = 0; first < n; first += kProgressStep) {
    const int32_t count = std::min(kProgressStep, n - first);
    file.ReadBuffer(chunk.data(), static_cast<size_t>(count * kFacetBytes));
    // The chunk's first facet is stored before the report, as in the text path. With 25000 facets
    // the reports come at 0, 10000 and 20000.
    DecodeFacet(chunk.data(), obj, first);
    progress(first, n);
    for (int32_t k = 1; k < count; ++k) DecodeFacet(chunk.data() + k * kFacetBytes, obj, first + k);
  }
}

void ReadTextFacets(TFileStream& file, const std::string& fnam, tThreeDobj& obj,
                    const tReadProgress& progress) {
  // The text gives no count up front, so one pass counts and a second fills the sized store.
  const int64_t counted = CountStlTextFacets(file, fnam);
  if (counted > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
  const auto n = static_cast<int32_t>(counted);
  SizeStore(obj, n);
  ReadStlTextFacets(file, fnam, obj.stltype, [&](int32_t f) {
    WidenBounds(obj, obj.stltype.tri[f]);
    if (f % kProgressStep == 0) progress(f, n);
  });
}

}  // namespace

void ReadStl(const std::string& fnam, tThreeDobj& obj, const tReadProgress& progress) {
  ResetObject(obj, fnam);
  TFileStream file(fnam);
  std::array<char, kPreambleBytes> head{};
  const size_t got = file.Read(head.data(), head.size());
  if (IsStlText(file, head, got)) {
    ReadTextFacets(file, fnam, obj, progress);
  } else {
    if (got < head.size()) throw EReadError("Stream read error");
    int32_t declared;
    std::memcpy(&declared, head.data() + kHeaderBytes, sizeof declared);
    obj.NumTris = declared;
    // The format test also had the stream, so the position is set anew.
    file.Seek(kPreambleBytes);
    ReadBinaryFacets(file, fnam, declared, obj, progress);
  }
  // A last report at N / N lets a progress display tell a finished load from a running one.
  const int32_t n = obj.stltype.size;
  if (n > 0) progress(n, n);
}
