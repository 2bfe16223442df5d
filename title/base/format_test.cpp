#include "title/base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "title/base/base_constants.h"
#include "title/base/format_float.h"
#include "title/base/unicode.h"

// The table below compares with the C library's snprintf through runtime format pointers.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace title::base {
namespace {

constexpr char kGuard = '\x7f';
constexpr size_t kSlack = 16;

struct Outcome {
  std::vector<char> bytes;  // the buffer of size bytes plus guard slack
  int ret;
};

template <class... A>
Outcome Ours(uint32_t size, FormatLiteral format, A... args) {
  Outcome o{std::vector<char>(size + kSlack, kGuard), 0};
  o.ret = FormatStringBounded(size ? o.bytes.data() : nullptr, size, format, args...);
  return o;
}

template <class... A>
Outcome Libc(uint32_t size, const char* format, A... args) {
  Outcome o{std::vector<char>(size + kSlack, kGuard), 0};
  o.ret = std::snprintf(size ? o.bytes.data() : nullptr, size, format, args...);
  return o;
}

// Bytes stored: the text up to the terminator, or "<none>" when nothing was stored.
std::string Stored(const Outcome& o) {
  if (o.bytes.empty() || o.bytes[0] == kGuard) return "<none>";
  return std::string(o.bytes.data());
}

bool GuardIntact(const Outcome& o, uint32_t size) {
  for (size_t i = size; i < o.bytes.size(); ++i) {
    if (o.bytes[i] != kGuard) return false;
  }
  return true;
}

// One row: (size, format, arguments) -> (stored text, result). With `agree`, the C library's
// snprintf must produce the same bytes and result.
template <class... A>
void Row(int line, bool agree, uint32_t size, const char* expected, int expected_ret,
         FormatLiteral format, A... args) {
  SCOPED_TRACE(testing::Message() << "row at line " << line << ": \"" << format.c_str() << "\"");
  const Outcome ours = Ours(size, format, args...);
  EXPECT_EQ(Stored(ours), expected);
  EXPECT_EQ(ours.ret, expected_ret);
  EXPECT_TRUE(GuardIntact(ours, size)) << "stored beyond the buffer";
  if (agree) {
    const Outcome libc = Libc(size, format.c_str(), args...);
    EXPECT_EQ(ours.bytes, libc.bytes) << "differs from snprintf: \"" << Stored(libc) << "\"";
    EXPECT_EQ(ours.ret, libc.ret);
  }
}
#define ROW(...) Row(__LINE__, __VA_ARGS__)
constexpr bool kAgree = true;
constexpr bool kOwn = false;  // the title's engine differs from the C library here

TEST(FormatStringBounded, BufferBoundsAndBasicDirectives) {
  ROW(kAgree, 0, "<none>", 3, "abc");
  ROW(kAgree, 1, "", 3, "abc");
  ROW(kAgree, 3, "ab", 5, "abcde");
  ROW(kAgree, 64, "abc", 3, "abc");
  ROW(kAgree, 64, "", 0, "");
  ROW(kOwn, 64, "abc", 3, "abc%");
  ROW(kOwn, 64, "x", 1, "x%5");
  ROW(kOwn, 64, "x", 1, "x%-08.3l");
  ROW(kOwn, 64, "y", 1, "%y");
  ROW(kOwn, 64, "q7", 2, "%5q%d", 7);
  ROW(kOwn, 64, "    %", 5, "%5%");
  ROW(kOwn, 64, "%    ", 5, "%-5%");
  ROW(kOwn, 64, "", 0, "%.0%");
  ROW(kAgree, 64, "%", 1, "%%");
}

TEST(FormatStringBounded, IntegerConversions) {
  ROW(kAgree, 64, "", 0, "%.0d", 0);
  ROW(kAgree, 64, "+", 1, "%+.0d", 0);
  ROW(kAgree, 64, "+5", 2, "%+d", 5);
  ROW(kAgree, 64, "+5", 2, "% +d", 5);
  ROW(kAgree, 64, " 5", 2, "% d", 5);
  ROW(kOwn, 64, "-0042", 5, "%.5d", -42);
  ROW(kAgree, 64, "-0000042", 8, "%08d", -42);
  ROW(kAgree, 64, "-42     ", 8, "%-08d", -42);
  ROW(kOwn, 64, "00005", 5, "%05.3d", 5);
  ROW(kAgree, 64, "-56", 3, "%hhd", 200);
  ROW(kAgree, 64, "44", 2, "%hhu", 300);
  ROW(kAgree, 64, "4464", 4, "%hu", 70000);
  ROW(kOwn, 64, "4294967295", 10, "%zd", static_cast<size_t>(-1));
  ROW(kOwn, 64, "ffffffffffffffff", 16, "%tx", static_cast<ptrdiff_t>(-1));
  ROW(kAgree, 64, "ffffffff", 8, "%x", -1);
  ROW(kOwn, 64, "ff", 2, "%#x", 255);
  ROW(kOwn, 64, "10", 2, "%#o", 8);
  ROW(kOwn, 64, "1234", 4, "%p", reinterpret_cast<void*>(0x1234));
  ROW(kOwn, 64, "89abcdef", 8, "%p", reinterpret_cast<void*>(0x123456789abcdefULL));
  ROW(kAgree, 64, "5", 1, "%+u", 5u);
  ROW(kOwn, 64, "7", 1, "%*d", -6, 7);
  ROW(kAgree, 64, "7  ", 3, "%-*d", 3, 7);
  ROW(kAgree, 64, "7", 1, "%.*d", -2, 7);
  ROW(kAgree, 64, "-2147483648", 11, "%d", std::numeric_limits<int>::min());
  ROW(kAgree, 64, "-9223372036854775808", 20, "%lld", std::numeric_limits<long long>::min());
  ROW(kAgree, 64, "1777777777777777777777", 22, "%llo", ~0ULL);
  ROW(kAgree, 64, "18446744073709551615", 20, "%ju", ~uintmax_t{0});
  ROW(kAgree, 64, "DEADBEEF", 8, "%X", 0xDEADBEEFu);
  // l reads a native long and keeps its low 32 bits.
  ROW(kOwn, 64, "-1", 2, "%ld", 0xFFFFFFFFL);
  ROW(kOwn, 64, "1", 1, "%lu", 0x100000001UL);
  ROW(kAgree, 64, "    0x1f", 8, "%6s%x", "0x", 31);
}

TEST(FormatStringBounded, CharacterAndTextConversions) {
  ROW(kOwn, 64, "", -1, "%c", 0xE9);
  ROW(kOwn, 64, "ab", -1, "ab%sc", "x\xC3(");
  ROW(kOwn, 64, "", 0, "%c", 0);
  ROW(kAgree, 64, "  A", 3, "%3c", 'A');
  ROW(kAgree, 64, "  abc", 5, "%05s", "abc");
  ROW(kAgree, 64, "ab", 2, "%.2s", "abc");
  ROW(kOwn, 64, "", 0, "%.1s", "\xC3\xA9");
  ROW(kAgree, 64, "\xC3\xA9", 2, "%.2s", "\xC3\xA9");
  const int placeholder = static_cast<int>(std::strlen(kNullTextPlaceholder));
  ROW(kOwn, 64, kNullTextPlaceholder, placeholder, "%s", static_cast<const char*>(nullptr));
  char placeholder16[32];
  const int placeholder16_len = static_cast<int>(
      Utf16ToUtf8String(placeholder16, kNullTextPlaceholder16, sizeof placeholder16));
  ROW(kOwn, 64, placeholder16, placeholder16_len, "%ls", static_cast<const char16_t*>(nullptr));
  ROW(kOwn, 64, "\xC3\xA9", 2, "%ls", u"\u00E9");
  ROW(kOwn, 64, "", 0, "%.1ls", u"\u00E9");
  ROW(kOwn, 64, " \xE2\x82\xAC|", 5, "%4ls|", u"\u20AC");
  ROW(kOwn, 64, "\xE2\x82\xAC", 3, "%lc", 0x20AC);
  // A Shift-JIS pair passes through a narrow text unchanged.
  ROW(kOwn, 64, "\x82\xA0", 2, "%s", "\x82\xA0");
  ROW(kAgree, 64, "ab   |", 6, "%-5s|", "ab");
}

TEST(FormatStringBounded, CountConversion) {
  int n = -1;
  EXPECT_EQ(Stored(Ours(64, "abc%n", &n)), "abc");
  EXPECT_EQ(n, 3);
  n = -1;
  long long wide = -1;
  signed char tiny = 0;
  const Outcome cut = Ours(4, "abcdef%n%lln%hhn", &n, &wide, &tiny);
  EXPECT_EQ(Stored(cut), "abc");
  EXPECT_EQ(cut.ret, 6);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(wide, 6);
  EXPECT_EQ(tiny, 6);
}

TEST(FormatStringBounded, HugeWidthsAndPrecisionsStayBounded) {
  // Fill runs are counted without being stored past the capacity, so these are cheap.
  ROW(kAgree, 8, "       ", 10000000, "%10000000d", 5);
  ROW(kAgree, 8, "0000000", 10000001, "%.10000000d|", 5);
  ROW(kAgree, 8, "ab     ", 20000002, "ab%20000000s", "");
  ROW(kAgree, 16, "1.0000000000000", 1000002, "%.1000000f", 1.0);
  ROW(kAgree, 16, "               ", 10000000, "%10000000.3e", 2.5);
  // Far beyond what the C library pads quickly: the title's engine stays O(1) per run.
  ROW(kOwn, 8, "       ", 2000000000, "%2000000000d", 5);
  ROW(kOwn, 16, "1.0000000000000", 2000000002, "%.2000000000f", 1.0);
  // Beyond 2^31 - 1 bytes the length no longer fits the result: reported as a failure.
  ROW(kOwn, 8, "       ", -1, "%2000000000d%2000000000d", 1, 2);
  // A width that overflows 32 bits saturates rather than wrapping to a negative width.
  ROW(kOwn, 4, "   ", 2147483647, "%99999999999d", 1);
}

TEST(FormatStringBounded, FloatConversions) {
  ROW(kAgree, 64, "1.500000", 8, "%f", 1.5);
  ROW(kAgree, 64, "1.000000", 8, "%f", 1.0);
  ROW(kAgree, 64, "0.13", 4, "%.2f", 0.127);
  ROW(kAgree, 64, "100.00", 6, "%.2f", 99.996);
  ROW(kOwn, 64, "2", 1, "%.0f", 2.7);
  ROW(kOwn, 64, "0", 1, "%.0f", 0.9);
  ROW(kOwn, 64, "2e+00", 5, "%.0e", 2.7);
  ROW(kAgree, 64, "1.", 2, "%#.0f", 1.0);
  ROW(kOwn, 64, "0.000000", 8, "%f", -0.0);
  ROW(kOwn, 64, "+0.000000", 9, "%+f", -0.0);
  ROW(kAgree, 64, "0.000000e+00", 12, "%e", 0.0);
  ROW(kAgree, 64, "1.500000e+00", 12, "%e", 1.5);
  ROW(kAgree, 64, "1.234500e+03", 12, "%e", 1234.5);
  ROW(kAgree, 64, "2.500000E-05", 12, "%E", 0.000025);
  ROW(kAgree, 64, "5.000000e+09", 12, "%e", 5e9);
  ROW(kAgree, 64, "9.000000e+09", 12, "%e", 9e9);
  ROW(kAgree, 64, "1.500000e+100", 13, "%e", 1.5e100);
  ROW(kAgree, 64, "100000", 6, "%g", 100000.0);
  ROW(kOwn, 64, "1.234567e+06", 12, "%g", 1234567.0);
  ROW(kOwn, 64, "0.000123", 8, "%g", 0.0001234);
  ROW(kAgree, 64, "1.234e-05", 9, "%g", 0.00001234);
  ROW(kAgree, 64, "0", 1, "%g", 0.0);
  ROW(kAgree, 64, "1", 1, "%g", 1.0);
  ROW(kAgree, 64, "2e+10", 5, "%g", 2e10);
  ROW(kAgree, 64, "2E-05", 5, "%G", 0.00002);
  ROW(kAgree, 64, "0.5", 3, "%g", 0.5);
  ROW(kOwn, 64, "1.000000", 8, "%#g", 1.0);
  ROW(kOwn, 64, "2.000000e+10", 12, "%#g", 2e10);
  // The precision counts digits after the point in both forms.
  ROW(kOwn, 64, "123.456", 7, "%g", 123.456);
  ROW(kAgree, 64, "0.13    ", 8, "%-8.2f", 0.127);
  ROW(kAgree, 64, "+3.250000", 9, "%+08f", 3.25);
  ROW(kAgree, 64, "-03.250000e+00", 14, "%014e", -3.25);
  ROW(kAgree, 64, "1.000000e+01", 12, "%e", 9.9999999);
  ROW(kOwn, 64, "1.500000", 8, "%a", 1.5);
  // The special texts: the minus sign only below zero, spaces only, whatever the flags.
  const std::string inf = kInfinityLower + 1, minus_inf = kInfinityLower;
  const std::string upper_nan = kNotANumberUpper + 1, upper_inf = kInfinityUpper + 1;
  ROW(kOwn, 64, (inf + std::string(8 - inf.size(), ' ')).c_str(), 8, "%-8f", HUGE_VAL);
  ROW(kOwn, 64, (std::string(8 - minus_inf.size(), ' ') + minus_inf).c_str(), 8, "%8f", -HUGE_VAL);
  ROW(kOwn, 64, (std::string(8 - upper_nan.size(), ' ') + upper_nan).c_str(), 8, "%08E",
      std::nan(""));
  ROW(kOwn, 64, upper_inf.c_str(), static_cast<int>(upper_inf.size()), "%+F", HUGE_VAL);
}

TEST(FormatStringBounded, FloatExtremesStayInsideTheDigitArea) {
  // Every integer digit of the largest double fits; digits beyond a double's precision are
  // approximate, but always decimal digits.
  char big[400];
  const int n = FormatStringBounded(big, sizeof big, "%f", std::numeric_limits<double>::max());
  ASSERT_EQ(n, 309 + 7);
  EXPECT_EQ(std::string(big, 15), "179769313486231");
  for (int i = 0; i < 309; ++i) EXPECT_TRUE(big[i] >= '0' && big[i] <= '9') << i;
  EXPECT_EQ(std::string(big + 309), ".000000");

  // A precision larger than the digit area: the missing fraction digits come as zeros.
  std::vector<char> wide(1000);
  EXPECT_EQ(FormatStringBounded(wide.data(), 1000, "%.400f", 0.5), 402);
  EXPECT_EQ(std::string(wide.data(), 4), "0.50");
  EXPECT_EQ(std::string(wide.data()).find_first_not_of('0', 3), std::string::npos);
  EXPECT_EQ(FormatStringBounded(wide.data(), 1000, "%.400e", 1.0), 406);
  EXPECT_EQ(std::string(wide.data() + 402), "e+00");

  // Subnormals: the exponent form terminates with the right exponent.
  char small[64];
  ROW(kAgree, 64, "4.940656e-324", 13, "%e", std::numeric_limits<double>::denorm_min());
  ROW(kAgree, 64, "9.999889e-321", 13, "%e", 1e-320);
  ROW(kAgree, 64, "2.225074e-308", 13, "%e", std::numeric_limits<double>::min());
  ROW(kAgree, 64, "1.797693e+308", 13, "%e", std::numeric_limits<double>::max());
  EXPECT_EQ(FormatStringBounded(small, sizeof small, "%g", 5e-324), 13);
  EXPECT_STREQ(small, "4.940656e-324");

  // Large whole numbers beyond 2^53 produce decimal digits only.
  const double values[] = {3.0 * 0x1p60, 0x1p63, 1e22, 123456789012345678.0, 0x1p1000};
  for (double v : values) {
    char text[400];
    const int len = FormatStringBounded(text, sizeof text, "%.0f", v);
    ASSERT_GT(len, 0);
    for (int i = 0; i < len; ++i) EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << v;
    char libc[400];
    std::snprintf(libc, sizeof libc, "%.0f", v);
    EXPECT_EQ(std::string(text, 15), std::string(libc, 15)) << v;
  }

  // A fraction just below 1 whose tenfold rounds to 10 still gives digits and rounds up.
  ROW(kAgree, 64, "1.000000", 8, "%f", 0.99999999999999989);
}

TEST(FormatStringBounded, AgreesWithSnprintfOnFixedFormSweep) {
  // Values with few significant digits format exactly in both engines.
  for (int i = -2000; i <= 2000; i += 7) {
    const double v = i / 64.0;
    SCOPED_TRACE(v);
    ROW(kAgree, 64, Stored(Libc(64, "%f", v)).c_str(), std::snprintf(nullptr, 0, "%f", v), "%f", v);
    ROW(kAgree, 64, Stored(Libc(64, "%12.6f", v)).c_str(), 12, "%12.6f", v);
    ROW(kAgree, 64, Stored(Libc(64, "%+.10e", v)).c_str(),
        std::snprintf(nullptr, 0, "%+.10e", v), "%+.10e", v);
  }
}

TEST(FormatEngine, ReportsLengthInCountAndNeverTerminates) {
  char buf[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
  uint32_t count = 4;
  auto call = [&](FormatLiteral f, ...) {
    va_list ap;
    va_start(ap, f);
    const int r = FormatEngine(buf, &count, f, ap);
    va_end(ap);
    return r;
  };
  EXPECT_EQ(call("ab%d", 1234), 6);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::string(buf, 8), "ab12####");
  count = 8;
  EXPECT_EQ(call("x%sy", "\xFF"), -1);
  EXPECT_EQ(count, 1u);
}

TEST(FormatFloatHelper, PowersBySquaring) {
  EXPECT_EQ(FormatFloatHelper(10.0, 0), 1.0);
  EXPECT_EQ(FormatFloatHelper(10.0, 22), 1e22);
  EXPECT_EQ(FormatFloatHelper(2.0, -3), 0.125);
  EXPECT_EQ(IsFiniteValue(1.0), 1);
  EXPECT_EQ(IsFiniteValue(HUGE_VAL), 0);
  EXPECT_EQ(CheckFloatSpecial(-HUGE_VAL), 1);
  EXPECT_EQ(CheckFloatSpecial(std::nan("")), 0);
}

}  // namespace
}  // namespace title::base
