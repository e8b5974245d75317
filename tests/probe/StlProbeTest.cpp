/*
 * Runs the probe program as a separate process on small STL files and checks its exit status, the
 * JSON it prints and the binary files it writes. The fixture writes each input into a temporary
 * folder, starts the program and parses its output; the tests then compare that with values worked
 * out from the same facets. Floats are compared as hexadecimal bit patterns, because JSON has no
 * NaN and a NaN never equals itself.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <limits>

#include "StlFiles.h"

namespace {

struct tProbeResult {
  int status = -1;
  QByteArray out;
  QJsonObject json;
};

class StlProbe : public testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
    stlfiles::Write(path, bytes);
    return path;
  }

  QString Dir() const { return dir_.path(); }

  // The output is read after the process has ended, with a limit of 60 s. Output that is not JSON
  // gives an empty object, so later lookups yield undefined values and fail their comparisons
  // rather than crash.
  static tProbeResult Run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(STL_PROBE_PATH), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    tProbeResult r{p.exitCode(), p.readAllStandardOutput(), {}};
    r.json = QJsonDocument::fromJson(r.out).object();
    return r;
  }

 private:
  QTemporaryDir dir_;
};

// Eight hex digits, zero-padded: 0.5 gives "3f000000", 0 gives "00000000" and -0 gives "80000000",
// so the two zeros differ here though they compare equal as floats.
QString Bits(float v) {
  return QString::asprintf("%08x", std::bit_cast<uint32_t>(v));
}

QJsonArray BitsArray(std::initializer_list<float> values) {
  QJsonArray a;
  for (const float v : values) a.append(Bits(v));
  return a;
}

// Adds the value's bytes in the machine's own order. The reference keeps an array's type, so a
// whole normal is appended at its full size and not as a pointer.
template <class T>
void Append(QByteArray& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Facet 1 carries a NaN and a negative zero, which must come back bit for bit; the NaN leaves
// the bounds alone and -0 is no new minimum beside 0.
std::vector<stlfiles::Facet> ThreeFacets() {
  return {stlfiles::Facet{{0, 0, 1}, {0, 0, -3, 1, 0, 0, 0, 1, 0}},
          stlfiles::Facet{{0.5f, -0.0f, kNaN}, {kNaN, 2, 1, -0.0f, 7, 1, 3, 2, 1}},
          stlfiles::Facet{{0, 0, -1}, {4, 4, 4, 5, 4, 4, 4, 5, 4}}};
}

}  // namespace

TEST_F(StlProbe, DumpsFacetsBoundsProgressAndMeshesFromTheLoad) {
  const std::string path = File("three.stl", stlfiles::Binary(ThreeFacets()));
  const tProbeResult r =
      Run({QString::fromStdString(path), "--facet", "1", "--facet", "3", "--facet", "-1"});
  ASSERT_EQ(r.status, 0) << r.out.toStdString();
  EXPECT_EQ(r.json["case"], "three.stl");
  EXPECT_EQ(r.json["display_name_utf16"].toArray(),
            (QJsonArray{116, 104, 114, 101, 101, 46, 115, 116, 108}));
  const QJsonObject load = r.json["load"].toObject();
  EXPECT_EQ(load["N"], 3);
  EXPECT_EQ(load["size"], 3);
  // A missing key would read as undefined, which is not null, so this also proves that the key is
  // there.
  EXPECT_TRUE(load["error"].isNull());
  // Every facet sets a bound: the first gives zmin -3, the second ymax 7, the third xmax 5 and
  // zmax 4.
  EXPECT_EQ(load["bounds_bits"].toObject(), (QJsonObject{{"xmin", Bits(0)},
                                                         {"ymin", Bits(0)},
                                                         {"zmin", Bits(-3)},
                                                         {"xmax", Bits(5)},
                                                         {"ymax", Bits(7)},
                                                         {"zmax", Bits(4)}}));
  EXPECT_EQ(load["progress"].toArray(),
            (QJsonArray{QJsonArray{0, "0 / 3", 0}, QJsonArray{3, "3 / 3", 360}}));
  // Indices outside the store are skipped.
  const QJsonArray facets = load["facets"].toArray();
  ASSERT_EQ(facets.size(), 1);
  EXPECT_EQ(facets[0].toObject()["index"], 1);
  EXPECT_EQ(facets[0].toObject()["bits"].toArray(),
            BitsArray({0.5f, -0.0f, kNaN, kNaN, 2, 1, -0.0f, 7, 1, 3, 2, 1}));
  EXPECT_EQ(r.json["meshes"].toArray(),
            (QJsonArray{
                QJsonObject{{"first", 0}, {"last", 2}, {"vertex_count", 9}, {"index_count", 9}}}));
  EXPECT_FALSE(r.json.contains("moves"));
  EXPECT_FALSE(r.json.contains("cuts"));
}

TEST_F(StlProbe, ProgressIsReadFromTheLabelAtEveryMoveOfTheArc) {
  const tProbeResult r =
      Run({QString::fromStdString(File("strip.stl", stlfiles::Binary(stlfiles::Strip(25000))))});
  ASSERT_EQ(r.status, 0);
  // Each entry is the facets done, the label's text and the arc's angle, done / total x 360: 10000
  // / 25000 gives 144.
  EXPECT_EQ(r.json["load"].toObject()["progress"].toArray(),
            (QJsonArray{QJsonArray{0, "0 / 25000", 0}, QJsonArray{10000, "10000 / 25000", 144},
                        QJsonArray{20000, "20000 / 25000", 288},
                        QJsonArray{25000, "25000 / 25000", 360}}));
}

// The mesh file is the vertices, normals, texture coordinates and indices one after the other,
// each move file every vertex; the hashes are those of the same bytes.
TEST_F(StlProbe, BuffersAndHashesFollowTheMeshLayoutAndTheMoves) {
  const std::vector<stlfiles::Facet> facets = ThreeFacets();
  const std::string path = File("three.stl", stlfiles::Binary(facets));
  const tProbeResult r = Run({QString::fromStdString(path), "--hash", "--buffers", Dir(), "--move",
                              "5", "0", "-1.5", "--level"});
  ASSERT_EQ(r.status, 0) << r.out.toStdString();

  QByteArray mesh, moved;
  for (const auto& f : facets) {
    for (int k = 0; k < 9; ++k) Append(mesh, f.v[k]);
  }
  // The facet's one normal is repeated for each of its three corners, to match the vertices one
  // for one.
  for (const auto& f : facets) {
    for (int k = 0; k < 3; ++k) Append(mesh, f.n), (void)k;
  }
  for (const auto& f : facets) {
    // Worked out in double and narrowed once at the end, since float steps could differ in the
    // last bit and the files are compared byte for byte. A normal with z = 1 gives about 0.633.
    const auto u = static_cast<float>(double{f.n[2]} / 3.0 + 0.3);
    for (int k = 0; k < 3; ++k) Append(mesh, u), Append(mesh, 0.0f);
  }
  for (uint32_t m = 0; m < facets.size(); ++m) {
    // Each facet's corners are listed backwards: facet 1 gives 5, 4, 3.
    for (uint32_t k : {3 * m + 2, 3 * m + 1, 3 * m}) Append(mesh, k);
  }
  for (const auto& f : facets) {
    for (int k = 0; k < 3; ++k) {
      for (float v : {f.v[3 * k] + 5.0f, f.v[3 * k + 1] + 0.0f, f.v[3 * k + 2] - 1.5f})
        Append(moved, v);
    }
  }
  auto sha = [](const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
  };
  auto read = [this](const QString& name) {
    QFile f(Dir() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
  };
  const QJsonObject m0 = r.json["meshes"].toArray()[0].toObject();
  EXPECT_EQ(m0["buffers_file"], "three.stl.mesh0.bin");
  EXPECT_EQ(read("three.stl.mesh0.bin"), mesh);
  EXPECT_EQ(m0["sha256"], sha(mesh));
  const QJsonObject mv = r.json["moves"].toArray()[0].toObject();
  EXPECT_EQ(mv["offset_bits"].toArray(), BitsArray({5, 0, -1.5f}));
  EXPECT_EQ(mv["vertices_file"], "three.stl.move0.bin");
  EXPECT_EQ(read("three.stl.move0.bin"), moved);
  EXPECT_EQ(mv["sha256"], sha(moved));
  // Levelling starts from the loaded position: zmin is -3, so the lift is 3. Counting the move by
  // -1.5 as well would give 4.5.
  EXPECT_EQ(r.json["level"].toObject()["offset_bits"].toArray(), BitsArray({0, 0, 3}));
}

TEST_F(StlProbe, CutsListSegmentsCountAndMessagesInOrder) {
  const std::string path =
      File("one.stl", stlfiles::Binary({stlfiles::Tri(0, 0, 0, 1, 0, 1, 0, 1, 1)}));
  const tProbeResult r = Run({QString::fromStdString(path), "--cut", "0.5", "--cut", "-0"});
  ASSERT_EQ(r.status, 0);
  const QJsonArray cuts = r.json["cuts"].toArray();
  ASSERT_EQ(cuts.size(), 2);
  // The plane at 0.5 halves the edges from (0, 0, 0) to (1, 0, 1) and to (0, 1, 1), so the segment
  // runs from (0.5, 0) to (0, 0.5).
  EXPECT_EQ(cuts[0].toObject(),
            (QJsonObject{{"h_bits", Bits(0.5f)},
                         {"count", 1},
                         {"messages", QJsonArray{"init ok", "1", "ready to export"}},
                         {"segments", QJsonArray{BitsArray({0.5f, 0, 0, 0.5f})}}}));
  // "-0" is read as negative zero; corner a lies in that plane, counts as below, and the
  // segment collapses onto it.
  EXPECT_EQ(cuts[1].toObject()["h_bits"], "80000000");
  EXPECT_EQ(cuts[1].toObject()["segments"].toArray(), (QJsonArray{BitsArray({0, 0, 0, 0})}));
}

TEST_F(StlProbe, ExitStatusTellsALoadThatReturnedFromOneThatRaisedAndFromBadArguments) {
  const QString good =
      QString::fromStdString(File("good.stl", stlfiles::Binary(stlfiles::Strip(2))));
  // A binary file has 84 bytes before the facets and 50 for each, so this one ends 20 bytes into
  // the second facet while its header still claims 2.
  const QString cut = QString::fromStdString(
      File("cut.stl", stlfiles::Binary(stlfiles::Strip(2)).substr(0, 84 + 70)));
  // The count field is read as a signed 32-bit number, so 0xFFFFFFFF becomes -1.
  const QString negative =
      QString::fromStdString(File("neg.stl", stlfiles::Binary({}, 0xFFFFFFFFll)));
  const QString text = QString::fromStdString(
      File("bad.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 2\n"));
  const QString missing = Dir() + "/missing.stl";
  struct Row {
    const char* name;
    QStringList args;
    int status;
    QJsonValue error;
    // Undefined marks the field as unchecked because null is itself an expected value, for the
    // missing file.
    QJsonValue n = QJsonValue::Undefined;  // not checked unless given
  };
  // Status 0 means that the load returned, even for a missing file, 1 that it raised and 2 that
  // the arguments were refused, with nothing printed.
  const Row rows[] = {
      {"loaded", {good}, 0, QJsonValue::Null, 2},
      {"missing file returns", {missing}, 0, QJsonValue::Null, QJsonValue::Null},
      {"truncated", {cut}, 1, "read", 2},
      {"negative count", {negative}, 1, "range", -1},
      {"malformed text", {text}, 1, "format"},
      {"no file", {}, 2, {}},
      {"two files", {good, good}, 2, {}},
      {"unknown option", {good, "--fast"}, 2, {}},
      {"cut height with junk", {good, "--cut", "1x"}, 2, {}},
      {"move with two values", {good, "--move", "1", "2"}, 2, {}},
      {"facet without index", {good, "--facet"}, 2, {}},
      {"buffers folder missing", {good, "--buffers", missing}, 2, {}},
  };
  for (const Row& row : rows) {
    const tProbeResult r = Run(row.args);
    EXPECT_EQ(r.status, row.status) << row.name;
    if (row.status == 2) {
      EXPECT_TRUE(r.out.isEmpty()) << row.name;
    } else {
      EXPECT_EQ(r.json["load"].toObject()["error"], row.error) << row.name;
      if (!row.n.isUndefined()) {
        EXPECT_EQ(r.json["load"].toObject()["N"], row.n) << row.name;
      }
    }
  }
}
