// The 3MF and OBJ readers, the 3MF writer and the placing of a file's model by its matrix.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "ModelFiles.h"
#include "StlFiles.h"
#include "ThreeMfFiles.h"

namespace {

// A unit right triangle in the XY plane and a unit square of two triangles at z = 1.
const std::string kTriangle = threemf::Mesh(1, "tri", "0 0 0;1 0 0;0 1 0", "0 1 2");
// The ids 1 and 2 are what the build items and components refer to. The two triangles share the
// diagonal from vertex 0 to vertex 2.
const std::string kSquare = threemf::Mesh(2, "", "0 0 1;1 0 1;1 1 1;0 1 1", "0 1 2;0 2 3");

// Gives each test its own temporary directory, removed with the fixture, along with helpers that
// write a file there and return its path, and a reader that records progress. Google Test makes a
// new fixture for every test, so reports_ starts empty.
class ModelFilesTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }
  std::string Package(const std::string& name, const std::string& xml) const {
    const std::string path = Path(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; after a failed write the path is still returned.
    EXPECT_TRUE(threemf::Write(path, xml));
    return path;
  }
  std::string Text(const std::string& name, const std::string& text) const {
    const std::string path = Path(name);
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // the statement, so the file is complete before a reader gets its path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<tFileObject> Read(const std::string& path) {
    return ReadModelFile(
        path, [this](int32_t done, int32_t total) { reports_.emplace_back(done, total); });
  }
  // The message of the error the read raises, after its class name.
  std::string ErrorOf(const std::string& path) {
    // Only Exception is turned into text; any other type passes through and fails the test. A read
    // that succeeds gives "no error", which matches no row of the error table.
    try {
      Read(path);
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "no error";
  }

  QTemporaryDir dir_;
  std::vector<std::pair<int32_t, int32_t>> reports_;
};

// Compares with a tolerance because the coordinates have been through unit and component
// transforms in floating point.
void ExpectPoint(const TPoint3D& p, float x, float y, float z, const char* what) {
  EXPECT_NEAR(p.X, x, 1e-5) << what;
  EXPECT_NEAR(p.Y, y, 1e-5) << what;
  EXPECT_NEAR(p.Z, z, 1e-5) << what;
}

TEST_F(ModelFilesTest, ThreeMfGivesEveryBuildItemWithItsComponentsTransformAndUnit) {
  // Item 1: the triangle moved by (1, 2, 3) cm. Item 2: an assembly of the square scaled by 2
  // and the triangle lifted by 5 cm, the whole turned 90 degrees about Z.
  const std::string assembly = R"(<object id="3" type="model"><components>)"
                               R"(<component objectid="2" transform="2 0 0 0 2 0 0 0 2 0 0 0"/>)"
                               R"(<component objectid="1" transform="1 0 0 0 1 0 0 0 1 0 0 5"/>)"
                               R"(</components></object>)";
  // The assembly names the square first, so its two triangles become facets 0 and 1 and the single
  // triangle becomes facet 2, the order the checks below rely on.
  const std::string path = Package(
      "two.3mf", threemf::Model(kTriangle + kSquare + assembly,
                                R"(<item objectid="1" transform="1 0 0 0 1 0 0 0 1 1 2 3"/>)"
                                R"(<item objectid="3" transform="0 1 0 -1 0 0 0 0 1 0 0 0"/>)",
                                "centimeter"));
  const std::vector<tFileObject> read = Read(path);
  ASSERT_EQ(read.size(), 2u);

  const tThreeDobj& tri = read[0].obj;
  EXPECT_EQ(tri.name, u"tri");
  ASSERT_EQ(tri.stltype.size, 1);
  EXPECT_EQ(tri.NumTris, 1);
  ExpectPoint(tri.stltype.tri[0].b, 10, 0, 0, "cm to mm");
  // The item's own transform is handed over as the matrix, in mm, and is not applied to the
  // facets: corner b is at 10 and not 20, and zmin is 0 although the item is lifted by 3 cm.
  EXPECT_EQ(read[0].matrix, tAffine3x4::Translation(10, 20, 30));
  EXPECT_FLOAT_EQ(tri.stltype.normals[0].z, 1);
  EXPECT_FLOAT_EQ(tri.xmax, 10);
  EXPECT_FLOAT_EQ(tri.zmin, 0);

  const tThreeDobj& both = read[1].obj;
  EXPECT_EQ(both.name, u"two.3mf (2)") << "an object without a name takes the file's";
  ASSERT_EQ(both.stltype.size, 3);
  // Component transforms, unlike the item's, are worked into the facets: corner (1, 1, 1) scaled
  // by 2 is 2 cm, so 20 mm on each axis.
  ExpectPoint(both.stltype.tri[0].c, 20, 20, 20, "the square scaled by 2, in mm");
  ExpectPoint(both.stltype.tri[2].a, 0, 0, 50, "the triangle lifted by 5 cm");
  EXPECT_FLOAT_EQ(both.zmax, 50);
  // 3MF matrices are written column by column: x' = y here.
  tAffine3x4 turn;
  turn.m = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
  EXPECT_EQ(read[1].matrix, turn);
  // The two items hold 1 + 3 = 4 facets, yet the last pair is (3, 3): the total is that of the
  // second object, not of the whole file.
  EXPECT_EQ(reports_.back(), std::make_pair(3, 3)) << "the last report is N / N";
}

TEST_F(ModelFilesTest, ObjPolygonsAreTriangulatedIntoOneModelWithNormals) {
  // The upper-case extension must still select the OBJ reader. One corner is written 5/1/1
  // although the file has no texture or normal lines, so just its vertex number can be used.
  const std::string path = Text("shape.OBJ",
                                "# a quad and a pentagon in two groups\n"
                                "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\n"
                                "v 0 0 1\nv 2 0 1\nv 3 1 1\nv 2 2 1\nv 0 2 1\n"
                                "g bottom\nf 1 4 3 2\ng top\nf 5/1/1 6 7 8 9\n");
  const std::vector<tFileObject> read = Read(path);
  ASSERT_EQ(read.size(), 1u);
  const tThreeDobj& obj = read[0].obj;
  EXPECT_EQ(obj.name, u"shape.OBJ");
  // A polygon with n corners gives n - 2 triangles: 2 for the quad and 3 for the pentagon, in one
  // store despite the two groups.
  ASSERT_EQ(obj.stltype.size, 2 + 3);
  EXPECT_EQ(read[0].matrix, tAffine3x4{});
  // The quad is listed as 1 4 3 2, which runs clockwise seen from above, so the normal worked out
  // from the corners points down.
  EXPECT_FLOAT_EQ(obj.stltype.normals[0].z, -1) << "the bottom faces down";
  EXPECT_FLOAT_EQ(obj.stltype.normals[4].z, 1) << "the top faces up";
  EXPECT_FLOAT_EQ(obj.xmax, 3);
  EXPECT_FLOAT_EQ(obj.zmax, 1);
  double area = 0;
  // Facets 2 to 4 belong to the pentagon, a 2 by 2 square with a tip of area 1. Absolute areas are
  // summed, so overlapping triangles would give more than 5 and a gap less.
  for (int32_t f = 2; f < 5; ++f) {
    const tris& t = obj.stltype.tri[f];
    area += 0.5 * std::abs((t.b.X - t.a.X) * (t.c.Y - t.a.Y) - (t.c.X - t.a.X) * (t.b.Y - t.a.Y));
  }
  EXPECT_DOUBLE_EQ(area, 5) << "the pentagon is covered once";
}

TEST_F(ModelFilesTest, BadFilesRaiseAClearErrorNamingTheFile) {
  struct Case {
    const char* name;
    std::string path;
    // The whole message, or just its beginning when it ends in a space; the loop below tells the
    // two apart by that last character.
    std::string error;
  };
  const std::string bomb = [] {
    // Each level repeats the one below ten times: ten levels make 10^10 triangles.
    std::string r = kTriangle;
    // The ids run from 10 to 19. Level 0 points at the triangle, id 1, and each later level at the
    // id before its own, so building object 19 multiplies through all ten levels although the file
    // holds just 100 component entries.
    for (int level = 0; level < 10; ++level) {
      r += "<object id=\"" + std::to_string(level + 10) + "\" type=\"model\"><components>";
      for (int k = 0; k < 10; ++k)
        r += "<component objectid=\"" + std::to_string(level == 0 ? 1 : level + 9) + "\"/>";
      r += "</components></object>";
    }
    return r;
  }();
  // Nothing is written here. The path is kept in a variable because the open error quotes it in
  // full, while the other messages give just the file's name.
  const std::string missing = Path("missing.3mf");
  // The files are written while this table is built, all into one directory before the first read,
  // so each row needs a file name of its own.
  const Case cases[] = {
      {"components nested beyond reason",
       Package("deep.3mf", threemf::Model(threemf::DeepChain(200000), threemf::DeepChainItem(200000))),
       "EReadError: \"deep.3mf\" nests components 200000 levels deep; at most 999 are read"},
      {"missing 3MF", missing,
       "EFOpenError: Cannot open file \"" + missing + "\". No such file or directory"},
      {"not a zip", Text("text.3mf", "solid x\nendsolid x\n"),
       "EReadError: \"text.3mf\" is not a readable 3MF file: "},
      {"no model part", Package("empty.3mf", ""),
       "EReadError: \"empty.3mf\" is not a readable 3MF file: "},
      {"broken XML", Package("broken.3mf", "<model><resources><object"),
       "EReadError: \"broken.3mf\" is not a readable 3MF file: "},
      {"triangle beyond the vertices",
       Package("index.3mf", threemf::Model(threemf::Mesh(1, "", "0 0 0;1 0 0;0 1 0", "0 1 7"),
                                           R"(<item objectid="1"/>)")),
       "EReadError: \"index.3mf\" is not a readable 3MF file: "},
      {"nothing to build", Package("nobuild.3mf", threemf::Model(kTriangle, "")),
       "EReadError: \"nobuild.3mf\" holds no object to build"},
      {"components beyond any store",
       Package("bomb.3mf", threemf::Model(bomb, R"(<item objectid="19"/>)")),
       "EReadError: \"bomb.3mf\" builds an object larger than a model can be"},
      {"OBJ face index 0", Text("zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"),
       "EReadError: \"zero.obj\": Failed parse `f' line(e.g. zero value for face index. line 4.)"},
      {"OBJ face beyond the vertices", Text("far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"),
       "EReadError: \"far.obj\" has a face with a vertex beyond its 3 vertices"},
      {"OBJ quad beyond the vertices",
       Text("farquad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3 9\n"),
       "EReadError: \"farquad.obj\" has a face with a vertex beyond its 3 vertices"},
      {"OBJ relative index before the first vertex",
       Text("before.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -9\n"),
       "EReadError: \"before.obj\" has a face with a vertex beyond its 3 vertices"},
      {"OBJ without faces", Text("points.obj", "v 0 0 0\nv 1 0 0\n"),
       "EReadError: \"points.obj\" holds no faces"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.path);
    // lib3mf's own reason follows the prefix; its wording is lib3mf's.
    if (c.error.back() == ' ') {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name;
      // The text after the prefix is free but must not be empty, so a reason has to reach the
      // user.
      EXPECT_GT(error.size(), c.error.size()) << c.name << ": no reason given";
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST_F(ModelFilesTest, ThePlateWrittenAsThreeMfReadsBackWithItsModelsAndMatrices) {
  std::vector<stlfiles::Facet> box = stlfiles::Box(0, 0, 0, 10, 20, 30);
  tThreeDobj a, b;
  // Fills an object by hand in the order the functions need: reset, size the store, write a
  // facet's three corners, then FinishFacet for that facet. The normal kept in the source facet is
  // not copied.
  const auto fill = [](tThreeDobj& obj, const std::vector<stlfiles::Facet>& facets) {
    ResetFileObject(obj, u"");
    SizeFacetStore(obj, static_cast<int32_t>(facets.size()));
    for (size_t i = 0; i < facets.size(); ++i) {
      const float* v = facets[i].v;
      obj.stltype.tri[i] = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
      FinishFacet(obj, static_cast<int32_t>(i));
    }
  };
  fill(a, box);
  fill(b, stlfiles::Strip(5));
  // The shifts are multiples of 1/8 and the turn is made of 0, 1 and -1, so they can pass through
  // decimal text without loss and the matrices can be compared exactly.
  tAffine3x4 turned = tAffine3x4::Translation(-12.25, 3.5, 0.125);
  turned.m[0][0] = turned.m[1][1] = 0;
  turned.m[0][1] = -1;
  turned.m[1][0] = 1;
  const std::string path = Path("plate.3mf");
  // The entries point at the facet stores of a and b, so both objects must stay alive and
  // unchanged during the call.
  Write3mf(path, {{&a.stltype, "box \xc3\xa8", tAffine3x4::Translation(12.5, -3, 4)},
                  {&b.stltype, "strip", turned}});

  const std::vector<tFileObject> read = Read(path);
  ASSERT_EQ(read.size(), 2u);
  // The name was given as UTF-8, where C3 A8 are the two bytes of one letter; it has to come back
  // as the single character U+00E8 and not as two.
  EXPECT_EQ(read[0].obj.name, u"box \u00e8");
  EXPECT_EQ(read[1].obj.name, u"strip");
  EXPECT_EQ(read[0].matrix, tAffine3x4::Translation(12.5, -3, 4));
  EXPECT_EQ(read[1].matrix, turned);
  // Pairs hold pointers, so the objects are compared in place. The size is asserted before the
  // loop because it bounds the index into both stores.
  for (const auto& [written, back] : {std::pair{&a, &read[0].obj}, std::pair{&b, &read[1].obj}}) {
    ASSERT_EQ(back->stltype.size, written->stltype.size);
    for (int32_t f = 0; f < back->stltype.size; ++f) {
      // No tolerance here: coordinates, the order of facets and the order of corners all have to
      // survive the round trip.
      EXPECT_EQ(back->stltype.tri[f].a, written->stltype.tri[f].a) << f;
      EXPECT_EQ(back->stltype.tri[f].c, written->stltype.tri[f].c) << f;
    }
  }
}

// A turn and scale become the model's transform (its placed matrix is the file's); a mirror,
// which the transform cannot hold, goes into the facets.
TEST_F(ModelFilesTest, PlacingByTheFileMatrixKeepsTurnsAsTheTransformAndBakesMirrors) {
  tThreeDobj obj;
  ResetFileObject(obj, u"t");
  SizeFacetStore(obj, 1);
  obj.stltype.tri[0] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  FinishFacet(obj, 0);
  struct Case {
    const char* name;
    tAffine3x4 matrix;
    TPoint3D b;  // the facet's second corner afterwards
    float rx;
  };
  // The shift is kept beside the turn, so this row also shows that both parts of one matrix arrive
  // together.
  tAffine3x4 turnX = tAffine3x4::Translation(1, 2, 3);  // 90 degrees about X: y -> z
  turnX.m[1][1] = turnX.m[2][2] = 0;
  turnX.m[1][2] = -1;
  turnX.m[2][1] = 1;
  tAffine3x4 mirror;  // x -> -x: the facet keeps facing the same side of its plane
  mirror.m[0][0] = -1;
  // In the mirrored row the corners become (0, 0, 0), (-1, 0, 0) and (0, 1, 0), which would face
  // down. Exchanging the last two makes the second corner (0, 1, 0) and turns the normal back to
  // +z. In the other rows the facet is left as it was.
  const Case cases[] = {
      {"translation only", tAffine3x4::Translation(1, 2, 3), {1, 0, 0}, 0},
      {"turned about X", turnX, {1, 0, 0}, 90},
      {"mirrored", mirror, {0, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    tThreeDobj placed = obj;
    PlaceByFileMatrix(placed, c.matrix);
    EXPECT_EQ(placed.stltype.tri[0].b, c.b) << c.name;
    // The stored normal belongs to the facet before the model's transform, so it stays at 1 even
    // for the model turned about X.
    EXPECT_FLOAT_EQ(placed.stltype.normals[0].z, 1) << c.name;
    EXPECT_NEAR(placed.rx, c.rx, 1e-4) << c.name;
    // Works the matrix out again from the placed object's fields, so the check covers the angles,
    // scale and position together and not just rx.
    const tAffine3x4 back = PlacementMatrix(placed);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 4; ++k) {
        // After a mirror the transform's 3 by 3 part must be the identity, since the facets
        // already carry the flip; leaving it in both would mirror twice. Column 3, the shift, is
        // still compared with the file's matrix.
        const double want =
            c.name == std::string("mirrored") && k < 3 ? (i == k) : c.matrix.m[i][k];
        EXPECT_NEAR(back.m[i][k], want, 1e-5) << c.name << " row " << i << " column " << k;
      }
    }
  }
}

}  // namespace
