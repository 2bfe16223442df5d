#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/board/hook_fixture.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/hooks/hooks.h"
#include "title/board/input/board_input.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using test::board::HookTest;
using test::journal::JournalOf;
using Calls = std::vector<std::string>;

constexpr uint32_t kFirstObject = 0x540000;
constexpr uint32_t kSecondObject = 0x541000;

class PlayEventHooksTest : public HookTest {
 protected:
  void SetUp() override {
    HookTest::SetUp();
    WriteEmulatedWord(kFirstPlayerObjectWord, kFirstObject);
    WriteEmulatedWord(kSecondPlayerObjectWord, kSecondObject);
    // The player: user 0, signed in and active, recording awards in slot 0.
    live::GetSigninState().signed_in_mask = 1;
    live::GetSigninGlobals().active_user = 0;
    live::GetStorageState().slot_user[0] = 0;
    live::GetStorageState().award_recording[0] = 1;
    ForgetAwards();
  }
  void TearDown() override {
    ResetPlayMode();
    HookTest::TearDown();
  }
  // The player holds no award yet, and none is marked for the award task.
  static void ForgetAwards() {
    for (uint32_t w = 0; w < 4; ++w) live::GetStorageState().slots[0].SetAwardWord(w, 0);
    live::GetProfileSyncRequest() = live::ProfileSyncRequest{};
  }
  // The awards marked for the player since the last look (taken), then the hub flag's calls.
  static Calls Taken() {
    Calls out;
    live::ProfileSyncRequest& r = live::GetProfileSyncRequest();
    for (uint32_t b = 0; b < 32; ++b) {
      if ((r.award_words[0] >> b) & 1u) out.push_back(Event(b));
    }
    r = live::ProfileSyncRequest{};
    for (const std::string& c : JournalOf({"SetHubByte"})) out.push_back(c);
    test::journal::ClearJournal();
    return out;
  }
  // Runs the hook (for a player without awards unless `keep`); what it recorded, after checking
  // that it ran its instruction.
  static Calls Reported(HookHandler handler, bool keep = false) {
    if (!keep) ForgetAwards();
    test::journal::ClearJournal();
    test::i960::ApplyRegisters(cpu(), "r10=0");
    EXPECT_EQ(RunAtSite(RowOf(handler)), 4);
    EXPECT_EQ(Reg(10), 1u) << "the displaced instruction did not run";
    return Taken();
  }
  static void Screen(uint8_t b) { WriteEmulatedByte(0x50002B, b); }
  static void Bytes4C4D(uint8_t result, uint8_t winner) {
    WriteEmulatedByte(0x50004C, result);
    WriteEmulatedByte(0x50004D, winner);
  }
  static std::string Event(uint32_t id) { return fmt::format("award {}", id); }
  static Calls New(uint32_t id) { return {Event(id), "SetHubByte 1"}; }
};

// Each hook with the state that makes its test pass (side 0 on controller 0).
struct EventHook {
  HookHandler handler;
  uint32_t event;
  std::function<void()> setup;
};

std::vector<EventHook> PassingHooks() {
  return {
      {&HookReportIndexedEvent, 2, [] { WriteEmulatedByte(0x500054, 3); }},
      {&HookReportEvent7, 7, [] { test::i960::ApplyRegisters(MainCpu(), "g0=68"); }},
      {&HookReportEvent8A, 8, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r3=0 g8={}", kSecondObject)); }},
      {&HookReportEvent8B, 8, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r4=0 g7={}", kSecondObject)); }},
      {&HookReportEvent9, 9, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r8=2 g7={}", kFirstObject)); }},
      {&HookReportEvent10, 10, [] { WriteEmulatedByte(kFirstObject + 432, 41); }},
      {&HookReportEvent11, 11, nullptr},
  };
}

TEST_F(PlayEventHooksTest, EventsAreRecordedByPlayMode) {
  Screen(9);
  Bytes4C4D(0, 0);
  for (int32_t mode : {kPlayModeSideZero, kPlayModeJoin, kPlayModeOnline, kPlayModeNone}) {
    if (mode == kPlayModeNone) {
      ResetPlayMode();
    } else {
      BeginPlayMode(mode, PlayModeRecord{});
    }
    for (const EventHook& h : PassingHooks()) {
      if (h.setup) h.setup();
      // Events 0-7 only in play mode 0, 8-11 in modes 0 and 1, none in 2 and 3.
      const bool records = mode == kPlayModeSideZero || (mode == kPlayModeJoin && h.event >= 8);
      EXPECT_EQ(Reported(h.handler), records ? New(h.event) : Calls{}) << mode << " " << h.event;
    }
  }
  // A new award raises the hub screen's flag; one the player already has is neither marked nor
  // raises it, nor is one of a player not signed in.
  BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  EXPECT_EQ(Reported(&HookReportEvent11), New(11));
  EXPECT_EQ(Reported(&HookReportEvent11, /*keep=*/true), Calls{});
  live::GetSigninState().signed_in_mask = 0;
  EXPECT_EQ(Reported(&HookReportEvent11), (Calls{"SetHubByte 1"}));  // stored in the slot, marked for nobody
  live::GetSigninGlobals().active_user = live::kNoUser;
  EXPECT_EQ(Reported(&HookReportEvent11), Calls{});
}

TEST_F(PlayEventHooksTest, EachTestAndRegister) {
  BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  Bytes4C4D(0, 0);
  struct Case {
    const char* what;
    HookHandler handler;
    std::function<void()> setup;
    bool reports;
  };
  const Case cases[] = {
      {"indexed: not on the screen", &HookReportIndexedEvent, [] { Screen(8); WriteEmulatedByte(0x500054, 3); }, false},
      {"indexed: winner elsewhere", &HookReportIndexedEvent, [] { Screen(9); Bytes4C4D(0, 1); }, false},
      {"indexed: result elsewhere", &HookReportIndexedEvent, [] { Bytes4C4D(1, 0); }, false},
      {"indexed: 0", &HookReportIndexedEvent, [] { Bytes4C4D(0, 0); WriteEmulatedByte(0x500054, 0); }, false},
      {"indexed: 8", &HookReportIndexedEvent, [] { WriteEmulatedByte(0x500054, 8); }, false},
      {"indexed: 1", &HookReportIndexedEvent, [] { WriteEmulatedByte(0x500054, 1); }, true},
      {"indexed: 7", &HookReportIndexedEvent, [] { WriteEmulatedByte(0x500054, 7); }, true},
      {"7: g0 67", &HookReportEvent7, [] { test::i960::ApplyRegisters(MainCpu(), "g0=67"); }, false},
      {"7: result 2", &HookReportEvent7, [] { test::i960::ApplyRegisters(MainCpu(), "g0=68"); Bytes4C4D(2, 0); }, true},
      {"7: winner 2", &HookReportEvent7, [] { Bytes4C4D(0, 2); }, false},
      {"8A: r3 1", &HookReportEvent8A, [] { Bytes4C4D(0, 0); test::i960::ApplyRegisters(MainCpu(), fmt::format("r3=1 g8={}", kSecondObject)); }, false},
      {"8A: the own object", &HookReportEvent8A, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r3=0 g8={}", kFirstObject)); }, false},
      {"8B: r4 1", &HookReportEvent8B, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r4=1 g7={}", kSecondObject)); }, false},
      {"9: r8 3", &HookReportEvent9, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r8=3 g7={}", kFirstObject)); }, false},
      {"9: the other object", &HookReportEvent9, [] { test::i960::ApplyRegisters(MainCpu(), fmt::format("r8=2 g7={}", kSecondObject)); }, false},
      {"10: type 15, not on the screen", &HookReportEvent10, [] { Screen(0); WriteEmulatedByte(kFirstObject + 432, 15); }, true},
      {"10: type 16", &HookReportEvent10, [] { WriteEmulatedByte(kFirstObject + 432, 16); }, false},
      {"10: the other object's type", &HookReportEvent10, [] { WriteEmulatedByte(kSecondObject + 432, 41); }, false},
      {"11: result 2, not on the screen", &HookReportEvent11, [] { Bytes4C4D(2, 7); }, true},
      {"11: result 3", &HookReportEvent11, [] { Bytes4C4D(3, 0); }, false},
  };
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(Reported(c.handler).size(), c.reports ? 2u : 0u) << c.what;
  }
}

TEST_F(PlayEventHooksTest, SideZerosControllerDecidesWhichObjectIsLocal) {
  BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  Screen(9);
  // The player on controller 2, side 0 standing for slot 0: the bytes compare with 2, the local
  // object is the second and the opposing one the first.
  SetSideSlotMap(0, 1);
  BoardSideRecord(0).pad = 2;
  EXPECT_EQ(GetSideZeroPad(), 2);
  EXPECT_EQ(IsSideZeroOnPadZero(), 0u);
  Bytes4C4D(2, 2);
  EXPECT_EQ(IsIndexedEventCondition(), 1u);
  Bytes4C4D(0, 0);
  EXPECT_EQ(IsIndexedEventCondition(), 0u);
  EXPECT_EQ(IsEvent11Condition(), 0u);
  EXPECT_EQ(IsEvent8Condition(0, kFirstObject), 1u);
  EXPECT_EQ(IsEvent8Condition(0, kSecondObject), 0u);
  test::i960::ApplyRegisters(cpu(), fmt::format("r8=2 g7={}", kSecondObject));
  EXPECT_EQ(IsEvent9Condition(), 1u);
  WriteEmulatedByte(kSecondObject + 432, 15);
  EXPECT_EQ(Reported(&HookReportEvent10), New(10));
  // Side 0 without a controller (-1): its byte reads as 255, and the roles are as on 2.
  BoardSideRecord(0).pad = -1;
  EXPECT_EQ(GetSideZeroPad(), 255);
  Bytes4C4D(255, 255);
  EXPECT_EQ(IsIndexedEventCondition(), 1u);
  EXPECT_EQ(IsEvent11Condition(), 1u);
  EXPECT_EQ(IsEvent8Condition(0, kFirstObject), 1u);
  // On controller 0 the first object is the local one, whatever slot side 0 stands for.
  SetSideSlotMap(1, 0);
  BoardSideRecord(0).pad = 0;
  Bytes4C4D(0, 0);
  EXPECT_EQ(IsIndexedEventCondition(), 1u);
  EXPECT_EQ(IsEvent8Condition(0, kSecondObject), 1u);
  test::i960::ApplyRegisters(cpu(), fmt::format("r8=2 g7={}", kFirstObject));
  EXPECT_EQ(IsEvent9Condition(), 1u);
}

TEST_F(PlayEventHooksTest, TheIndexedReport) {
  BeginPlayMode(kPlayModeSideZero, PlayModeRecord{});
  for (uint32_t v : {0u, 1u, 4u, 7u, 8u, 255u, 0xFFFFFFFFu}) {
    ForgetAwards();
    test::journal::ClearJournal();
    ReportIndexedEvent(v);
    EXPECT_EQ(Taken(), v >= 1 && v <= 7 ? New(v - 1) : Calls{}) << v;
  }
}

}  // namespace
}  // namespace title::board
