#include "title/startup_checks/number_parsers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>

namespace title::startup_checks {
namespace {

struct IntCase {
  const char* text;
  int32_t bound;  // characters the parser may see; -1 for none
  int32_t base;
  int64_t value;
  int32_t stop;  // characters consumed
  bool range_error;
};

template <class Parser>
void RunIntCases(Parser parser, std::initializer_list<IntCase> cases) {
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    errno = 0;
    const char* end = c.bound < 0 ? nullptr : c.text + c.bound;
    const auto value = parser(c.text, &end, c.base);
    EXPECT_EQ(static_cast<int64_t>(value), c.value);
    EXPECT_EQ(end - c.text, c.stop);
    EXPECT_EQ(errno, c.range_error ? 34 : 0);
  }
}

// The 16-bit signed 32-bit member over the same characters.
int32_t ParseLongViaWide(const char* text, const char** end, int32_t base) {
  std::u16string wide(text, text + std::strlen(text));
  const char16_t* wend = *end == nullptr ? nullptr : wide.data() + (*end - text);
  const int32_t v = ParseLongWide(wide.data(), &wend, base);
  *end = text + (wend - wide.data());
  return v;
}

const std::initializer_list<IntCase> kSigned32Cases = {
      {"  -42", -1, 10, -42, 5, false},
      {"+7x", -1, 10, 7, 2, false},
      {"- 5", -1, 10, 0, 0, false},
      {"0x1A", -1, 0, 26, 4, false},
      {"017", -1, 0, 15, 3, false},
      {"08", -1, 0, 0, 1, false},
      {"9", -1, 0, 9, 1, false},
      {"0xg", -1, 16, 0, 1, false},
      {"0x", 2, 16, 0, 0, false},
      {"0x1F", -1, 8, 0, 1, false},
      {"123", -1, 10, 123, 3, false},
      {"12345", 2, 10, 12, 2, false},
      {"   ", 3, 10, 0, 0, false},
      {"", 0, 10, 0, 0, false},
      {"-", 1, 10, 0, 0, false},
      {"2147483647", -1, 10, 2147483647, 10, false},
      {"2147483648", -1, 10, 2147483647, 10, true},
      {"-2147483648", -1, 10, -2147483648LL, 11, false},
      {"-2147483649", -1, 10, -2147483648LL, 11, true},
      {"z", -1, 36, 35, 1, false},
};

TEST(IntegerParsers, SignsPrefixesBlanksAndBounds) { RunIntCases(ParseLongViaWide, kSigned32Cases); }

// The base library's narrow member follows the same rules.
TEST(IntegerParsers, BaseLibraryNarrowMemberAgrees) { RunIntCases(ParseLong, kSigned32Cases); }

// One text of the no-bound convention: it lies one character into its buffer, so the position
// before it, which the end slot holds, is a real one.
template <class Char, class Parse>
void ExpectNoBound(Parse parse, const Char* buffer, int64_t value, ptrdiff_t stop) {
  const Char* const text = buffer + 1;
  const Char* end = buffer;  // the start minus one character
  errno = 0;
  EXPECT_EQ(static_cast<int64_t>(parse(text, &end, 10)), value);
  EXPECT_EQ(end - text, stop);
  EXPECT_EQ(errno, 0);
}

// The callers' "no bound": every member compares positions only for equality, so it reads on
// to the first character that cannot continue the number (the 'x', the NUL).
TEST(IntegerParsers, TheStartMinusOneMeansNoBoundForEveryMember) {
  static const char kNarrow[2][8] = {"#  -42x", "#123"};
  static const char16_t kWide[2][8] = {u"#  -42x", u"#123"};
  // Per member: "  -42x" as its result widened to 64 bits.
  const auto check = [](const char* name, auto parse, const auto& texts, int64_t minus_42) {
    SCOPED_TRACE(name);
    ExpectNoBound(parse, texts[0], minus_42, 5);
    ExpectNoBound(parse, texts[1], 123, 3);
  };
  check("ParseLong", ParseLong, kNarrow, -42);
  check("ParseUnsignedLong", ParseUnsignedLong, kNarrow, 4294967254LL);
  check("ParseLongLong", ParseLongLong, kNarrow, -42);
  check("ParseUnsignedLongLong", ParseUnsignedLongLong, kNarrow, -42);
  check("ParseIntMax", ParseIntMax, kNarrow, -42);
  check("ParseUIntMax", ParseUIntMax, kNarrow, -42);
  check("ParseLongWide", ParseLongWide, kWide, -42);
  check("ParseUnsignedLongWide", ParseUnsignedLongWide, kWide, 4294967254LL);
  check("ParseLongLongWide", ParseLongLongWide, kWide, -42);
  check("ParseUnsignedLongLongWide", ParseUnsignedLongLongWide, kWide, -42);
}

TEST(IntegerParsers, SixtyFourBitAndUnsignedLimits) {
  RunIntCases(ParseLongLong, {
      {"9223372036854775807", -1, 10, std::numeric_limits<int64_t>::max(), 19, false},
      {"9223372036854775808", -1, 10, std::numeric_limits<int64_t>::max(), 19, true},
      {"-9223372036854775808", -1, 10, std::numeric_limits<int64_t>::min(), 20, false},
      {"-9223372036854775809", -1, 10, std::numeric_limits<int64_t>::min(), 20, true},
      {"123456789012345678901234567890", -1, 10, std::numeric_limits<int64_t>::max(), 30, true},
  });
  RunIntCases(ParseUnsignedLong, {
      {"4294967295", -1, 10, 4294967295LL, 10, false},
      {"4294967296", -1, 10, 4294967295LL, 10, true},
      {"-4294967296", -1, 10, 0, 11, true},
      {"-1", -1, 10, 4294967295LL, 2, false},
  });
  errno = 0;
  const char* text = "18446744073709551615";
  const char* end = nullptr;
  EXPECT_EQ(ParseUnsignedLongLong(text, &end, 10), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(errno, 0);
  text = "-18446744073709551616";
  end = nullptr;
  EXPECT_EQ(ParseUnsignedLongLong(text, &end, 10), 0u);
  EXPECT_EQ(errno, 34);
}

TEST(IntegerParsers, WideTextsStopAtCodesOutsideTheTables) {
  const char16_t digits_then_wide[] = {u'1', u'2', 0x0131, u'3', 0};
  const char16_t* end = nullptr;
  EXPECT_EQ(ParseLongWide(digits_then_wide, &end, 10), 12);
  EXPECT_EQ(end, digits_then_wide + 2);
  // Code 160 is never white space in the 16-bit parsers, and 0x0130 no digit.
  const char16_t nbsp[] = {160, u'5', 0};
  end = nullptr;
  EXPECT_EQ(ParseLongWide(nbsp, &end, 10), 0);
  EXPECT_EQ(end, nbsp);
  const char16_t hex[] = u"  -0x7fffffff";
  end = nullptr;
  EXPECT_EQ(ParseLongLongWide(hex, &end, 0), -2147483647LL);
  end = nullptr;
  EXPECT_EQ(ParseUnsignedLongWide(u"-1", &end, 10), 4294967295u);
  errno = 0;
  end = nullptr;
  EXPECT_EQ(ParseUnsignedLongLongWide(u"99999999999999999999", &end, 10), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(errno, 34);
}

TEST(IntegerParsers, UnsignedTextAndScanEntries) {
  EXPECT_EQ(ParseUnsignedText("00e9", 16), 233u);
  EXPECT_EQ(ParseUnsignedText("zz", 16), 0u);
  const char* text = "-5";
  const char* end = text + 2;
  EXPECT_EQ(ParseIntMax(text, &end, 10), -5);
  end = text + 2;
  EXPECT_EQ(ParseUIntMax(text, &end, 10), std::numeric_limits<uint64_t>::max() - 4);
}

struct FloatCase {
  const char* text;
  int32_t bound;
  double value;  // compared bit for bit
  int32_t stop;
  bool range_error;
};

TEST(FloatParsers, DoubleEdgeCases) {
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  const FloatCase cases[] = {
      {"  -12.5e1x", -1, -125.0, 9, false},
      {"1e", -1, 1.0, 1, false},
      {"1e+", -1, 1.0, 1, false},
      {"1.5.2", -1, 1.5, 3, false},
      {".5", -1, 0.5, 2, false},
      {"5.", -1, 5.0, 2, false},
      {".", -1, 0.0, 0, false},
      {"-", -1, 0.0, 0, false},
      {"-0", -1, -0.0, 2, false},
      {"0e400", -1, 0.0, 5, false},
      {"-0e-5", -1, -0.0, 5, false},
      {"1e309", -1, inf, 5, true},
      {"-1e309", -1, -inf, 6, true},
      {"2.5e-308", -1, 0.0, 8, true},
      {"-1e-400", -1, 0.0, 7, true},
      {"INF", -1, inf, 3, false},
      {"Infinity", -1, inf, 8, false},
      {"infinit", -1, inf, 3, false},
      {"-inf", -1, -inf, 4, false},
      {".inf", -1, inf, 4, false},
      {"in", 2, 0.0, 0, false},
      {"0x1p3", -1, 0.0, 1, false},
      {"12345", 3, 123.0, 3, false},
      {"1e99999999999", -1, inf, 13, true},
      {"1e-99999999999", -1, 0.0, 14, true},
      // The largest finite numbers stay finite, though the stepwise powers overflow on them;
      // a text whose correctly rounded value is infinite still overflows.
      {"1.7976931348623157e308", -1, max, 22, false},
      {"-1.7976931348623157e308x", -1, -max, 23, false},
      {"17976931348623157e292", -1, max, 21, false},
      {"0.17976931348623158e309", -1, max, 23, false},
      {"1.797693134862315807e308", -1, max, 24, false},
      {"1.797693134862315808e308", -1, inf, 24, true},
      {"1.8e308", -1, inf, 7, true},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    errno = 0;
    const char* end = c.bound < 0 ? nullptr : c.text + c.bound;
    const double v = ParseFloatNarrow(c.text, &end);
    EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(c.value)) << v;
    EXPECT_EQ(end - c.text, c.stop);
    EXPECT_EQ(errno, c.range_error ? 34 : 0);
  }
}

TEST(FloatParsers, NotANumberWords) {
  const struct {
    const char* text;
    int32_t stop;
  } cases[] = {{"nan", 3}, {"NaN(abc_1)", 10}, {"nan(a-b)", 3}, {"nan(ab", 3}, {"-nan", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    const double v = ParseFloatNarrow(c.text, &end);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_FALSE(std::signbit(v));
    EXPECT_EQ(end - c.text, c.stop);
  }
}

TEST(FloatParsers, SingleAndWideForms) {
  errno = 0;
  const char* end = nullptr;
  EXPECT_EQ(ParseSingleNarrow("1e39", &end), std::numeric_limits<float>::infinity());
  EXPECT_EQ(errno, 34);
  end = nullptr;
  EXPECT_EQ(ParseSingleNarrow("-2.5", &end), -2.5f);
  // The largest finite single and the text just past its rounding boundary.
  const float fmax = std::numeric_limits<float>::max();
  for (auto [text, value, range] : {std::tuple<const char*, float, bool>{"3.4028235677973366e38", fmax, false},
                                    {"-3.4028234663852886e38", -fmax, false},
                                    {"3.4028235677973367e38", std::numeric_limits<float>::infinity(), true}}) {
    SCOPED_TRACE(text);
    errno = 0;
    end = nullptr;
    EXPECT_EQ(std::bit_cast<uint32_t>(ParseSingleNarrow(text, &end)), std::bit_cast<uint32_t>(value));
    EXPECT_EQ(errno, range ? 34 : 0);
    EXPECT_EQ(static_cast<size_t>(end - text), std::strlen(text));
  }
  errno = 0;
  const char16_t* wmax_end = nullptr;
  EXPECT_EQ(ParseFloatWide(u"1.7976931348623157e308", &wmax_end), std::numeric_limits<double>::max());
  EXPECT_EQ(ParseSingleWide(u"-3.4028235677973366e38", &wmax_end), -fmax);
  EXPECT_EQ(errno, 0);
  const char16_t* wend = nullptr;
  EXPECT_EQ(ParseFloatWide(u"  3.25e2z", &wend), 325.0);
  EXPECT_EQ(*wend, u'z');
  wend = nullptr;
  EXPECT_EQ(ParseSingleWide(u"-InFiNiTy", &wend), -std::numeric_limits<float>::infinity());
  // Letters are compared by their low byte: a code whose low byte folds like a letter reads as
  // that letter (0x0169's low byte is 'i').
  const char16_t not_inf[] = {0x0169, u'n', u'f', 0};
  wend = nullptr;
  EXPECT_TRUE(std::isinf(ParseFloatWide(not_inf, &wend)));
  const char16_t digit_then_wide[] = {u'4', 0x0130, 0};
  wend = nullptr;
  EXPECT_EQ(ParseFloatWide(digit_then_wide, &wend), 4.0);
  EXPECT_EQ(wend, digit_then_wide + 1);
}

// Decimal texts of up to 15 significant digits and powers of ten up to 22 are exact in the
// accumulation and need one rounding step, so the parser agrees with the C library exactly;
// longer mantissas and larger exponents round at every step and stay within a few units in
// the last place.
TEST(FloatParsers, AgreeWithStrtodOnSeededDecimalTexts) {
  std::mt19937 rng(20261219);
  int exact_checked = 0;
  for (int i = 0; i < 4000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 18);
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa.push_back(static_cast<char>('0' + rng() % 10));
    const int point = static_cast<int>(rng() % (digits + 1));
    std::string text = mantissa.substr(0, point) + "." + mantissa.substr(point);
    const int exponent = static_cast<int>(rng() % 61) - 30;
    text += "e" + std::to_string(exponent);
    if (rng() % 2) text = "-" + text;

    const char* end = nullptr;
    const double mine = ParseFloatNarrow(text.c_str(), &end);
    const double want = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(static_cast<size_t>(end - text.c_str()), text.size()) << text;
    // Exact when the accumulated mantissa fits 15 digits and the decimal exponent the parser
    // scales by (trailing zeros included) is within 22.
    if (mantissa.find_first_not_of('0') == std::string::npos) {
      EXPECT_EQ(mine, 0.0) << text;
      continue;
    }
    const int scale = exponent - (digits - point);
    if (digits <= 15 && scale >= -22 && scale <= 22) {
      EXPECT_EQ(std::bit_cast<uint64_t>(mine), std::bit_cast<uint64_t>(want)) << text;
      ++exact_checked;
    } else {
      EXPECT_NEAR(mine, want, std::fabs(want) * 1e-14) << text;
    }
  }
  EXPECT_GT(exact_checked, 1000);
}

// An empty range at a null start converts nothing and reads nothing.
TEST(FloatParsers, EmptyNullRange) {
  const char16_t* wend = nullptr;
  EXPECT_EQ(ParseFloatWide(nullptr, &wend), 0.0);
  const char* end = nullptr;
  EXPECT_EQ(ParseSingleNarrow(nullptr, &end), 0.0f);
  EXPECT_EQ(ParseLongLong(nullptr, &end, 10), 0);
}

TEST(FloatParsers, NoCaseRangeComparison) {
  EXPECT_EQ(CompareCharRangesNoCase("INF", 3, "inf", 3), 0);
  EXPECT_LT(CompareCharRangesNoCase("ab", 2, "ac", 2), 0);
  EXPECT_EQ(CompareCharRangesNoCase("ab", 2, "abc", 3), -1);
  EXPECT_EQ(CompareCharRangesNoCase("abc", 3, "ab", 2), 1);
  EXPECT_EQ(CompareCharRangesNoCase("x", 0, "y", 0), 0);
  EXPECT_EQ(CompareWideCharRangesNoCase(u"NaN", 3, u"nan", 3), 0);
}

}  // namespace
}  // namespace title::startup_checks
