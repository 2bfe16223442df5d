/*
 * Checks the probe-port packet code against a byte-for-byte expected image, then feeds the reader
 * packets with a wrong length or magic. The first test compares the written bytes before reading
 * them back, so a layout mistake shared by writer and reader would still show.
 */
#include "platform/net/qos_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::net {
namespace {

TEST(QosPacket, WritesItsLayoutAndReadsItBack) {
  QosPacket p{QosPacketKind::kAnswer, {}, 0x01020304u, 0x1122334455667788ull};
  // Eight different bytes, so a shifted or reversed key id would show.
  for (int i = 0; i < 8; ++i) p.kid.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t bytes[kQosPacketSize];
  WriteQosPacket(p, bytes);
  const uint8_t expected[kQosPacketSize] = {'Z', 'Q', 'Q', 'A', 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                            1,   2,   3,   4,   0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
  auto back = ReadQosPacket(rex::ByteView(bytes, sizeof bytes));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kind, QosPacketKind::kAnswer);
  EXPECT_EQ(back->sequence, p.sequence);
  EXPECT_EQ(back->time, p.time);
  EXPECT_EQ(0, std::memcmp(back->kid.bytes, p.kid.bytes, 8));
}

TEST(QosPacket, RejectsOtherLengthsAndMagics) {
  uint8_t good[kQosPacketSize];
  WriteQosPacket(QosPacket{QosPacketKind::kProbe, {}, 1, 2}, good);
  struct Case {
    size_t length;
    uint32_t magic;
  };
  for (Case c : {Case{0, 0}, Case{4, 0x5A515150u}, Case{23, 0x5A515150u}, Case{25, 0x5A515150u},
                 Case{24, 0x5A515151u}, Case{24, 0x0133054Eu}, Case{24, 0}}) {
    // Each case starts from a valid probe, so the 23- and 25-byte cases fail on length alone.
    std::vector<uint8_t> bytes(good, good + sizeof good);
    bytes.resize(c.length, 0);
    // The empty case has no room for a magic.
    if (c.length >= 4) rex::StoreBe32(bytes.data(), c.magic);
    EXPECT_FALSE(ReadQosPacket(rex::ByteView(bytes.data(), bytes.size()))) << c.length << " " << std::hex << c.magic;
  }
}

}  // namespace
}  // namespace platform::net
