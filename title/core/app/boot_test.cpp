// The boot sequence task: its states, waits, the intro layout, the cue, the draw, and its
// update reached through its title address.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <thread>

#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include <map>
#include <tuple>

#include "rex/hid/input_system.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/resource_builders.h"
#include "testing/display/job_thread_control.h"
#include "testing/frontend/scene_bank_builder.h"
#include "testing/frontend_widgets/message_file_builder.h"
#include "testing/hid/scripted_pad_backend.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/title_values/core_values.h"
#include "testing/board/recording_machine.h"
#include "title/board/board.h"
#include "title/display/display_list/display_list.h"
#include "testing/core/app_fixture.h"
#include "title/files/resources/resources.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/scene/scene_object.h"
#include "title/frontend/text/font.h"
#include "title/frontend/text/text_constants.h"
#include "title/render/device/render_device.h"

namespace title::core {
namespace {

using test::journal::CallCount;
using test::journal::JournalOf;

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

// The intro of bank 7 (test::archive::BootIntroBank): item 11 with the layouts 646 and 647,
// each with the start markers 632, 638 and 640 (times 1, 2 and 3) and the end marker 635, and
// the message box's two anchors, part 657 at (100, 50) at opacity 0.5 and part 658 at
// (300, 150).
constexpr float kIntroEnd = test::archive::kBootIntroEnd;

// The boot's names and cue times of the standard title values, which the fixture installs.
const title::memory::CoreTitleValues& Standard() { return test::title_values::StandardCoreTitleValues(); }

class BootTest : public CoreTest {
 protected:
  test::board::RecordingMachine recording_machine_;
  void SetUp() override {
    CoreTest::SetUp();
    // Bank 7 holds the intro layout as item 11.
    std::vector<test::archive::BankLayout> banks;
    for (uint32_t id : test::archive::kBootBanks)
      banks.push_back({id, "bank" + std::to_string(id), "bank" + std::to_string(id), 0,
                       id == 7 ? test::archive::NameTable{{11, "intro"}}
                               : test::archive::NameTable{{1, "full"}, {2, "empty"}}});
    AddTitleFile("Data/Bank.def", test::archive::BuildBankDefinitionsFile(banks));
    AddTitleFile(test::archive::BootBankFile(7), test::archive::BuildBankArchive(test::archive::BootIntroBank()));
    title::render::ConstructRenderGlobals();
    // The file layer as the title's start leaves it: the tables read from the title folder.
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    title::files::InitResourceTables();
    title::files::BuildBankRegistry();
    // The real sound manager over the test kit; cue sheets it loads show in the journal.
    sound_.emplace(std::set<std::string, std::less<>>{"LoadCueSheetFromMemory"});
    // The scene registry's rows and the boot task's, and the scene task running.
    for (const auto& row : TitleInitializers()) {
      const std::string_view name = row.name;
      if (name == "BootSequenceTask" || name.starts_with("SceneObjectRegistry") || name == "2D scene task" ||
          name == "DrawQueue [96]")
        row.init();
    }
    ASSERT_NE(BootTask(), nullptr);
    title::frontend::StartSceneTask();
    test::board::UseMachine(&recording_machine_);  // the boot's board steps in the journal
    test::journal::ClearJournal();
  }
  void TearDown() override {
    test::board::UseMachine(nullptr);
    title::frontend::FreeMessageTextTable();
    title::frontend::StopSceneTask();
    rex::app::RunExitFunctions();
    sound_.reset();
    title::files::ShutdownBankRegistry();
    title::files::ShutdownResourceTables();
    title::files::ShutdownFileRequests();
    title::files::StopFileSystem();
    title::files::ReleaseFileSystemGuard();
    CoreTest::TearDown();
  }
  void AddTitleFile(const std::string& rel, std::vector<uint8_t> bytes) {
    files_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + rel, std::move(bytes));
  }
  BootSequenceTask& boot() { return *BootTask(); }
  // The intro layout's object, or null.
  title::frontend::SceneObject* Logo() {
    return dynamic_cast<title::frontend::SceneObject*>(title::frontend::LookupSceneObject(boot().logo_handle()));
  }
  // Updates the task, pumping the file layer between updates, until it reaches `state` (the
  // loads from the title folder take a few pumps).
  void UpdateToState(uint32_t state) {
    for (int i = 0; i < 500 && boot().state() < state; ++i) {
      title::files::PumpFiles();
      boot().Update();
    }
    ASSERT_EQ(boot().state(), state);
  }
  // One frame's file pump, task stage, sound update, the draw queue's clear, draws and late calls
  // (the scene objects advance there).
  void Frame() {
    title::files::PumpFiles();
    base::UpdateFrameTiming();
    base::RunTasks();
    title::sound::UpdateSound();
    title::frontend::ClearDrawQueue();
    base::DrawTasks();
    base::RunLateTaskCalls();
  }
  // The cues the sound manager started (on the kit's players).
  std::vector<std::string> StartedCues() { return sound_->kit().Lines("SetPlayerCueByName"); }
  std::optional<test::sound::ScopedSoundManager> sound_;
};

// The boot table job runs on a thread of its own: a frame waits (bounded) until it has ended.
void WaitForTableJob() {
  for (int i = 0; i < 10000 && title::display::DisplayListJobRunning().load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// The loads of group 8 and bank 7 (the intro), as the boot's first wait asks for them.
bool IntroLoaded() {
  return title::files::FindGroupRecord((8u << 17) | 108) != nullptr &&
         title::files::ResolveBankItem((7u << 16) | 11) != 0;
}

TEST_F(BootTest, EveryWaitPassesInOrderUpToTheTitleScreenState) {
  HeldButton held;
  ASSERT_EQ(StartFlowTaskA(), 1);
  EXPECT_STREQ(boot().name, Standard().bootTaskName.c_str());
  files_.default_script.outcome = rex::files::ScriptedFileApi::Outcome::kAtOnce;
  // The states after each update, repeats dropped: the loads from the title folder take a
  // few frames each, every other wait passes at once.
  const std::vector<uint32_t> visited = {2, 5, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22};
  Frame();  // OnStart and the first update
  EXPECT_EQ(title::render::Globals().sharedMode, 1);  // the device is shared while the boot runs
  std::vector<uint32_t> states = {boot().state()};
  for (int frames = 0; boot().state() != 22u && frames < 500; ++frames) {
    WaitForTableJob();
    Frame();
    if (states.back() != boot().state()) states.push_back(boot().state());
  }
  EXPECT_EQ(states, visited);
  EXPECT_TRUE(IntroLoaded());
  EXPECT_EQ(boot().logo_layout_id(), 646);
  const uint32_t logo = boot().logo_handle();
  ASSERT_NE(Logo(), nullptr);
  // The layout plays from its start marker and holds at its end marker; the boot waits for it.
  int frames = 0;
  for (; base::IsTaskUpdating(boot()) && frames < 400; ++frames) {
    EXPECT_LE(Logo()->currentTime, kIntroEnd);
    if (title::frontend::IsSceneObjectDone(logo)) {
      EXPECT_EQ(Logo()->currentTime, kIntroEnd);
    }
    Frame();
  }
  EXPECT_GT(frames, 1);
  EXPECT_LT(frames, 400);
  // The music cue, once, at the first update past the cue time.
  EXPECT_EQ(StartedCues(), (std::vector<std::string>{fmt::format("SetPlayerCueByName(1, 0, \"{}\")", Standard().bootCueName)}));
  EXPECT_EQ(boot().cue_time(), Standard().bootCueIdleTime);
  // Finished: the manager ended it and ran OnEnd, which released the layout (deleted in that
  // frame's late call) and the intro's group and bank.
  EXPECT_EQ(boot().state(), 22u);
  EXPECT_TRUE(base::IsTaskEnding(boot()));
  EXPECT_EQ(boot().logo_handle(), 0u);
  EXPECT_EQ(title::frontend::LookupSceneObject(logo), nullptr);
  EXPECT_EQ(title::render::Globals().sharedMode, 0);  // OnEnd gave the device back
  EXPECT_FALSE(IntroLoaded());
  Frame();
  EXPECT_FALSE(IsFlowTaskAAlive());
  // The board phase came after every load, and the emulation task was suspended.
  auto order = JournalOf({"kit:LoadCueSheetFromMemory", "ClearBoardFlags", "StartEmulationTask", "SuspendOrResume"});
  EXPECT_EQ(order, (std::vector<std::string>{"kit:LoadCueSheetFromMemory", "ClearBoardFlags", "StartEmulationTask",
                                             "SuspendOrResumeEmulationTask 1"}));
  // The boot table job ran to its end on its own thread.
  EXPECT_EQ(title::display::DisplayListJobRecord().state, title::display::kJobFinished);
  EXPECT_EQ(title::display::DisplayListJobRunning().load(), 0u);
  EXPECT_EQ(EndFlowTaskA(), 0);  // no longer listed
}

TEST_F(BootTest, WaitsRepeatTheirPolls) {
  files_.default_script.pending_polls = 3;  // every read of the title folder takes frames
  test::journal::QueueResults("PrepareBoardRun", {0, 0, 0});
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
    float start;  // the time of the start marker 632, 638 or 640
    float cue;
  };
  for (Case c : {Case{0, 646, 1.0f, Standard().bootCueTimeA}, Case{1, 647, 2.0f, Standard().bootCueTimeB},
                 Case{5, 647, 3.0f, Standard().bootCueTimeB}}) {
    title::live::GetOnlineState().region_class = c.mode;
    boot().OnStart();
    UpdateToState(5);
    EXPECT_EQ(boot().logo_layout_id(), c.layout);
    EXPECT_EQ(boot().cue_time(), c.cue);
    const title::frontend::SceneObject* logo = Logo();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->currentTrack.id(), static_cast<uint32_t>(c.layout));
    EXPECT_EQ(logo->playStart, c.start);
    EXPECT_EQ(logo->playEnd, kIntroEnd);
    EXPECT_EQ(logo->currentTime, c.start);
    EXPECT_EQ(logo->flags, title::frontend::kSceneHoldAtEnd);
    EXPECT_EQ(logo->layoutVideoMode, 13);
    boot().OnEnd();
  }
}

TEST_F(BootTest, CueFiresOnlyWithAButtonHeldAndOnlyOnce) {
  boot().OnStart();
  UpdateToState(5);  // layout created, cue time A armed
  float* time = title::frontend::GetSceneObjectTimer(boot().logo_handle());
  ASSERT_NE(time, nullptr);
  *time = 1.0f;  // not yet past the cue time
  boot().Update();
  EXPECT_EQ(boot().cue_time(), Standard().bootCueTimeA);
  *time = 3.0f;  // past it, but nobody holds a button
  boot().Update();
  EXPECT_EQ(boot().cue_time(), Standard().bootCueIdleTime);
  HeldButton held;  // a button held once the cue time has passed plays nothing
  boot().Update();
  EXPECT_TRUE(sound_->Pending().empty());
}

// The task's name and the cue times are the title's values.
TEST_F(BootTest, TheBootsNameAndCueTimesAreTheTitleValuesOnes) {
  memory::CoreTitleValues other = Standard();
  other.bootTaskName = "another boot";
  other.bootCueTimeA = 1.5f;
  other.bootCueIdleTime = -2.0f;
  memory::SetCoreTitleValues(&other);
  ASSERT_EQ(StartFlowTaskA(), 1);
  EXPECT_STREQ(boot().name, "another boot");
  boot().OnStart();
  UpdateToState(5);
  EXPECT_EQ(boot().cue_time(), 1.5f);
  *title::frontend::GetSceneObjectTimer(boot().logo_handle()) = 2.0f;
  boot().Update();
  EXPECT_EQ(boot().cue_time(), -2.0f);
  memory::SetCoreTitleValues(&InstalledTitleValues()->core);
}

TEST_F(BootTest, CueWaitsWhileTheLayoutIsGone) {
  boot().OnStart();
  UpdateToState(5);
  // The layout's object deleted behind the boot's back: the handle is dead and the cue stays
  // armed; nothing reads through it.
  title::frontend::ReleaseSceneObject(boot().logo_handle());
  title::frontend::DeleteReleasedSceneObjects();
  HeldButton held;
  boot().Update();
  boot().OnDraw();
  EXPECT_EQ(boot().cue_time(), Standard().bootCueTimeA);
  EXPECT_TRUE(sound_->Pending().empty());
}

TEST_F(BootTest, UpdateGoesThroughItsTitleAddressAndFastBootSkipsTheIntro) {
  rex::ppc::ScopedFunctionRegistry registry;
  static int calls = 0;
  calls = 0;
  // A host-style wrapper: skips the intro logos (state 0 -> 4) and finishes at state 22.
  rex::ppc::RegisterFunction(memory::kBootSequenceUpdateAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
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
    WaitForTableJob();
    Frame();
    ++frames;
  }
  EXPECT_FALSE(IsFlowTaskAAlive());
  EXPECT_GT(calls, 10);
  EXPECT_EQ(boot().logo_handle(), 0u);
  // No intro layout at all: its group's archive was never opened.
  for (const std::string& open : files_.opens) EXPECT_EQ(open.find("group8"), std::string::npos) << open;
  EXPECT_TRUE(StartedCues().empty());
  EXPECT_EQ(title::frontend::CountSceneObjects(), 0u);
}

TEST_F(BootTest, DrawsTheMessageOverTheLayoutFromStateSix) {
  boot().OnStart();
  UpdateToState(5);  // layout created
  const auto& slot8 = title::frontend::GetDrawQueue()->lists[8];
  boot().OnDraw();
  EXPECT_TRUE(slot8.empty());  // below state 6: nothing
  UpdateToState(7);
  boot().OnDraw();
  // The box from part 657 (100, 50) to 658 (300, 150); the text is 24 high, so its first line
  // is centred at 50 + 50 - 12 = 88, in black at part 657's opacity.
  ASSERT_FALSE(slot8.empty());
  auto* first = dynamic_cast<title::frontend::OverlayShapeItem*>(slot8.front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->position.x, 100.0f);
  EXPECT_EQ(first->position.y, 88.0f);
  EXPECT_EQ(first->videoMode, 13);
  ASSERT_GT(first->vertexCount(), 0u);
  EXPECT_EQ(first->begin()[0].colour[0], 0);
  EXPECT_EQ(first->begin()[0].colour[3], 127);
  EXPECT_EQ(title::frontend::CountSceneObjects(), 1u);  // the evaluation registered nothing
  EXPECT_STREQ(title::frontend::GetMessageText(561), test::archive::kBootMessageText);  // the file's text
  // Without the layout's object nothing is drawn.
  title::frontend::ClearDrawQueue();
  title::frontend::ReleaseSceneObject(boot().logo_handle());
  title::frontend::DeleteReleasedSceneObjects();
  boot().OnDraw();
  EXPECT_TRUE(slot8.empty());
}

TEST_F(BootTest, TheFontLoadsWithTheBoot) {
  boot().OnStart();
  UpdateToState(5);
  EXPECT_EQ(title::frontend::GetFontState().loaded, 0);
  UpdateToState(7);  // the wait of state 5 ended: the font file was read and parsed
  const title::frontend::FontSystem& fonts = title::frontend::GetFontState();
  EXPECT_EQ(fonts.loaded, 1);
  ASSERT_EQ(fonts.faces[1].glyphs.size(), 65536u);  // face 1 from the file
  EXPECT_EQ(title::frontend::GetGlyphCell(fonts.faces[1], 'A').advance, 46);
  EXPECT_EQ(fonts.faces[2].glyphs.size(), 256u);  // no block for face 2: built in
}

TEST_F(BootTest, AMissingFontFileEndsItsWaitWithTheBuiltInFaces) {
  files_.RemoveFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator +
                    test::archive::kBootFontFile);
  rex::log::ScopedCapture capture;
  boot().OnStart();
  UpdateToState(5);
  int polls = 0;
  while (title::frontend::PollFontLoad() && polls < 100) {
    title::files::PumpFiles();
    ++polls;
  }
  EXPECT_LT(polls, 100);
  EXPECT_EQ(title::frontend::GetFontState().faces[1].glyphs.size(), 256u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
}

TEST_F(BootTest, TheMessageTextsLoadWithTheBoot) {
  boot().OnStart();
  UpdateToState(5);
  EXPECT_EQ(title::frontend::GetMessageText(561), nullptr);
  EXPECT_EQ(title::frontend::PollMessageTextLoad(), 1u);  // the wait of state 5 waits on it
  UpdateToState(7);
  EXPECT_EQ(title::frontend::PollMessageTextLoad(), 0u);
  EXPECT_STREQ(title::frontend::GetMessageText(561), test::archive::kBootMessageText);
}

TEST_F(BootTest, ACorruptMessageFileEndsItsWaitWithoutTexts) {
  using test::frontend_widgets::MessageFileBuilder;
  using test::frontend_widgets::MessageFileDamage;
  const std::vector<uint8_t> texts = MessageFileBuilder().Set(561, "text").Build(5273, MessageFileDamage::kOffsetOutside);
  AddTitleFile(test::archive::kBootMessageFile,
               test::archive::ArchiveBuilder().AddStored("message_jp.bin", texts).AddStored("message_en.bin", texts).Build());
  rex::log::ScopedCapture capture;
  boot().OnStart();
  UpdateToState(7);
  EXPECT_EQ(title::frontend::GetMessageText(561), nullptr);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
  // Without its text the message is not drawn.
  boot().OnDraw();
  EXPECT_TRUE(title::frontend::GetDrawQueue()->lists[8].empty());
}

TEST_F(BootTest, StatesAboveTheLastRunNoWork) {
  boot().OnStart();
  boot().set_state(23);
  test::journal::ClearJournal();
  EXPECT_EQ(boot().Update(), 0u);
  EXPECT_EQ(boot().state(), 23u);
  EXPECT_TRUE(test::journal::Journal().empty());
  // The guest entry refuses a record that is not the boot task's.
  rex::log::ScopedCapture capture;
  EXPECT_EQ(CallCoreFunction(memory::kBootSequenceUpdateAddress, CoreGuestFunctions()[1].host_function, 0x1234), 0u);
  EXPECT_EQ(capture.sink().Count("title", rex::log::Level::kError), 1u);
}

}  // namespace
}  // namespace title::core

namespace title::core {
namespace {

TEST_F(BootTest, LongWaitsAreReported) {
  title::display::HoldDisplayListJobForTest(true);  // the job does not finish
  title::display::ResetDisplayListJob();
  boot().OnStart();
  boot().set_state(20);
  rex::log::ScopedCapture capture;
  for (int i = 0; i < 1201; ++i) boot().Update();  // the first update starts the count
  EXPECT_EQ(boot().state(), 20u);  // still waiting: no time-out
  EXPECT_EQ(capture.sink().Count("title", rex::log::Level::kWarning), 2u);
  title::display::HoldDisplayListJobForTest(false);
  for (int i = 0; i < 10000 && title::display::PollDisplayListJob() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace
}  // namespace title::core
