#include <gtest/gtest.h>

#include <functional>

#include "testing/board/board_records.h"
#include "testing/board/device_fixture.h"
#include "testing/board/input_fixture.h"
#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/board_constants.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/devices/devices.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using StorageEndsTest = test::board::DeviceWindowsTest;

// Every storage of the windows ends for good: an access that runs past its storage continues
// only into the storage the record names after it, and the bytes past the last one read 0 and
// are not written.
TEST_F(StorageEndsTest, AccessesRunningPastTheirStorage) {
  ResetIoPorts();
  ResetSoundBoardLink();
  const rex::MutableByteView io_ram = GetIoRam();
  const rex::MutableByteView backup = GetBackupRamBase();
  const rex::MutableByteView banked{BoardBankedRam().bytes.data(), kBankedRamSize};
  const rex::MutableByteView tex = GetTextureRam();
  struct Case {
    const char* what;
    std::function<void()> access;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"the I/O RAM runs on into the backup RAM",
       [] { W32(0x1C002FE, 0x11223344); },
       [&] {
         EXPECT_EQ(io_ram.U8(127), 0x44);
         EXPECT_EQ(backup.U8(0), 0x33);
         EXPECT_EQ(backup.U8(1), 0x22);
         EXPECT_EQ(backup.U8(2), 0x11);
         EXPECT_EQ(R32(0x1C002FE), 0x11223344u);
       }},
      {"the backup RAM ends the record",
       [] {
         W32(0x1D03FFE, 0xAABBCCDD);
         WWords<4>(0x1D03FFC, {0x01020304, 5, 6, 7});
       },
       [&] {
         EXPECT_EQ(backup.U8(0x3FFC), 0x04);
         EXPECT_EQ(backup.U8(0x3FFF), 0x01);
         EXPECT_EQ((RWords<4>(0x1D03FFC)), (std::array<uint32_t, 4>{0x01020304, 0, 0, 0}));
         EXPECT_EQ(R16(0x1D03FFF), 0x0001);
         EXPECT_EQ(R32(0x1D03FFE), 0x00000102u);
       }},
      {"bank 0 runs on into bank 1",
       [] {
         W8(0x1A14002, 0);
         W32(0x1A13FFE, 0x11223344);
       },
       [&] {
         EXPECT_EQ(banked.U8(0x3FFE), 0x44);
         EXPECT_EQ(banked.U8(0x3FFF), 0x33);
         EXPECT_EQ(banked.U8(0x4000), 0x22);
         EXPECT_EQ(banked.U8(0x4001), 0x11);
         EXPECT_EQ(R32(0x1A13FFE), 0x11223344u);
       }},
      {"bank 1 runs on into the registers and the reserved word, and no further",
       [] {
         W8(0x1A14002, 1);
         WWords<4>(0x1A13FFC, {0xA1A2A3A4, 0x00007F55, 0xDEADBEEF, 0x12345678});
       },
       [&] {
         EXPECT_EQ(banked.U8(0x7FFC), 0xA4);
         EXPECT_EQ(R8(0x1A14000), 0x55);
         EXPECT_EQ(R8(0x1A14002), 0x7F);
         EXPECT_EQ(banked.Le32(kBankReservedOffset), 0xDEADBEEFu);
         EXPECT_EQ((RWords<4>(0x1A13FFC)), (std::array<uint32_t, 4>{0xA1A2A3A4, 0x00007F55, 0xDEADBEEF, 0}));
       }},
      {"column 1023 of plane 1 ends the texture RAM; plane 0 runs on into plane 1",
       [&] {
         tex.SetU8(kTexturePlaneSize + 1023 * 1024, 0xAB);  // plane 1, column 1023, row 0
         tex.SetU8(kTexturePlaneSize, 0x5C);                // plane 1, column 0, row 0
       },
       [&] {
         EXPECT_EQ(R16(0x110003FF), 0xB0A0);  // bank 1, level 0: plane 1
         EXPECT_EQ(R16(0x111003FF), 0x0C05);  // bank 0, level 0: plane 0
       }},
      {"the parameter window ends with the block",
       [] {
         W16(0x1140FFFE, 0x99);
         W16(0x11410000, 0x77);
         W32(0x11410002, 0x77);
       },
       [] {
         EXPECT_EQ(GetParameterBlock().U8(kParameterBlockSize - 1), 0x99);
         EXPECT_EQ(GeometryByte(kTextureRamOffset), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.access();
    c.check();
  }
}

// The real path: pads through the input stage into the units, the port update, and an
// assembled program that reads the ports and the channels.
class DevicesProgramTest : public test::board::BoardInputTest {
 protected:
  void SetUp() override {
    BoardInputTest::SetUp();
    test::i960::SetUpBareCpu(cpu);
    InstallDeviceWindows();
    test::board::ClearDevices();
    ResetIoPorts();
  }
  void TearDown() override {
    ResetMemoryPageTable();
    test::board::ClearDevices();
    BoardInputTest::TearDown();
  }
  MainCpuState& cpu = MainCpu();
};

TEST_F(DevicesProgramTest, ProgramReadsThePortsTheInputStageWrote) {
  const auto program = test::i960::Assemble(R"(
start:  ldob    0x1c00004, r4        # side 0's port
        ldob    0x1c00006, r5        # side 1's port
        ldob    0x1c00002, r6        # input bank 0
        lda     3, r3
        stob    r3, 0x1c0001e        # the multiplexer to channel 3
        ldob    0x1c0001e, r7
        ldob    0x1c0001e, r8
        ldob    0x1c0001e, r9
        ldob    0x1c0001e, r10
        ldob    0x1c0001e, r11
        ldob    0x1c0001e, r12
        ldob    0x1c0001e, r13
        ldob    0x1c0001e, r14
        hook    0
  )", 0x1000);
  // Controller 0: A and d-pad up (inputs 7 and 3 with preset 0); controller 1: START (input 2).
  Hold(0, rex::hid::kButtonA | rex::hid::kButtonDpadUp);
  Hold(1, rex::hid::kButtonStart);
  Frame();
  UpdateBoardInputPorts();
  test::i960::RunUntilHookZero(cpu, program);
  EXPECT_EQ(test::i960::MismatchedRegisters(
                cpu, "r4=0xDE r5=0xFF r6=0xDF r7=0 r8=0 r9=0 r10=0 r11=0 r12=127 r13=0 r14=0"),
            "");

  // Online play without the match's go-ahead: the same program reads idle ports.
  BeginPlayMode(kPlayModeOnline, PlayModeRecord{});
  test::journal::SetResult("SetDemoTimer", 0);
  Frame();
  UpdateBoardInputPorts();
  test::i960::RunUntilHookZero(cpu, program);
  EXPECT_EQ(test::i960::MismatchedRegisters(
                cpu, "r4=0xFF r5=0xFF r6=0xFF r7=0 r8=0 r9=0 r10=0 r11=0 r12=0 r13=0 r14=0"),
            "");
  ResetPlayMode();
}

TEST(StatusBlockTest, ResetKeepsTheToggle) {
  BoardStatusBlock& s = BoardStatus();
  s.area.fill(0x11);
  s.statusReturnIp = 5;
  s.statusMode = 7;
  s.statusToggle = 1;
  s.flagB = 9;
  const auto& record = test::title_values::kStandardBoardConfigRecord;
  SetBoardConfigRecord(record);
  ResetStatusBlock();
  EXPECT_EQ(s.area, (std::array<uint8_t, 256>{}));
  EXPECT_EQ(s.statusReturnIp, 0u);
  EXPECT_EQ(s.statusMode, 2u);
  EXPECT_EQ(s.configRecord, record.data());
  EXPECT_EQ(s.configWord, 0x00000100u);  // big-endian, 16 bytes in
  EXPECT_EQ(s.reservedWord, 0u);
  EXPECT_EQ(s.flagA, 0);
  EXPECT_EQ(s.flagB, 1);
  EXPECT_EQ(s.lastWord, 0u);
  EXPECT_EQ(s.statusToggle, 1);
  // Without the title's record there is none, and its word is 0.
  SetBoardConfigRecord({});
  ResetStatusBlock();
  EXPECT_EQ(s.configRecord, nullptr);
  EXPECT_EQ(s.configWord, 0u);
}

}  // namespace
}  // namespace title::board
