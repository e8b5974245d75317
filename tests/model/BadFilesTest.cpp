/*
 * Feeds the STL loader damaged, empty, absent and unreadable files, then checks which error comes
 * out and what state the object is left in. The table test writes each byte string under the same
 * file name and loads it into a fresh object, so one row cannot influence the next. The other two
 * tests stop before any facet is read: one names a path that does not exist, the other takes away
 * the permission to open a file.
 */
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ModelFixture.h"

namespace {

const std::vector<stlfiles::Facet> kThree = stlfiles::Strip(3);

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct BadFile {
  const char* name;
  std::string bytes;
  const char* errorClass;  // nullptr: the load returns normally
  std::string message;
  // The facet count the object ends with, which can differ from the store's size: the file cut
  // inside its third facet leaves 3 here and 0 in size.
  int32_t numTris;
  int32_t size;
};

// Root reads any file; to see a permission failure the test sheds that power for a while.
class WithoutFileOverride {
 public:
  // Drops the two bits from the effective set alone. The permitted set keeps them, which is what
  // lets the destructor raise them again from saved_. Version 3 of the interface passes two 32-bit
  // halves, and both capabilities have numbers below 32, so just reduced[0] needs the mask.
  WithoutFileOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    const uint32_t mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    reduced[0].effective &= ~mask;
    syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutFileOverride() { syscall(SYS_capset, &header_, saved_); }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

}  // namespace

TEST_F(ModelTest, BadFilesRaiseTheirErrorAndLeaveTheObjectAsDocumented) {
  // The cut row keeps 84 bytes of header and count, two whole facets of 50 bytes and 20 bytes of
  // the third, 204 in all, hence "holds only 2".
  const std::vector<BadFile> cases = {
      {"header cut short", std::string(40, 'x'), "EReadError", "Stream read error", 0, 0},
      {"cut mid-facet", stlfiles::Binary(kThree).substr(0, 84 + 50 * 2 + 20), "EReadError",
       "\"bad.stl\" declares 3 facets but holds only 2", 3, 0},
      {"negative count", stlfiles::Binary(kThree, 0x80000000LL), "ERangeError", "Range check error",
       INT32_MIN, 0},
      {"count far beyond the file", stlfiles::Binary(kThree, 1000000000), "EReadError",
       "\"bad.stl\" declares 1000000000 facets but holds only 3", 1000000000, 0},
      {"no facets", stlfiles::Binary({}), nullptr, "", 0, 0},
      {"text with no facets", "solid empty\nendsolid empty\n", nullptr, "", 0, 0},
      {"misspelt text keyword", "solid x\n facet normal 0 0 1\n  outer loop\n   vertx 1 2 3\n",
       "EParserError", "\"bad.stl\" line 4: expected \"vertex\" but found \"vertx\"", 1, 1},
      {"text number", "solid x\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex 1 2 abc\r\n",
       "EParserError", "\"bad.stl\" line 4: \"abc\" is not a number", 1, 1},
      {"text cut short", "solid x\n facet normal 0 0 1\n  outer loop\n", "EParserError",
       "\"bad.stl\" line 3: expected \"vertex\" but the file ends", 1, 1},
      {"text without endsolid", "solid x\nendsolid x\nfacet", "EParserError",
       "\"bad.stl\" line 3: expected \"solid\" but found \"facet\"", 1, 1},
      // 72,008 bytes hold 838 facets at most: refused before the store is sized.
      {"bare facet words", "solid x\n" + Repeat("facet ", 12000), "EParserError",
       "\"bad.stl\" has 12000 \"facet\" words but room for only 838 facets", 0, 0},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    tThreeDobj obj;
    std::string raised, message;
    try {
      Load(WriteFile("bad.stl", c.bytes), obj);
    } catch (const Exception& e) {
      raised = e.ClassName();
      message = e.Message();
    }
    EXPECT_EQ(raised, c.errorClass ? c.errorClass : "");
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(obj.NumTris, c.numTris);
    EXPECT_EQ(obj.stltype.size, c.size);
    EXPECT_EQ(obj.stltype.tri.Length(), c.size);
    EXPECT_EQ(obj.meshNum, 0);
    EXPECT_TRUE(obj.meshes.empty());
    EXPECT_EQ(obj.name, u"bad.stl");
    // With no facet stored the bounds keep their starting extremes, minimum high and maximum low,
    // so a first corner would replace both.
    if (c.size == 0) {
      EXPECT_EQ(obj.xmin, 2147483648.0f);
      EXPECT_EQ(obj.zmax, -2147483648.0f);
    }
  }
}

TEST_F(ModelTest, MissingFileLeavesTheObjectUntouched) {
  tThreeDobj obj;
  obj.px = 7;
  // There is no try block, so an exception here would fail the test: a missing file has to return
  // quietly.
  Load(Path("nowhere.stl"), obj);
  EXPECT_EQ(obj.px, 7);
  EXPECT_TRUE(obj.name.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(ModelTest, UnreadableFileRaisesTheOpenErrorAfterTheResets) {
  const std::string path = WriteFile("locked.stl", stlfiles::Binary(kThree));
  chmod(path.c_str(), 0);
  // Starts from a comma so that the last check proves the load set the point even though opening
  // failed.
  FormatSettings.DecimalSeparator = ',';
  tThreeDobj obj;
  obj.px = 7;
  WithoutFileOverride unprivileged;
  try {
    Load(path, obj);
    FAIL() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EFOpenError");
    EXPECT_EQ(e.Message(), "Cannot open file \"" + path + "\". Permission denied");
  }
  EXPECT_EQ(obj.px, 0);
  EXPECT_EQ(obj.name, u"locked.stl");
  EXPECT_EQ(obj.stltype.size, 0);
  EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
}
