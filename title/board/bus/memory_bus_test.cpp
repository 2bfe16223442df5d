#include "testing/board/board_records.h"
#include "title/board/bus/memory_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "title/board/bus/board_memory.h"

namespace title::board {
namespace {

class MemoryBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::board::ClearBoardMemory();
    ResetMemoryPageTable();
  }
  void TearDown() override { ResetMemoryPageTable(); }
};

TEST(BusPageRule, PagesOfAddresses) {
  struct Case { uint32_t address, page; };
  const Case cases[] = {
      {0x000000, 0},   {0x0FFFFF, 0},   {0x100000, 1},   {0x2FFFFF, 2},
      {0x500000, 5},   {0xE80000, 14},  {0xF00000, 15},  {0x1A10000, 26},
      {0x2FFFFFF, 47}, {0x3000000, 48}, {0x6400000, 48}, {0xFFFFFFF, 48},
      {0x10000000, 49}, {0x1FFFFFFF, 49}, {0xF0000000, 63}, {0xFFFFFFFF, 63},
  };
  for (const auto& c : cases) EXPECT_EQ(BusPageOf(c.address), c.page) << std::hex << c.address;
}

TEST_F(MemoryBusTest, PlainMemoryIsLittleEndian) {
  auto work = GetWorkRamBase();
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  work.Write(0, bytes, sizeof bytes);
  uint32_t word = 0;
  BusRead32(&word, 0x500000);
  EXPECT_EQ(word, 0x44332211u);
  uint32_t pair[2] = {};
  BusRead64(pair, 0x500000);
  EXPECT_EQ(pair[0], 0x44332211u);
  EXPECT_EQ(pair[1], 0x88776655u);

  // Unaligned 16-bit write into work RAM.
  const uint32_t half = 0x1234;
  BusWrite16(0x500011, &half);
  EXPECT_EQ(work.U8(0x11), 0x34);
  EXPECT_EQ(work.U8(0x12), 0x12);

  // Low RAM is the second half of the program image block.
  const uint32_t abcd = 0xABCD;
  BusWrite16(0x200010, &abcd);
  EXPECT_EQ(GetLowRamBase().U8(0x10), 0xCD);
  EXPECT_EQ(GetProgramImageBase().U8(0x100010), 0xCD);
  EXPECT_EQ(GetProgramImageBase().U8(0x100011), 0xAB);

  const uint32_t quad[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
  BusWrite128(0x200100, quad);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(GetLowRamBase().U8(0x100 + i), i);
  uint32_t back[4] = {};
  BusRead128(back, 0x200100);
  EXPECT_EQ(back[3], 0x0F0E0D0Cu);

  uint8_t byte = 0;
  BusRead8(&byte, 0x200103);
  EXPECT_EQ(byte, 0x03);
}

TEST_F(MemoryBusTest, ProgramRomIsReadOnlyAndReadsAllWidths) {
  auto image = GetProgramImageBase();
  image.SetLe32(0x100, 0xDEADBEEF);
  image.SetLe32(0x104, 0x01020304);
  uint32_t pair[2] = {};
  BusRead64(pair, 0x100);
  EXPECT_EQ(pair[0], 0xDEADBEEFu);
  EXPECT_EQ(pair[1], 0x01020304u);
  const uint32_t value = 0;
  BusWrite32(0x100, &value);
  EXPECT_EQ(image.Le32(0x100), 0xDEADBEEFu);
  uint16_t half = 0;
  BusRead16(&half, 0x102);
  EXPECT_EQ(half, 0xDEAD);
}

TEST_F(MemoryBusTest, UnansweredAccessLeavesDestinationAndMemory) {
  uint32_t words[4] = {1, 2, 3, 4};
  BusRead128(words, 0x700000);  // page 7 answers nothing
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[3], 4u);
  uint8_t byte = 0x5A;
  BusRead8(&byte, 0xFFFFFFFF);
  EXPECT_EQ(byte, 0x5A);
  BusWrite128(0x700000, words);  // ignored, nothing to crash on
}

// Accesses that run past the end of a block keep the bytes inside the block and read the
// missing ones as 0; nothing outside the block is touched.
TEST_F(MemoryBusTest, AccessesAreClampedAtEachBlockEnd) {
  // Work RAM end.
  auto work = GetWorkRamBase();
  work.SetU8(0xFFFFE, 0xAA);
  work.SetU8(0xFFFFF, 0xBB);
  uint32_t word = 0xFFFFFFFF;
  BusRead32(&word, 0x5FFFFE);
  EXPECT_EQ(word, 0x0000BBAAu);
  const uint32_t quad[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  BusWrite128(0x5FFFFA, quad);
  EXPECT_EQ(work.U8(0xFFFFA), 0x11);
  EXPECT_EQ(work.U8(0xFFFFE), 0x22);
  EXPECT_EQ(work.U8(0xFFFFF), 0x22);
  uint32_t quad_back[4] = {9, 9, 9, 9};
  BusRead128(quad_back, 0x5FFFFC);
  EXPECT_EQ(quad_back[0], 0x22221111u);
  EXPECT_EQ(quad_back[1], 0u);
  EXPECT_EQ(quad_back[3], 0u);
  EXPECT_EQ(ReadEmulatedWord(0x5FFFFF), 0x22u);

  // Low RAM end: the program image block ends there too.
  const uint32_t value = 0xA1B2C3D4;
  BusWrite32(0x2FFFFD, &value);
  EXPECT_EQ(GetLowRamBase().U8(0xFFFFD), 0xD4);
  EXPECT_EQ(GetLowRamBase().U8(0xFFFFF), 0xB2);
  uint16_t half = 0xFFFF;
  BusRead16(&half, 0x2FFFFF);
  EXPECT_EQ(half, 0x00B2);

  // The ROM page reads on into the low RAM that follows it in the same block.
  GetLowRamBase().SetU8(0, 0x77);
  uint32_t across = 0;
  BusRead32(&across, 0x0FFFFF);
  EXPECT_EQ(across >> 8, 0x77u);

  // Accessors outside the work RAM read 0 and drop writes.
  EXPECT_EQ(ReadEmulatedWord(0x4FFFFF), 0u);
  WriteEmulatedWord(0x600000, 0x12345678);
  EXPECT_EQ(ReadEmulatedByte(0x600000), 0u);
}

TEST_F(MemoryBusTest, WorkRamAccessorsAndClear) {
  WriteEmulatedWord(0x500804, 0xCAFEF00D);
  WriteEmulatedHalf(0x500810, 0xBEEF);
  WriteEmulatedByte(0x50002B, 0xFE);
  EXPECT_EQ(ReadEmulatedWord(0x500804), 0xCAFEF00Du);
  EXPECT_EQ(ReadEmulatedWord(0x500810), 0xBEEFu);
  EXPECT_EQ(ReadEmulatedByte(0x50002B), 0xFEu);
  uint8_t byte = 0;
  CopyEmulatedByteInto(&byte, 0x50002B);
  EXPECT_EQ(byte, 0xFE);
  uint32_t word = 0;
  ReadEmulatedWordInto(&word, 0x500804);
  EXPECT_EQ(word, 0xCAFEF00Du);

  GetProgramImageBase().SetU8(0x10, 0x99);
  GetLowRamBase().SetU8(0x10, 0x98);
  ClearWorkRam();
  EXPECT_EQ(ReadEmulatedWord(0x500804), 0u);
  EXPECT_EQ(GetProgramImageBase().U8(0x10), 0x99);
  EXPECT_EQ(GetLowRamBase().U8(0x10), 0x98);
}

TEST_F(MemoryBusTest, ShellAccessorsMatchTheBus) {
  // A word written by the shell is what a 32-bit bus read of the address delivers.
  WriteEmulatedWord(0x500064, 0x11223344);
  EXPECT_EQ(GetWorkRamBase().U8(0x64), 0x44);
  EXPECT_EQ(GetWorkRamBase().U8(0x65), 0x33);
  EXPECT_EQ(GetWorkRamBase().U8(0x66), 0x22);
  EXPECT_EQ(GetWorkRamBase().U8(0x67), 0x11);
  uint32_t word = 0;
  BusRead32(&word, 0x500064);
  EXPECT_EQ(word, 0x11223344u);
  // The half takes the low 16 bits of its argument and leaves the next byte alone.
  GetWorkRamBase().SetU8(0x2A, 0x77);
  WriteEmulatedHalf(0x500028, static_cast<uint16_t>(0x12345));
  EXPECT_EQ(GetWorkRamBase().U8(0x28), 0x45);
  EXPECT_EQ(GetWorkRamBase().U8(0x29), 0x23);
  EXPECT_EQ(GetWorkRamBase().U8(0x2A), 0x77);
  // The work RAM stays where it is when it is cleared.
  const uint8_t* before = GetWorkRamBase().data();
  ClearWorkRam();
  EXPECT_EQ(GetWorkRamBase().data(), before);
  EXPECT_EQ(GetWorkRamBase().size(), kWorkRamSize);
  EXPECT_EQ(GetWorkRamBase().U8(0x28), 0);
}

// A device page receives one call with the full width and the start address.
std::vector<std::pair<uint32_t, uint32_t>> g_device_writes;
void RecordWrite128(uint32_t a, const uint32_t* src) { g_device_writes.push_back({a, src[3]}); }

TEST_F(MemoryBusTest, DevicePageSeesOneWideCall) {
  g_device_writes.clear();
  BusPage page = kIgnoredBusPage;
  page.write128 = &RecordWrite128;
  SetBusPage(BusPageOf(0x800000), page);
  const uint32_t quad[4] = {1, 2, 3, 4};
  BusWrite128(0x8FFFFC, quad);  // straddles into page 9: page 8 alone decides
  ASSERT_EQ(g_device_writes.size(), 1u);
  EXPECT_EQ(g_device_writes[0].first, 0x8FFFFCu);
  EXPECT_EQ(g_device_writes[0].second, 4u);
}

}  // namespace
}  // namespace title::board
