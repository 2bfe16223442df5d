/*
 * Drives the I/O controller through its address window and compares the results with the live
 * controller state and the player units. Inputs are set in the units and reach the port registers
 * only when UpdateBoardInputPorts runs, so tests of ports and channels set up a unit, call the
 * update and then look. Tests of registers and RAM use the window or the state directly. Reads at
 * addresses without an answer must give the kUntouched values, which shows that the destination
 * was left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/board/device_fixture.h"
#include "title/board/devices/devices.h"
#include "title/board/input/board_input.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using test::board::kUntouched16;
using test::board::kUntouched32;
using test::board::kUntouched8;

class IoControllerTest : public test::board::DeviceWindowsTest {
 protected:
  // Units and controller are global state, so both are reset before each test; otherwise held
  // inputs or a latch value would carry over. The journal is reset because one test scripts a call
  // result in it.
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    test::journal::ResetJournal();
    ResetBoardInput();
    ResetIoPorts();
  }
  void TearDown() override {
    ResetBoardInput();
    test::journal::ResetJournal();
    DeviceWindowsTest::TearDown();
  }
  static IoControllerState& Io() { return BoardIoController(); }
  static PlayerInputUnit& Unit(int side) { return *GetPlayerUnit(side); }
  // Replaces the side's held inputs instead of adding to them.
  static void Hold(int side, std::initializer_list<uint32_t> inputs) {
    Unit(side).held = {};
    for (uint32_t i : inputs) Unit(side).held.Set(i);
  }
};

TEST_F(IoControllerTest, RegistersAfterResetAndOnePortUpdate) {
  UpdateBoardInputPorts();
  EXPECT_EQ(R8(0x1C00002), 0xFF);
  EXPECT_EQ(R32(0x1C00000), 0xFFFFFFFFu);
  Hold(0, {2});
  UpdateBoardInputPorts();
  // Input 2 of side 0 clears bit 4 of bank 0. Register 2 is the third byte from the top of this
  // word, hence 0xEF there.
  EXPECT_EQ(R32(0x1C00000), 0xFFFFEFFFu);
  // Register 2 shows bank 1 once bit 0 of the select register is set.
  W8(0x1C00000, 1);
  // Bank 1 has no inputs and reads 0xFF, so the held input disappears from view.
  EXPECT_EQ(R8(0x1C00002), 0xFF);
  W16(0x1C00000, 0xAB00);  // only the low byte reaches register 0
  EXPECT_EQ(Io().inputBankSelect, 0);
  EXPECT_EQ(R8(0x1C00002), 0xEF);
  // A 32-bit read from register 2: register 2 in the most significant byte.
  Io().side0Port = 0x5A;
  // Registers 2 to 5 in order: 0xEF, 0xFF, the 0x5A just set, 0xFF.
  EXPECT_EQ(R32(0x1C00002), 0xEFFF5AFFu);
  EXPECT_EQ(R16(0x1C00004), 0xFF5A);
  EXPECT_EQ(R16(0x1C00006), 0xFFFF);
  EXPECT_EQ(R8(0x1C00024), 0x00);  // register 36
  EXPECT_EQ(R8(0x1C0003F), 0xFF);
  // A wide read from the last registers reads 0xFF for offsets past the register file.
  EXPECT_EQ((RWords<2>(0x1C0003C)), (std::array<uint32_t, 2>{0xFFFFFFFF, 0xFFFFFFFF}));
}

TEST_F(IoControllerTest, RegisterWrites) {
  struct Case {
    const char* what;
    void (*write)();
    // Expected values after the write. A register that the case does not reach keeps its reset
    // value of 0.
    uint8_t select, latch, index;
  } cases[] = {
      {"8-bit select", [] { W8(0x1C00000, 0x03); }, 0x03, 0, 0},
      {"16-bit select keeps register 1", [] { W16(0x1C00000, 0xAB01); }, 0x01, 0, 0},
      {"16-bit latch", [] { W16(0x1C00010, 0x1234); }, 0, 0x34, 0},
      {"channel index masked", [] { W8(0x1C0001E, 0x0B); }, 0, 0, 3},
      {"32-bit write: most significant byte to the lowest register", [] { W32(0x1C00000, 0x07AABBCC); }, 0x07, 0, 0},
      {"32-bit write at register 16", [] { W32(0x1C00010, 0x99000000); }, 0, 0x99, 0},
      {"64-bit write: register 30 is byte 2 of word 1", [] { WWords<2>(0x1C00018, {0, 0x0000FE00}); }, 0, 0, 6},
      {"registers without a write do nothing", [] { W8(0x1C00002, 0x00); W8(0x1C00004, 0); }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A fresh reset per case keeps one row's write from satisfying the next row's expectations.
    ResetIoPorts();
    c.write();
    EXPECT_EQ(Io().inputBankSelect, c.select) << c.what;
    EXPECT_EQ(Io().controlLatch, c.latch) << c.what;
    EXPECT_EQ(Io().channelIndex, c.index) << c.what;
    // The input bytes are read-only from the window; writes that cover them must leave them idle.
    EXPECT_EQ(Io().inputBank0, 0xFF) << c.what;
    EXPECT_EQ(Io().side0Port, 0xFF) << c.what;
  }
}

TEST_F(IoControllerTest, ChannelMultiplexer) {
  // Distinct values let each read reveal which channel it came from.
  for (uint8_t c = 0; c < 8; ++c) Io().analogChannels[c] = static_cast<uint8_t>(0x10 + c);
  W8(0x1C0001E, 0x0B);
  std::vector<uint8_t> seen;
  for (int i = 0; i < 8; ++i) seen.push_back(R8(0x1C0001E));
  // Starts at channel 3, because 0x0B is masked to 3, and wraps from channel 7 to 0. Eight reads
  // bring the index back to 3.
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x13, 0x14, 0x15, 0x16, 0x17, 0x10, 0x11, 0x12}));
  W8(0x1C0001E, 7);
  EXPECT_EQ(R8(0x1C0001E), 0x17);
  EXPECT_EQ(R8(0x1C0001E), 0x10);
  // A wide read that covers register 30 advances it once.
  W8(0x1C0001E, 0);
  // Covers registers 28 to 31, so channel 0's 0x10 is the second byte from the bottom.
  EXPECT_EQ(R32(0x1C0001C), 0xFFFF10FFu);
  EXPECT_EQ(Io().channelIndex, 1);
  // The index left at 1 by the wide read picks channel 1 here.
  EXPECT_EQ(R16(0x1C0001E), 0xFF11);
}

TEST_F(IoControllerTest, FixedStatusAndIgnoredRanges) {
  // Addresses on and just beyond the range borders: 0x1C00041 and 0x1C00047 lie inside the status
  // range but have no value, while 0x1C00048, 0x1C00300 and 0x1D04000 are the first addresses past
  // a range.
  struct Case {
    uint32_t a;
    uint8_t r8;
    uint16_t r16;
  } cases[] = {
      {0x1C00040, 0x00, 0x0000}, {0x1C00041, kUntouched8, kUntouched16}, {0x1C00042, 0x40, 0x0040},
      {0x1C00047, kUntouched8, kUntouched16}, {0x1C00048, kUntouched8, kUntouched16},
      {0x1C001FF, kUntouched8, kUntouched16}, {0x1C80000, kUntouched8, kUntouched16},
      {0x1C00300, kUntouched8, kUntouched16}, {0x1D04000, kUntouched8, kUntouched16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R8(c.a), c.r8) << std::hex << c.a;
    EXPECT_EQ(R16(c.a), c.r16) << std::hex << c.a;
    // Holds for 0x1C00040 and 0x1C00042 too, since 32-bit reads do not serve the status halfwords.
    EXPECT_EQ(R32(c.a), kUntouched32) << std::hex << c.a;
  }
  // Writes there change nothing at all.
  const IoControllerState before = Io();
  for (uint32_t a : {0x1C00040u, 0x1C00042u, 0x1C00048u, 0x1C001FFu, 0x1C80000u, 0x1C80003u, 0x1C00300u}) {
    W8(a, 0x12);
    W16(a, 0x1234);
    W32(a, 0x12345678);
    WWords<4>(a, {1, 2, 3, 4});
  }
  EXPECT_EQ(std::memcmp(&before, &Io(), sizeof before), 0);
}

TEST_F(IoControllerTest, IoRamAndBackupRam) {
  W8(0x1C00200, 0x11);
  EXPECT_EQ(GetIoRam().U8(0), 0x11);
  W8(0x1C00201, 0x22);  // the same byte
  EXPECT_EQ(GetIoRam().U8(0), 0x22);
  EXPECT_EQ(GetIoRam().U8(1), 0x00);
  // The halfword goes to two neighbouring RAM bytes, low byte first, even though they are two
  // addresses apart in the window.
  W16(0x1C00200, 0x1234);
  EXPECT_EQ(GetIoRam().U8(0), 0x34);
  EXPECT_EQ(GetIoRam().U8(1), 0x12);
  GetIoRam().SetU8(2, 0x56);
  // Address offset 2 is RAM byte 1, so the read joins bytes 1 and 2, 0x12 and 0x56. Offset 3
  // halves to the same byte and reads the same.
  EXPECT_EQ(R16(0x1C00202), 0x5612);
  EXPECT_EQ(R16(0x1C00203), 0x5612);
  W32(0x1C00210, 0xA1B2C3D4);  // ioRam[8..11]
  EXPECT_EQ(GetIoRam().Le32(8), 0xA1B2C3D4u);

  // Backup RAM has one address per byte, so the window offset is the byte offset; the word is
  // stored low byte first.
  W32(0x1D00000, 0x11223344);
  const rex::MutableByteView backup = GetBackupRamBase();
  EXPECT_EQ(backup.size(), kBackupRamSize);
  EXPECT_EQ(std::vector<uint8_t>(backup.data(), backup.data() + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  WWords<3>(0x1D00100, {1, 2, 3});
  EXPECT_EQ((RWords<3>(0x1D00100)), (std::array<uint32_t, 3>{1, 2, 3}));
  EXPECT_EQ(backup.Le32(0x108), 3u);
  EXPECT_EQ(R8(0x1D00003), 0x11);
  // The reset clears both RAMs, not only the ports.
  ResetIoPorts();
  EXPECT_EQ(R32(0x1D00000), 0u);
  EXPECT_EQ(R8(0x1C00200), 0u);
}

TEST_F(IoControllerTest, PortUpdateFromTheUnits) {
  struct Case {
    const char* what;
    std::vector<uint32_t> held0, held1;
    // Expected port bytes are active low. In the second row, input 2 on both sides plus 18 and 19
    // on side 0 clear the whole upper half of bank 0, leaving 0x0F.
    uint8_t bank0, side0, side1;
  } cases[] = {
      {"nothing held", {}, {}, 0xFF, 0xFF, 0xFF},
      {"starts and service inputs of side 0", {2, 18, 19}, {2}, 0x0F, 0xFF, 0xFF},
      {"side 1's 18 and 19 change nothing", {}, {18, 19}, 0xFF, 0xFF, 0xFF},
      {"buttons 7-10", {7, 8, 9, 10}, {8}, 0xFF, 0xF0, 0xFD},
      {"directions 4, 3, 6, 5 at bits 4-7", {4}, {3, 5}, 0xFF, 0xEF, 0x5F},
      {"a pair held together clears both bits", {3, 4}, {6}, 0xFF, 0xCF, 0xBF},
  };
  for (const auto& c : cases) {
    // Held inputs outlast an update, so they are cleared before each case.
    Unit(0).held = {};
    Unit(1).held = {};
    for (uint32_t i : c.held0) Unit(0).held.Set(i);
    for (uint32_t i : c.held1) Unit(1).held.Set(i);
    UpdateBoardInputPorts();
    EXPECT_EQ(Io().inputBank0, c.bank0) << c.what;
    EXPECT_EQ(Io().inputBank1, 0xFF) << c.what;
    EXPECT_EQ(Io().side0Port, c.side0) << c.what;
    EXPECT_EQ(Io().side1Port, c.side1) << c.what;
  }
}

TEST_F(IoControllerTest, ChannelsComeFromSideZeroDividedAndClamped) {
  const uint32_t words[8] = {0x7FFF, 0x10000, 0x80000000, 0x00FF, 0xFFFF, 0x1234, 0xFFFFFFFF, 0x100};
  for (uint32_t c = 0; c < 8; ++c) {
    Unit(0).channelWords[c] = words[c];
    // Side 1 would give 0x50 if its words were used, a value that appears nowhere in the expected
    // result.
    Unit(1).channelWords[c] = 0x5000;
  }
  UpdateBoardInputPorts();
  // 0x7FFF / 256 is 127, 0x10000 is capped at 255, the two words with the top bit set count as
  // negative and give 0, and 0x00FF is too small to reach 1.
  EXPECT_EQ(Io().analogChannels, (std::array<uint8_t, 8>{127, 255, 0, 0, 255, 0x12, 0, 1}));
}

TEST_F(IoControllerTest, OnlinePlayWithoutTheMatchsGoAheadReadsIdle) {
  Hold(0, {2, 7, 3});
  Hold(1, {2, 8});
  Unit(0).channelWords[0] = 0x7FFF;
  const PlayModeRecord record{};
  BeginPlayMode(kPlayModeOnline, record);
  // The result scripted under this name is what the update's go-ahead call returns; 0 makes both
  // sides read idle despite the inputs held above.
  test::journal::SetResult("SetDemoTimer", 0);
  UpdateBoardInputPorts();
  EXPECT_EQ(Io().analogChannels, (std::array<uint8_t, 8>{}));
  EXPECT_EQ(Io().inputBank0, 0xFF);
  EXPECT_EQ(Io().side0Port, 0xFF);
  EXPECT_EQ(Io().side1Port, 0xFF);
  // With the go-ahead (or outside mode 2) the units count.
  test::journal::SetResult("SetDemoTimer", 1);
  UpdateBoardInputPorts();
  // Input 2 on both sides clears bits 4 and 5 of bank 0. On side 0, input 7 clears bit 0 and input
  // 3 clears bit 5, which gives 0xDE.
  EXPECT_EQ(Io().inputBank0, 0xCF);
  EXPECT_EQ(Io().side0Port, 0xDE);
  EXPECT_EQ(Io().analogChannels[0], 127);
  test::journal::SetResult("SetDemoTimer", 0x100);  // only the low byte counts
  UpdateBoardInputPorts();
  EXPECT_EQ(Io().side0Port, 0xFF);
  // The scripted result is still 0x100, so the inputs come back only because play is no longer
  // online.
  ResetPlayMode();
  UpdateBoardInputPorts();
  EXPECT_EQ(Io().side0Port, 0xDE);
}

TEST_F(IoControllerTest, OutputFeedsReachTheUnitsFlags) {
  Io().outputFeedA = 0x81;
  Io().outputFeedB = 0x03;
  UpdateBoardInputPorts();
  // Feed A's bits 0 and 7 become flags 12 and 19.
  EXPECT_EQ(Unit(1).outputFlags, (0x81u << 12));
  EXPECT_EQ(Unit(0).outputFlags, (0x03u << 2));
  // With bit 4 of the latch set, feed A reads 0xFF and side 1's flags keep their values.
  W8(0x1C00010, 0x10);
  // The feed is set to 0 so that both outcomes can be seen: the update must replace it with 0xFF,
  // and side 1's flags must not follow either value.
  Io().outputFeedA = 0x00;
  Io().outputFeedB = 0x80;
  UpdateBoardInputPorts();
  EXPECT_EQ(Io().outputFeedA, 0xFF);
  EXPECT_EQ(Unit(1).outputFlags, (0x81u << 12));
  // Flags 2 and 3 from the first update are gone: feed B clears bits as well as setting them, and
  // does so with the latch bit set.
  EXPECT_EQ(Unit(0).outputFlags, (0x80u << 2));
}

}  // namespace
}  // namespace title::board
