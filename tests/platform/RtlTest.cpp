#include <gtest/gtest.h>

#include "rtl/DynArray.h"
#include "rtl/SysUtils.h"

namespace {

// Restores the process-wide settings a test changes.
struct FormatScope {
  TFormatSettings saved = FormatSettings;
  ~FormatScope() { FormatSettings = saved; }
};

}  // namespace

TEST(StrToFloat, ReadsNumbersUnderTheDecimalSeparator) {
  FormatScope scope;
  FormatSettings.DecimalSeparator = '.';
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : {Case{"5", 5}, Case{"-12.25", -12.25}, Case{"+.5", 0.5}, Case{"3.", 3}, Case{"1e3", 1000},
                        Case{"-0", -0.0}}) {
    EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  }
  for (const char* bad : {"", " 5", "5 ", "abc", "1,5", "1e", "--1", "."}) {
    try {
      StrToFloat(bad);
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), "EConvertError");
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
}

TEST(FloatToStrF, FixedAndGroupedFormats) {
  FormatScope scope;
  FormatSettings = {'.', ','};
  struct Case {
    double value;
    TFloatFormat format;
    int digits;
    const char* text;
  };
  for (const Case& c : {Case{25.4, TFloatFormat::ffFixed, 4, "25.4000"}, Case{-88, TFloatFormat::ffFixed, 4, "-88.0000"},
                        Case{123456, TFloatFormat::ffNumber, 0, "123,456"}, Case{-12.4, TFloatFormat::ffNumber, 0, "-12"},
                        Case{1234567.891, TFloatFormat::ffFixed, 4, "1234567.9000"}}) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, 8, c.digits), c.text) << c.value;
  }
}

TEST(FileNames, FolderAndNameParts) {
  EXPECT_EQ(ExtractFileName("/a/b/part.stl"), "part.stl");
  EXPECT_EQ(ExtractFileName("part.stl"), "part.stl");
  EXPECT_EQ(ExtractFilePath("/a/b/part.stl"), "/a/b/");
  EXPECT_EQ(ExtractFilePath("part.stl"), "");
  EXPECT_FALSE(FileExists("/"));
}

TEST(Utf8ToUtf16, DecodesAndReplacesMalformedBytes) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("\xFF" "a\xC3"), u"\uFFFDa\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

TEST(DynArray, GrowsWithZerosAndRefusesBadLengths) {
  DynArray<int> a;
  a.SetLength(3);
  a[2] = 7;
  a.SetLength(1);
  a.SetLength(4);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[2], 0);  // shrunk away, so new again
  EXPECT_THROW(a.SetLength(-1), ERangeError);
  DynArray<double> huge;
  EXPECT_THROW(huge.SetLength(int64_t{1} << 60), EOutOfMemory);
}
