/*
 * Sends accesses of each width to addresses of the page-16 window and checks both the values read
 * back and the bytes stored in the two records behind it, the live display state and the snapshot.
 * Each test starts from zeroed records, so any non-zero byte comes from its own writes. The tests
 * cover the byte order of each window, the conversion of pattern writes, and the address ranges
 * that have no storage.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testing/board/device_fixture.h"
#include "title/board/display/display_ram.h"

namespace title::board {
namespace {

using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

class DisplayWindowsTest : public test::board::DeviceWindowsTest {
 protected:
  // Both records outlive a single test, so they are cleared here and again in TearDown; the scan
  // in GapsLeaveEverythingAlone depends on it.
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    InstallDisplayWindows();
    ClearDisplayRecords();
  }
  void TearDown() override {
    ClearDisplayRecords();
    DeviceWindowsTest::TearDown();
  }
  // Takes the bytes from the record itself, not through the window, so a matching mistake in Load
  // and Store cannot hide.
  static std::vector<uint8_t> LiveBytes(uint32_t offset, uint32_t n) {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(BoardDisplayState().Byte(offset + i));
    return v;
  }
  static std::vector<uint8_t> SnapBytes(uint32_t offset, uint32_t n) {
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(GetDisplaySnapshot().Bytes().U8(offset + i));
    return v;
  }
  // The flag sits in the live state although the pattern RAM belongs to the snapshot.
  static uint8_t PatternsPending() { return BoardDisplayState().Byte(DisplayDeviceState::kPatternsPendingOffset); }
};

TEST_F(DisplayWindowsTest, ByteOrdersOfTheWindows) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    uint32_t a;
    bool snapshot;
    uint32_t offset;  // in the record
    Bytes stored;     // after a 32-bit write of 0x11223344
    uint32_t read;    // a 32-bit read at the same address
  } cases[] = {
      {0x1000010, false, 0x10, {0x44, 0x33, 0x22, 0x11}, 0x11223344},      // i960 order
      {0x1008010, false, 0x8010, {0x11, 0x22, 0x33, 0x44}, 0x11223344},    // big-endian
      {0x1010010, false, 0x10, {0x44, 0x33, 0x22, 0x11}, 0x44332211},      // mirror: writes i960, reads big-endian
      {0x100A004, false, DisplayDeviceState::kLayerRegistersOffset + 4, {0x11, 0x22, 0x33, 0x44}, 0x11223344},
      {0x100C100, true, DisplaySnapshot::kLineTableAOffset + 0x100, {0x11, 0x22, 0x33, 0x44}, 0x11223344},
      {0x100DBFC, true, DisplaySnapshot::kLineTableBOffset + 0xBFC, {0x11, 0x22, 0x33, 0x44}, 0x11223344},
      {0x1080010, true, DisplaySnapshot::kPatternRamOffset + 0x10, {0x33, 0x44, 0x11, 0x22}, 0x33441122},
  };
  // In the pattern row the lower half 0x3344 is stored before 0x1122. Their paired digits look the
  // same after conversion, so that row shows only the order of the units.
  for (const auto& c : cases) {
    ClearDisplayRecords();
    W32(c.a, 0x11223344);
    const Bytes got = c.snapshot ? SnapBytes(c.offset, 4) : LiveBytes(c.offset, 4);
    EXPECT_EQ(got, c.stored) << std::hex << c.a;
    EXPECT_EQ(R32(c.a), c.read) << std::hex << c.a;
  }
  // The mirror and the i960-order window show the same bytes.
  ClearDisplayRecords();
  W32(0x1010010, 0x11223344);
  EXPECT_EQ(R32(0x1000010), 0x11223344u);
  EXPECT_EQ(R16(0x1000000 + 0x10), 0x3344);
  EXPECT_EQ(R16(0x1010000 + 0x10), 0x4433);
  // 16-bit and wide accesses keep the same rules.
  W16(0x100A008, 0x00FF);
  // Byte offset 8 is register 4, as each register takes two bytes.
  EXPECT_EQ(BoardDisplayState().LayerRegister(4), 0x00FF);
  EXPECT_EQ(R16(0x100A008), 0x00FF);
  EXPECT_EQ(R8(0x100A009), 0xFF);
  WWords<4>(0x1008000, {1, 2, 3, 4});
  EXPECT_EQ((RWords<4>(0x1008000)), (std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(LiveBytes(0x8000, 4), (Bytes{0, 0, 0, 1}));
  WWords<3>(0x1000100, {0xA, 0xB, 0xC});
  EXPECT_EQ(LiveBytes(0x100, 4), (Bytes{0xA, 0, 0, 0}));
  // The control byte behind the mirror.
  W8(0x1019000, 0);
  // The mirror puts this address at offset 0x9000, just past the last byte that the two direct
  // windows reach.
  EXPECT_EQ(BoardDisplayState().Byte(DisplayDeviceState::kDisplayEnableOffset), 0);
  W8(0x1019000, 1);
  EXPECT_EQ(R8(0x1019000), 1);
}

TEST_F(DisplayWindowsTest, PatternConversion) {
  using Bytes = std::vector<uint8_t>;
  const uint32_t base = DisplaySnapshot::kPatternRamOffset;
  W16(0x1080012, 0x2340);
  EXPECT_EQ(SnapBytes(base + 0x12, 2), (Bytes{0x32, 0x04}));
  EXPECT_EQ(PatternsPending(), 1);
  W16(0x1080010, 0x1234);
  EXPECT_EQ(SnapBytes(base + 0x10, 2), (Bytes{0x21, 0x43}));
  W32(0x1080010, 0x12345678);
  EXPECT_EQ(SnapBytes(base + 0x10, 4), (Bytes{0x65, 0x87, 0x21, 0x43}));
  WWords<2>(0x1080000, {0x12345678, 0x9ABCDEF0});
  EXPECT_EQ(SnapBytes(base, 8), (Bytes{0x65, 0x87, 0x21, 0x43, 0xED, 0x0F, 0xA9, 0xCB}));
  // Single set digits show where each one lands: 0x0001 becomes 00 10, and 0xF000 becomes 0F 00.
  WWords<3>(0x1080100, {0x00000001, 0x00010000, 0xF0000000});
  EXPECT_EQ(SnapBytes(base + 0x100, 12), (Bytes{0, 0x10, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x0F, 0}));
  WWords<4>(0x1080200, {0x11112222, 0x33334444, 0x55556666, 0x77778888});
  EXPECT_EQ(SnapBytes(base + 0x200, 4), (Bytes{0x22, 0x22, 0x11, 0x11}));
  EXPECT_EQ(SnapBytes(base + 0x20C, 4), (Bytes{0x88, 0x88, 0x77, 0x77}));
  // A byte is stored unchanged; it still marks the patterns.
  BoardDisplayState().SetByte(DisplayDeviceState::kPatternsPendingOffset, 0);
  // Byte writes bypass Store, so WriteDisplayWindow8 has to raise the flag itself.
  W8(0x1080001, 0x5A);
  EXPECT_EQ(SnapBytes(base + 1, 1), (Bytes{0x5A}));
  EXPECT_EQ(PatternsPending(), 1);
  // Reads give the stored bytes back big-endian; they do not undo the conversion.
  EXPECT_EQ(R16(0x1080010), 0x6587);
  EXPECT_EQ(R32(0x1080010), 0x65872143u);
  EXPECT_EQ(PatternForm(0x1234), 0x2143);
  // The conversion swaps the two digits within each byte, F0 to 0F and 0F to F0, so applying it
  // twice gives the original value.
  EXPECT_EQ(PatternForm(0xF00F), 0x0FF0);
}

TEST_F(DisplayWindowsTest, GapsLeaveEverythingAlone) {
  // The first and last address of each hole that Decode leaves between its ranges.
  const uint32_t gaps[] = {0x1009000, 0x1009FFF, 0x100A010, 0x100BFFF, 0x100CC00, 0x100CFFF,
                           0x100DC00, 0x100FFFF, 0x1020000, 0x107FFFF};
  for (uint32_t a : gaps) {
    EXPECT_EQ(R8(a), kUntouched8) << std::hex << a;
    EXPECT_EQ(R16(a), kUntouched16) << std::hex << a;
    EXPECT_EQ(R32(a), kUntouched32) << std::hex << a;
    EXPECT_EQ((RWords<4>(a)), (std::array<uint32_t, 4>{kUntouched32, kUntouched32, kUntouched32, kUntouched32}));
    W8(a, 1);
    W16(a, 1);
    W32(a, 1);
    // Decode looks only at the start address, so a write from 0x107FFFF is dropped whole and does
    // not spill into the pattern RAM.
    WWords<4>(a, {1, 1, 1, 1});
  }
  // Scanning whole records also catches a stray pending flag.
  for (uint32_t i = 0; i < DisplayDeviceState::kSize; ++i) ASSERT_EQ(BoardDisplayState().Byte(i), 0) << i;
  for (uint32_t i = 0; i < DisplaySnapshot::kSize; ++i) ASSERT_EQ(GetDisplaySnapshot().Bytes().U8(i), 0) << i;
}

}  // namespace
}  // namespace title::board
