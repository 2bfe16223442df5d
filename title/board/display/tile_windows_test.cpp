#include <gtest/gtest.h>

#include <vector>

#include "testing/board/device_fixture.h"
#include "title/board/devices/devices.h"
#include "title/board/display/display_ram.h"

namespace title::board {
namespace {

using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

class TileWindowsTest : public test::board::DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    InstallDisplayWindows();
    ClearDisplayRecords();
  }
  void TearDown() override {
    ClearDisplayRecords();
    DeviceWindowsTest::TearDown();
  }
  static uint8_t Live(uint32_t offset) { return BoardDisplayState().Byte(offset); }
  static uint8_t TablesChanged() { return Live(DisplayDeviceState::kTablesChangedOffset); }
  static uint8_t ColoursChanged() { return GeometryByte(kColoursChangedOffset); }
  static void ClearFlags() {
    BoardDisplayState().SetByte(DisplayDeviceState::kTablesChangedOffset, 0);
    SetGeometryByte(kColoursChangedOffset, 0);
  }
  static uint8_t Colour(uint32_t offset) { return GetColourBlock().U8(offset); }
  static uint8_t Ramp(uint32_t table, uint32_t level) { return GetColourBlock().U8(0x800 * (table + 1) + level); }
  static uint8_t Side(uint32_t entry) { return Live(DisplayDeviceState::kRampSideTableOffset + entry); }
  static uint8_t RampMirror(uint32_t offset) { return Live(DisplayDeviceState::kRampWindowRamOffset + offset); }
};

TEST_F(TileWindowsTest, TileTableSetsItsFlagOnlyOnAChange) {
  W32(0x1800010, 0x11223344);
  const uint32_t t = DisplayDeviceState::kTileTableOffset;
  EXPECT_EQ(std::vector<uint8_t>({Live(t + 0x10), Live(t + 0x11), Live(t + 0x12), Live(t + 0x13)}),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(TablesChanged(), 1);
  W32(0x1800010, 0x11223344);  // the same again: the flag is not cleared here either
  EXPECT_EQ(TablesChanged(), 1);
  ClearFlags();
  W32(0x1800010, 0x11223344);
  W16(0x1800010, 0x3344);
  W8(0x1800013, 0x11);
  WWords<2>(0x1800010, {0x11223344, 0});
  EXPECT_EQ(TablesChanged(), 0);
  W8(0x1800013, 0x12);
  EXPECT_EQ(TablesChanged(), 1);
  EXPECT_EQ(R32(0x1800010), 0x12223344u);
  EXPECT_EQ(R16(0x1800012), 0x1222);
  EXPECT_EQ(R8(0x1800010), 0x44);
}

TEST_F(TileWindowsTest, ColourBlockIsBigEndianAndComparesFirst) {
  W32(0x1802000, 0x12345678);
  EXPECT_EQ(std::vector<uint8_t>({Colour(0), Colour(1), Colour(2), Colour(3)}),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(ColoursChanged(), 1);
  ClearFlags();
  W32(0x1802000, 0x12345678);  // identical: no flag
  EXPECT_EQ(ColoursChanged(), 0);
  W16(0x1802011, 0xABCD);  // bit 0 of the address is dropped
  EXPECT_EQ(Colour(0x10), 0xAB);
  EXPECT_EQ(Colour(0x11), 0xCD);
  EXPECT_EQ(R16(0x1802011), 0xABCD);
  EXPECT_EQ(R32(0x1802000), 0x12345678u);
  WWords<3>(0x1802020, {0x01020304, 0x05060708, 0x090A0B0C});
  EXPECT_EQ((RWords<3>(0x1802020)), (std::array<uint32_t, 3>{0x01020304, 0x05060708, 0x090A0B0C}));
  // 8-bit accesses of the colour block do nothing at all.
  ClearFlags();
  W8(0x1802000, 0xFF);
  EXPECT_EQ(Colour(0), 0x12);
  EXPECT_EQ(ColoursChanged(), 0);
  EXPECT_EQ(R8(0x1802000), kUntouched8);
}

TEST_F(TileWindowsTest, RampWindowLevelsAndSideEntries) {
  struct Case {
    const char* what;
    uint32_t a;
    uint16_t value;
    uint32_t table, level;  // the ramp level that takes the low byte (table 3: none)
    int32_t side;           // the side entry that takes it (-1: none)
  } cases[] = {
      {"bank 0, ramp 1, level 1", 0x1810202, 0x0137, 0, 65, -1},
      {"its side entry", 0x1810282, 0x0137, 3, 0, 1},
      {"bank 0, ramp 0, level 0", 0x1810000, 0x00AB, 0, 0, -1},
      {"row byte 0 of bank 0", 0x1810080, 0x00AB, 3, 0, 0},
      {"bank 2, ramp 31, level 63", 0x181BE7E, 0x00EE, 2, 31 * 64 + 63, -1},
      {"bank 2's last side entry", 0x181BE80, 0x0099, 3, 0, 95},
      {"plain storage only", 0x1810100, 0x1234, 3, 0, -1},
  };
  for (const auto& c : cases) {
    ClearDisplayRecords();
    GetColourBlock().Fill(0, 0, kColourBlockSize);
    ClearFlags();
    W16(c.a, c.value);
    const uint32_t o = c.a - 0x1810000;
    EXPECT_EQ(RampMirror(o), c.value & 0xFF) << c.what;  // always the plain store first
    EXPECT_EQ(RampMirror(o + 1), c.value >> 8) << c.what;
    if (c.table < 3) {
      EXPECT_EQ(Ramp(c.table, c.level), c.value & 0xFF) << c.what;
      EXPECT_EQ(ColoursChanged(), 1) << c.what;
    } else {
      EXPECT_EQ(ColoursChanged(), 0) << c.what;
    }
    for (uint32_t e = 0; e < 96; ++e)
      EXPECT_EQ(Side(e), static_cast<int32_t>(e) == c.side ? (c.value & 0xFF) : 0) << c.what << " " << e;
  }
  // A 32-bit value: the upper unit to the lower level, the mirror in i960 order.
  ClearFlags();
  W32(0x1814000, 0xAABBCCDD);
  EXPECT_EQ(std::vector<uint8_t>({RampMirror(0x4000), RampMirror(0x4001), RampMirror(0x4002), RampMirror(0x4003)}),
            (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(Ramp(1, 0), 0xBB);
  EXPECT_EQ(Ramp(1, 1), 0xDD);
  EXPECT_EQ(R32(0x1814000), 0xAABBCCDDu);
  // Storing the same levels again raises no flag.
  ClearFlags();
  W32(0x1814000, 0xAABBCCDD);
  EXPECT_EQ(ColoursChanged(), 0);
  // Six side entries from a 96-bit write, always stored and unflagged.
  WWords<3>(0x1810480, {0x00010002, 0x00030004, 0x00050006});
  EXPECT_EQ(std::vector<uint8_t>({Side(2), Side(3), Side(4), Side(5), Side(6), Side(7)}),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ColoursChanged(), 0);
  // An 8-bit write makes only the plain store.
  W8(0x1810010, 0x77);
  EXPECT_EQ(RampMirror(0x10), 0x77);
  EXPECT_EQ(Ramp(0, 8), 0);
  W8(0x1810090, 0x77);
  EXPECT_EQ(Side(0), 0);
}

TEST_F(TileWindowsTest, DescriptorFlagPortAndTheEmptyRanges) {
  W16(0x181C000, 0x1234);
  EXPECT_EQ(*GetDescriptorFlagByte(), 0x12);
  W8(0x181C000, 0x05);
  EXPECT_EQ(*GetDescriptorFlagByte(), 0x05);
  W32(0x181C000, 0xFFFFFFFF);
  WWords<2>(0x181C000, {0xFFFFFFFF, 0xFFFFFFFF});
  EXPECT_EQ(*GetDescriptorFlagByte(), 0x05);
  W16(0x181C000, 0x0100);
  EXPECT_EQ(GeometryByte(kDescriptorFlagOffset), 1);
  W16(0x181C001, 0x0700);
  EXPECT_EQ(GeometryByte(kDescriptorFlagOffset), 1);
  for (uint32_t a : {0x181C000u, 0x1804000u, 0x180FFFFu, 0x181C001u, 0x18FFFFFu}) {
    EXPECT_EQ(R8(a), kUntouched8) << std::hex << a;
    EXPECT_EQ(R16(a), kUntouched16) << std::hex << a;
    EXPECT_EQ(R32(a), kUntouched32) << std::hex << a;
    EXPECT_EQ((RWords<3>(a)), (std::array<uint32_t, 3>{kUntouched32, kUntouched32, kUntouched32}));
  }
  W32(0x1804000, 0x12345678);
  W16(0x180FFFE, 0x1234);
  for (uint32_t i = 0; i < DisplayDeviceState::kSize; ++i) ASSERT_EQ(BoardDisplayState().Byte(i), 0) << i;
}

// Each record ends for good: an access that runs past its window goes on into the storage
// that follows in its record and stops at the record's end; ramp levels stop at the end of the
// colour block and side entries at entry 95.
TEST_F(TileWindowsTest, AccessesRunningPastTheirWindows) {
  ClearFlags();
  // The tile table runs on into the side table.
  W32(0x1801FFE, 0xA1B2C3D4);
  EXPECT_EQ(Live(DisplayDeviceState::kTileTableOffset + 0x1FFF), 0xC3);
  EXPECT_EQ(Side(0), 0xB2);
  EXPECT_EQ(Side(1), 0xA1);
  // The ramp window runs on into the control bytes and ends with the record.
  WWords<4>(0x181BFFC, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
  EXPECT_EQ(RampMirror(0xBFFC), 0x04);
  EXPECT_EQ(Live(DisplayDeviceState::kPatternsPendingOffset), 0x08);
  EXPECT_EQ(Live(DisplayDeviceState::kLayerHiddenOffset + 3), 0x0A);
  EXPECT_EQ((RWords<4>(0x181BFFC)), (std::array<uint32_t, 4>{0x01020304, 0x05060708, 0x000A0B0C, 0}));
  // Ramp levels stop at the end of the colour block (table C, ramp 31, level 63 onwards).
  SetGeometryByte(kParametersChangedOffset, 0);
  const uint8_t after_colours = GeometryByte(kParameterBlockOffset);
  WWords<4>(0x181BE7E, {0x00110022, 0x00330044, 0x00550066, 0x00770088});
  EXPECT_EQ(Ramp(2, 31 * 64 + 63), 0x11);
  EXPECT_EQ(GeometryByte(kParameterBlockOffset), after_colours);
  // Side entries stop at entry 95.
  WWords<4>(0x181BE80, {0x00010002, 0x00030004, 0x00050006, 0x00070008});
  EXPECT_EQ(Side(95), 0x01);
  // The colour block runs on into the geometry RAM's parameter block.
  W32(0x1803FFE, 0x0A0B0C0D);
  EXPECT_EQ(Colour(0x1FFE), 0x0A);
  EXPECT_EQ(Colour(0x1FFF), 0x0B);
  EXPECT_EQ(GeometryByte(kParameterBlockOffset), 0x0C);
  EXPECT_EQ(R32(0x1803FFE), 0x0A0B0C0Du);
}

}  // namespace
}  // namespace title::board
