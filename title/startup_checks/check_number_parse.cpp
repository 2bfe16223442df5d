// The integer- and float-parsing start-up checks.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/next_after.h"
#include "title/startup_checks/number_parsers.h"
#include "title/startup_checks/stopwatch.h"

namespace title::startup_checks {
namespace {

// Feeds fixed number texts to the integer and floating-point parsers, in narrow and wide
// characters. Each text table is a template over the character type, and so are the runners, so
// both widths go through the same sequence and differ only in the table and parsers that the four
// constructors pass in. The integer runner makes its calls and drops the results. The float runner
// reports selected results to the observer under the name of the calling check. All parsers take
// the address of an end pointer, which is null for no bound and otherwise marks where the text
// stops.
template <class Char>
struct IntegerTexts {
  const Char* signed32[4];
  const Char* unsigned32[3];
  const Char* signed64[4];
  const Char* unsigned64[2];
  const Char* a;
  const Char* b;
  const Char* c;
};

// The groups sit at the edges of their types. For 32 signed bits, 2147483648 is one above the
// maximum; for unsigned, 4294967296 is 2 to the 32nd; the 64-bit rows do the same. The wide table
// must keep the same order.
constexpr IntegerTexts<char> kNarrowIntegerTexts{
    {"12345", "-2147483648", "  +77", "2147483648"},
    {"4294967295", "-1", "4294967296"},
    {"9223372036854775807", "-9223372036854775808", "0", "-9223372036854775809"},
    {"18446744073709551615", "18446744073709551616"},
    "98765",
    "1f0",
    "ff0"};

constexpr IntegerTexts<char16_t> kWideIntegerTexts{
    {u"12345", u"-2147483648", u"  +77", u"2147483648"},
    {u"4294967295", u"-1", u"4294967296"},
    {u"9223372036854775807", u"-9223372036854775808", u"0", u"-9223372036854775809"},
    {u"18446744073709551615", u"18446744073709551616"},
    u"98765",
    u"1f0",
    u"ff0"};

// Char and Result come first in the parameter list because the caller must name them: Result
// cannot be deduced from the arguments.
template <class Char, class Result, class Parser>
void ParseUnbounded(Parser parser, const Char* text) {
  // Cleared first, since by C library convention a successful call does not reset errno and an
  // older error would still be there afterwards.
  errno = 0;
  const Char* end = nullptr;  // no bound
  static_cast<void>(static_cast<Result>(parser(text, &end, 10)));
  static_cast<void>(errno);
}

template <class Char, class P32, class PU32, class P64, class PU64>
void RunIntegerChecks(const IntegerTexts<Char>& t, P32 p32, PU32 pu32, P64 p64, PU64 pu64) {
  int64_t elapsed = 0;
  ScopedTimer timer(&elapsed);
  for (const Char* s : t.signed32) ParseUnbounded<Char, int32_t>(p32, s);
  for (const Char* s : t.unsigned32) ParseUnbounded<Char, uint32_t>(pu32, s);
  for (const Char* s : t.signed64) ParseUnbounded<Char, int64_t>(p64, s);
  for (const Char* s : t.unsigned64) ParseUnbounded<Char, uint64_t>(pu64, s);
  // The bound falls after four of the five characters, so only "9876" of "98765" is in range.
  const Char* end = t.a + 4;
  p32(t.a, &end, 10);
  end = t.b + 3;
  p32(t.b, &end, 10);
  // Set again although the value is the same, because the parser receives the address of end and
  // may have moved it. The same text is then read in another base: "1f0" is 1 followed by a stray
  // letter in base 10, but 496 in base 16.
  end = t.b + 3;
  p32(t.b, &end, 16);
  end = t.c + 3;
  p32(t.c, &end, 16);
}

// Texts T0-T17 of the float checks and the expected values of T1 and T2.
template <class Char>
struct FloatTexts {
  const Char* t[18];
};

constexpr FloatTexts<char> kNarrowFloatTexts{{
    "0.125", "1.5", "-0.25", "1e309", "-1e309", "2.5e-308", "123.456", "1e-5", "0x1p3", "  42",
    "3.14159e2", "1e39", "inf", "-Infinity", "12.5", "1e-400", "nan", "NaN(abc_1)"}};

constexpr FloatTexts<char16_t> kWideFloatTexts{{
    u"0.125", u"1.5", u"-0.25", u"1e309", u"-1e309", u"2.5e-308", u"123.456", u"1e-5", u"0x1p3",
    u"  42", u"3.14159e2", u"1e39", u"inf", u"-Infinity", u"12.5", u"1e-400", u"nan",
    u"NaN(abc_1)"}};

// Both values are sums of powers of two, so float and double hold them exactly and a bitwise
// comparison with the parsed text is fair.
constexpr double kD1 = 1.5;
constexpr double kD2 = -0.25;
constexpr float kS1 = 1.5f;
constexpr float kS2 = -0.25f;

template <class Char, class Float, class Parser>
Float Parse(Parser parser, const Char* text) {
  const Char* end = nullptr;
  return parser(text, &end);
}

template <class Char, class Float, class Parser>
Float ParseCountingErrno(Parser parser, const Char* text) {
  // Cleared per text, because this group holds out-of-range inputs and an error from one must not
  // carry over to the next.
  errno = 0;
  const Float v = Parse<Char, Float>(parser, text);
  static_cast<void>(errno);
  return v;
}

template <class Char, class DoubleParser, class SingleParser>
void RunFloatChecks(const char* check, const FloatTexts<Char>& texts, DoubleParser pd, SingleParser ps) {
  const Char* const* t = texts.t;
  // Parsed before the timer is created, so this first call lies outside the timed scope.
  Parse<Char, double>(pd, t[0]);
  int64_t elapsed = 0;
  ScopedTimer timer(&elapsed);

  const double r1 = Parse<Char, double>(pd, t[1]);
  // Compares the bits rather than using ==, which would treat zeros of opposite sign as equal.
  const bool same1 = std::bit_cast<uint64_t>(r1) == std::bit_cast<uint64_t>(kD1);
  ZQR_CHECK_OBSERVE(check, 1, same1);
  if (!same1) static_cast<void>(std::nextafter(r1, kD1));
  const double r2 = Parse<Char, double>(pd, t[2]);
  const bool same2 = std::bit_cast<uint64_t>(r2) == std::bit_cast<uint64_t>(kD2);
  ZQR_CHECK_OBSERVE(check, 2, same2);
  if (!same2) static_cast<void>(std::nextafter(r2, kD2));

  // T3 to T11 mix range limits with odd spellings. 1e309 exceeds the largest double, about
  // 1.8e308, while 1e39 fits a double but not a float, whose limit is about 3.4e38.
  for (int i = 3; i <= 11; ++i) {
    ParseCountingErrno<Char, double>(pd, t[i]);
    if (i == 9) Parse<Char, double>(pd, t[9]);
  }
  // The words: T12 and T13 are infinities, T14 and T15 finite, T16 and T17 not-a-number.
  for (int i = 12; i <= 17; ++i) {
    const double v = Parse<Char, double>(pd, t[i]);
    const bool nan = std::isnan(v);
    // Reported as steps 112 to 117. Only T16 and T17 should be not-a-number, so for the others the
    // comparison holds when nan is false.
    ZQR_CHECK_OBSERVE(check, 100 + i, nan == (i >= 16));
    if (i <= 15 && !nan) {
      const bool finite = std::isfinite(v);
      // Steps 212 to 215, skipped if the value was wrongly not-a-number. T15, 1e-400, is too small
      // for a double but still counts as finite.
      ZQR_CHECK_OBSERVE(check, 200 + i, finite == (i >= 14));
    }
    if (i == 12 || i == 13) Parse<Char, double>(pd, t[i]);
  }
  {
    errno = 0;
    // The bound sits exactly at the end of "1.5", so the whole text is in range but the parser is
    // given a real limit instead of null.
    const Char* end = t[1] + 3;
    pd(t[1], &end);
    static_cast<void>(errno);
  }

  const float s1 = Parse<Char, float>(ps, t[1]);
  const bool same19 = std::bit_cast<uint32_t>(s1) == std::bit_cast<uint32_t>(kS1);
  ZQR_CHECK_OBSERVE(check, 19, same19);
  if (!same19) static_cast<void>(NextAfterFloat(s1, kS1));
  const float s2 = Parse<Char, float>(ps, t[2]);
  const bool same20 = std::bit_cast<uint32_t>(s2) == std::bit_cast<uint32_t>(kS2);
  ZQR_CHECK_OBSERVE(check, 20, same20);
  if (!same20) static_cast<void>(NextAfterFloat(s2, kS2));
  // Starts at T5, so the two 1e309 texts are left to the double parser.
  for (int i = 5; i <= 11; ++i) {
    ParseCountingErrno<Char, float>(ps, t[i]);
    if (i == 9) Parse<Char, float>(ps, t[9]);
  }
  // Repeats T12 and T13 to give the same order of calls as the double loop above.
  for (int i : {12, 12, 13, 13, 14, 15, 16, 17}) Parse<Char, float>(ps, t[i]);
  {
    errno = 0;
    const Char* end = t[1] + 3;
    ps(t[1], &end);
    static_cast<void>(errno);
  }
}

}  // namespace

SelfTestNarrowIntegerParse::SelfTestNarrowIntegerParse() {
  RunIntegerChecks(kNarrowIntegerTexts, ParseLong, ParseUnsignedLong, ParseLongLong, ParseUnsignedLongLong);
}

SelfTestWideIntegerParse::SelfTestWideIntegerParse() {
  RunIntegerChecks(kWideIntegerTexts, ParseLongWide, ParseUnsignedLongWide, ParseLongLongWide,
                   ParseUnsignedLongLongWide);
}

SelfTestNarrowFloatParse::SelfTestNarrowFloatParse() {
  RunFloatChecks("SelfTestNarrowFloatParse", kNarrowFloatTexts, ParseFloatNarrow, ParseSingleNarrow);
}

SelfTestWideFloatParse::SelfTestWideFloatParse() {
  RunFloatChecks("SelfTestWideFloatParse", kWideFloatTexts, ParseFloatWide, ParseSingleWide);
}

}  // namespace title::startup_checks
