/*
 * Tests of ScanFormatted, which reads fields from a text of stated length, and of
 * ScanFormattedText, which takes a terminated text. The length argument goes both ways: the caller
 * sets the number of characters available and finds in it afterwards the number consumed, so each
 * test sets it again before a further scan. The result counts stored fields, with -1 for input
 * that is empty from the start. Text fields go through a ScanTextBuffer, a pointer with a size.
 */
#include "title/startup_checks/scan_engine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace title::startup_checks {
namespace {

TEST(ScanEngine, EmptyInputsAndEmptyFormats) {
  int32_t length = 0;
  int32_t v = 0;
  EXPECT_EQ(ScanFormatted("", &length, "%d", &v), -1);
  length = 0;
  EXPECT_EQ(ScanFormatted("", &length, ""), -1);
  length = 3;
  EXPECT_EQ(ScanFormatted("abc", &length, ""), 0);
  EXPECT_EQ(length, 0);
}

TEST(ScanEngine, IntegerFieldsWidthsAndSizes) {
  int32_t a = 0, b = 0;
  int32_t length = 5;
  EXPECT_EQ(ScanFormatted("  42x", &length, "%d", &a), 1);
  EXPECT_EQ(a, 42);
  EXPECT_EQ(length, 4);

  a = 0;
  length = 4;
  // The second %d skips the blank and fails at 'x'. The blank stays consumed, so the length is 3
  // although only one field was stored.
  EXPECT_EQ(ScanFormatted("42 x", &length, "%d%d", &a, &b), 1);
  EXPECT_EQ(a, 42);
  EXPECT_EQ(length, 3);

  length = 2;
  // The length, not a terminator, ends the input: with 2 of the 5 characters on offer the field is
  // 12.
  EXPECT_EQ(ScanFormatted("12345", &length, "%d", &a), 1);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(length, 2);

  length = 5;
  EXPECT_EQ(ScanFormatted("12345", &length, "%3d%d", &a, &b), 2);
  EXPECT_EQ(a, 123);
  EXPECT_EQ(b, 45);

  int8_t c = 0;
  length = 3;
  EXPECT_EQ(ScanFormatted("300", &length, "%hhd", &c), 1);
  // 300 does not fit in eight bits; the low byte is kept, 300 - 256 = 44.
  EXPECT_EQ(c, 44);
  int64_t big = 0;
  length = 2;
  EXPECT_EQ(ScanFormatted("-5", &length, "%lld", &big), 1);
  EXPECT_EQ(big, -5);
  int16_t h = 0;
  length = 6;
  EXPECT_EQ(ScanFormatted("0x7fff", &length, "%hi", &h), 1);
  EXPECT_EQ(h, 0x7fff);

  length = 3;
  b = 0;
  EXPECT_EQ(ScanFormatted("1 2", &length, "%*d %d", &b), 1);
  EXPECT_EQ(b, 2);
}

TEST(ScanEngine, SuppressedCountStillStores) {
  int32_t n = -1;
  int32_t length = 3;
  // %n consumes no input and is not counted. It stores 1, the characters read by %*d, in spite of
  // the star that suppresses other fields.
  EXPECT_EQ(ScanFormatted("1 2", &length, "%*d%*n", &n), 0);
  EXPECT_EQ(n, 1);
}

TEST(ScanEngine, FloatingFields) {
  float f = 0;
  double d = 0;
  int32_t length = 8;
  EXPECT_EQ(ScanFormatted("1.5 2.25", &length, "%f%lf", &f, &d), 2);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.25);
  length = 3;
  EXPECT_EQ(ScanFormatted("0.5", &length, "%llf", &f), 1);
  EXPECT_EQ(f, 0.5f);
  length = 3;
  EXPECT_EQ(ScanFormatted("0.5", &length, "%Lf", &d), 1);
  EXPECT_EQ(d, 0.5);
}

TEST(ScanEngine, CharacterStringAndSetFields) {
  char buf[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  ScanTextBuffer dest{buf, sizeof(buf)};
  int32_t length = 2;
  EXPECT_EQ(ScanFormatted("ab", &length, "%c", &dest), 1);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1], 'x');
  length = 2;
  // Input that ends early still counts as a field: two of the three characters are stored and
  // buf[2] keeps its 'x'.
  EXPECT_EQ(ScanFormatted("ab", &length, "%3c", &dest), 1);
  EXPECT_EQ(std::string(buf, 3), "abx");
  length = 0;
  EXPECT_EQ(ScanFormatted("", &length, "%c", &dest), -1);

  length = 3;
  // Blanks alone make %s succeed with an empty string, where sscanf would report end of input.
  EXPECT_EQ(ScanFormatted("   ", &length, "%s", &dest), 1);
  EXPECT_STREQ(buf, "");
  length = 7;
  EXPECT_EQ(ScanFormatted("abcdefg", &length, "%5s", &dest), 1);
  EXPECT_STREQ(buf, "abcde");

  length = 3;
  // A ']' directly after the opening bracket is a member of the set, so ']' and 'a' match and the
  // field ends at '-'.
  EXPECT_EQ(ScanFormatted("]a-", &length, "%[]a]", &dest), 1);
  EXPECT_STREQ(buf, "]a");
  length = 4;
  EXPECT_EQ(ScanFormatted("ab,c", &length, "%[^,]", &dest), 1);
  EXPECT_STREQ(buf, "ab");
  length = 4;
  // The '-' is an ordinary member here, not a range: 'a', '-' and 'c' match and 'b' ends the
  // field.
  EXPECT_EQ(ScanFormatted("a-cb", &length, "%[a-c]", &dest), 1);
  EXPECT_STREQ(buf, "a-c");
}

TEST(ScanEngine, DestinationsAreNeverOverrun) {
  // Eight bytes of guard after a four-byte destination: the engine stops at its size.
  char buf[12];
  std::memset(buf, '#', sizeof(buf));
  ScanTextBuffer dest{buf, 4};
  int32_t length = 10;
  // Four bytes hold three characters and the terminator; the length shows that the fourth
  // character was left unread.
  EXPECT_EQ(ScanFormatted("abcdefghij", &length, "%s", &dest), 1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(buf + 4, 8), "########");
  length = 10;
  EXPECT_EQ(ScanFormatted("aaaaaaaaaa", &length, "%[a]", &dest), 1);
  EXPECT_STREQ(buf, "aaa");
  length = 10;
  EXPECT_EQ(ScanFormatted("abcdefghij", &length, "%9c", &dest), 1);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(std::string(buf + 4, 8), "########");
  ScanTextBuffer empty{buf, 0};
  length = 3;
  EXPECT_EQ(ScanFormatted("abc", &length, "%s", &empty), 0);
  EXPECT_EQ(length, 0);
}

TEST(ScanEngine, LongSizeAndNullDestinationsTakeTheirArgument) {
  int32_t v = 0;
  ScanTextBuffer* none = nullptr;
  // Size l reads and stores nothing; '%ls' only skips the white space before it.
  int32_t length = 2;
  EXPECT_EQ(ScanFormatted("7x", &length, "%lc%l[ab]%d", none, none, &v), 1);
  EXPECT_EQ(v, 7);
  length = 3;
  v = 0;
  EXPECT_EQ(ScanFormatted("  8", &length, "%ls%d", none, &v), 1);
  EXPECT_EQ(v, 8);
  char buf[4];
  ScanTextBuffer nulled{nullptr, 4};
  ScanTextBuffer real{buf, 4};
  length = 3;
  // The null destination takes its argument but no input, so 'a' is still there for the second %c
  // and the count is 1.
  EXPECT_EQ(ScanFormatted("a b", &length, "%c %c", &nulled, &real), 1);
  EXPECT_EQ(buf[0], 'a');
}

TEST(ScanEngine, LiteralsPercentAndBrokenDirectives) {
  int32_t a = 0, b = 0;
  int32_t length = 3;
  EXPECT_EQ(ScanFormatted("1:2", &length, "%d:%d", &a, &b), 2);
  length = 3;
  EXPECT_EQ(ScanFormatted("1;2", &length, "%d:%d", &a, &b), 1);
  EXPECT_EQ(length, 1);
  length = 2;
  EXPECT_EQ(ScanFormatted("%5", &length, "%%%d", &a), 1);
  EXPECT_EQ(a, 5);
  length = 2;
  EXPECT_EQ(ScanFormatted(" %", &length, "%%"), 0);
  length = 2;
  // A format that ends inside a directive stops the scan with no field stored; so do the unclosed
  // set and the blank after '%' below.
  EXPECT_EQ(ScanFormatted("12", &length, "%5"), 0);
  length = 2;
  ScanTextBuffer dest{nullptr, 0};
  EXPECT_EQ(ScanFormatted("ab", &length, "%[abc", &dest), 0);
  length = 4;
  EXPECT_EQ(ScanFormatted("4 d", &length, "% d"), 0);
}

TEST(ScanEngine, TextFrontEndCountsToTheTerminator) {
  int32_t v = 0;
  EXPECT_EQ(ScanFormattedText("  -56 apples", "%i", &v), 1);
  EXPECT_EQ(v, -56);
  EXPECT_EQ(ScanFormattedText("a", "%i", &v), 0);
}

// Where the formats mean the same, the engine and the C library's sscanf agree.
TEST(ScanEngine, AgreesWithSscanfOnSharedFormats) {
  // For "5" the second slot must keep its -1 on both sides; for "12abc" %n stores 2 there while
  // the count stays 1.
  const struct {
    const char* text;
    const char* format;
  } cases[] = {
      {"12 34", "%d %d"},     {"  -7,8", "%d,%d"},     {"0x1f 017", "%i %i"},
      {"ff 77", "%x %o"},     {"4294967295 1", "%u %d"}, {"123456", "%2d%3d"},
      {"1 x 2", "%d x %d"},   {"5", "%d%d"},           {"12abc", "%d%n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.format);
    int32_t mine[2] = {-1, -1};
    int theirs[2] = {-1, -1};
    int32_t length = static_cast<int32_t>(std::strlen(c.text));
    const int32_t r1 = ScanFormatted(c.text, &length, c.format, &mine[0], &mine[1]);
    const int r2 = std::sscanf(c.text, c.format, &theirs[0], &theirs[1]);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(mine[0], theirs[0]);
    EXPECT_EQ(mine[1], theirs[1]);
  }
  char mine_text[16], their_text[16];
  ScanTextBuffer dest{mine_text, sizeof(mine_text)};
  int32_t length = 11;
  // %*[^=] drops "key" and its blank, '=' matches, and %15s leaves room for the terminator in
  // sixteen bytes.
  EXPECT_EQ(ScanFormatted("key = value", &length, "%*[^=]= %15s", &dest),
            std::sscanf("key = value", "%*[^=]= %15s", their_text));
  EXPECT_STREQ(mine_text, their_text);
}

}  // namespace
}  // namespace title::startup_checks
