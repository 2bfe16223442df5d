// The session flow over a running game: what opens the top menu, the pause and its end, the map
// from a decision to the next state, the quit question and the quit, the program hooks' queries,
// and the end of the task while the menu is open.
#include <gtest/gtest.h>

#include <algorithm>

#include "title/board/board.h"
#include "title/core/flow/flow.h"
#include "testing/frontend/menus_fixture.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class SessionFlowTest : public MenusTest {};

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST_F(SessionFlowTest, BackPausesTheGameAndTheTenthCloseStepResumesIt) {
  StartFlow();
  PlayGameSounds();
  ClearEvents();
  Tap(1, pad::kBack);
  Frame();
  EXPECT_EQ(flow().state, 1);
  EXPECT_EQ(flow().side, 1);
  EXPECT_EQ(menu().side, 1);
  EXPECT_EQ(flow().variant, 0);
  EXPECT_EQ(TimingFactor(), 0.0f);
  EXPECT_EQ(CuesOnChannels(true), (std::vector<std::string>{"4:bgm", "2:se2", "3:se3"}));
  EXPECT_EQ(CuesOnChannels(false), (std::vector<std::string>{"1:se1"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"4:0x0"}));

  // Back in the open menu decides row 0 (a plain close); the panel ends after its window closed.
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().window); }));
  Tap(1, pad::kBack);
  ASSERT_TRUE(UntilState(15));
  EXPECT_EQ(flow().countdown, 9);  // the first of ten steps
  for (int step = 2; step < 10; ++step) {
    Frame();
    ASSERT_EQ(flow().state, 15) << step;
    EXPECT_EQ(CuesOnChannels(true).size(), 3u);
  }
  EXPECT_EQ(events(), (std::vector<std::string>{"4:0x0"}));
  Frame();  // the tenth
  EXPECT_EQ(flow().state, 0);
  EXPECT_EQ(TimingFactor(), 1.0f);
  EXPECT_TRUE(CuesOnChannels(true).empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"4:0x0", "5:0x0"}));
}

// A pad of an active side that is unplugged opens the menu for that side (side 0 first); with the
// system UI over the active user's pad, only that user's side opens it.
TEST_F(SessionFlowTest, UnpluggedPadsAndTheSystemUiOpenTheMenuForTheirSide) {
  struct Case {
    std::vector<int> unplugged;
    bool systemUi;
    int32_t activeUser;
    int32_t side;  // -1: stays closed
  };
  const Case cases[] = {
      {{1}, false, -1, 1}, {{0, 1}, false, -1, 0}, {{}, true, 1, 1}, {{}, true, 0, 0},
      {{}, true, 3, -1},   {{}, false, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unplugged " << c.unplugged.size() << " ui " << c.systemUi << " user "
                                    << c.activeUser);
    for (int p = 0; p < 4; ++p) Release(p);
    for (int p : c.unplugged) Unplug(p);
    SetActiveUser(c.activeUser, false);
    SetSystemUiVisible(c.systemUi);
    StartFlow();  // its first update polls
    EXPECT_EQ(flow().side, c.side);
    EXPECT_EQ(flow().state, c.side >= 0 ? 1 : 0);
    StopSessionFlowTask();
    Frames(3);
  }
}

// At a result point of play mode 1 the menu opens for side 0 in variant 1 on a Start press of
// either side, or by itself once the wait word is 0; the tally counts indexes 0 and 1 only.
TEST_F(SessionFlowTest, PlayModeOneResultPointOpensForSideZeroAndCountsTheTally) {
  SetPlayMode(board::kPlayModeJoin);
  StartFlow();
  PlayGameSounds();
  PokeWorkRam8(0x50002B, 9);
  PokeWorkRam8(0x500031, 15);
  PokeWorkRam8(0x500068, 0x02);
  PokeWorkRam32(0x500024, 1);
  PokeWorkRam8(0x500065, 1);
  Frames(2);
  EXPECT_EQ(flow().state, 0);  // no press, the program still waits

  Tap(1, pad::kStart);
  Frame();
  EXPECT_EQ(flow().state, 1);
  EXPECT_EQ(flow().side, 0);
  EXPECT_EQ(flow().variant, 1);
  EXPECT_EQ(menu().variant, 1);
  EXPECT_TRUE(CuesOnChannels(true).empty());  // nothing paused
  EXPECT_EQ(TimingFactor(), 1.0f);            // the stage average stays
  EXPECT_EQ(GetTopMenuTally().counters[1], 1);
  EXPECT_EQ(GetTopMenuTally().lastIndex, 1);

  // Without a press once the wait word is 0; index 2 is kept as the last index, not counted.
  for (uint8_t index : {0, 2}) {
    flow().state = 0;
    PokeWorkRam32(0x500024, 0);
    PokeWorkRam8(0x500065, index);
    EXPECT_EQ(PollTopMenuRequest(flow()), 1);
  }
  EXPECT_EQ(GetTopMenuTally().counters[0], 1);
  EXPECT_EQ(GetTopMenuTally().counters[1], 1);
  EXPECT_EQ(GetTopMenuTally().lastIndex, 2);
  // Any byte off: the ordinary rules (no press: closed).
  PokeWorkRam8(0x500068, 0x01);
  EXPECT_EQ(PollTopMenuRequest(flow()), 0);
}

TEST_F(SessionFlowTest, MapTopMenuChoiceByVariantAndDecidedCode) {
  struct Case {
    int32_t variant;
    int32_t code;  // -1: nothing decided
    int32_t state;
  };
  const Case cases[] = {
      {0, 1, 4},   {0, 2, 6},   {0, 3, 8},   {0, 4, 10},  {0, 6, 16},  {0, 7, 16},  {1, 6, 16},
      {0, 9, 19},  {1, 9, 21},  {0, 8, 14},  {0, 10, 14}, {0, 11, 14}, {0, 5, 14},  {0, -1, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "variant " << c.variant << " code " << c.code);
    flow().variant = c.variant;
    flow().state = 3;
    menu().itemCount = 1;
    menu().rows[0] = {c.code < 0 ? 9 : c.code, 100};
    menu().row = 0;
    menu().decided = c.code < 0 ? 0 : 1;
    EXPECT_EQ(MapTopMenuChoice(flow()), c.state);
  }
  // While the panel task is alive the flow stays in state 3.
  flow().state = 3;
  ASSERT_TRUE(base::StartTask(menu(), "top menu"));
  EXPECT_EQ(MapTopMenuChoice(flow()), 3);
  base::EndTask(menu());
  Frames(3);
}

// Codes 6 and 7 are visible to the program hooks only while decided, through the close and its
// ten steps, until state 18.
TEST_F(SessionFlowTest, ProgramCodesAreVisibleFromTheDecisionUntilStateEighteen) {
  StartFlow();
  OpenWithBack();
  const auto row6 = std::find_if(menu().rows.begin(), menu().rows.end(), [](const TopMenuRow& r) { return r.code == 6; });
  ASSERT_EQ(row6, menu().rows.end());  // not in the player's menu: put one in
  menu().rows[1] = {6, 738};
  menu().row = 1;
  EXPECT_EQ(IsTopMenuCode6Decided(), 0);  // under the cursor, not decided
  Tap(0, pad::kA);
  Frame();
  EXPECT_EQ(menu().decided, 1);
  EXPECT_EQ(IsTopMenuCode6Decided(), 1);
  EXPECT_EQ(IsTopMenuCode7Decided(), 0);
  ASSERT_TRUE(UntilState(17));
  ASSERT_TRUE(UntilState(18, 12));
  EXPECT_EQ(IsTopMenuCode6Decided(), 1);
  Frame();
  EXPECT_EQ(flow().state, 0);
  EXPECT_EQ(IsTopMenuCode6Decided(), 0);
}

// The quit question: preselected answer 1 returns to the top menu; answer 0 quits.
TEST_F(SessionFlowTest, QuitQuestionAnswersAndTheQuit) {
  for (int32_t answer : {1, 0}) {
    SCOPED_TRACE(answer);
    StartFlow();
    OpenWithBack();
    menu().row = 7;  // quit
    ASSERT_EQ(menu().rows[7].code, kTopMenuQuit);
    Tap(0, pad::kA);
    ASSERT_TRUE(UntilState(20));
    EXPECT_EQ(flow().quitQuestion.answer, 1);
    EXPECT_EQ(flow().quitQuestion.inputSideMode, 0);
    EXPECT_STREQ(flow().quitQuestion.message, "<672>");
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(flow().quitQuestion.boxWindow); }));
    if (answer == 0) {
      Tap(0, pad::kUp);
      Frame();
    }
    test::journal::ClearJournal();
    Tap(0, pad::kA);
    ASSERT_TRUE(FramesUntil([&] { return flow().state != 20; }));
    if (answer == 1) {
      EXPECT_EQ(flow().state, 2);
      StopSessionFlowTask();
      Frames(4);
      continue;
    }
    EXPECT_EQ(flow().state, 21);
    SetPlayMode(board::kPlayModeSideZero);
    Frame();  // state 21 ends the task
    Frame();
    EXPECT_FALSE(base::IsTaskAlive(flow()));
    const auto calls = CallsOf({"StoreBackupRamPage", "SetHubByte", "RestartMachine", "ShowNoticeKind2"});
    EXPECT_EQ(calls, (std::vector<std::string>{"StoreBackupRamPage", "SetHubByte 1", "RestartMachine",
                                                 "ShowNoticeKind2"}));
    EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
    EXPECT_EQ(core::GetGameFlow().requested_mode, 2);
  }
}

TEST_F(SessionFlowTest, StateTwentyOneHandsTheBackupPageOverOnlyInPlayModeZero) {
  for (int32_t mode : {board::kPlayModeSideZero, board::kPlayModeJoin, board::kPlayModeOnline}) {
    SCOPED_TRACE(mode);
    SetPlayMode(mode);
    test::journal::ClearJournal();
    flow().state = 21;
    EXPECT_EQ(StepSessionFlow(flow()), 1);
    EXPECT_EQ(test::journal::CallCount("StoreBackupRamPage"), mode == board::kPlayModeSideZero ? 1u : 0u);
    EXPECT_EQ(test::journal::CallCount("RestartMachine"), 1u);
  }
}

// Achievements without a signed-in user: no system-UI task starts, so the next step is back at
// the top menu.
TEST_F(SessionFlowTest, AchievementsReturnToTheTopMenuWhenTheSystemUiIsIdle) {
  flow().state = 10;
  StepSessionFlow(flow());
  EXPECT_EQ(flow().state, 11);
  EXPECT_EQ(live::IsSystemUiTaskIdle(), 1u);
  StepSessionFlow(flow());
  EXPECT_EQ(flow().state, 2);
  flow().state = 22;
  EXPECT_EQ(StepSessionFlow(flow()), 0);
  EXPECT_EQ(flow().state, 22);
}

// Ended while the menu is open: the game is not left paused and no decided code outlives it.
TEST_F(SessionFlowTest, EndingTheTaskWhileTheMenuIsOpenResumesTheGame) {
  StartFlow();
  PlayGameSounds();
  OpenWithBack();
  menu().rows[0] = {7, 739};
  Tap(0, pad::kA);
  ASSERT_TRUE(UntilState(17));
  EXPECT_EQ(IsTopMenuCode7Decided(), 1);
  ClearEvents();
  StopSessionFlowTask();
  Frames(2);
  EXPECT_FALSE(base::IsTaskAlive(flow()));
  EXPECT_TRUE(CuesOnChannels(true).empty());
  EXPECT_EQ(TimingFactor(), 1.0f);
  EXPECT_TRUE(Contains(events(), "5:0x0"));
  EXPECT_EQ(IsTopMenuCode7Decided(), 0);
  EXPECT_EQ(flow().state, 0);
}

// A dialog task built and destroyed without a start is never listed and leaves nothing behind.
TEST_F(SessionFlowTest, DialogConstructedAndDestroyedWithoutAStartLeavesNoTask) {
  const uint32_t listed = ListedTaskCount();
  const auto heaps = HeapBlocksInUse();
  DialogTask* dialog = memory::TitleNew<DialogTask>();
  ConstructDialogTask(dialog);
  EXPECT_EQ(dialog->boxWindow.x, 0.0f);
  EXPECT_EQ(dialog->guideWindow.y, 0.0f);
  EXPECT_TRUE(dialog->boxWindow.partCache.empty());
  EXPECT_FALSE(base::IsTaskListed(*dialog));
  DestroyDialogTask(dialog, 1);
  Frame();
  EXPECT_EQ(ListedTaskCount(), listed);
  EXPECT_EQ(HeapBlocksInUse(), heaps);
}

}  // namespace
}  // namespace title::frontend
