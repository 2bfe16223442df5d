/*
 * Checks the stream's rules by running transfers and comparing the error word, the position and
 * the bytes with expected values. A table drives StreamTransfer through exact fits, overflows,
 * peeks and sizes near the 32-bit limit, each row on a new stream and new arrays. The other two
 * tests make several calls on one stream, to show that an error persists and that measuring,
 * writing and reading agree on sizes and byte order.
 */
#include "title/net/messages/message_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace title::net {
namespace {

// One transfer on a fresh stream over an 8-byte buffer that holds 0..7.
struct TransferCase {
  const char* what;
  uint8_t mode;
  uint32_t capacity;
  // The stream is built directly with this position, without earlier transfers.
  uint32_t start;
  uint32_t size;
  bool peek;
  int32_t error;
  // Expected in 32-bit arithmetic: 4 + 0xFFFFFFFF wraps to 3, and 5 + 0xFFFFFFFC wraps to 1.
  uint32_t position;
  // False demands that both arrays are unchanged. The row of size 0 says true, since comparing
  // zero bytes succeeds.
  bool copied;
};

TEST(MessageStream, TransferBoundsPeekAndStickyError) {
  const TransferCase cases[] = {
      {"ends exactly at the capacity", kStreamWrite, 8, 4, 4, false, 0, 8, true},
      {"one byte more overflows and still moves", kStreamWrite, 8, 5, 4, false, -1, 9, false},
      {"size 0 at the capacity", kStreamWrite, 8, 8, 0, false, 0, 8, true},
      {"peek that fits stays put", kStreamRead, 8, 2, 4, true, 0, 2, true},
      {"peek that overflows stays put", kStreamRead, 8, 6, 4, true, -1, 6, false},
      {"a huge size cannot wrap past the check", kStreamRead, 8, 4, 0xFFFFFFFFu, false, -1, 3, false},
      {"a write whose end would wrap to 1", kStreamWrite, 8, 5, 0xFFFFFFFCu, false, -1, 1, false},
      {"read within the buffer", kStreamRead, 8, 0, 8, false, 0, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t buffer[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint8_t field[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    MessageStream s{buffer, c.capacity, c.start, c.mode, 0};
    // Caps the compared length at the 8 bytes of the arrays; the rows with huge sizes expect no
    // copy and do not use it.
    const uint32_t n = c.size <= 8 ? c.size : 8;
    uint8_t before_buffer[8], before_field[8];
    std::memcpy(before_buffer, buffer, 8);
    std::memcpy(before_field, field, 8);
    EXPECT_EQ(StreamTransfer(s, field, c.size, c.peek), c.error);
    EXPECT_EQ(s.error, c.error);
    EXPECT_EQ(s.position, c.position);
    if (!c.copied) {
      EXPECT_EQ(std::memcmp(buffer, before_buffer, 8), 0);
      EXPECT_EQ(std::memcmp(field, before_field, 8), 0);
    } else if (c.mode == kStreamWrite) {
      EXPECT_EQ(std::memcmp(buffer + c.start, before_field, n), 0);
    } else {
      EXPECT_EQ(std::memcmp(field, before_buffer + c.start, n), 0);
    }
  }
}

TEST(MessageStream, AfterAnOverflowNothingMovesOrCopies) {
  uint8_t buffer[4] = {};
  MessageStream s = MakeWriteStream(buffer, sizeof buffer);
  uint32_t big = 0x11223344;
  EXPECT_EQ(TransferBe32(s, big), 0);
  uint8_t one = 9;
  EXPECT_EQ(TransferU8(s, one), -1);
  // 4 bytes written plus the 1 that did not fit; the failing transfer moves the position, the ones
  // after it do not.
  EXPECT_EQ(s.position, 5u);
  // The error sticks: a transfer that would fit anywhere still fails at once.
  uint16_t none = 7;
  EXPECT_EQ(StreamTransfer(s, &none, 0), -1);
  EXPECT_EQ(TransferBe16(s, none), -1);
  EXPECT_EQ(s.position, 5u);
  EXPECT_EQ(none, 7);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[3], 0x44);
}

TEST(MessageStream, MeasuringNeverFailsAndFieldsTravelBigEndian) {
  MessageStream m = MakeMeasureStream();
  uint64_t wide = 0x0102030405060708ull;
  uint32_t word = 0xA1B2C3D4;
  uint16_t half = 0xBEEF;
  TransferBe64(m, wide);
  TransferBe32(m, word);
  TransferBe16(m, half);
  EXPECT_EQ(m.error, 0);
  EXPECT_EQ(m.position, 14u);

  uint8_t buffer[14];
  MessageStream w = MakeWriteStream(buffer, sizeof buffer);
  TransferBe64(w, wide);
  TransferBe32(w, word);
  TransferBe16(w, half);
  const uint8_t expected[14] = {1, 2, 3, 4, 5, 6, 7, 8, 0xA1, 0xB2, 0xC3, 0xD4, 0xBE, 0xEF};
  EXPECT_EQ(std::memcmp(buffer, expected, 14), 0);

  MessageStream r = MakeReadStream(buffer, 13);  // one byte short of the last field
  uint64_t wide_in = 0;
  uint32_t word_in = 0;
  uint16_t half_in = 0x5555;
  TransferBe64(r, wide_in);
  TransferBe32(r, word_in);
  // The first two fields take 12 bytes, which leaves 1 of the 13 for a 2-byte field.
  EXPECT_EQ(TransferBe16(r, half_in), -1);
  EXPECT_EQ(wide_in, wide);
  EXPECT_EQ(word_in, word);
  EXPECT_EQ(half_in, 0x5555);  // a failed read leaves the field alone
}

}  // namespace
}  // namespace title::net
