#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board/hook_fixture.h"
#include "testing/board/upper_services.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/hooks/hooks.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using test::board::HookTest;
using test::journal::JournalOf;
using Calls = std::vector<std::string>;

class PlayModeHooksTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    memory::SeedRandomStreams();
    memory::InitEventChannels();
    memory::SetEventSystemReady();
  }
  void TearDown() override {
    test::board::ClearTopMenuAnswers();
    memory::ShutdownEventChannels();
    memory::ReleaseRandomStreams();
    ResetPlayMode();
    HookTest::TearDown();
  }
  static void Play(int32_t mode) {
    if (mode == kPlayModeNone) {
      ResetPlayMode();
    } else {
      BeginPlayMode(mode, PlayModeRecord{});
    }
  }
  // Runs the hook at its site: 'R' when it ran the displaced instruction (increment 4, r10
  // counted), 'S' when it skipped it (4, r10 not counted), otherwise the increment's number.
  static std::string Outcome(HookHandler handler) {
    test::i960::ApplyRegisters(cpu(), "r10=0");
    const int32_t increment = RunAtSite(RowOf(handler));
    if (increment == 4) return Reg(10) == 1 ? "R" : "S";
    return std::to_string(increment);
  }
  static void SetGameFlags(uint8_t flags) { WriteEmulatedByte(0x500068, flags); }
};

TEST_F(PlayModeHooksTest, InPlayModeThreeEveryHookRunsItsInstructionAndChangesNothing) {
  Play(kPlayModeNone);
  SetGameFlags(0x02);
  test::board::ForceTopMenuAnswers(1, 1);
  const std::vector<uint8_t> before(GetWorkRamBase().data(), GetWorkRamBase().data() + kWorkRamSize);
  test::i960::ApplyRegisters(cpu(), "r3=0x12345678 r8=5 r9=1 r14=9");
  for (HookHandler h : {&HookJoinWaitingPads, &HookSetVersusWord, &HookOnlineMatchStep, &HookSkipInModeTwo,
                        &HookRandomOfNine, &HookRaiseMatchEventInModeTwo, &HookSyncSessionInModeTwo,
                        &HookVersusSyncPoint, &HookGateOnTopMenuChoice, &HookRedirectInLocalVersus,
                        &HookApplyTopMenuItemSix}) {
    EXPECT_EQ(Outcome(h), "R") << RowOf(h);
  }
  EXPECT_EQ(test::i960::MismatchedRegisters(cpu(), "r3=0x12345678 r8=5 r9=1 r14=9"), "");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), GetWorkRamBase().data()));
  EXPECT_EQ(JournalOf({"ShowNoticeKind", "SyncBoardSession", "ResumeBoardSession", "ResetMatchResync"}),
            (Calls{"ShowNoticeKind0"}));
  // The sound code goes to the sound manager (not set up here) and the procedure returns, in
  // every play mode.
  for (int32_t mode : {kPlayModeNone, kPlayModeSideZero, kPlayModeJoin, kPlayModeOnline}) {
    Play(mode);
    test::i960::ApplyRegisters(cpu(), "g0=0xA00003");
    EXPECT_TRUE(ReturnedFromProcedure(RowOf(&HookPlaySoundCodeFromG0))) << mode;
  }
}

TEST_F(PlayModeHooksTest, TheNineWayChoice) {
  struct Case {
    int32_t mode;
    uint32_t shared;
    uint32_t r3_after;
  };
  for (const Case c : {Case{kPlayModeOnline, 0xFFFFFFFF, 0xABCDEF03}, Case{kPlayModeOnline, 9, 0xABCDEF00},
                       Case{kPlayModeOnline, 17, 0xABCDEF08}, Case{kPlayModeSideZero, 17, 0xABCDEF55}}) {
    Play(c.mode);
    test::journal::SetResult("GetSharedMatchValue", c.shared);
    test::i960::ApplyRegisters(cpu(), "r3=0xABCDEF55");
    EXPECT_EQ(Outcome(&HookRandomOfNine), "R");
    EXPECT_EQ(Reg(kR3), c.r3_after) << c.shared;
  }
  // In local versus the number comes from stream 0.
  Play(kPlayModeJoin);
  memory::CreateRandomStream(99, 0);
  const uint32_t expected = memory::DrawRandomStream(0) % 9;
  memory::CreateRandomStream(99, 0);
  test::i960::ApplyRegisters(cpu(), "r3=0xABCDEF55");
  EXPECT_EQ(Outcome(&HookRandomOfNine), "R");
  EXPECT_EQ(Reg(kR3), 0xABCDEF00u | expected);
}

TEST_F(PlayModeHooksTest, SideOneJoinsByPressingStart) {
  Play(kPlayModeSideZero);
  live::GetSigninGlobals().active_user = 0;  // controller 0's player is signed in
  AssignActivePadToSide(0);  // side 0 takes the signed-in player's controller, side 1 none
  ASSERT_LT(GetSidePadIndex(1), 0);
  // Nobody presses: side 1 stays without a pad and r9 as it was; the instruction ran first.
  test::i960::ApplyRegisters(cpu(), "r9=0x101");
  EXPECT_EQ(Outcome(&HookJoinWaitingPads), "R");
  EXPECT_LT(GetSidePadIndex(1), 0);
  EXPECT_EQ(Reg(kR9), 0x101u);
  // Controller 2 presses START: it joins on side 1 and bit 5 of r9 is set.
  PadInputRecord& pad = BoardPadReader().pads[2];
  pad.connected = 1;
  pad.pressed = kPadStart;
  EXPECT_EQ(Outcome(&HookJoinWaitingPads), "R");
  EXPECT_EQ(GetSidePadIndex(1), 2);
  EXPECT_EQ(Reg(kR9), 0x121u);
  // Once side 1 has its pad nothing more happens; in another mode nobody joins.
  test::i960::ApplyRegisters(cpu(), "r9=0");
  EXPECT_EQ(Outcome(&HookJoinWaitingPads), "R");
  EXPECT_EQ(Reg(kR9), 0u);
  AssignActivePadToSide(0);
  Play(kPlayModeJoin);
  EXPECT_EQ(Outcome(&HookJoinWaitingPads), "R");
  EXPECT_LT(GetSidePadIndex(1), 0);
  EXPECT_EQ(Reg(kR9), 0u);
  pad = PadInputRecord{};
}

TEST_F(PlayModeHooksTest, TheOnlineStartPoint) {
  const uint32_t row = RowOf(&HookOnlineMatchStep);
  Play(kPlayModeOnline);
  test::journal::SetResult("IsNetGameRunning", 1);
  test::journal::SetResult("GetSharedMatchValue", 0x5EED);
  WriteEmulatedWord(0x500020, 0x1234);
  // Held: the match task is not yet active and counting, so nothing is reseeded.
  EXPECT_TRUE(ReturnedFromProcedure(row));
  EXPECT_EQ(ReadEmulatedWord(0x500020), 0x1234u);
  EXPECT_EQ(test::journal::CallCount("ResetMatchResync"), 0u);
  // Active and counting: the resync reset, streams 1 and 3 seeded with the shared value (both
  // then draw the same numbers), 0x500020 cleared; the procedure still returns.
  test::journal::SetResult("IsMatchActiveAndCounting", 1);
  memory::CreateRandomStream(1, 1);
  EXPECT_TRUE(ReturnedFromProcedure(row));
  EXPECT_EQ(test::journal::CallCount("ResetMatchResync"), 1u);
  EXPECT_EQ(ReadEmulatedWord(0x500020), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(memory::DrawRandomStream(1), memory::DrawRandomStream(3));
  memory::CreateRandomStream(0x5EED, 2);
  memory::CreateRandomStream(0x5EED, 1);
  EXPECT_EQ(memory::DrawRandomStream(1), memory::DrawRandomStream(2));
  // The hold is over (or the task is ready, or no session runs, or another mode): the notice
  // overlay goes to kind 0 and the instruction runs.
  struct Case {
    const char* what;
    const char* key;
    uint32_t value;
  };
  for (const Case c : {Case{"hold over", "IsMatchHoldOver", 1}, Case{"ready", "IsMatchActiveAndReady", 1},
                       Case{"no session", "IsNetGameRunning", 0}}) {
    test::journal::ResetJournal();
    test::journal::SetResult("IsNetGameRunning", 1);
    test::journal::SetResult(c.key, c.value);
    EXPECT_EQ(Outcome(&HookOnlineMatchStep), "R") << c.what;
    EXPECT_EQ(test::journal::CallCount("ShowNoticeKind0"), 1u) << c.what;
  }
}

TEST_F(PlayModeHooksTest, VersusWordSyncPointAndSessionSync) {
  // The versus word: 48 in modes 1 and 2; mode 2 also resumes the board session.
  for (int32_t mode : {kPlayModeSideZero, kPlayModeJoin, kPlayModeOnline}) {
    Play(mode);
    test::journal::ClearJournal();
    WriteEmulatedWord(0x500704, 7);
    EXPECT_EQ(Outcome(&HookSetVersusWord), "R");
    EXPECT_EQ(ReadEmulatedWord(0x500704), mode == kPlayModeSideZero ? 7u : 48u) << mode;
    EXPECT_EQ(test::journal::CallCount("ResumeBoardSession"), mode == kPlayModeOnline ? 1u : 0u) << mode;
  }
  // The sync point: with the game's bit 1 in modes 1 and 2, r8 = 0 and the instruction is
  // skipped; the session syncs only with the net flag bit 6 and the word at 0x500024 at 60.
  struct Case {
    int32_t mode;
    uint8_t flags;
    uint32_t bit6;
    uint32_t count;
    const char* outcome;
    uint32_t r8;
    size_t syncs;
  };
  for (const Case c : {Case{kPlayModeJoin, 2, 0, 60, "S", 0, 0}, Case{kPlayModeOnline, 2, 1, 60, "S", 0, 1},
                       Case{kPlayModeOnline, 2, 1, 59, "S", 0, 0}, Case{kPlayModeOnline, 0, 1, 60, "R", 5, 0},
                       Case{kPlayModeSideZero, 2, 1, 60, "R", 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << int{c.flags} << " " << c.bit6 << " " << c.count);
    Play(c.mode);
    test::journal::ClearJournal();
    test::journal::SetResult("IsNetGameFlagBit6", c.bit6);
    SetGameFlags(c.flags);
    WriteEmulatedWord(0x500024, c.count);
    test::i960::ApplyRegisters(cpu(), "r8=5");
    EXPECT_EQ(Outcome(&HookVersusSyncPoint), c.outcome);
    EXPECT_EQ(Reg(kR8), c.r8);
    EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), c.syncs);
  }
  // The session sync of mode 2: the game's bit 1 set and the net flag bit 6 clear.
  for (const Case c : {Case{kPlayModeOnline, 2, 0, 0, "R", 0, 1}, Case{kPlayModeOnline, 2, 1, 0, "R", 0, 0},
                       Case{kPlayModeOnline, 0, 0, 0, "R", 0, 0}, Case{kPlayModeJoin, 2, 0, 0, "R", 0, 0}}) {
    Play(c.mode);
    test::journal::ClearJournal();
    test::journal::SetResult("IsNetGameFlagBit6", c.bit6);
    SetGameFlags(c.flags);
    EXPECT_EQ(Outcome(&HookSyncSessionInModeTwo), c.outcome);
    EXPECT_EQ(test::journal::CallCount("SyncBoardSession"), c.syncs) << c.mode << " " << int{c.flags} << " " << c.bit6;
  }
  Play(kPlayModeOnline);
  EXPECT_EQ(Outcome(&HookSkipInModeTwo), "S");
  Play(kPlayModeJoin);
  EXPECT_EQ(Outcome(&HookSkipInModeTwo), "R");
}

TEST_F(PlayModeHooksTest, TheTopMenuChoicesInLocalVersus) {
  // The gate: without the game's bit 1 it runs; mode 2 skips; modes 0 and 3 run; mode 1 runs
  // with r14 = 0 after item 6 or 7 and skips otherwise.
  struct Gate {
    int32_t mode;
    uint8_t flags;
    uint32_t item6, item7;
    const char* outcome;
    uint32_t r14;
  };
  for (const Gate g : {Gate{kPlayModeJoin, 0, 1, 1, "R", 9}, Gate{kPlayModeOnline, 2, 1, 1, "S", 9},
                       Gate{kPlayModeSideZero, 2, 1, 1, "R", 9}, Gate{kPlayModeNone, 2, 1, 1, "R", 9},
                       Gate{kPlayModeJoin, 2, 1, 0, "R", 0}, Gate{kPlayModeJoin, 2, 0, 1, "R", 0},
                       Gate{kPlayModeJoin, 2, 0, 0, "S", 9}}) {
    Play(g.mode);
    SetGameFlags(g.flags);
    test::board::ForceTopMenuAnswers(static_cast<uint8_t>(g.item6), static_cast<uint8_t>(g.item7));
    test::i960::ApplyRegisters(cpu(), "r14=9");
    EXPECT_EQ(Outcome(&HookGateOnTopMenuChoice), g.outcome) << g.mode << " " << int{g.flags} << g.item6 << g.item7;
    EXPECT_EQ(Reg(kR14), g.r14);
  }
  // The redirect: mode 1 continues at 0xF524; after item 7 the two words take bits 0 and 2.
  for (uint32_t item7 : {0u, 1u}) {
    Play(kPlayModeJoin);
    test::board::ForceTopMenuAnswers(0, static_cast<uint8_t>(item7));
    WriteEmulatedWord(0x500248, 0x10);
    WriteEmulatedWord(0x50024C, 0x12);
    EXPECT_EQ(RunAtSite(RowOf(&HookRedirectInLocalVersus)), 0);
    EXPECT_EQ(GetIp(cpu()), 0xF524u);
    EXPECT_EQ(ReadEmulatedWord(0x500248), item7 ? 0x15u : 0x10u);
    EXPECT_EQ(ReadEmulatedWord(0x50024C), item7 ? 0x17u : 0x12u);
  }
  Play(kPlayModeOnline);
  EXPECT_EQ(Outcome(&HookRedirectInLocalVersus), "R");
  // Item six: in mode 1 the byte at 0x50002A becomes 8, bit 7 of 0x500069 is set and the
  // procedure returns.
  Play(kPlayModeJoin);
  test::board::ForceTopMenuAnswers(1, 1);
  WriteEmulatedWord(0x500068, 0x01020304);
  EXPECT_TRUE(ReturnedFromProcedure(RowOf(&HookApplyTopMenuItemSix)));
  EXPECT_EQ(ReadEmulatedByte(0x50002A), 8u);
  EXPECT_EQ(ReadEmulatedWord(0x500068), 0x01028304u);
  test::board::ForceTopMenuAnswers(0, 1);
  EXPECT_EQ(Outcome(&HookApplyTopMenuItemSix), "R");
}

uint32_t g_event_parameter = 0;
uint32_t g_event_count = 0;
void OnMatchEvent(uint32_t, uint32_t parameter) {
  g_event_parameter = parameter;
  ++g_event_count;
}

TEST_F(PlayModeHooksTest, ChannelFifteenIsRaisedOnlyInModeTwoWithTheGamesBit) {
  ASSERT_NE(memory::SubscribeEvent(kMatchEventChannel, &OnMatchEvent, 0, 1), 0u);
  struct Case {
    int32_t mode;
    uint8_t flags;
    uint32_t raised;
  };
  g_event_count = 0;
  for (const Case c : {Case{kPlayModeOnline, 0x02, 1}, Case{kPlayModeOnline, 0xFD, 0}, Case{kPlayModeJoin, 0x02, 0},
                       Case{kPlayModeSideZero, 0xFF, 0}, Case{kPlayModeOnline, 0x03, 1}}) {
    Play(c.mode);
    SetGameFlags(c.flags);
    const uint32_t count = g_event_count;
    EXPECT_EQ(Outcome(&HookRaiseMatchEventInModeTwo), "R");
    EXPECT_EQ(g_event_count - count, c.raised) << c.mode << " " << int{c.flags};
  }
  // The parameter is the work RAM's emulated address: the game flow reads it through the
  // board's checked accessors.
  EXPECT_EQ(g_event_parameter, kWorkRamStart);
  memory::UnsubscribeEvent(kMatchEventChannel, &OnMatchEvent, 0);
}

}  // namespace
}  // namespace title::board
