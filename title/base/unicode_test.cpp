/*
 * Pins down the text conversions with tables of cases: byte or unit inputs, the expected return
 * value and the exact output. Inputs with a read limit are placed in heap blocks of exactly their
 * size, and outputs are prefilled with a marker, so both a read and a write past the allowed end
 * show up. The Shift-JIS functions beneath the UTF-8 decoder are tested first on chosen pairs and
 * then exhaustively against iconv. The tests share no state and may run in any order.
 */
#include "title/base/unicode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "title/base/shift_jis.h"

namespace title::base {
namespace {

// A copy of `bytes` in a heap block of exactly that size, so that the address sanitizer
// catches any read past it.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  // No terminator is added, so a caller whose function expects a terminated text must append the
  // zero byte itself. The size comes from the string, so embedded zero bytes are copied too.
  auto p = std::make_unique<char[]>(bytes.size());
  std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

TEST(EncodeUtf8Char, EncodesEachRange) {
  // The rows sit on both sides of each length change: 0x7F and 0x80, 0x7FF and 0x800. For 0x20AC
  // the bits split as 0010, 000010 and 101100, which gives E2 82 AC.
  struct Case {
    uint16_t unit;
    std::string bytes;
  } const cases[] = {
      {0x41, "\x41"},          {0x7F, "\x7F"},          {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},      {0x7FF, "\xDF\xBF"},     {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"}, {0xD800, "\xED\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    char out[3] = {};
    ASSERT_EQ(EncodeUtf8Char(out, c.unit), c.bytes.size()) << c.unit;
    EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << c.unit;
  }
  EXPECT_EQ(EncodeUtf8Char(nullptr, 0x41), 0u);
}

TEST(MeasureUtf8Length, CountsWholeUnitsWithinTheLimit) {
  // The units take 1, 2 and 3 bytes, 6 in all. A limit of 5 or 4 leaves no room for the third
  // unit, so the result stays at 1 + 2 = 3.
  const char16_t text[] = {0x41, 0xE9, 0x20AC, 0};
  EXPECT_EQ(MeasureUtf8Length(text, kNoLimit), 6u);
  EXPECT_EQ(MeasureUtf8Length(text, 5), 3u);
  EXPECT_EQ(MeasureUtf8Length(text, 4), 3u);
  EXPECT_EQ(MeasureUtf8Length(text, 2), 1u);
  EXPECT_EQ(MeasureUtf8Length(text, 0), 0u);
  EXPECT_EQ(MeasureUtf8Length(u"", kNoLimit), 0u);
}

TEST(Utf16ToUtf8Buffer, NeverWritesBeyondSizeAndAlwaysTerminates) {
  const char16_t text[] = {0x41, 0x20AC, 0};
  struct Case {
    uint32_t size;
    std::string stored;  // including the terminator
    uint32_t ret;
    int next;            // index of the first unit not converted, -1 when all were
  } const cases[] = {
      {1, std::string("\0", 1), 0, 0},
      {3, std::string("A\0", 2), 1, 1},
      {4, std::string("A\0", 2), 1, 1},  // the euro sign and the terminator need 5
      {5, std::string("A\xE2\x82\xAC\0", 5), 4, -1},
      {9, std::string("A\xE2\x82\xAC\0", 5), 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Four marker bytes follow the `size` bytes the function may use, so an overrun lands inside
    // the vector and is seen.
    std::vector<char> out(c.size + 4, '#');
    const char16_t* src = text;
    EXPECT_EQ(Utf16ToUtf8Buffer(out.data(), &src, c.size), c.ret);
    EXPECT_EQ(std::string(out.data(), c.stored.size()), c.stored);
    // The check starts right after the terminator, not at `size`: with size 4 only two bytes are
    // stored, and bytes 2 and 3 must also keep the marker.
    for (size_t i = c.stored.size(); i < out.size(); ++i) EXPECT_EQ(out[i], '#') << i;
    EXPECT_EQ(src, c.next < 0 ? nullptr : text + c.next);
  }
  // With a null destination the size of 0 is no limit: the count is 1 + 3 = 4. With a real
  // destination, as below, size 0 leaves no room even for a terminator.
  const char16_t* src = text;
  EXPECT_EQ(Utf16ToUtf8Buffer(nullptr, &src, 0), 4u);
  EXPECT_EQ(src, nullptr);
  char zero = '#';
  EXPECT_EQ(Utf16ToUtf8String(&zero, text, 0), 0u);
  EXPECT_EQ(zero, '#');
}

TEST(DecodeUtf8Char, AcceptanceTable) {
  struct Case {
    // A std::string built from a plain literal ends at its first zero byte, so the terminator row
    // has to give its length explicitly.
    std::string bytes;
    uint32_t available;
    int32_t ret;
    // The value is compared only when `ret` is 0 or more. F0 9F 98 80 is U+1F600, of which 0xF600
    // remains. ED A0 80 is rejected here although EncodeUtf8Char produces it for 0xD800, so lone
    // surrogates do not survive a round trip.
    char16_t value;
  } const cases[] = {
      {"\xC3\xA9", 2, 2, 0xE9},
      {"\xC3\xA9", 1, -2, 0},
      {"\xC0\x80", 2, -1, 0},
      {"\xC1\xBF", 2, -1, 0},
      {"\xE0\x80\x80", 3, -1, 0},
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xED\xA0\x80", 3, -1, 0},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xF0\x9F\x98\x80", 4, 4, 0xF600},
      {"\xF0\x8F\x80\x80", 4, -1, 0},
      {"\xF4\x90\x80\x80", 4, -1, 0},
      {"\xF5\x80\x80\x80", 4, -1, 0},
      {"\xF0\x9F\x98", 3, -2, 0},
      {"\xE2\x82\x41", 3, -1, 0},
      {std::string("\0", 1), 1, 0, 0},
      {"\x80", 1, -1, 0},
      {"\xA0", 1, -1, 0},
      {"\xBF", 1, -1, 0},
      {"\xF8\x80\x80\x80\x80", 5, -1, 0},
      {"\x41", 0, -1, 0},
      {"\x82\xA0", 2, 2, 0x3042},  // Shift-JIS hiragana a
      {"\x82\xA0", 1, -2, 0},
      {"\x81\x7F", 2, -1, 0},      // not a valid trail byte
      {"\x85\x40", 2, -1, 0},      // a row without characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The marker differs from every value in the table, so an untouched output can be told from a
    // stored zero.
    char16_t out = 0x5555;
    auto in = Exact(c.bytes);
    EXPECT_EQ(DecodeUtf8Char(&out, in.get(), c.available), c.ret);
    EXPECT_EQ(out, c.ret >= 0 ? c.value : 0x5555);
  }
  EXPECT_EQ(DecodeUtf8Char(nullptr, nullptr, 4), 0);
}

TEST(Utf8ToUtf16String, ConvertsTerminatesAndReportsInvalid) {
  struct Case {
    std::string text;  // terminated in its exact block
    int32_t capacity;
    int32_t ret;
    std::u16string stored;  // with the terminator where one is written
  } const cases[] = {
      {"abc", 10, 3, std::u16string(u"abc\0", 4)},
      {"abc", 4, 3, std::u16string(u"abc\0", 4)},
      {"abc", 3, 2, std::u16string(u"ab\0", 3)},  // full: still terminated
      {"abc", 1, 0, std::u16string(u"\0", 1)},
      {"abc", 0, 0, u""},
      {"\xBF", 10, -1, u""},
      {"a\xC3\xA9\x82\xA0", 10, 3, std::u16string(u"a\u00E9\u3042\0", 4)},
      {"ab\xE2\x82", 10, -1, u"ab"},  // cut character at the terminator
      {"a\x82", 10, -1, u"a"},        // Shift-JIS lead before the terminator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " capacity " + std::to_string(c.capacity));
    // The terminator is the last byte of the block. In the row ending in E2 82 the decoder meets
    // it where a third byte belongs, which makes the character invalid; a read beyond it would
    // leave the block.
    auto in = Exact(c.text + std::string("\0", 1));
    std::u16string out(12, u'#');
    EXPECT_EQ(Utf8ToUtf16String(out.data(), in.get(), c.capacity), c.ret);
    EXPECT_EQ(out.substr(0, c.stored.size()), c.stored);
    for (size_t i = c.stored.size(); i < out.size(); ++i) EXPECT_EQ(out[i], u'#') << i;
  }
  // Counting only, up to the capacity.
  EXPECT_EQ(Utf8ToUtf16String(nullptr, "abc", 10), 3);
  EXPECT_EQ(Utf8ToUtf16String(nullptr, "abc", 2), 2);
  EXPECT_EQ(Utf8ToUtf16String(nullptr, "a\xFF", 10), -1);
}

TEST(Utf8ToUtf16Bounded, StopsAtTheLengthTheTerminatorOrACutCharacter) {
  struct Case {
    std::string bytes;  // exactly `length` bytes, not terminated
    int32_t capacity;
    int32_t ret;
    std::u16string stored;
  } const cases[] = {
      {"ab\xC3", 10, 2, std::u16string(u"ab\0", 3)},
      {"ab\xC3", 2, 2, u"ab"},
      {std::string("ab\0c", 4), 10, 2, std::u16string(u"ab\0", 3)},
      {"\xE2\x82\xAC", 10, 1, std::u16string(u"\u20AC\0", 2)},
      {"a\x82", 10, 1, std::u16string(u"a\0", 2)},  // cut Shift-JIS pair
      {"a\xFF", 10, -1, u"a"},
      {"", 10, 0, std::u16string(u"\0", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The empty row gets a one-byte block holding "x" while the length passed stays 0, so a
    // conversion that ignored the length would store a unit and fail.
    auto in = Exact(c.bytes.empty() ? std::string("x") : c.bytes);
    std::u16string out(12, u'#');
    EXPECT_EQ(Utf8ToUtf16Bounded(out.data(), in.get(), c.capacity,
                                 static_cast<uint32_t>(c.bytes.size())),
              c.ret);
    EXPECT_EQ(out.substr(0, c.stored.size()), c.stored);
    for (size_t i = c.stored.size(); i < out.size(); ++i) EXPECT_EQ(out[i], u'#') << i;
  }
}

TEST(MeasureNarrowText, WholeValidCharactersWithinTheLimit) {
  // The limit decides which characters are examined: C3 A9 FF with limit 2 gives 2, since the
  // invalid FF lies beyond it. A pair that would cross the limit is left out whole, so 61 82 A0 7A
  // gives 1 at limit 2 and 3 at limit 3.
  struct Case {
    std::string text;
    uint32_t limit;
    int32_t ret;
  } const cases[] = {
      {"abc", kNoLimit, 3}, {"abc", 2, 2},           {"\xC3\xA9", 1, 0},
      {"\xC3\x41", kNoLimit, -1}, {"\xE9", kNoLimit, -1}, {"a\x82\xA0z", 2, 1},
      {"a\x82\xA0z", 3, 3}, {"\x85\x40", kNoLimit, -1}, {"", kNoLimit, 0},
      {"\xC3\xA9\xFF", 2, 2},
  };
  for (const Case& c : cases) {
    auto in = Exact(c.text + std::string("\0", 1));
    EXPECT_EQ(MeasureNarrowText(in.get(), c.limit), c.ret) << testing::PrintToString(c.text);
  }
  EXPECT_EQ(MeasureNarrowText(nullptr, kNoLimit), 0);
}

TEST(ShiftJisToJis, RowsAndCells) {
  // Each lead covers two JIS rows, and trails from 0x9F belong to the second. For 0x82A0 the row
  // is 0x21 + 2 * 1 + 1 = 0x24 and the cell 0x21 + 1 = 0x22. Trail 0x7F is skipped, so 0x817E and
  // 0x8180 are neighbouring cells.
  struct Case {
    uint16_t sjis, jis;
  } const cases[] = {
      {0x8140, 0x2121}, {0x82A0, 0x2422}, {0xE040, 0x5F21}, {0xEFFC, 0x7E7E},
      {0x819F, 0x2221}, {0x817E, 0x215F}, {0x8180, 0x2160}, {0x817F, 0},
      {0x8130, 0},      {0xF040, 0},      {0xA1A1, 0},      {0x81FD, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ShiftJisToJis(c.sjis), c.jis) << std::hex << c.sjis;
  // 0x8140 is row 0x21, cell 0x21, the first cell of all, hence entry 0 of the table.
  EXPECT_EQ(JisToUnicode(0x8140), JisUnicodeTable[0]);
  EXPECT_EQ(JisToUnicode(0x817F), 0);
}

TEST(DecodeShiftJisChar, SingleBytesAndPairs) {
  char out[4] = {};
  EXPECT_EQ(DecodeShiftJisChar(out, "\x41"), 1u);
  EXPECT_EQ(out[0], '\x41');
  EXPECT_EQ(DecodeShiftJisChar(out, "\xB1"), 1u);  // half-width katakana stays a byte
  EXPECT_EQ(out[0], '\xB1');
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(DecodeShiftJisChar(out, "\x82\xA0"), 3u);  // U+3042
  EXPECT_EQ(std::string(out, 3), "\xE3\x81\x82");
  // Cleared again so that the zero check at the end proves the two failing calls stored nothing in
  // the first byte.
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(DecodeShiftJisChar(out, "\x85\x40"), 0u);  // empty table entry
  EXPECT_EQ(DecodeShiftJisChar(out, "\xF0\x40"), 0u);  // lead beyond the table
  EXPECT_EQ(out[0], 0);
}

// Every pair with a lead that DecodeShiftJisChar takes as a pair, against the C library.
TEST(DecodeShiftJisChar, AgreesWithTheCLibraryConverterOnEveryPair) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int mapped = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // Bytes 0xA0-0xDF do not open a pair here; 0xB1, for one, is taken as a single byte in the
    // test above.
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char ours[4] = {};
      const uint32_t n = DecodeShiftJisChar(ours, pair);

      char in[2] = {pair[0], pair[1]};
      char libc[8] = {};
      char* in_p = in;
      char* out_p = libc;
      size_t in_left = 2, out_left = sizeof libc;
      // Null buffers return the converter to its initial state, so a pair that failed cannot
      // influence the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool converted = iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1) &&
                             in_left == 0;
      const size_t libc_len = sizeof libc - out_left;
      // Our decoder covers the JIS X 0208 rows (leads up to 0xEF); characters below 0x80
      // produce no bytes.
      const bool expect_bytes = converted && lead <= 0xEF && ShiftJisToJis((lead << 8) | trail) != 0 &&
                                libc_len >= 2 && libc_len <= 3;
      SCOPED_TRACE(testing::Message() << std::hex << lead << " " << trail);
      if (expect_bytes) {
        ++mapped;
        // The lengths must agree before the texts are compared, because `n` is then used as the
        // length of both the copy and the comparison.
        ASSERT_EQ(n, libc_len);
        EXPECT_EQ(std::string(ours, n), std::string(libc, libc_len));
        // The UTF-8 decoder reads a pair with a lead up to 0x9F through the same path.
        if (lead <= 0x9F) {
          char16_t unit = 0;
          EXPECT_EQ(DecodeUtf8Char(&unit, pair, 2), 2);
        }
      } else {
        EXPECT_EQ(n, 0u);
        // Leads from 0xE0 are left out because DecodeUtf8Char takes those bytes as the start of a
        // UTF-8 sequence, not of a pair.
        if (lead <= 0x9F) {
          EXPECT_EQ(DecodeUtf8Char(nullptr, pair, 2), -1);
        }
      }
    }
  }
  iconv_close(cd);
  // `expect_bytes` depends on ShiftJisToJis itself, so if that function returned 0 for everything
  // and the decoder produced nothing, the loop alone would still pass. The total rules that out.
  EXPECT_EQ(mapped, 6879);  // every character of JIS X 0208
}

}  // namespace
}  // namespace title::base
