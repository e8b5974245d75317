/*
 * Builds JSON text from a model's state after a load, a move, a levelling or a cut, and on request
 * hashes or saves its vertex and index buffers. Mesh buffers and placed vertices are both reduced
 * to lists of byte runs, which one shared step digests, writes to a file, or both. The dump
 * functions share no state: each reads the model as it stands at the call and returns a fragment
 * for the caller to join up. Files are touched only when the sink names a folder.
 */
#include "ProbeDump.h"

#include <QCryptographicHash>
#include <bit>
#include <fstream>

#include "ProbeJson.h"
#include "rtl/SysUtils.h"

// On a big-endian host the same floats would give other bytes, so neither hashes nor files would
// compare between machines.
static_assert(std::endian::native == std::endian::little,
              "buffers are written as they lie in memory");

namespace {

// A buffer as it lies in memory; hashes and files take the runs one after the other.
struct tByteRun {
  // Borrowed, not owned: the buffer must stay alive and unresized until the run has been hashed or
  // written.
  const char* data;
  // In bytes, not elements.
  size_t size;
};

// The count is in elements: six 4-byte indices make a run of 24 bytes.
template <class T>
tByteRun Run(const T* data, int64_t count) {
  return {reinterpret_cast<const char*>(data), static_cast<size_t>(count) * sizeof(T)};
}

// The order is part of the output: changing it changes every hash and file layout. Nothing
// separates the runs, so a reader needs vertex_count and index_count to find where each begins.
std::vector<tByteRun> MeshRuns(const TMesh& mesh) {
  const TVertexBuffer& vb = mesh.Data().VertexBuffer;
  const TIndexBuffer& ib = mesh.Data().IndexBuffer;
  return {Run(vb.VerticesData(), vb.Length()), Run(vb.NormalsData(), vb.Length()),
          Run(vb.TexCoord0Data(), vb.Length()), Run(ib.Data(), ib.Length())};
}

// The vertices as the scene places them: each mesh's own through its placement matrix.
std::vector<std::vector<TPoint3D>> PlacedVertices(const tThreeDobj& obj) {
  std::vector<std::vector<TPoint3D>> placed;
  for (const TMesh* mesh : obj.meshes) {
    const TVertexBuffer& vb = mesh->Data().VertexBuffer;
    // This reference holds for one mesh only, as the next emplace_back may move the outer vector's
    // elements.
    std::vector<TPoint3D>& out = placed.emplace_back();
    for (int64_t v = 0; v < vb.Length(); ++v) {
      const TPoint3D& p = vb.Vertices(v);
      const QVector3D q = mesh->Placement().map(QVector3D(p.X, p.Y, p.Z));
      out.push_back({q.x(), q.y(), q.z()});
    }
  }
  return placed;
}

// The runs point into the inner vectors, so the argument must outlive the result.
std::vector<tByteRun> RunsOf(const std::vector<std::vector<TPoint3D>>& runs) {
  std::vector<tByteRun> out;
  for (const std::vector<TPoint3D>& r : runs) out.push_back(Run(r.data(), std::ssize(r)));
  return out;
}

// Run boundaries leave no trace in the digest, so it equals the SHA-256 of the file WriteRuns
// makes from the same runs.
std::string Sha256(const std::vector<tByteRun>& runs) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const tByteRun& r : runs)
    hash.addData(QByteArrayView(r.data, static_cast<qsizetype>(r.size)));
  return hash.result().toHex().toStdString();
}

void WriteRuns(const std::string& path, const std::vector<tByteRun>& runs) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const tByteRun& r : runs) out.write(r.data, static_cast<std::streamsize>(r.size));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // catches them all.
  if (!out.flush()) throw EStreamError("Cannot write \"" + path + "\"");
}

// The optional hash and file members shared by meshes and moves.
std::string SinkFields(const std::vector<tByteRun>& runs, const tBufferSink& sink,
                       const std::string& fileKey, const std::string& fileName) {
  // Each member brings its own leading comma, so the result can only follow an earlier member of
  // an object; it is empty when neither output is wanted.
  std::string out;
  if (sink.hash) out += ", \"sha256\": \"" + Sha256(runs) + "\"";
  if (!sink.dir.empty()) {
    WriteRuns(sink.dir + "/" + fileName, runs);
    out += ", \"" + fileKey + "\": " + JsonString(QString::fromStdString(fileName));
  }
  return out;
}

std::string Bounds(const tThreeDobj& o) {
  return "{\"xmin\": " + JsonBits(o.xmin) + ", \"ymin\": " + JsonBits(o.ymin) +
         ", \"zmin\": " + JsonBits(o.zmin) + ", \"xmax\": " + JsonBits(o.xmax) +
         ", \"ymax\": " + JsonBits(o.ymax) + ", \"zmax\": " + JsonBits(o.zmax) + "}";
}

std::string Progress(const std::vector<tProgressStep>& steps) {
  std::string out = "[";
  for (size_t i = 0; i < steps.size(); ++i) {
    const tProgressStep& s = steps[i];
    out += (i ? ", [" : "[") + (s.index ? std::to_string(*s.index) : "null") + ", " +
           JsonString(s.text) + ", " + JsonNumber(s.angle) + "]";
  }
  return out + "]";
}

std::string Facets(const tSTLtype& store, const std::vector<int64_t>& indices) {
  // A facet needs both its normal and its triangle, so the shorter array sets the limit.
  const int64_t held = std::min(store.normals.Length(), store.tri.Length());
  std::string out = "[";
  // The loop position can't decide the comma because indices may be skipped: for {-1, 4} facet 4
  // is the first one written.
  bool first = true;
  for (const int64_t i : indices) {
    if (i < 0 || i >= held) continue;
    const tpoint_3d& n = store.normals[static_cast<size_t>(i)];
    const tris& t = store.tri[static_cast<size_t>(i)];
    out += (first ? "{\"index\": " : ", {\"index\": ") + std::to_string(i) + ", \"bits\": " +
           JsonBitsList(
               {n.x, n.y, n.z, t.a.X, t.a.Y, t.a.Z, t.b.X, t.b.Y, t.b.Z, t.c.X, t.c.Y, t.c.Z}) +
           "}";
    first = false;
  }
  return out + "]";
}

// A load that stopped before the count was read leaves NumTris at the zero of a fresh element:
// either the reader never started (placement not reset) or it raised, which a count of 0 never
// causes.
bool CountRead(const tThreeDobj& obj, const tLoadOutcome& outcome) {
  // With NumTris 0, a set sx and no error the count really is 0; with an error it is reported as
  // null. A nonzero count is reported even if the load failed later.
  return !(obj.NumTris == 0 && (obj.sx == 0 || outcome.error));
}

}  // namespace

std::string DumpLoad(const tThreeDobj& obj, const tLoadOutcome& outcome,
                     const std::vector<tProgressStep>& progress,
                     const std::vector<int64_t>& facets) {
  // The error goes between bare quotes, so it must be text that needs no JSON escaping; the
  // message is escaped.
  return "{\"N\": " + (CountRead(obj, outcome) ? std::to_string(obj.NumTris) : "null") +
         ", \"size\": " + std::to_string(obj.stltype.size) +
         ", \"error\": " + (outcome.error ? "\"" + *outcome.error + "\"" : "null") +
         ", \"message\": " + (outcome.message ? JsonString(*outcome.message) : "null") +
         ",\n    \"bounds_bits\": " + Bounds(obj) + ",\n    \"progress\": " + Progress(progress) +
         ",\n    \"facets\": " + Facets(obj.stltype, facets) + "}";
}

std::string DumpMeshes(const tThreeDobj& obj, const tBufferSink& sink) {
  // The facet runs are the system's own split of the model's count.
  const std::vector<int32_t> ends = MeshSplit(obj.NumTris);
  std::string out = "[";
  for (size_t k = 0; k < obj.meshes.size(); ++k) {
    const TMesh& mesh = *obj.meshes[k];
    // If the split and the meshes differ in number, facet ranges can't be matched to meshes and
    // are given as null.
    const bool known = ends.size() == obj.meshes.size();
    const std::string first = !known ? "null" : std::to_string(k == 0 ? 0 : ends[k - 1]);
    // Ends are exclusive: {100, 250} gives facets 0 to 99 and 100 to 249.
    const std::string last = !known ? "null" : std::to_string(ends[k] - 1);
    out += std::string(k ? ",\n    " : "") + "{\"first\": " + first + ", \"last\": " + last +
           ", \"vertex_count\": " + std::to_string(mesh.Data().VertexBuffer.Length()) +
           ", \"index_count\": " + std::to_string(mesh.Data().IndexBuffer.Length()) +
           SinkFields(MeshRuns(mesh), sink, "buffers_file",
                      sink.caseName + ".mesh" + std::to_string(k) + ".bin") +
           "}";
  }
  return out + "]";
}

// The move has to be applied already; k only numbers the vertices file.
std::string DumpMove(const tThreeDobj& obj, int k, const tBufferSink& sink) {
  const auto placed = PlacedVertices(obj);
  return "{\"offset_bits\": " + JsonBitsList({obj.px, obj.py, obj.pz}) +
         SinkFields(RunsOf(placed), sink, "vertices_file",
                    sink.caseName + ".move" + std::to_string(k) + ".bin") +
         "}";
}

std::string DumpLevel(const tThreeDobj& obj) {
  return "{\"offset_bits\": " + JsonBitsList({obj.px, obj.py, obj.pz}) + "}";
}

std::string DumpCut(float h, const std::vector<QString>& messages, const TPathData& path) {
  std::string segments = "[";
  int count = 0;
  const std::vector<TPathPoint>& pts = path.Points();
  // Each segment is one figure: a move to G and a line to H.
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    // Move, line, line yields one segment, since the second pair starts with a line.
    if (pts[i].Kind != TPathPointKind::MoveTo || pts[i + 1].Kind != TPathPointKind::LineTo)
      continue;
    // The counter also decides the comma, so it rises only when a segment is written.
    segments += (count++ ? ", " : "") + JsonBitsList({pts[i].Point.X, pts[i].Point.Y,
                                                      pts[i + 1].Point.X, pts[i + 1].Point.Y});
  }
  std::string msgs = "[";
  for (size_t i = 0; i < messages.size(); ++i) msgs += (i ? ", " : "") + JsonString(messages[i]);
  return "{\"h_bits\": " + JsonBits(h) + ", \"count\": " + std::to_string(count) +
         ", \"messages\": " + msgs + "],\n     \"segments\": " + segments + "]}";
}
