// The boot sequence task: its states, waits, the intro layout, the cue, the draw, and its
// update reached through its title address.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>

#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include <map>

#include "rex/hid/input_system.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/sound/scoped_sound_manager.h"
#include "title/board/board.h"
#include "title/core/app/app_test_support.h"
#include "title/files/resources/resources.h"
#include "title/render/device/render_device.h"

namespace title::core {
namespace {

using title::stubs::CallCount;
using title::stubs::JournalOf;

// Controller 0 holding A, read by the board's input stage, so side 0 holds a button; at the
// end the controller is gone and one more stage leaves the pads released.
class HeldButton {
 public:
  HeldButton() : input_(MakeBackend()) {
    rex::hid::SetCurrentInputSystem(&input_);
    title::board::InitArcadeInputState();
    title::board::RunInputStage();
  }
  ~HeldButton() {
    rex::hid::SetCurrentInputSystem(nullptr);
    title::board::RunInputStage();
  }

 private:
  static std::unique_ptr<rex::hid::PadBackend> MakeBackend() {
    auto pads = std::make_unique<test::hid::ScriptedPadBackend>();
    rex::hid::XInputGamepad a;
    a.buttons = rex::hid::kButtonA;
    pads->SetPad(0, a);
    return pads;
  }
  rex::hid::InputSystem input_;
};

class BootTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    title::render::ConstructRenderGlobals();
    // The file layer as the title's start leaves it: the tables read from the title folder.
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    title::files::InitResourceTables();
    title::files::BuildBankRegistry();
    // The real sound manager over the test kit; cue sheets it loads show in the journal.
    sound_.emplace(std::set<std::string, std::less<>>{"LoadCueSheetFromMemory"});
    for (const auto& row : TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    ASSERT_NE(BootTask(), nullptr);
    title::stubs::ClearJournal();
  }
  void TearDown() override {
    rex::app::RunExitFunctions();
    sound_.reset();
    title::files::ShutdownBankRegistry();
    title::files::ShutdownResourceTables();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    CoreTest::TearDown();
  }
  BootSequenceTask& boot() { return *BootTask(); }
  // Updates the task, pumping the file layer between updates, until it reaches `state` (the
  // loads from the title folder take a few pumps).
  void UpdateToState(uint32_t state) {
    for (int i = 0; i < 500 && boot().state() < state; ++i) {
      title::files::PumpFiles();
      boot().Update();
    }
    ASSERT_EQ(boot().state(), state);
  }
  // One frame's file pump, task-stage run and sound update.
  void Frame() {
    title::files::PumpFiles();
    UpdateFrameTiming();
    RunTasks();
    title::sound::UpdateSound();
  }
  // The cues the sound manager started (on the kit's players).
  std::vector<std::string> StartedCues() { return sound_->kit().Lines("SetPlayerCueByName"); }
  std::optional<test::sound::ScopedSoundManager> sound_;
};

// The loads of group 8 and bank 7 (the intro), as the boot's first wait asks for them.
bool IntroLoaded() {
  return title::files::FindGroupRecord((8u << 17) | 108) != nullptr &&
         title::files::ResolveBankItem((7u << 16) | 1) != 0;
}

TEST_F(BootTest, EveryWaitPassesInOrderUpToTheTitleScreenState) {
  title::stubs::SetResult("GetSceneObjectTimer", 1000);  // the layout is 10 s in
  HeldButton held;
  title::stubs::SetResult("IsSceneObjectDone", 0);
  ASSERT_EQ(StartFlowTaskA(), 1);
  EXPECT_STREQ(boot().name, kBootTaskName);
  files_.default_script.outcome = rex::files::ScriptedFileApi::Outcome::kAtOnce;
  // The states after each update, repeats dropped: the loads from the title folder take a
  // few frames each, every other wait passes at once.
  const std::vector<uint32_t> visited = {2, 5, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  Frame();  // OnStart and the first update
  EXPECT_EQ(title::render::Globals().sharedMode, 1);  // the device is shared while the boot runs
  std::vector<uint32_t> states = {boot().state()};
  for (int frames = 0; boot().state() != 22u && frames < 500; ++frames) {
    Frame();
    if (states.back() != boot().state()) states.push_back(boot().state());
  }
  EXPECT_EQ(states, visited);
  EXPECT_TRUE(IntroLoaded());
  EXPECT_EQ(boot().logo_layout_id(), 646);
  // The music cue, once, at the first update past the cue time.
  EXPECT_EQ(StartedCues(), (std::vector<std::string>{fmt::format("SetPlayerCueByName(1, 0, \"{}\")", kBootCueName)}));
  EXPECT_EQ(boot().cue_time(), kBootCueIdleTime);
  EXPECT_TRUE(IsFlowTaskAAlive());
  EXPECT_TRUE(IsTaskUpdating(boot()));  // waiting for the layout to finish
  title::stubs::SetResult("IsSceneObjectDone", 1);
  Frame();  // finished: the manager ends it and runs OnEnd in the same call
  EXPECT_EQ(boot().state(), 22u);
  EXPECT_TRUE(IsTaskEnding(boot()));
  EXPECT_EQ(JournalOf({"ReleaseSceneObject"}), (std::vector<std::string>{"ReleaseSceneObject 0x5c0001"}));
  EXPECT_EQ(title::render::Globals().sharedMode, 0);  // OnEnd gave the device back
  EXPECT_FALSE(IntroLoaded());  // OnEnd released the intro's group and bank
  Frame();
  EXPECT_FALSE(IsFlowTaskAAlive());
  // The board phase came after every load, and the emulation task was suspended.
  auto order = JournalOf({"kit:LoadCueSheetFromMemory", "ClearBoardFlags", "StartEmulationTask", "SuspendOrResume",
                          "ResetDisplayListJob"});
  EXPECT_EQ(order, (std::vector<std::string>{"kit:LoadCueSheetFromMemory", "ClearBoardFlags", "StartEmulationTask",
                                             "SuspendOrResumeEmulationTask 1", "ResetDisplayListJob"}));
  EXPECT_EQ(EndFlowTaskA(), 0);  // no longer listed
}

TEST_F(BootTest, WaitsRepeatTheirPolls) {
  files_.default_script.pending_polls = 3;  // every read of the title folder takes frames
  title::stubs::QueueResults("PrepareBoardRun", {0, 0, 0});
  StartFlowTaskA();
  // Each wait on loads from the title folder holds its state for frames, then moves on.
  std::map<uint32_t, int> frames_in;
  for (int frames = 0; boot().state() != 17u && frames < 2000; ++frames) {
    Frame();
    ++frames_in[boot().state()];
  }
  ASSERT_EQ(boot().state(), 17u);
  for (uint32_t wait : {2u, 5u, 8u, 11u, 14u}) EXPECT_GT(frames_in[wait], 1) << "state " << wait;
  EXPECT_EQ(frames_in[9], 1);  // no wait of its own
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
    title::live::GetOnlineState().region_class = c.mode;
    title::stubs::ClearJournal();
    boot().OnStart();
    UpdateToState(5);
    EXPECT_EQ(boot().logo_layout_id(), c.layout);
    EXPECT_EQ(boot().cue_time(), c.cue);
    EXPECT_EQ(JournalOf({"CreateSceneObject"}),
              std::vector<std::string>{fmt::format("CreateSceneObject 0x7000b {} {} 635 0x20000 13", c.layout, c.id2)});
  }
}

TEST_F(BootTest, CueFiresOnlyWithAButtonHeldAndOnlyOnce) {
  boot().OnStart();
  UpdateToState(5);  // layout created, cue time A armed
  title::stubs::SetResult("GetSceneObjectTimer", 100);  // 1.0 s: not yet past the cue time
  boot().Update();
  EXPECT_EQ(boot().cue_time(), kBootCueTimeA);
  title::stubs::SetResult("GetSceneObjectTimer", 300);  // past it, but nobody holds a button
  boot().Update();
  EXPECT_EQ(boot().cue_time(), kBootCueIdleTime);
  HeldButton held;  // a button held once the cue time has passed plays nothing
  boot().Update();
  EXPECT_TRUE(sound_->Pending().empty());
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
  while (IsFlowTaskAAlive() && frames < 400) {
    Frame();
    ++frames;
  }
  EXPECT_FALSE(IsFlowTaskAAlive());
  EXPECT_GT(calls, 10);
  EXPECT_EQ(boot().logo_handle(), 0u);
  // No intro layout at all: its group's archive was never opened.
  for (const std::string& open : files_.opens) EXPECT_EQ(open.find("group8"), std::string::npos) << open;
  EXPECT_EQ(JournalOf({"CreateSceneObject", "DrawSceneDescriptorOnce"}).size(), 0u);
  EXPECT_TRUE(StartedCues().empty());
  EXPECT_EQ(CallCount("ReleaseSceneObject 0x0"), 0u);
}

TEST_F(BootTest, DrawsTheMessageOverTheLayoutFromStateSix) {
  boot().OnStart();
  UpdateToState(5);  // layout created
  boot().OnDraw();
  EXPECT_EQ(CallCount("DrawSceneDescriptorOnce 0x7000b 646 0"), 0u);  // below state 6: nothing
  UpdateToState(7);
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
