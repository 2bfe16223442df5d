#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "rex/base/log.h"
#include "testing/board/hook_fixture.h"
#include "testing/live/live_records.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/devices/devices.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

const title::board::HookDataTables& Tables() { return test::title_values::StandardHookDataTables(); }

using test::board::HookTest;

constexpr uint32_t kP = 0x520000;  // the program's record pointer in these tests
constexpr uint32_t kArea = kP + 0x3300;
constexpr uint32_t kBlock66 = kArea + 0x40;

class RecordHooksTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    test::live::ForgetBackupPage();
    WriteEmulatedWord(kGamePointerAddress, kP);
    // The game's block holds 0xC0 + k, the backup RAM 0xB0 + k.
    for (uint32_t k = 0; k < kRecordBlock66Size; ++k) WriteEmulatedByte(kBlock66 + k, static_cast<uint8_t>(0xC0 + k));
    for (uint32_t k = 0; k < kBackupRamSize; ++k) GetBackupRamBase().SetU8(k, static_cast<uint8_t>(0xB0 + k));
  }
  void TearDown() override {
    test::live::ForgetBackupPage();
    HookTest::TearDown();
  }
  // RecordBlock66 byte k in the backup RAM, after checking the game's copy holds the same.
  static uint8_t Block66(uint32_t k) {
    const uint8_t b = GetBackupRamBase().U8(kRecordBlock66Offset + k);
    EXPECT_EQ(ReadEmulatedByte(kBackupRamMirrorAddress + kRecordBlock66Offset + k), b) << k;
    return b;
  }
  static PlayModeRecord Record(uint8_t r0, uint8_t r3, uint8_t r4, uint8_t r5, uint8_t r6, uint8_t r7) {
    return PlayModeRecord{{r0, 0, 0, r3, r4, r5, r6, r7}};
  }
};

TEST_F(RecordHooksTest, ThePreparationsChooseByTheRecordsBytes) {
  // Mode 0 sets bytes 0-4, 17, 19 and 24; bytes 0 and 1, 3 and 4 end equal.
  PrepareGameRamForModeZero(Record(0x77, 1, 2, 3, 4, 1));
  EXPECT_EQ(Block66(0), Tables().modeTableByte4[2]);
  EXPECT_EQ(Block66(1), Tables().modeTableByte4[2]);
  EXPECT_EQ(Block66(2), 0x77);
  EXPECT_EQ(Block66(3), Tables().modeTableByte5[3].value);
  EXPECT_EQ(Block66(4), Tables().modeTableByte5[3].value);
  EXPECT_EQ(Block66(17), Tables().modeTableByte3[1]);
  EXPECT_EQ(Block66(24), Tables().modeTableByte6[4]);
  EXPECT_EQ(ReadEmulatedWord(0x50A424), Tables().modeTableByte6[4]);
  for (uint32_t k : {5u, 16u, 18u, 20u, 65u}) EXPECT_EQ(Block66(k), static_cast<uint8_t>(0xC0 + k)) << k;  // carried over
  EXPECT_EQ(GetBackupRamBase().U8(kRecordBlock66Offset - 1), 0xB0 + ((kRecordBlock66Offset - 1) & 0xFF));

  // The other modes keep bytes 0, 2 and 3 as the game had them.
  for (uint32_t k = 0; k < kRecordBlock66Size; ++k) WriteEmulatedByte(kBlock66 + k, static_cast<uint8_t>(0xC0 + k));
  PrepareGameRamForOtherModes(Record(0x77, 1, 2, 3, 4, 1));
  EXPECT_EQ(Block66(0), 0xC0);
  EXPECT_EQ(Block66(1), Tables().modeTableByte4[2]);
  EXPECT_EQ(Block66(2), 0xC2);
  EXPECT_EQ(Block66(3), 0xC3);
  EXPECT_EQ(Block66(4), Tables().modeTableByte5[3].value);

  // An index at or above its table's length takes entry 0: byte 5 from 5 to 255, byte 6 at 10.
  for (uint32_t r5 : {5u, 6u, 128u, 255u}) {
    PrepareGameRamForModeZero(Record(0, 0, 0, static_cast<uint8_t>(r5), 0, 0));
    EXPECT_EQ(Block66(3), Tables().modeTableByte5[0].value) << r5;
  }
  PrepareGameRamForModeZero(Record(0, 0, 0, 0, 9, 0));
  EXPECT_EQ(Block66(24), Tables().modeTableByte6[9]);
  PrepareGameRamForModeZero(Record(0, 0, 0, 0, 10, 0));
  EXPECT_EQ(Block66(24), Tables().modeTableByte6[0]);

  // Byte 19 packs the flag of the byte-5 entry and the byte-7 pair.
  PrepareGameRamForModeZero(Record(0, 0, 0, 0, 0, 0));  // flag 0, pair {0, 0}
  EXPECT_EQ(Block66(19), 0x50);
  PrepareGameRamForModeZero(Record(0, 0, 0, 1, 0, 1));  // flag 1, pair {1, 5}
  EXPECT_EQ(Block66(19), 0x98);

  // The word at 0x50A424 is the byte-6 entry, never above 255.
  for (uint32_t r6 = 0; r6 < 256; ++r6) {
    WriteEmulatedWord(0x50A424, 0xFFFFFFFF);
    PrepareGameRamForOtherModes(Record(0, 0, 0, 0, static_cast<uint8_t>(r6), 0));
    ASSERT_LE(ReadEmulatedWord(0x50A424), 255u) << r6;
  }
}

// A play mode that begins before the program has run since the board's reset (the work RAM, its
// pointer among it, cleared; so on every start of play after the first) prepares the records
// the program loads when it starts: the backup RAM's block and its mirror, without a warning.
TEST_F(RecordHooksTest, BeforeTheProgramRunsTheBackupRamsBlockIsPrepared) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  ClearWorkRam();
  ASSERT_EQ(ReadEmulatedWord(kGamePointerAddress), 0u);
  PrepareGameRamForModeZero(Record(0x77, 1, 2, 3, 4, 1));
  EXPECT_EQ(Block66(0), Tables().modeTableByte4[2]);
  EXPECT_EQ(Block66(2), 0x77);
  EXPECT_EQ(Block66(3), Tables().modeTableByte5[3].value);
  EXPECT_EQ(Block66(17), Tables().modeTableByte3[1]);
  EXPECT_EQ(Block66(24), Tables().modeTableByte6[4]);
  EXPECT_EQ(ReadEmulatedWord(0x50A424), Tables().modeTableByte6[4]);
  for (uint32_t k : {5u, 16u, 18u, 20u, 65u}) {
    EXPECT_EQ(Block66(k), static_cast<uint8_t>(0xB0 + ((kRecordBlock66Offset + k) & 0xFF))) << k;  // carried over
  }
  // The other modes keep bytes 0, 2 and 3 as the backup RAM had them.
  PrepareGameRamForOtherModes(Record(0x11, 2, 3, 4, 5, 2));
  EXPECT_EQ(Block66(1), Tables().modeTableByte4[3]);
  EXPECT_EQ(Block66(2), 0x77);
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kWarning), 0u);
}

TEST_F(RecordHooksTest, AnAreaOutsideTheWorkRamIsLeftAloneAndLoggedOnce) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  const std::vector<uint8_t> backup(GetBackupRamBase().data(), GetBackupRamBase().data() + kBackupRamSize);
  for (uint32_t p : {0x5FCC80u, 0xFFFFFF00u, 0x5FFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << p);
    WriteEmulatedWord(kGamePointerAddress, p);
    WriteEmulatedWord(0x50A424, 7);
    PrepareGameRamForModeZero(Record(1, 1, 1, 1, 1, 1));
    PrepareGameRamForOtherModes(Record(1, 1, 1, 1, 1, 1));
    EXPECT_TRUE(ReturnedFromProcedure(RowOf(&HookLoadRecordsIntoGame)));  // still returns
    EXPECT_EQ(ReadEmulatedWord(0x50A424), 7u);
    EXPECT_TRUE(std::equal(backup.begin(), backup.end(), GetBackupRamBase().data()));
    EXPECT_EQ(ReadEmulatedByte(kBackupRamMirrorAddress), 0u);
  }
  // The program's own hook with the pointer not set is left alone as well.
  WriteEmulatedWord(kGamePointerAddress, 0);
  EXPECT_TRUE(ReturnedFromProcedure(RowOf(&HookLoadRecordsIntoGame)));
  EXPECT_TRUE(std::equal(backup.begin(), backup.end(), GetBackupRamBase().data()));
  EXPECT_EQ(capture.sink().Count("board.hooks", rex::log::Level::kWarning), 1u);
  // The last byte of an area that still lies in the work RAM.
  EXPECT_TRUE(IsGameRecordAreaInWorkRam(0x600000 - kGameRecordAreaSize));
  EXPECT_FALSE(IsGameRecordAreaInWorkRam(0x600000 - kGameRecordAreaSize + 1));
  EXPECT_FALSE(IsGameRecordAreaInWorkRam(0x4FFFFF));
}

TEST_F(RecordHooksTest, LoadingTheRecordsIntoTheGame) {
  const uint32_t row = RowOf(&HookLoadRecordsIntoGame);
  for (uint32_t online : {0u, 5u}) {
    SCOPED_TRACE(online);
    live::GetOnlineState().region_class = online;  // the online state's mode word
    EXPECT_TRUE(ReturnedFromProcedure(row));
    // The game's blocks went to the backup RAM with the hook's values, and the game's copy of
    // the whole backup RAM was refreshed.
    EXPECT_EQ(GetBackupRamBase().U8(kRecordBlock32Offset + 4), 26);
    EXPECT_EQ(GetBackupRamBase().U8(kRecordBlock32Offset + 5), ReadEmulatedByte(kArea + 0x25));
    const std::array<uint8_t, 7> tail = {22, 22, 22, 54, 54, 54, 31};
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(Block66(25 + k), tail[k]) << k;
    EXPECT_EQ(Block66(18), online ? 2 : 0);
    EXPECT_EQ(Block66(17), 0xC0 + 17);
    for (uint32_t k = 0; k < kBackupRamSize; ++k) {
      ASSERT_EQ(ReadEmulatedByte(kBackupRamMirrorAddress + k), GetBackupRamBase().U8(k)) << k;
    }
  }
}

TEST_F(RecordHooksTest, RecordByteSeventeenReachesTheGame) {
  const uint32_t scaled = RowOf(&HookWriteScaledRecordByte);
  struct Case {
    uint8_t byte17;
    uint16_t written;
  };
  for (const Case c : {Case{30, 1920}, Case{200, 1920}, Case{3, 192}, Case{0, 0}}) {
    WriteEmulatedByte(kArea + 0x51, c.byte17);
    test::i960::ApplyRegisters(cpu(), "r10=0");
    EXPECT_EQ(RunAtSite(scaled), 4);
    EXPECT_EQ(Reg(10), 0u);  // skipped
    EXPECT_EQ(ReadEmulatedByte(0x500028), c.written & 0xFF) << int{c.byte17};
    EXPECT_EQ(ReadEmulatedByte(0x500029), c.written >> 8) << int{c.byte17};
  }
  WriteEmulatedByte(kArea + 0x51, 0x5A);
  test::i960::ApplyRegisters(cpu(), "r10=0");
  EXPECT_EQ(RunAtSite(RowOf(&HookStoreGameByte)), 4);
  EXPECT_EQ(Reg(10), 1u);  // ran
  EXPECT_EQ(ReadEmulatedByte(0x500090), 0x5Au);
}

TEST_F(RecordHooksTest, TheBackupPageGoesToTheSaveLayerAndBack) {
  // A restore before any store changes nothing.
  const std::vector<uint8_t> before(GetBackupRamBase().data(), GetBackupRamBase().data() + kBackupRamSize);
  RestoreBackupRamPage();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), GetBackupRamBase().data()));
  // The store hands the 4 KB page at 0x3000 byte for byte; a restore brings exactly it back.
  StoreBackupRamPage();
  EXPECT_EQ(live::GetStorageState().slots[0].BackupValid(), 1);
  GetBackupRamBase().Fill(0, 0, kBackupRamSize);
  RestoreBackupRamPage();
  for (uint32_t k = 0; k < kBackupRamSize; ++k) {
    const bool in_page = k >= kBackupPageOffset && k < kBackupPageOffset + kBackupPageSize;
    ASSERT_EQ(GetBackupRamBase().U8(k), in_page ? before[k] : 0) << k;
  }
  CopyBackupRamToWorkRam();
  EXPECT_EQ(ReadEmulatedByte(kBackupRamMirrorAddress + 0x3FFF), before[0x3FFF]);
  EXPECT_EQ(ReadEmulatedByte(kBackupRamMirrorAddress + 0x4000), 0u);  // the mirror's end
}

}  // namespace
}  // namespace title::board
