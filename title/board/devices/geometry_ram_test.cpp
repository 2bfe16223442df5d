/*
 * Checks the geometry memory from two sides: through the address windows, with the fixture's read
 * and write helpers, and through the direct accessors to the bytes behind them. A typical test
 * writes through a window, then inspects the stored bytes, the change flags and the change
 * counters, so that address rules and storage layout are held against each other. Reads that the
 * device leaves unanswered are expected to give the kUntouched values. Several checks count on
 * texture bytes, flags and counters being zero when a test starts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testing/board/device_fixture.h"
#include "title/board/board.h"
#include "title/board/devices/devices.h"

namespace title::board {
namespace {

using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

class GeometryRamTest : public test::board::DeviceWindowsTest {
 protected:
  // Counters are 32-bit words, hence the step of four bytes per index.
  static uint32_t Counter(uint32_t i) { return GeometryWord(kChangeCountersOffset + 4 * i); }
  static uint8_t Flag(uint32_t offset) { return GeometryByte(offset); }
  // The texture RAM byte of a plane, column and row.
  static uint8_t TexByte(uint32_t plane, uint32_t col, uint32_t row) {
    // Storage runs down the columns: neighbouring rows are adjacent bytes and neighbouring columns
    // lie 1024 bytes apart, whereas window offsets keep the row in the upper bits.
    return GetTextureRam().U8(plane * kTexturePlaneSize + col * 1024 + row);
  }
};

TEST_F(GeometryRamTest, ImageLayout) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetGeometryRam().data()) % 64, 0u);
  EXPECT_EQ(GetListMemory().data(), GetGeometryRam().data());
  EXPECT_EQ(GetListMemory().size(), 0x20000u);
  // The blocks follow one another without gaps here: 0x28040 + 0x2000 gives the parameter block at
  // 0x2A040, and its 0x8000 bytes end where the texture RAM begins, at 0x32040.
  EXPECT_EQ(GetColourBlock().data() - GetGeometryRam().data(), 0x28040);
  EXPECT_EQ(GetParameterBlock().data() - GetGeometryRam().data(), 0x2A040);
  EXPECT_EQ(GetTextureRam().data() - GetGeometryRam().data(), 0x32040);
  EXPECT_EQ(GetTextureRam().size(), 0x200000u);
  EXPECT_EQ((GetDisplayListDescriptor().data() - GetGeometryRam().data()) % 64, 0);
}

TEST_F(GeometryRamTest, MipLevels) {
  struct Case {
    uint32_t row, col, level;
  } cases[] = {{0, 0, 0},     {767, 1023, 0}, {768, 0, 1},    {896, 511, 1},
               {896, 512, 2}, {960, 768, 3},  {1023, 1023, 9}, {1023, 0, 1}};
  // The first argument is twice the table's row, because a stored byte holds two texels. Below row
  // 768 the level is 0; from there on the column matters too: row 896 is level 1 at column 511 and
  // level 2 at column 512.
  for (const auto& c : cases) EXPECT_EQ(MipLevelOf(2 * c.row, c.col), c.level) << c.row << " " << c.col;
}

TEST_F(GeometryRamTest, TextureWindowsBanksAndPlanes) {
  W16(0x11100000, 0x1234);
  EXPECT_EQ(R16(0x11200000), 0x1234);  // both bank-0 windows
  EXPECT_EQ(R16(0x11000000), 0x0000);  // bank 1
  EXPECT_EQ(R16(0x11300000), 0x0000);
  // The outer two windows share bank 1 just as the inner two share bank 0, so this write must show
  // at 0x11000000 and leave 0x1234 in place.
  W16(0x11300000, 0xBEEF);
  EXPECT_EQ(R16(0x11000000), 0xBEEF);
  EXPECT_EQ(R16(0x11100000), 0x1234);
  // Level 0 of bank 0 is plane 0: T1 T3 in the first byte, T0 T2 one column further.
  EXPECT_EQ(TexByte(0, 0, 0), 0x31);
  EXPECT_EQ(TexByte(0, 1, 0), 0x42);
  // With T0 as the lowest digit, 0xBEEF has T1 = E and T3 = B, which pack into 0xEB.
  EXPECT_EQ(TexByte(1, 0, 0), 0xEB);  // bank 1, level 0: plane 1
  // Row 768 column 0 is level 1: bank 0 stores it in plane 1.
  const uint32_t off = 768u << 10;
  // Level 1 swaps the planes, so this bank 0 write must land in plane 1 and leave plane 0 at zero.
  // T1 = C and T3 = A give the byte 0xCA.
  W16(0x11100000 + off, 0xA5C3);
  EXPECT_EQ(R16(0x11100000 + off), 0xA5C3);
  EXPECT_EQ(TexByte(1, 0, 768), 0xCA);
  EXPECT_EQ(TexByte(0, 0, 768), 0x00);
  // Reads of other widths see no texels.
  EXPECT_EQ(R8(0x11100000), kUntouched8);
  EXPECT_EQ(R32(0x11100000), kUntouched32);
}

TEST_F(GeometryRamTest, TexelWritesCountAndFlag) {
  // An odd offset stores nothing but still flags and counts.
  W16(0x11100001, 0xFFFF);
  EXPECT_EQ(TexByte(0, 0, 0), 0);
  EXPECT_EQ(TexByte(0, 1, 0), 0);
  EXPECT_EQ(Flag(kTextureChangedOffset), 1);
  EXPECT_EQ(Counter(0), 1u);
  struct Case {
    uint32_t bank, off, entry;
  } cases[] = {
      {0, 0x00000, 0},     {0, 0x0001F, 0},    {0, 0x00020, 1},      {0, 0x7FC00, 0x7C0},
      {0, 0x80000, 32},    {1, 0x00000, 4096}, {1, 0x80000, 4096 + 32}, {0, 768u << 10, 0},
  };
  // A counter covers 32 bytes of a row and 16 rows. Row 511 is in row group 31, giving 31 * 64 =
  // 0x7C0; row 512 starts the second half of the columns of counters at 32; bank 1 adds 4096. Row
  // 768, in the mip area, folds back to 0.
  for (const auto& c : cases) EXPECT_EQ(TextureCounterIndex(c.bank, c.off), c.entry) << c.bank << " " << c.off;
  // The mip area folds onto its base block: every index stays in the used halves.
  for (uint32_t row = 0; row < 1024; row += 7)
    for (uint32_t col = 0; col < 1024; col += 13) {
      const uint32_t i = TextureCounterIndex(1, (row << 10) | col);
      EXPECT_TRUE(i >= 4096 && i < 4096 + 2048) << row << " " << col;
    }
  W16(0x11000020, 1);  // bank 1, offset 0x20
  EXPECT_EQ(Counter(4097), 1u);
  // The table read ignores bit 0x800 of its index: 0x800 reads counter 0, and 0x1801 reads counter
  // 4097.
  EXPECT_EQ(ReadGeometryTable(4097), 1u);
  EXPECT_EQ(ReadGeometryTable(0x800), Counter(0));
  EXPECT_EQ(ReadGeometryTable(0x1000), Counter(4096));
  EXPECT_EQ(ReadGeometryTable(0x1000 | 0x801), Counter(4097));
  ClearTextureChangeCounters();
  EXPECT_EQ(ReadGeometryTable(4097), 0u);
}

TEST_F(GeometryRamTest, WideTexelWritesAndTheirHalfOrders) {
  // A 32-bit write puts the upper half at the lower address. The 64-, 96- and 128-bit writes below
  // put the lower half of each word there instead, so the two paths can't share one half order.
  W32(0x11100000, 0x12345678);
  EXPECT_EQ(R16(0x11100000), 0x1234);
  EXPECT_EQ(R16(0x11100002), 0x5678);
  WWords<4>(0x11100000, {0x11112222, 0x33334444, 0x55556666, 0x77778888});
  const uint16_t expected128[8] = {0x2222, 0x1111, 0x4444, 0x3333, 0x6666, 0x5555, 0x8888, 0x7777};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(R16(0x11100000 + 2 * k), expected128[k]) << k;
  WWords<2>(0x11000010, {0xAAAABBBB, 0xCCCCDDDD});
  WWords<3>(0x11000020, {0x0102A0A0, 0x0304B0B0, 0x0506C0C0});
  const std::pair<uint32_t, uint16_t> wide[] = {{0x11000010, 0xBBBB}, {0x11000012, 0xAAAA}, {0x11000014, 0xDDDD},
                                                 {0x11000016, 0xCCCC}, {0x11000020, 0xA0A0}, {0x11000022, 0x0102},
                                                 {0x1100002A, 0x0506}};
  for (auto [a, v] : wide) EXPECT_EQ(R16(a), v) << std::hex << a;
  // These totals also show that a wide write counts once per halfword, not once per access.
  EXPECT_EQ(Counter(4096), 4u);  // the 64-bit write: four texels of block 0
  EXPECT_EQ(Counter(4097), 6u);  // the 96-bit write: six of block 1
}

TEST_F(GeometryRamTest, ParameterWindow) {
  // Two window bytes stand for one block byte, so offset 4 reaches byte 2, and only the low byte
  // 0xDD of the word is kept.
  W32(0x11400004, 0xAABBCCDD);
  EXPECT_EQ(GetParameterBlock().U8(2), 0xDD);
  EXPECT_EQ(GetParameterBlock().U8(3), 0x00);
  EXPECT_EQ(Flag(kParametersChangedOffset), 1);
  // Cleared by hand so that the next check can tell an ignored write from one that raises the flag
  // again.
  SetGeometryByte(kParametersChangedOffset, 0);
  W16(0x11410000, 0x12);  // past the block: nothing
  EXPECT_EQ(Flag(kParametersChangedOffset), 0);
  W16(0x1140FFFE, 0x1234);
  EXPECT_EQ(GetParameterBlock().U8(0x7FFF), 0x34);
  EXPECT_EQ(Flag(kParametersChangedOffset), 1);
  W16(0x1140FFFF, 0x56);  // the same halfword's byte
  EXPECT_EQ(GetParameterBlock().U8(0x7FFF), 0x56);
  // Wide writes and reads do not reach it.
  WWords<4>(0x11400010, {1, 2, 3, 4});
  WWords<2>(0x11400010, {1, 2});
  W8(0x11400010, 9);
  EXPECT_EQ(GetParameterBlock().U8(8), 0);
  EXPECT_EQ(R16(0x11400004), kUntouched16);
}

TEST_F(GeometryRamTest, StatusWord) {
  // Only a 16-bit write sets the status; a 32-bit one to the same address is dropped.
  W32(0x10000000, 0x55555555);
  EXPECT_EQ(R32(0x10000000), 0u);
  W16(0x10000000, 0x1234);
  // The halfword appears in the upper half of a 32-bit read, while an 8-bit read gives its low
  // byte.
  EXPECT_EQ(R32(0x10000000), 0x12340000u);
  EXPECT_EQ(R16(0x10000000), 0x1234);
  EXPECT_EQ(R8(0x10000000), 0x34);
  W16(0x10000002, 0x9999);  // only the exact address
  W8(0x10000000, 0x99);
  EXPECT_EQ(R32(0x10000000), 0x12340000u);
  // Wide reads fill just the first word and leave the rest of the destination as it was.
  EXPECT_EQ((RWords<2>(0x10000000)), (std::array<uint32_t, 2>{0x12340000, kUntouched32}));
  EXPECT_EQ((RWords<4>(0x10000000)), (std::array<uint32_t, 4>{0x12340000, kUntouched32, kUntouched32, kUntouched32}));
  EXPECT_EQ((RWords<3>(0x10000004)), (std::array<uint32_t, 3>{kUntouched32, kUntouched32, kUntouched32}));
  EXPECT_EQ(R32(0x10000004), kUntouched32);
  EXPECT_EQ(R8(0x10000001), kUntouched8);
  EXPECT_EQ(R16(0x10000002), kUntouched16);
  EXPECT_EQ(R16(0x11600000), kUntouched16);
}

TEST_F(GeometryRamTest, ResetTouchesOnlyItsFields) {
  // The 0xEE fill spans 0x7800 to 0x7FFF, so it shows exactly where the reset starts writing:
  // 0x787F keeps it and 0x7880 does not.
  GetParameterBlock().Fill(0x7800, 0xEE, 0x800);
  GetListMemory().SetBe32(0, 0xCAFEF00D);
  SetGeometryWord(kListBaseOffset, 0x40);
  SetGeometryByte(kTextureChangedOffset, 1);
  SetGeometryByte(kColoursChangedOffset, 1);
  SetGeometryByte(kDescriptorFlagOffset, 7);
  W16(0x10000000, 0x4321);
  ResetGeometryRam();
  EXPECT_EQ(GeometryWord(kListSizeOffset), 0xFFFFFFFFu);
  EXPECT_EQ(Flag(kTextureChangedOffset), 0);
  EXPECT_EQ(Flag(kColoursChangedOffset), 0);
  // The reset rewrites part of the parameter block, so this flag comes out set while the other
  // change flags are cleared.
  EXPECT_EQ(Flag(kParametersChangedOffset), 1);
  EXPECT_EQ(Flag(kDescriptorFlagOffset), 0);
  std::vector<uint8_t> row;
  for (uint32_t k = 0; k < 128; ++k) row.push_back(GetParameterBlock().U8(0x7880 + k));
  // The sampled bytes fit (k + 1) / 2 capped at 63: k = 5 gives 3, and k = 127 would give 64 but
  // reads 63.
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 6), (std::vector<uint8_t>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(std::vector<uint8_t>(row.end() - 3, row.end()), (std::vector<uint8_t>{63, 63, 63}));
  EXPECT_EQ(GetParameterBlock().U8(0x7F80 + 127), 63);
  EXPECT_EQ(GetParameterBlock().U8(0x7800), 0xEE);
  EXPECT_EQ(GetParameterBlock().U8(0x787F), 0xEE);
  // List memory, list base and the status word must survive the reset.
  EXPECT_EQ(GetListMemory().Be32(0), 0xCAFEF00Du);
  EXPECT_EQ(GeometryWord(kListBaseOffset), 0x40u);
  EXPECT_EQ(R32(0x10000000), 0x43210000u);
}

}  // namespace
}  // namespace title::board
