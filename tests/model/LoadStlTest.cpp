/*
 * Loads well-formed STL files and compares the facet store bit by bit with the facets they were
 * written from. Binary and text files made from the same facets must give the same store, whatever
 * the line ends, letter case, layout or C locale. Further tests cover how the loader tells binary
 * from text, how NaN and infinity affect the bounds, and when progress is reported.
 * ExpectStoreHolds is the shared check, and the model fixture supplies the load call and the
 * recorded reports.
 */
#include <QTimer>
#include <cmath>
#include <limits>

#include "CLocaleScope.h"
#include "ModelFixture.h"

using stlfiles::Facet;

namespace {

// The coordinates are whole numbers or binary fractions such as -5.25 and 0.125, so a decimal text
// form can give back exactly the same bits.
const std::vector<Facet> kThree = {
    Facet{{0, 0, 1}, {-1.5f, 2, 3, 4, -5.25f, 6, 7, 8, -9}},
    Facet{{1, 0, 0}, {0.5f, 0.25f, 0.125f, 10, 20, 30, -40, 50, 60}},
    Facet{{0, -1, 0}, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
};

// Sizes are asserted first because the loop indexes the store by the expected count. The
// comparison is by memory, 3 floats for a normal and 9 for the corners, so a NaN matches itself
// and -0 differs from 0, which a float comparison would get the other way round.
void ExpectStoreHolds(const tThreeDobj& obj, const std::vector<Facet>& facets) {
  ASSERT_EQ(obj.stltype.size, static_cast<int32_t>(facets.size()));
  ASSERT_EQ(obj.stltype.tri.Length(), obj.stltype.size);
  ASSERT_EQ(obj.stltype.normals.Length(), obj.stltype.size);
  for (size_t f = 0; f < facets.size(); ++f) {
    EXPECT_EQ(0, std::memcmp(&obj.stltype.normals[f], facets[f].n, 12)) << "normal of facet " << f;
    EXPECT_EQ(0, std::memcmp(&obj.stltype.tri[f], facets[f].v, 36)) << "corners of facet " << f;
  }
}

}  // namespace

TEST_F(ModelTest, BinaryFileFillsStoreBoundsAndResetFields) {
  tThreeDobj obj;
  obj.px = 7;
  obj.materialID = 3;
  Load(WriteFile("three.stl", stlfiles::Binary(kThree)), obj);

  ExpectStoreHolds(obj, kThree);
  EXPECT_EQ(obj.NumTris, 3);
  EXPECT_EQ(obj.px, 0);
  EXPECT_EQ(obj.materialID, 0);
  EXPECT_EQ((std::vector<float>{obj.sx, obj.sy, obj.sz}), (std::vector<float>{1, 1, 1}));
  // The extremes come from different facets: -40 is an x of the second, -9 a z of the first, so
  // the bounds must take in more than one facet.
  EXPECT_EQ((std::vector<float>{obj.xmin, obj.xmax, obj.ymin, obj.ymax, obj.zmin, obj.zmax}),
            (std::vector<float>{-40, 10, -5.25f, 50, -9, 60}));
  EXPECT_EQ(obj.name, u"three.stl");
  ASSERT_EQ(obj.meshNum, 1);
  EXPECT_EQ(obj.meshes[0]->MaterialSource(), &material);
  EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
}

TEST_F(ModelTest, TextFilesReadLikeTheirBinaryTwin) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"LF", stlfiles::Text(kThree)},
      {"CRLF", stlfiles::Text(kThree, "\r\n")},
      {"upper-case keywords",
       QString::fromStdString(stlfiles::Text(kThree)).toUpper().toStdString()},
  };
  for (const Case& c : cases) {
    tThreeDobj obj;
    Load(WriteFile("text.stl", c.bytes), obj);
    SCOPED_TRACE(c.name);
    ExpectStoreHolds(obj, kThree);
    EXPECT_EQ(obj.NumTris, 3);
    EXPECT_EQ(obj.xmin, -40);
    EXPECT_EQ(obj.meshNum, 1);
  }
}

TEST_F(ModelTest, TextLargerThanOneReadBlockMatchesItsBinaryTwin) {
  // About 1.3 MB of text: words cross the reader's block boundary.
  const std::vector<Facet> facets = stlfiles::Strip(5200);
  tThreeDobj obj;
  Load(WriteFile("long.stl", stlfiles::Text(facets)), obj);
  ExpectStoreHolds(obj, facets);
  EXPECT_EQ(obj.zmax, 5199);
}

// The count that sizes the store must agree with the read in every layout the words allow.
TEST_F(ModelTest, TextFacetsAreCountedInEveryLayout) {
  const std::string facet =
      "facet normal 0 0 1 outer loop vertex 1 2 3 vertex 4 5 6 vertex 7 8 9 endloop endfacet";
  const std::string upper = QString::fromStdString(facet).toUpper().toStdString();
  struct Case {
    const char* name;
    std::string bytes;
    int32_t facets;
  };
  // In these rows the word "facet" also stands in solid names, even joined to the keyword as
  // "solidfacet". Counting it there would size the store too large: the second row has five such
  // words in its name lines and one real facet.
  const std::vector<Case> cases = {
      {"all on one line", "solid x\n" + facet + " " + facet + "\tendsolid x", 2},
      {"names holding keywords", "solid facet FACET solid\n" + facet + "\nendsolid Facet facet\n", 1},
      {"solid run into its name", "solidfacet\r\n" + facet + "\r\nendsolid facet", 1},
      {"two solids in mixed case",
       "SOLID a\n" + upper + "\nEndSolid a facet\n  solid b\n" + facet + "\n" + upper + "\nENDSOLID\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tThreeDobj obj;
    Load(WriteFile("layout.stl", c.bytes), obj);
    EXPECT_EQ(obj.stltype.size, c.facets);
    EXPECT_EQ(obj.zmax, 9);
  }
}

// Qt puts the user's locale into the C library at start-up; numbers in a file must read the
// same under a comma-decimal one, beyond single range included.
TEST_F(ModelTest, TextNumbersIgnoreTheCLibraryLocale) {
  // The guard has to be active before the load, and the assertion stops the test where the locale
  // is absent, since it would then prove nothing.
  CLocaleScope german("de_DE.UTF-8");
  ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is not installed";
  const std::string text =
      "solid de\n facet normal 0 0 1\n  outer loop\n   vertex 12.5 -2.25e1 3.5E39\n"
      "   vertex -4.5e39 1e-50 -1.5e-60\n   vertex 1 2 3\n  endloop\n endfacet\nendsolid de\n";
  tThreeDobj obj;
  Load(WriteFile("de.stl", text), obj);
  const float inf = std::numeric_limits<float>::infinity();
  // 3.5E39 is above the largest float, about 3.4e38, and becomes infinity; 1e-50 is below the
  // smallest and becomes 0. The sign survives in both directions, giving -inf and -0.
  ExpectStoreHolds(obj, {Facet{{0, 0, 1}, {12.5f, -22.5f, inf, -inf, 0, -0.0f, 1, 2, 3}}});
  EXPECT_EQ(Bits(obj.stltype.tri[0].b.Z), Bits(-0.0f));
}

TEST_F(ModelTest, BinaryIsTakenByItsSizeWhateverTheHeaderSays) {
  // Binary files whose header begins with "solid" are common; trailing bytes are never read.
  tThreeDobj solidHeader;
  Load(WriteFile("a.stl", stlfiles::Binary(kThree, -1, "solid exported\nfacet normal")), solidHeader);
  ExpectStoreHolds(solidHeader, kThree);

  tThreeDobj trailing;
  // The count says 2 while three facets and 77 more bytes follow, so the third facet is trailing
  // data too.
  Load(WriteFile("b.stl", stlfiles::Binary(kThree, 2) + std::string(77, 'x')), trailing);
  ExpectStoreHolds(trailing, {kThree[0], kThree[1]});
}

TEST_F(ModelTest, NanCornersAreStoredButLeaveTheBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each axis has one special value. For x the corners are NaN, 3 and 6, giving bounds 3 and 6;
  // for y they are 1, NaN and 7; for z they are 2, 5 and -inf, and the infinity does count as the
  // minimum.
  const std::vector<Facet> facets = {Facet{{nan, 0, 0}, {nan, 1, 2, 3, nan, 5, 6, 7, -inf}}};
  tThreeDobj obj;
  Load(WriteFile("nan.stl", stlfiles::Binary(facets)), obj);
  ExpectStoreHolds(obj, facets);
  EXPECT_EQ((std::vector<float>{obj.xmin, obj.xmax, obj.ymin, obj.ymax, obj.zmax}),
            (std::vector<float>{3, 6, 1, 7, 5}));
  EXPECT_EQ(obj.zmin, -inf);
}

TEST_F(ModelTest, ProgressEveryTenThousandFacetsThenOnceAtTheEnd) {
  bool eventLoopRan = false;
  // A zero timer fires only when the event loop turns, so the flag shows whether the loader let
  // events through before its first report.
  QTimer::singleShot(0, [&] { eventLoopRan = true; });
  bool ranBeforeFirstReport = false;
  QObject::connect(&arc, &TArc::EndAngleChanged, [&] {
    if (reports.size() == 1) ranBeforeFirstReport = eventLoopRan;
  });
  tThreeDobj obj;
  Load(WriteFile("p.stl", stlfiles::Binary(stlfiles::Strip(25000))), obj);
  // The angle is the share of a full turn: 10000 / 25000 * 360 = 144. The end is not a multiple of
  // 10,000 and gets its own report.
  EXPECT_EQ(reports, (std::vector<ProgressReport>{{"0 / 25000", 0},
                                                  {"10000 / 25000", 144},
                                                  {"20000 / 25000", 288},
                                                  {"25000 / 25000", 360}}));
  EXPECT_TRUE(ranBeforeFirstReport);
}

TEST(ValToProgressPos, DividesInThreeRoundedSteps) {
  struct Case {
    int32_t val, max, angle;
  };
  // 5 of 6 would be 300 in exact arithmetic; 299 pins the rounding of the intermediate steps,
  // which lands just below 300 before the fraction is dropped. The last row would overflow 32 bits
  // if the value were multiplied by 360 as an integer.
  for (const Case& c : {Case{0, 25000, 0}, Case{10000, 25000, 144}, Case{20000, 25000, 288},
                        Case{25000, 25000, 360}, Case{10000, 30000, 120}, Case{5, 6, 299},
                        Case{990000, 1000000, 356}, Case{2147483647, 2147483647, 360}}) {
    EXPECT_EQ(ValToProgressPos(c.val, c.max), c.angle) << c.val << " of " << c.max;
  }
}
