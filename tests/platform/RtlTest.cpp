/*
 * Pins down number parsing and formatting, file name splitting, UTF-8 decoding and array resizing.
 * StrToFloat and FloatToStrF follow the global FormatSettings, so a test that writes them first
 * creates a FormatScope, which puts them back however the test ends. ReadNumber keeps to the point
 * form instead, and a CLocaleScope switches the C library to a comma locale to show that the
 * results do not follow it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>

#include "CLocaleScope.h"
#include "rtl/DynArray.h"
#include "rtl/NumberReader.h"
#include "rtl/SysUtils.h"

namespace {

// Restores the process-wide settings a test changes.
struct FormatScope {
  TFormatSettings saved = FormatSettings;
  // As a destructor this also runs when an ASSERT leaves the test early or an exception escapes,
  // so later tests do not inherit the changed separators.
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
    // -0.0 == 0.0, so the "-0" case proves only that the text is accepted, not that the sign
    // survives.
    EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  }
  for (const char* bad : {"", " 5", "5 ", "abc", "1,5", "1e", "--1", "."}) {
    try {
      StrToFloat(bad);
      // Reached only when nothing was thrown; without it an accepted bad text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), "EConvertError");
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
    }
  }
  // The separator is looked up at each call: "1,5", refused above under a point, now reads as 1.5.
  FormatSettings.DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5"), 1.5);
}

// The reader of files and options: C form whatever the locale, and a value double cannot hold
// refused as out of range, never read as infinity or 0.
TEST(ReadNumber, ReadsTheCFormAndRefusesWhatDoubleCannotHold) {
  const CLocaleScope comma("de_DE.UTF-8");
  struct tCase {
    const char* text;
    TNumberRead read;
    double value;
  };
  const tCase cases[] = {
      {"-1.5e3", TNumberRead::ok, -1500}, {"0.05", TNumberRead::ok, 0.05},
      {".5", TNumberRead::ok, 0.5},       {"0e999", TNumberRead::ok, 0},
      {"-0.000", TNumberRead::ok, -0.0},  {"1e-400", TNumberRead::outOfRange, 0},
      {"-1e-400", TNumberRead::outOfRange, 0}, {"1e999", TNumberRead::outOfRange, 0},
      {"0,05", TNumberRead::notANumber, 0},    {"", TNumberRead::notANumber, 0},
      {"+1", TNumberRead::notANumber, 0},      {" 1", TNumberRead::notANumber, 0},
      {"inf", TNumberRead::notANumber, 0},     {"nan", TNumberRead::notANumber, 0},
      {"1e", TNumberRead::notANumber, 0},      {"-", TNumberRead::notANumber, 0},
  };
  for (const tCase& c : cases) {
    // No case expects -7, so a read that reports ok without storing its result fails the
    // comparison below.
    double v = -7;
    EXPECT_EQ(ReadNumber(c.text, v), c.read) << c.text;
    // The value is compared only after ok; the 0 in the refused rows is filler and says nothing
    // about what v holds then.
    if (c.read == TNumberRead::ok) EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(NumberReadError("1e-400", TNumberRead::outOfRange), "'1e-400' is out of range");
  EXPECT_EQ(NumberReadError("x", TNumberRead::notANumber), "'x' is not a number");
}

TEST(StrToFloat, BeyondDoubleIsAnErrorAndBelowItZero) {
  FormatScope scope;
  FormatSettings.DecimalSeparator = '.';
  EXPECT_THROW(StrToFloat("1e309"), EConvertError);
  EXPECT_THROW(StrToFloat("-1e99999999999999999999"), EConvertError);
  EXPECT_EQ(StrToFloat("1e-400"), 0.0);
  // The sign needs signbit, because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(StrToFloat("-1e-400")));
  // A zero mantissa stays zero whatever the exponent, so a large exponent alone must not count as
  // overflow.
  EXPECT_EQ(StrToFloat("0.000e999"), 0.0);
}

TEST(ParseDecimal, RoundsBeyondTheRangeAsTheCLibraryDoes) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    float value;
  };
  // The long negative number lies exactly halfway between the largest float and 2^128, and the tie
  // goes to infinity. 1e-45 becomes the smallest subnormal, about 1.4e-45, while 1e-50 is under
  // half of that and becomes zero with its sign kept.
  for (const Case& c :
       {Case{"1.5e39", inf}, Case{"-340282356779733661637539395458142568448", -inf},
        Case{"-1e-50", -0.0f}, Case{"0.0000000000000000000000000000000000000000000000001", 0},
        Case{"1e-45", 1e-45f}, Case{"123.5", 123.5f}, Case{"-inf", -inf}}) {
    float value = 7;
    EXPECT_TRUE(ParseDecimal(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
  }
  double d = 0;
  EXPECT_TRUE(ParseDecimal("1e309", d));
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());
  for (const char* bad : {"", "+1", " 1", "1 ", "1,5", "0x10", "1e"})
    EXPECT_FALSE(ParseDecimal(bad, d)) << bad;
}

// Short coordinates take a fast path; it must give what from_chars gives, bit for bit.
TEST(ParseDecimal, ShortNumbersMatchFromChars) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const char* const signs[] = {"", "-"};
  for (int k = 0; k < 200000; ++k) {
    // Odd k gives a negative number with a whole part below 100, even k a positive one below
    // 20000000, so both short and long digit strings occur.
    const uint32_t whole = random() % (k % 2 ? 100 : 20000000);
    const uint32_t fraction = random() % 10000000;
    const int exponent = static_cast<int>(random() % 30) - 15;
    // Up to two zeros go in front of the fraction, as to_string never yields leading ones: 5 with
    // two zeros gives ".005".
    const std::string text = signs[k % 2] + std::to_string(whole) + "." +
                             std::to_string(fraction).insert(0, random() % 3, '0') + "e" +
                             std::to_string(exponent);
    float fast = 0, exact = 0;
    ASSERT_TRUE(ParseDecimal(text, fast)) << text;
    std::from_chars(text.data(), text.data() + text.size(), exact);
    // Comparing bits also tells -0 from 0, which == would not.
    ASSERT_EQ(std::bit_cast<uint32_t>(fast), std::bit_cast<uint32_t>(exact)) << text;
  }
}

// Qt puts the user's locale into the C library at start-up; a comma-decimal one must not
// change how numbers read or print.
TEST(NumberText, IgnoresTheCLibraryLocale) {
  FormatScope scope;
  FormatSettings = {'.', ","};
  CLocaleScope german("de_DE.UTF-8");
  // Without the locale the checks below would pass and prove nothing, so the test stops here.
  ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is not installed";
  EXPECT_EQ(StrToFloat("12.5"), 12.5);
  EXPECT_EQ(StrToFloat("-1.25e2"), -125);
  EXPECT_EQ(FloatToStrF(12.5, TFloatFormat::ffFixed, 8, 4), "12.5000");
  EXPECT_EQ(FloatToStrF(1234.4, TFloatFormat::ffNumber, 8, 0), "1,234");
  EXPECT_EQ(FloatToStrF(123456789.0, TFloatFormat::ffFixed, 8, 4), "1.2345679E+08");
}

TEST(FloatToStrF, FixedAndGroupedFormats) {
  FormatScope scope;
  FormatSettings = {'.', ","};
  struct Case {
    double value;
    TFloatFormat format;
    int digits;
    const char* text;
  };
  // Precision 8 rounds to significant digits before the decimals are laid out: 123456.789 becomes
  // 123456.79, then "123456.7900". A value needing more than eight whole digits turns to exponent
  // form, even if only rounding takes it there, as 99999999.6 becomes 100000000.
  for (const Case& c :
       {Case{25.4, TFloatFormat::ffFixed, 4, "25.4000"},
        Case{-88, TFloatFormat::ffFixed, 4, "-88.0000"},
        Case{12.5, TFloatFormat::ffFixed, 4, "12.5000"},
        Case{123456.789, TFloatFormat::ffFixed, 4, "123456.7900"},
        Case{0.000123456789, TFloatFormat::ffFixed, 4, "0.0001"},
        Case{25.4, TFloatFormat::ffNumber, 0, "25"}, Case{1234, TFloatFormat::ffNumber, 0, "1,234"},
        Case{123456, TFloatFormat::ffNumber, 0, "123,456"},
        Case{-12.4, TFloatFormat::ffNumber, 0, "-12"}, Case{-0.4, TFloatFormat::ffNumber, 0, "-0"},
        Case{99999999.6, TFloatFormat::ffNumber, 0, "1.0000000E+08"},
        Case{-123456789012.0, TFloatFormat::ffFixed, 4, "-1.2345679E+11"},
        Case{1234567.891, TFloatFormat::ffFixed, 4, "1234567.9000"}}) {
    EXPECT_EQ(FloatToStrF(c.value, c.format, 8, c.digits), c.text) << c.value;
  }
  FormatSettings = {',', "\u202F"};  // a narrow no-break space, three bytes of UTF-8
  EXPECT_EQ(FloatToStrF(1234567, TFloatFormat::ffNumber, 8, 0), "1\u202F234\u202F567");
  EXPECT_EQ(FloatToStrF(-2.5, TFloatFormat::ffFixed, 8, 4), "-2,5000");
  EXPECT_EQ(FloatToStrF(123456789.0, TFloatFormat::ffFixed, 8, 4), "1,2345679E+08");
}

TEST(FileNames, FolderAndNameParts) {
  EXPECT_EQ(ExtractFileName("/a/b/part.stl"), "part.stl");
  EXPECT_EQ(ExtractFileName("part.stl"), "part.stl");
  EXPECT_EQ(ExtractFilePath("/a/b/part.stl"), "/a/b/");
  EXPECT_EQ(ExtractFilePath("part.stl"), "");
  // The root exists but is a folder, which does not count as a file.
  EXPECT_FALSE(FileExists("/"));
}

TEST(Utf8ToUtf16, DecodesAndReplacesMalformedBytes) {
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  // The literal is split because "a" is a hex digit and would otherwise join the \xFF escape. The
  // lead byte cut off at the end yields one replacement character.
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
  // 2^60 doubles of 8 bytes need 2^63 bytes, one more than int64_t can hold, so the size must be
  // refused before the multiplication wraps.
  EXPECT_THROW(huge.SetLength(int64_t{1} << 60), EOutOfMemory);
}
