/*
 * Tests the text helpers through tables of inputs and expected results: hex, octal and binary
 * text, fixed-point text under a length limit, integer and double parsing, string edits, and the
 * rounding, clamping and bit helpers.
 */
#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/formatting.h"

// The width cuts from the right and keeps the high digits: 0x12345 at width 4 gives "1234", and -1
// at width 2 gives "FF" from its 32-bit pattern. The "0x" prefix is not counted in the width.
TEST(HexText, KeepsMostSignificantDigitsAndUpperCase) {
  struct Case {
    int32_t value;
    int width;
    bool prefix;
    const char* expected;
  };
  const Case cases[] = {
      {255, 4, false, "00FF"},    {255, 4, true, "0x00FF"}, {0x12345, 4, false, "1234"},
      {-1, 8, false, "FFFFFFFF"}, {5, 0, false, ""},        {0xABCDEF, 6, false, "ABCDEF"},
      {-1, 2, true, "0xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexText(c.value, c.width, c.prefix), c.expected) << c.value;
  EXPECT_EQ(OctText(8, 3, true), "o010");
  EXPECT_EQ(OctText(-1, 11, false), "37777777777");
}

// 9 is 1001 in binary, so with 3 bits its leading digits "100" are shown.
TEST(BinText, ShowsValuesTooLargeByTheirLeadingDigits) {
  struct Case {
    int32_t value;
    int bits;
    const char* expected;
  };
  const Case cases[] = {
      {5, 3, "101"},     {0, 3, "000"},       {9, 3, "100"},
      {0x1F, 4, "0001"}, {-1, 8, "11111111"}, {1, 32, "00000000000000000000000000000001"},
      {0, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BinText(c.value, c.bits), c.expected) << c.value << "/" << c.bits;
  // Only an upper-case hex letter gives its bits: 'a' gives "0000" just as NUL does.
  EXPECT_EQ(NibbleText('a'), "0000");
  EXPECT_EQ(NibbleText('C'), "1100");
  EXPECT_EQ(NibbleText('\0'), "0000");
}

// maxLength cuts the finished text rather than lowering the decimals: 1234567890.5 with 9 decimals
// is 20 characters and is cut to 18. A value beyond eighteen significant digits goes to exponent
// form, as the 1e20-sized case shows.
TEST(FixedText, EighteenSignificantDigitsThenCut) {
  struct Case {
    int maxLength;
    int decimals;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, 5, "5"},
      {2, 0, 123, "12"},
      {10, 3, 2.5, "2.500"},
      {18, 9, 70000000, "70000000.000000000"},
      {18, 9, 1.5, "1.500000000"},
      {18, 9, -0.25, "-0.250000000"},
      {18, 9, 1234567890.5, "1234567890.5000000"},
      {18, 9, 0, "0.000000000"},
      {16, 0, -2147483648.0, "-2147483648"},
      {16, 0, 4294967295.0, "4294967295"},
      {30, 2, 0.125, "0.13"},  // rounded half up at the last decimal
      {30, 0, -0.4, "0"},      // no "-0"
      {30, 1, 9.96, "10.0"},   // the carry adds a digit
      {40, 0, 123456789012345678901.0, "1.23456789012345684E+20"},
      {30, 9, 0.1, "0.100000000"},
      {40, 18, 1.0 / 3, "0.333333333333333315"},
  };
  for (const Case& c : cases) EXPECT_EQ(FixedText(c.maxLength, c.decimals, c.value), c.expected) << c.value;
  // NaN and infinity both give "Nan".
  EXPECT_EQ(FixedText(18, 9, std::nan("")), "Nan");
  EXPECT_EQ(FixedText(18, 9, std::numeric_limits<double>::infinity()), "Nan");
}

TEST(NumberText, RemovesPadding) {
  EXPECT_EQ(NumberText(1234, 12, 0), "1234");
  EXPECT_EQ(NumberText(1.5, 8, 2), "1.50");
  EXPECT_EQ(NumberText(-70.25, 3, 1), "-70.2");  // printf rounds the exact binary value
  // Negative decimals give "INVALID".
  EXPECT_EQ(NumberText(1, 5, -1), "INVALID");
}

TEST(Formatting, UsesAPointUnderACommaLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no comma locale installed";
  EXPECT_EQ(FixedText(18, 9, 1.5), "1.500000000");
  EXPECT_EQ(NumberText(1.5, 8, 2), "1.50");
  double value = 0;
  EXPECT_TRUE(TextToDouble("2.25", value));
  EXPECT_EQ(value, 2.25);
  // Puts back the locale saved before the change, so later tests run under it. The skip only
  // happens when neither locale could be set, so nothing changed then.
  std::setlocale(LC_ALL, saved.c_str());
}

// Leading spaces are allowed and trailing ones fail. A failed parse still stores the digits read
// before the stop ("12abc" gives 12). Out-of-range values clamp to the int32 limits and succeed,
// and empty text succeeds as 0.
TEST(TextToInt, WholeTextRule) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"42", 10, true, 42},
      {"42 ", 10, false, 42},
      {" 42", 10, true, 42},
      {"", 10, true, 0},
      {"-17", 10, true, -17},
      {"+5", 10, true, 5},
      {"12abc", 10, false, 12},
      {"99999999999", 10, true, INT32_MAX},
      {"-99999999999", 10, true, INT32_MIN},
      {"ff", 16, true, 255},
      {"5", 1, false, 0},
      {"x", 10, false, 0},
  };
  for (const Case& c : cases) {
    // The -999 start shows whether the value was written: base 1 and "x" still leave 0.
    int32_t value = -999;
    EXPECT_EQ(TextToInt(c.text, value, c.base), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int32_t value = 0;
  // The length 3 keeps the NUL and the "2" in the string, so the parse sees text past the first
  // digit.
  EXPECT_FALSE(TextToInt(std::string("4\0"
                                     "2",
                                     3),
                         value, 10))
      << "a NUL inside is not the end";
}

// Signs wrap the 32-bit way: "-2" gives 0xFFFFFFFE. Values beyond 32 bits saturate at 0xFFFFFFFF,
// and base 16 accepts a "0x" prefix.
TEST(TextToUInt, ThirtyTwoBitSemantics) {
  struct Case {
    const char* text;
    int base;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"1F", 16, true, 31},
      {"0x1F", 16, true, 31},
      {"1G", 16, false, 1},
      {"-1", 10, true, 0xFFFFFFFFu},
      {"4294967295", 10, true, 0xFFFFFFFFu},
      {"4294967296", 10, true, 0xFFFFFFFFu},
      {"-4294967296", 10, true, 0xFFFFFFFFu},
      {"-2", 10, true, 0xFFFFFFFEu},
      {"000000FF", 16, true, 255},
      {"777", 8, true, 511},
      {"1010", 2, true, 10},
  };
  for (const Case& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(TextToUInt(c.text, value, c.base), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(TextToDouble, WholeTextRule) {
  double value = 0;
  EXPECT_TRUE(TextToDouble("1e3", value));
  EXPECT_EQ(value, 1000);
  // The parse stops at the comma, fails and keeps the 1 read before it.
  EXPECT_FALSE(TextToDouble("1,5", value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(TextToDouble("", value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(TextToDouble("  -70000000.000000000", value));
  EXPECT_EQ(value, -70000000);
}

// Only decimal numbers convert: a non-finite or hexadecimal text must never become a setting.
TEST(TextToDouble, RefusesWhatIsNoDecimalNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // Every refused case leaves 0 except "12abc", which keeps the 12 it read. Underflow such as
  // 1e-400 succeeds as 0, while overflow such as 1e400 is refused.
  const Case cases[] = {
      {"nan", false, 0},       {"-nan", false, 0},  {"NAN(123)", false, 0}, {"inf", false, 0},
      {"-Infinity", false, 0}, {"1e400", false, 0}, {"-1e400", false, 0},   {"0x1p20", false, 0},
      {" 0X10", false, 0},     {"-0x1", false, 0},  {"-0", true, 0},        {".5", true, 0.5},
      {"+7.25", true, 7.25},   {"1e-400", true, 0}, {"0", true, 0},         {"12abc", false, 12},
  };
  for (const Case& c : cases) {
    double value = 99;
    EXPECT_EQ(TextToDouble(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_TRUE(std::isfinite(value)) << c.text;
  }
}

// Where TextToUInt saturates, this fails: 4294967296 in decimal and 100000000 in hex both need 33
// bits.
TEST(TextToUInt32, FailsBeyondThirtyTwoBits) {
  uint32_t value = 0;
  EXPECT_TRUE(TextToUInt32("4294967295", value, 10));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_TRUE(TextToUInt32("-1", value, 10)) << "strtoul negates: still a 32-bit pattern";
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_FALSE(TextToUInt32("4294967296", value, 10));
  EXPECT_FALSE(TextToUInt32("100000000", value, 16));
  EXPECT_FALSE(TextToUInt32("-4294967296", value, 10));
  EXPECT_FALSE(TextToUInt32("12x", value, 10));
}

TEST(TextEdits, Table) {
  std::string text = "1.5000";
  EXPECT_EQ(TrimTrailing(text, '0'), "1.5");
  EXPECT_EQ(text, "1.5") << "the caller's variable is trimmed too";
  EXPECT_EQ(TrimLeading('0', "0000"), "");
  EXPECT_EQ(TrimLeading('0', "0012"), "12");
  EXPECT_EQ(TextBefore("abc=def", "="), "abc");
  EXPECT_EQ(TextAfter("abc=def", "="), "def");
  // With no separator found, TextAfter and TextBefore both return empty text.
  EXPECT_EQ(TextAfter("abc", "="), "");
  EXPECT_EQ(TextBefore("abc", "="), "");
  EXPECT_EQ(PadLeft(5, '0', "12"), "00012");
  // Over-long text is cut to the width keeping its start, for PadLeft as for PadRight.
  EXPECT_EQ(PadLeft(2, '0', "12345"), "12");
  EXPECT_EQ(PadRight(4, '.', "ab"), "ab..");
  EXPECT_EQ(PadRight(1, '.', "ab"), "a");
  EXPECT_EQ(RemoveChar(' ', " a b "), "ab");
  EXPECT_EQ(RemoveCrLf("a\r\nb\rc\n"), "abc");
}

TEST(NumericFunctions, Table) {
  // Halves round down: 2.5 gives 2 and -2.5 gives -3.
  EXPECT_EQ(RoundToInt(2.5), 2);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(2.6), 3);
  EXPECT_EQ(FloorToInt(-3.5), -4);
  // 3000000000 does not fit an int32, so the result wraps to a negative number.
  EXPECT_LT(FloorToInt(3000000000.0), 0);
  EXPECT_EQ(FloorToInt(-1e12), -2147483647);
  EXPECT_EQ(FloorToInt(1e12), -1) << "clamped to 4294967295, whose low 32 bits are all ones";
  EXPECT_EQ(CeilToInt(1.1), 2);
  EXPECT_EQ(FloorToInt(std::nan("")), 0);
  // The bounds may come in either order.
  EXPECT_EQ(ClampToRange(10, 0, 12), 10);
  EXPECT_EQ(ClampToRange(0, 10, -1), 0);
  EXPECT_EQ(ClampToRange(0, 10, 5), 5);
  EXPECT_EQ(ClampToRange(10, 0, std::nan("")), 0) << "NaN goes to the lower bound";
  EXPECT_EQ(ClampToRange(0, 10, std::numeric_limits<double>::infinity()), 10);
  EXPECT_EQ(ClampToRange(0, 10, -std::numeric_limits<double>::infinity()), 0);
  EXPECT_TRUE(InRange(5, 10, 0));
  EXPECT_FALSE(InRange(11, 10, 0));
  EXPECT_EQ(PowOrZero(2, 10), 1024);
  // PowOrZero gives 0 where the power has no real value (-1 to the 0.5) or overflows (10 to the
  // 400).
  EXPECT_EQ(PowOrZero(-1, 0.5), 0);
  EXPECT_EQ(PowOrZero(10, 400), 0);
  EXPECT_TRUE(BitIsSet(0x80000000u, 31));
  EXPECT_TRUE(BitIsSet(2, 33)) << "bit numbers wrap at 32";
  EXPECT_EQ(SetBit(0, 4), 16u);
  EXPECT_EQ(ClearBit(0xFF, 0), 0xFEu);
  EXPECT_EQ(YesNoText(true), "YES");
  EXPECT_EQ(YesNoText(false), "NO");
}
