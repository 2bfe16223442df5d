// Compression, the next representable float, the UTF-8 range conversion and the formatting
// into a standard string.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "title/startup_checks/compression.h"
#include "title/startup_checks/format_to_string.h"
#include "title/startup_checks/next_after.h"
#include "title/startup_checks/unicode_conversion.h"

namespace title::startup_checks {
namespace {

TEST(Compression, GzipRoundTrip) {
  const char text[] = "Quorvane 360";
  uint8_t packed[100] = {};
  uint32_t packed_length = sizeof(packed);
  // The length is capacity on the way in and bytes written on the way out; 12 leaves out the
  // text's terminator.
  ASSERT_EQ(DeflateWhole(packed, &packed_length, reinterpret_cast<const uint8_t*>(text), 12), 0);
  EXPECT_LT(packed_length, 100u);
  // 1F 8B marks a gzip stream and 08 the deflate method, so the output carries a gzip header, not
  // a zlib one.
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(packed[1], 0x8B);
  EXPECT_EQ(packed[2], 0x08);
  uint8_t unpacked[100] = {};
  uint32_t unpacked_length = sizeof(unpacked);
  ASSERT_EQ(InflateWhole(unpacked, &unpacked_length, packed, packed_length), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unpacked), unpacked_length), text);
}

TEST(Compression, TooSmallBuffersAndEmptySources) {
  const char text[] = "Quorvane 360";
  uint8_t small[8] = {};
  uint32_t length = sizeof(small);
  // -5 is zlib's Z_BUF_ERROR. The gzip header and trailer alone take 18 bytes, so eight cannot do,
  // and the failed call leaves the length at 8.
  EXPECT_EQ(DeflateWhole(small, &length, reinterpret_cast<const uint8_t*>(text), 12), -5);
  EXPECT_EQ(length, 8u);
  uint8_t packed[64] = {};
  length = sizeof(packed);
  EXPECT_EQ(DeflateWhole(packed, &length, nullptr, 0), 0);
  EXPECT_GE(length, 20u);  // header, an empty final block and the trailer
  uint8_t out[4] = {};
  uint32_t out_length = sizeof(out);
  EXPECT_EQ(InflateWhole(out, &out_length, packed, length), 0);
  EXPECT_EQ(out_length, 0u);
  const uint8_t junk[4] = {1, 2, 3, 4};
  out_length = sizeof(out);
  EXPECT_LT(InflateWhole(out, &out_length, junk, 4), 0);
  EXPECT_EQ(out_length, 4u);
}

// Results are compared as bit patterns because == treats +0 and -0 as equal and a NaN as unequal
// to itself.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float Float(uint32_t b) { return std::bit_cast<float>(b); }

// A step away from zero adds one to the pattern and a step toward zero takes one away, whatever
// the sign: 0xBF800000 (-1) toward 0 gives 0xBF7FFFFF. From zero the target's sign picks
// 0x00000001 or 0x80000001. Stepping down from the smallest magnitude keeps the sign, and x equal
// to y returns x, as -0 against +0 shows.
TEST(NextAfterFloat, StepsOnePatternTowardTheTarget) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    uint32_t x;
    float y;
    uint32_t result;
  } cases[] = {
      {0x3F800000, 2.0f, 0x3F800001}, {0x3F800000, 0.0f, 0x3F7FFFFF}, {0xBF800000, 0.0f, 0xBF7FFFFF},
      {0x00000000, -1.0f, 0x80000001}, {0x00000000, 1.0f, 0x00000001}, {0x80000000, 0.0f, 0x80000000},
      {0x00000001, 0.0f, 0x00000000}, {0x80000001, 0.0f, 0x80000000}, {0x7F800000, 0.0f, 0x7F7FFFFF},
      {0x7F7FFFFF, inf, Bits(kNextAfterOverflow)}, {0xFF7FFFFF, -inf, Bits(-kNextAfterOverflow)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bits(NextAfterFloat(Float(c.x), c.y)), c.result) << std::hex << c.x;
  }
  const float nan_x = Float(0x7FC00001);
  const float nan_y = Float(0x7FC00002);
  // A NaN comes back with its own payload; when both arguments are NaN, x wins.
  EXPECT_EQ(Bits(NextAfterFloat(nan_x, 1.0f)), 0x7FC00001u);
  EXPECT_EQ(Bits(NextAfterFloat(1.0f, nan_y)), 0x7FC00002u);
  EXPECT_EQ(Bits(NextAfterFloat(nan_x, nan_y)), 0x7FC00001u);
}

// A NUL ends the conversion and keeps what came before, but an invalid sequence discards
// everything, even the leading 'a' of a, FF, b. A character gives one 16-bit unit: U+1F600 is cut
// to F600 instead of becoming a surrogate pair.
TEST(Utf8RangeToWideString, UnitsStopsAndInvalidSequences) {
  const struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"", u""},
      {std::string("\0a", 2), u""},
      {"a\xC3\xA9", u"a\u00E9"},
      {std::string("ab\0c", 4), u"ab"},
      {"\xF0\x9F\x98\x80", u"\xF600"},
      {"a\xFF" "b", u""},
      {"\xC0\x80", u""},
      {"ab\xE3\x81", u""},  // a character cut short by the end of the range
  };
  for (const auto& c : cases) {
    const TitleWString w = Utf8RangeToWideString(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(std::u16string(w.data(), w.size()), c.units) << c.bytes;
  }
}

// (A character conversion of code 0 produces no character in the base library's engine, so
// no format of the checks can put a NUL into the buffer.)
TEST(FormatToStdString, CutsAt255Characters) {
  const std::string long_text(300, 'x');
  EXPECT_EQ(FormatToStdString("%s", long_text.c_str()).size(), 255u);
  const std::string exact(255, 'y');
  EXPECT_EQ(FormatToStdString("%s", exact.c_str()), exact.c_str());
  EXPECT_EQ(FormatToStdString(""), "");
}

}  // namespace
}  // namespace title::startup_checks
