// The boot sequence task: its states, waits, the intro layout, the cue, the draw, and its
// update reached through its title address.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include "title/core/app/app_test_support.h"

namespace title::core {
namespace {

using title::stubs::CallCount;
using title::stubs::JournalOf;

class BootTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    for (const auto& row : TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    ASSERT_NE(BootTask(), nullptr);
    title::stubs::ClearJournal();
  }
  void TearDown() override {
    rex::app::RunExitFunctions();
    CoreTest::TearDown();
  }
  BootSequenceTask& boot() { return *BootTask(); }
  // One task-stage run.
  void Frame() {
    UpdateFrameTiming();
    RunTasks();
  }
};

TEST_F(BootTest, EveryPollDoneReachesTheTitleScreenStateInSixteenUpdates) {
  title::stubs::SetResult("GetSceneObjectTimer", 1000);  // the layout is 10 s in
  title::stubs::SetResult("FindSideHoldingButtons", 1);
  title::stubs::SetResult("IsSceneObjectDone", 0);
  ASSERT_EQ(StartFlowTaskA(), 1);
  EXPECT_STREQ(boot().name, kBootTaskName);
  const uint32_t after_each[] = {2, 5, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  Frame();  // OnStart and the first update
  EXPECT_EQ(CallCount("EnterSharedDeviceMode"), 1u);
  EXPECT_EQ(boot().state(), after_each[0]);
  for (size_t i = 1; i < std::size(after_each); ++i) {
    Frame();
    EXPECT_EQ(boot().state(), after_each[i]) << "update " << i + 1;
  }
  EXPECT_EQ(boot().logo_layout_id(), 646);
  EXPECT_EQ(CallCount("PlayMusicCue title_jingle"), 1u);  // once, at the first update past the cue time
  EXPECT_EQ(boot().cue_time(), kBootCueIdleTime);
  EXPECT_TRUE(IsFlowTaskAAlive());
  EXPECT_TRUE(IsTaskUpdating(boot()));  // waiting for the layout to finish
  title::stubs::SetResult("IsSceneObjectDone", 1);
  Frame();  // finished: the manager ends it and runs OnEnd in the same call
  EXPECT_EQ(boot().state(), 22u);
  EXPECT_TRUE(IsTaskEnding(boot()));
  EXPECT_EQ(JournalOf({"ReleaseSceneObject", "ReleaseBank 7", "ReleaseResourceGroup 8", "LeaveSharedDeviceMode"}),
            (std::vector<std::string>{"ReleaseSceneObject 0x5c0001", "ReleaseBank 7", "ReleaseResourceGroup 8",
                                      "LeaveSharedDeviceMode"}));
  Frame();
  EXPECT_FALSE(IsFlowTaskAAlive());
  // The board phase came after every load, and the emulation task was suspended.
  auto order = JournalOf({"PollSoundDataLoad", "ClearBoardFlags", "StartEmulationTask", "SuspendOrResume",
                          "ResetDisplayListJob"});
  EXPECT_EQ(order, (std::vector<std::string>{"PollSoundDataLoad boot", "ClearBoardFlags", "StartEmulationTask",
                                             "SuspendOrResumeEmulationTask 1", "ResetDisplayListJob"}));
  EXPECT_EQ(EndFlowTaskA(), 0);  // no longer listed
}

TEST_F(BootTest, WaitsRepeatTheirPolls) {
  title::stubs::QueueResults("PollResourceGroup 8", {1, 1});
  title::stubs::QueueResults("IsBankLoaded 2", {1, 1});
  title::stubs::QueueResults("PrepareBoardRun", {0, 0, 0});
  StartFlowTaskA();
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(boot().state(), 2u);
  Frame();
  EXPECT_EQ(boot().state(), 5u);
  while (boot().state() != 8u) Frame();
  Frame();  // bank 0 done, bank 2 not: both are polled again
  Frame();
  EXPECT_EQ(boot().state(), 8u);
  EXPECT_EQ(CallCount("IsBankLoaded 0"), 2u);
  EXPECT_EQ(CallCount("IsBankLoaded 2"), 2u);
  Frame();
  EXPECT_EQ(boot().state(), 9u);
  while (boot().state() != 17u) Frame();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(boot().state(), 17u);
  EXPECT_EQ(CallCount("StartEmulationTask"), 0u);
  Frame();
  EXPECT_EQ(boot().state(), 18u);
}

TEST_F(BootTest, ModeWordChoosesTheLayout) {
  struct Case {
    uint32_t mode;
    int32_t layout;
    uint32_t id2;
    float cue;
  };
  for (Case c : {Case{0, 646, 632, kBootCueTimeA}, Case{1, 647, 638, kBootCueTimeB}, Case{5, 647, 640, kBootCueTimeB}}) {
    title::stubs::SetResult("GetOnlineModeWord", c.mode);
    title::stubs::ClearJournal();
    boot().OnStart();
    boot().Update();
    boot().Update();
    EXPECT_EQ(boot().logo_layout_id(), c.layout);
    EXPECT_EQ(boot().cue_time(), c.cue);
    EXPECT_EQ(JournalOf({"CreateSceneObject"}),
              std::vector<std::string>{fmt::format("CreateSceneObject 0x7000b {} {} 635 0x20000 13", c.layout, c.id2)});
  }
}

TEST_F(BootTest, CueFiresOnlyWithAButtonHeldAndOnlyOnce) {
  boot().OnStart();
  boot().Update();
  boot().Update();  // layout created, cue time A armed
  title::stubs::SetResult("GetSceneObjectTimer", 100);  // 1.0 s: not yet past the cue time
  boot().Update();
  EXPECT_EQ(boot().cue_time(), kBootCueTimeA);
  title::stubs::SetResult("GetSceneObjectTimer", 300);  // past it, but nobody holds a button
  boot().Update();
  EXPECT_EQ(boot().cue_time(), kBootCueIdleTime);
  title::stubs::SetResult("FindSideHoldingButtons", 0);
  boot().Update();
  EXPECT_EQ(CallCount("PlayMusicCue title_jingle"), 0u);
  EXPECT_EQ(CallCount("FindSideHoldingButtons 6"), 1u);
}

TEST_F(BootTest, UpdateGoesThroughItsTitleAddressAndFastBootSkipsTheIntro) {
  rex::ppc::ScopedFunctionRegistry registry;
  static int calls = 0;
  calls = 0;
  // A host-style wrapper: skips the intro logos (state 0 -> 4) and finishes at state 22.
  rex::ppc::RegisterFunction(kBootSequenceUpdateAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    ++calls;
    auto& arena = *rex::memory::CurrentArena();
    const uint32_t record = ctx.Arg32(0);
    const uint32_t state = arena.LoadBe32(record + kBootRecordStateOffset);
    if (state == 0) arena.StoreBe32(record + kBootRecordStateOffset, 4);
    if (state == 22) {
      ctx.SetResult32(1);
      return;
    }
    CoreGuestFunctions()[1].host_function(ctx, base);
  });
  StartFlowTaskA();
  int frames = 0;
  while (IsFlowTaskAAlive() && frames < 40) {
    Frame();
    ++frames;
  }
  EXPECT_FALSE(IsFlowTaskAAlive());
  EXPECT_GT(calls, 10);
  EXPECT_EQ(boot().logo_handle(), 0u);
  EXPECT_EQ(CallCount("RequestResourceGroup 8"), 0u);  // no intro layout at all
  EXPECT_EQ(JournalOf({"CreateSceneObject", "PlayMusicCue", "DrawSceneDescriptorOnce"}).size(), 0u);
  EXPECT_EQ(CallCount("ReleaseBank 7"), 1u);  // OnEnd releases them anyway
  EXPECT_EQ(CallCount("ReleaseResourceGroup 8"), 1u);
  EXPECT_EQ(CallCount("ReleaseSceneObject 0x0"), 0u);
}

TEST_F(BootTest, DrawsTheMessageOverTheLayoutFromStateSix) {
  boot().OnStart();
  boot().Update();
  boot().Update();  // state 5, layout created
  boot().OnDraw();
  EXPECT_EQ(CallCount("DrawSceneDescriptorOnce 0x7000b 646 0"), 0u);  // below state 6: nothing
  boot().Update();  // state 7
  title::stubs::SetResult("GetSceneObjectTimer", 150);
  boot().OnDraw();
  // Box from part 657 (100, 50) to 658 (300, 150); text 20 high, centred: 50 + 50 - 10 = 90.
  auto drawn = JournalOf({"FormatText"});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0], "FormatText 100 90 200 100 13 127 8 [PLEASE DO NOT LOOK TOO CLOSELY] 2048 %s");
  EXPECT_EQ(CallCount("DrawSceneDescriptorOnce 0x7000b 646 1.5"), 1u);
  title::stubs::SetResult("DrawSceneDescriptorOnce.parts", 0);  // parts missing: nothing drawn
  boot().OnDraw();
  EXPECT_EQ(JournalOf({"FormatText"}).size(), 1u);
}

TEST_F(BootTest, StatesAboveTheLastRunNoWork) {
  boot().OnStart();
  boot().set_state(23);
  title::stubs::ClearJournal();
  EXPECT_EQ(boot().Update(), 0u);
  EXPECT_EQ(boot().state(), 23u);
  EXPECT_TRUE(title::stubs::Journal().empty());
  // The guest entry refuses a record that is not the boot task's.
  rex::log::ScopedCapture capture;
  EXPECT_EQ(CallCoreFunction(kBootSequenceUpdateAddress, CoreGuestFunctions()[1].host_function, 0x1234), 0u);
  EXPECT_EQ(capture.sink().Count("title", rex::log::Level::kError), 1u);
}

}  // namespace
}  // namespace title::core

namespace title::core {
namespace {

TEST_F(BootTest, LongWaitsAreReported) {
  title::stubs::SetResult("PollDisplayListJob", 1);  // the job never finishes
  boot().OnStart();
  boot().set_state(20);
  rex::log::ScopedCapture capture;
  for (int i = 0; i < 1201; ++i) boot().Update();  // the first update starts the count
  EXPECT_EQ(boot().state(), 20u);  // still waiting: no time-out
  EXPECT_EQ(capture.sink().Count("title", rex::log::Level::kWarning), 2u);
}

}  // namespace
}  // namespace title::core
