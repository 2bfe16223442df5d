/*
 * Pins down the text helpers by exact results: ordering, bounded copies, fixed-width fields,
 * base-128 output, formatting, and URL and hexadecimal coding. Several tests first fill a buffer
 * with a marker character, or place marker bytes right behind a field, so a missing terminator or
 * a write past the end shows up as a wrong string. Where the expected text holds zero bytes, it is
 * built with an explicit length, because a plain literal would end at the first of them.
 */
#include "title/startup_checks/string_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace title::startup_checks {
namespace {

TEST(CompareCharRanges, OrdersUnsignedBytesThenLengths) {
  EXPECT_EQ(CompareCharRanges("abc", 3, "abd", 3), -1);
  EXPECT_EQ(CompareCharRanges("abd", 3, "abc", 3), 1);
  EXPECT_EQ(CompareCharRanges("abc", 3, "ab", 2), 1);
  EXPECT_EQ(CompareCharRanges("ab", 2, "abc", 3), -1);
  EXPECT_EQ(CompareCharRanges(nullptr, 0, nullptr, 0), 0);
  // 0xE9 is 233 as an unsigned byte and sorts after 'A' (65); a signed comparison would see -23
  // and reverse the result.
  EXPECT_EQ(CompareCharRanges("\xE9", 1, "A", 1), 1);
  // Bytes past the shorter length are never read: the second range is only two bytes long.
  const char two[2] = {'a', 'b'};
  EXPECT_EQ(CompareCharRanges("abz", 3, two, 2), 1);
}

TEST(BoundedStringConcat, WritesWithinTheBufferOnly) {
  char buf[8] = "ab";
  EXPECT_EQ(BoundedStringConcat(buf, "cdef", 0), 4u);
  EXPECT_STREQ(buf, "ab");
  // The length asked for is 2 + 4 = 6, while size 5 leaves room for 5 - 1 - 2 = 2 more characters
  // and the terminator.
  EXPECT_EQ(BoundedStringConcat(buf, "cdef", 5), 6u);
  EXPECT_STREQ(buf, "abcd");
  char full[4] = {'w', 'x', 'y', 'z'};
  // With no zero byte found, the full size counts as the existing length: 4 + 2 = 6.
  EXPECT_EQ(BoundedStringConcat(full, "cd", 4), 6u);
  EXPECT_EQ(std::string(full, 4), "wxyz");
}

TEST(FixedTextFields, AssignmentForms) {
  FixedTextField<8> f;
  std::memset(f.bytes, '#', 8);
  AssignFixedText(&f, "0123456789", kNoSourceLimit);
  EXPECT_EQ(std::string(f.bytes, 8), std::string("0123456\0", 8));
  AssignFixedText(&f, "abcdef", 3);
  EXPECT_STREQ(f.bytes, "abc");
  // Source and destination are the same bytes here, so the assignment must leave the text intact.
  AssignFixedText(&f, f.bytes, kNoSourceLimit);
  EXPECT_STREQ(f.bytes, "abc");

  struct {
    FixedTextField<8> field;
    char after[4];
  } u;
  std::memcpy(u.after, "ZZZ", 4);
  AssignUnterminatedText(&u.field, "ABCDEFGHIJ", kNoSourceLimit);
  EXPECT_EQ(std::string(u.field.bytes, 8), "ABCDEFGH");
  EXPECT_EQ(FixedTextLength(u.field.bytes, 8), 8u);
  EXPECT_STREQ(u.after, "ZZZ");

  std::memset(f.bytes, '#', 8);
  AssignZeroPaddedText(&f, "", kNoSourceLimit);
  EXPECT_EQ(std::string(f.bytes, 8), std::string(8, '\0'));
  std::memset(f.bytes, '#', 8);
  AssignZeroPaddedText(&f, "abc", kNoSourceLimit);
  EXPECT_EQ(std::string(f.bytes, 8), std::string("abc\0\0\0\0\0", 8));

  FixedTextField<16> wide;
  FixedTextField<7> narrow;
  ConvertFixedText(&wide, &u.field);
  // Seven bytes hold six characters and the terminator, so the eight-character source is cut.
  ConvertFixedText(&narrow, &u.field);
  EXPECT_STREQ(wide.bytes, "ABCDEFGH");
  EXPECT_STREQ(narrow.bytes, "ABCDEF");
}

TEST(FixedTextFields, CopySubstringEqualsAndStreamOutput) {
  char dst[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(CopyCharsTerminated(dst, "abc", 0, 3), 0u);
  EXPECT_EQ(dst[0], '#');
  EXPECT_EQ(CopyCharsTerminated(dst, "abc", 4, 0), 0u);
  EXPECT_EQ(dst[0], '\0');
  EXPECT_EQ(CopyCharsTerminated(dst, "abcdef", 4, 6), 3u);
  EXPECT_STREQ(dst, "abc");

  FixedTextField<10> src, sub;
  AssignFixedText(&src, "123456789", kNoSourceLimit);
  FixedTextSubstring(&sub, &src, 2, 8);
  EXPECT_STREQ(sub.bytes, "3456789");
  EXPECT_THROW(FixedTextSubstring(&sub, &src, 9, 1), std::out_of_range);
  EXPECT_EQ(FixedTextEquals(&sub, "3456789"), 1);
  EXPECT_EQ(FixedTextEquals(&sub, "345678"), 0);

  struct {
    FixedTextField<10> field;
    char after[6];
  } full;
  AssignUnterminatedText(&full.field, "ABCDEFGHIJKL", kNoSourceLimit);
  // The field has no zero byte, so output that ran on to a terminator would pick up these letters.
  std::memcpy(full.after, "PPPPPP", 6);
  TitleOStringStream out;
  out.width(12);
  WriteFixedText(out, &full.field);
  EXPECT_EQ(out.str(), "  ABCDEFGHIJ");
  EXPECT_EQ(out.width(), 0);
}

// 150 is binary 1 0010110: the low seven bits go first with the continuation bit set (0x96), then
// 0x01. A full 32-bit value needs four groups of seven bits and one of four, so its fifth byte is
// 0x0F.
TEST(WriteVarUInt32, LittleEndianBase128) {
  const struct {
    uint32_t value;
    const char* bytes;
    size_t length;
  } cases[] = {{0, "\x00", 1}, {1, "\x01", 1}, {127, "\x7F", 1}, {128, "\x80\x01", 2}, {150, "\x96\x01", 2},
               {0xFFFFFFFFu, "\xFF\xFF\xFF\xFF\x0F", 5}};
  for (const auto& c : cases) {
    TitleOStringStream out;
    WriteVarUInt32(out, c.value);
    EXPECT_EQ(out.str(), TitleString(c.bytes, c.length)) << c.value;
  }
}

TEST(FormatString, TakesTheSecondPassOnlyBeyond255Characters) {
  const std::string exact(255, 'x');
  EXPECT_EQ(FormatString("%s", exact.c_str()).size(), 255u);
  const std::string longer(256, 'y');
  const TitleString result = FormatString("%s", longer.c_str());
  EXPECT_EQ(std::string(result.data(), result.size()), longer);
  EXPECT_EQ(FormatString("%d-%s", 7, "x"), "7-x");
}

TEST(UrlCoding, BuffersStopCleanly) {
  char out[8];
  EXPECT_EQ(UrlDecodeBuffer(out, 8, "a+b%41", 6), 4u);
  EXPECT_EQ(std::string(out, 4), "a bA");
  EXPECT_EQ(UrlDecodeBuffer(out, 8, "ab%4", 4), 2u);
  EXPECT_EQ(UrlDecodeBuffer(out, 8, "ab%4g", 5), 2u);
  // A zero byte ends the buffer form, whereas UrlDecode on a string keeps it.
  EXPECT_EQ(UrlDecodeBuffer(out, 8, "a\0b", 3), 1u);
  EXPECT_EQ(UrlDecodeBuffer(nullptr, 8, "a", 1), 0u);

  // One escape needs three bytes; with two left it writes nothing for it.
  EXPECT_EQ(UrlEncodeBuffer(out, 3, "a b", 3), 1u);
  // The result fills all four bytes, so no room is kept for a terminator.
  EXPECT_EQ(UrlEncodeBuffer(out, 4, "a b", 3), 4u);
  EXPECT_EQ(std::string(out, 4), "a%20");
  EXPECT_EQ(UrlEncodeBuffer(out, 8, "a", 1), 1u);
  EXPECT_EQ(UrlEncodeBuffer(out, 0, "a", 1), 0u);
}

TEST(UrlCoding, StringsRoundTripAndStopAtMalformedEscapes) {
  const TitleString text("a b+c%d/e?f=g&h~\x01\xFF", 18);
  EXPECT_EQ(UrlDecode(UrlEncode(text)), text);
  EXPECT_EQ(UrlEncode(TitleString("a+%", 3)), "a%2B%25");
  EXPECT_EQ(UrlDecode(TitleString("ab%4")), "ab");
  EXPECT_EQ(UrlDecode(TitleString("x%zzy")), "x");
  EXPECT_EQ(UrlDecode(TitleString("a\0b", 3)), TitleString("a\0b", 3));
}

TEST(HexCoding, PairsAndOddLengths) {
  const TitleString bytes("\x00\x7F\xA0z", 4);
  EXPECT_EQ(HexEncode(bytes), "007FA07A");
  EXPECT_EQ(HexDecode(HexEncode(bytes)), bytes);
  // An odd length makes the first digit a byte of its own: a gives 0x0A, then bc gives 0xBC.
  EXPECT_EQ(HexDecode(TitleString("abc")), TitleString("\x0A\xBC", 2));
  EXPECT_EQ(HexDecode(TitleString("")), "");
  EXPECT_EQ(HexDecode(TitleString("41g242")), "A");
  EXPECT_EQ(HexDecode(TitleString("x41")), "");
}

}  // namespace
}  // namespace title::startup_checks
