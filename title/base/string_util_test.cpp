/*
 * Runs the string helpers against tables of literal inputs and checks both the returned value and
 * the memory a call must leave alone. The copy and parse cases place marker bytes beyond the
 * allowed range, so an overrun shows as a changed byte or a wrong number. The character class
 * table is checked over all 256 entries, and the remaining tests cover views with an explicit
 * length and strings that contain zero bytes.
 */
#include "title/base/string_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace title::base {
namespace {

TEST(BoundedStringCopy, TerminatesAndReportsTheSourceLength) {
  struct Case {
    uint32_t size;
    const char* source;
    std::string stored;  // with the terminator
    uint32_t ret;
  } const cases[] = {
      {0, "abc", "", 3},
      {1, "abc", std::string("\0", 1), 3},
      {4, "abcdef", std::string("abc\0", 4), 6},
      {8, "ab", std::string("ab\0", 3), 2},
      {3, "ab", std::string("ab\0", 3), 2},
  };
  for (const Case& c : cases) {
    char out[10];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(BoundedStringCopy(out, c.source, c.size), c.ret) << c.size;
    // The comparison includes the terminator. For size 0 both strings are empty, so only the
    // marker loop below proves that nothing was written.
    EXPECT_EQ(std::string(out, c.stored.size()), c.stored) << c.size;
    // The rest of the buffer stays untouched even inside the bound: with size 8 and "ab", bytes 3
    // to 7 keep the marker, so the copy does not pad with zeros.
    for (size_t i = c.stored.size(); i < sizeof out; ++i) EXPECT_EQ(out[i], '#');
  }
}

TEST(ParseLong, BasesPrefixesOverflowAndTheEndBound) {
  struct Case {
    std::string text;  // parsed up to its size, in an exact heap block
    int32_t base;
    int32_t value;
    ptrdiff_t end;     // offset of *end after the call
    bool range_error;
  } const cases[] = {
      {"  -123x", 10, -123, 6, false},
      {"+7", 10, 7, 2, false},
      {"-", 10, 0, 0, false},
      {"", 10, 0, 0, false},
      {"   ", 10, 0, 0, false},
      {"\t\n42", 10, 42, 4, false},
      {"abc", 10, 0, 0, false},
      {"0x1F", 16, 31, 4, false},
      {"0X1f", 16, 31, 4, false},
      {"1f", 16, 31, 2, false},
      {"0xg", 16, 0, 1, false},
      {"0x", 16, 0, 0, false},
      {"0x10", 10, 0, 1, false},
      {"017", 0, 15, 3, false},
      {"0x17", 0, 23, 4, false},
      {"17", 0, 17, 2, false},
      {"0", 0, 0, 1, false},
      {"089", 0, 0, 1, false},
      {"zz", 36, 1295, 2, false},
      {"101102", 2, 22, 5, false},
      {"2147483647", 10, 2147483647, 10, false},
      {"2147483648", 10, 2147483647, 10, true},
      {"-2147483648", 10, -2147483647 - 1, 11, false},
      {"-2147483649", 10, -2147483647 - 1, 11, true},
      {"99999999999", 10, 2147483647, 11, true},
      {"4294967296", 10, 2147483647, 10, true},
      {"-ffffffff", 16, -2147483647 - 1, 9, true},
      {"7fffffff", 16, 2147483647, 8, false},
      {"\xB5" "1", 10, 0, 0, false},  // bytes above 0x7F are never digits
      {"12", 1, 0, 0, false},         // not a base
      {"12", 37, 0, 0, false},
      {"12", -10, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " base " + std::to_string(c.base));
    auto block = std::make_unique<char[]>(c.text.size() + 1);
    std::memcpy(block.get(), c.text.data(), c.text.size());
    // With this marker a parser that overran "+7" would return 79 instead of 7.
    block[c.text.size()] = '9';  // past the end bound: must never be read as a digit
    const char* end = block.get() + c.text.size();
    // Cleared for each case, since a range error in one row would otherwise still be set when the
    // next row is checked.
    errno = 0;
    EXPECT_EQ(ParseLong(block.get(), &end, c.base), c.value);
    // The end pointer goes in as the bound and comes back as the stop position; offset 0 means
    // that no number was found, even after leading blanks.
    EXPECT_EQ(end - block.get(), c.end);
    EXPECT_EQ(errno, c.range_error ? 34 : 0);
  }
  // Here the bound falls inside a run of digits: parsing must stop after "12" although "34"
  // follows in the same array.
  const char digits[] = "1234";
  const char* end = digits + 2;
  EXPECT_EQ(ParseLong(digits, &end, 10), 12);
  EXPECT_EQ(end, digits + 2);
}

TEST(CharClassTable, PrintableIsTheSpaceAndTheVisibleAsciiCharactersOnly) {
  for (unsigned c = 0; c < 256; ++c) {
    const bool printable = c >= 0x20 && c <= 0x7E;
    EXPECT_EQ((CharClassTable[c] & kCharClassPrintable) != 0, printable) << c;
  }
  // The white-space bit is unchanged by it.
  for (unsigned c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u}) EXPECT_NE(CharClassTable[c] & kCharClassSpace, 0) << c;
  EXPECT_EQ(CharClassTable['A'] & kCharClassSpace, 0);
}

TEST(ParseIntegerString, ParsesTheWholeObjectAndIgnoresTrailingText) {
  EXPECT_EQ(ParseIntegerString(std::string("640x480"), 10), 640);
  // The view covers three bytes of a longer literal, so a parser that looked for the terminator
  // would return 123456.
  EXPECT_EQ(ParseIntegerString(std::string_view("123456", 3), 10), 123);
  EXPECT_EQ(ParseIntegerString(std::string(), 10), 0);
}

TEST(ReplaceCharInString, ReplacesEveryByteOfTheCopy) {
  const std::string source("a/b/c");
  EXPECT_EQ(ReplaceCharInString(source, '/', '\\'), "a\\b\\c");
  EXPECT_EQ(source, "a/b/c");
  EXPECT_EQ(ReplaceCharInString("abc", '/', '\\'), "abc");
  // The explicit length keeps both zero bytes in the string; without it the constructor would stop
  // after "a".
  const std::string embedded("a\0b\0", 4);
  EXPECT_EQ(ReplaceCharInString(embedded, '\0', '.'), "a.b.");
}

}  // namespace
}  // namespace title::base
