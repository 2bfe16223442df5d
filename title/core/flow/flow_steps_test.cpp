// The title and local-play handlers on the production tables, with the board's recording
// machine, the neighbours' calls outside their objects' lifetime recorded and scripted, the real
// board inputs and the real task manager.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/core/flow_tables.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/live/invites.h"
#include "testing/live/live_records.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/xam/fake_services.h"

#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_steps.h"
#include "title/core/flow/flow_values.h"
#include "testing/memory/memory_fixture.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/live/storage/storage.h"
#include "testing/journal/call_journal.h"
#include "testing/board/recording_machine.h"

namespace title::core {
namespace {

using test::journal::JournalOf;
using test::journal::QueueResults;
using test::journal::SetResult;
using Calls = std::vector<std::string>;

// The start cue's command in the sound command table, and a table that plays it.
const sound::SoundCommandEntry kStartCueTable[] = {{0x00AE130B, 4, "start_cue"}};
const sound::SoundTitleValues kSoundValues = [] {
  sound::SoundTitleValues v = test::archive::StandardSoundValues();
  v.command_table = kStartCueTable;
  return v;
}();

class FlowStepsTest : public memory::MemoryTest {
 protected:
  test::board::RecordingMachine recording_machine_;
  void SetUp() override {
    memory::MemoryTest::SetUp();
    // The real sound manager; its player stops show in the journal as "kit:StopPlayer".
    sound_.emplace(std::set<std::string, std::less<>>{"StopPlayer"}, &kSoundValues);
    test::journal::ResetJournal();
    test::board::UseMachine(&recording_machine_);  // the board's suspend, resume and restart in the journal
    base::AcquireTaskManager();
    base::InitFrameTiming();
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
    InstallBoardFlowServices();  // a play mode's start asks the flow for its mode
    board::ResetPlayMode();
    for (auto& pad : board::BoardPadReader().pads) {
      pad.connected = 0;
      pad.pressed = 0;
    }
    // The Live layer as its start-up leaves it: nobody active, nobody signed in.
    test::live::ResetLiveState();
    live::GetSigninGlobals().active_user = live::kNoUser;
    live::ConstructSignInCheckTask();
    xam_.emplace(test::xam::FakeServices::DefaultConfig(), /*fake_clock=*/false);
  }
  void TearDown() override {
    frontend::SetNoticeDialogSlot(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
    while (base::TaskManagerUseCount() > 0) base::ReleaseTaskManager();
    live::DestroySignInCheckTask();
    test::live::ResetLiveState();
    test::board::UseMachine(nullptr);
    test::journal::ResetJournal();
    sound_.reset();
    xam_.reset();
    memory::MemoryTest::TearDown();
  }
  // Menu music sounding on a channel, so that a stop of the music reaches the kit.
  static void PlayMenuMusicCue() {
    sound::PlayMusicCue("menu");
    sound::UpdateSound();
  }
  std::optional<test::sound::ScopedSoundManager> sound_;
  // The console services, as the Live layer's presence and settings calls reach them.
  std::optional<test::xam::FakeServices> xam_;
  static void SignIn(uint32_t mask) {
    live::GetSigninState().signed_in_mask = mask;
    live::GetSigninState().signed_in_count = static_cast<uint32_t>(std::popcount(mask));
  }
  static void BeginPlay(int32_t mode) { board::BeginPlayMode(mode, board::PlayModeRecord{}); }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateGameFlow();
      base::RunTasks();
    }
  }
  GameFlowController& flow() { return GetGameFlow(); }
};

TEST_F(FlowStepsTest, WaitForPlayerPrefersAQueuedInvite) {
  struct Case {
    const char* what;
    uint32_t invite;      // HasPendingInviteFor(-1)
    int32_t invite_user;  // PeekPendingInviteUser
    int32_t pressing;     // the pad pressing START, or -1
    bool found;
    Calls calls;
    int32_t active;  // the active user afterwards
  };
  const Case cases[] = {
      {"an invite wins over a pad press", 1, 2, 0, true, {}, 2},
      {"an invite of no known user: the pads are not read", 1, -1, 1, false, {}, -1},
      {"a pad press plays the start cue", 0, -1, 1, true, {"4:start_cue"}, 1},
      {"nobody", 0, -1, -1, false, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::journal::ResetJournal();
    sound::StopMusic();
    live::ClaimActiveUser(live::kNoUser);
    if (c.invite != 0) {
      test::live::PlantAnnouncedInvite(c.invite_user);
    } else {
      test::live::ClearInvites();
    }
    for (int32_t i = 0; i < 4; ++i) {
      board::BoardPadReader().pads[static_cast<size_t>(i)].connected = 1;
      board::BoardPadReader().pads[static_cast<size_t>(i)].pressed = i == c.pressing ? uint32_t{board::kPadStart} : 0u;
    }
    EXPECT_EQ(FlowStepWaitForPlayer(), c.found);
    EXPECT_EQ(sound_->Pending(), c.calls);
    EXPECT_EQ(live::GetActiveUserIndex(), c.active);
  }
}

TEST_F(FlowStepsTest, SignInCheck) {
  struct Case {
    const char* what;
    uint32_t running;
    int32_t active_user;
    uint32_t signed_in;
    bool finished;
    bool back_to_title;
    Calls calls;
    bool slots_reset;  // the player context dropped: slot 0 back at its defaults
  };
  const Calls kAccepted = {"ResetHubFields"};
  const Case cases[] = {
      {"the check task still runs", 1, 1, 1, false, false, {}, false},
      {"an active user who is not signed in", 0, 1, 0, true, true, {}, false},
      {"a signed-in active user", 0, 1, 1, true, false, kAccepted, true},
      {"no active user at all", 0, -1, 0, true, false, kAccepted, false},  // nobody's slots to drop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::journal::ResetJournal();
    BeginPlay(1);  // (asks for mode 1; the switch below forgets that)
    SetFlowMode(0, 3);
    live::GetSigninGlobals().active_user = c.active_user;
    SignIn(c.signed_in != 0 && c.active_user >= 0 ? 1u << c.active_user : 0u);
    if (c.running != 0) base::StartTask(*live::SignInCheckTaskObject(), "sign-in check");
    live::GetStorageState().slots[0].SetOption(1, 9);
    test::journal::ClearJournal();
    xam_->calls.clear();
    EXPECT_EQ(FlowStepWaitSignInCheck(), c.finished);
    EXPECT_EQ(JournalOf({"ResetHubFields"}), c.calls);
    // An accepted, signed-in player's presence is published (game-flow mode 0: presence 1).
    EXPECT_EQ(xam_->CallsOf({"SetUserContextValue"}),
              !c.calls.empty() && c.signed_in != 0 ? Calls{fmt::format("SetUserContextValue {} 0x8001 1", c.active_user)}
                                                  : Calls{});
    EXPECT_EQ(live::GetStorageState().slots[0].Option(1), c.slots_reset ? 5 : 9);
    EXPECT_EQ(flow().step_change_pending, c.back_to_title ? 1 : 0);
    if (c.back_to_title) {
      EXPECT_EQ(flow().requested_step, kTitleStep);
    }
    // The accepted player starts without a play mode.
    EXPECT_EQ(board::GetPlayMode(), c.calls.empty() ? board::kPlayModeJoin : board::kPlayModeNone);
    if (c.running != 0) base::EndTask(*live::SignInCheckTaskObject());
    for (int i = 0; i < 8 && live::IsSignInCheckRunning(); ++i) base::RunTasks();
    ASSERT_FALSE(live::IsSignInCheckRunning());
  }
}

TEST_F(FlowStepsTest, SignInCheckStepEndsInTheFrameTheTaskGoesAndAFailureReturnsToTheTitle) {
  SetFlowMode(0, 3);
  live::ClaimActiveUser(0);  // user 0 is active but not signed in
  Frames(2);
  EXPECT_EQ(JournalOf({"ShowNotice"}), (Calls{"ShowNoticeKind2"}));
  EXPECT_TRUE(live::IsSignInCheckRunning());
  EXPECT_EQ(flow().step_left, 0);
  // The step waits while the task is listed and finishes in the frame in which it has gone.
  for (int i = 0; i < 8 && flow().step_left == 0; ++i) {
    if (i == 2) live::GetSigninState().sign_in_requested = 0;  // the sign-in dialog has closed
    const bool running = live::IsSignInCheckRunning();
    UpdateGameFlow();
    EXPECT_TRUE(flow().step_left == 0 || !running) << "the step waits while the check runs";
    base::RunTasks();
  }
  EXPECT_FALSE(live::IsSignInCheckRunning());
  EXPECT_EQ(flow().step_left, 1);
  EXPECT_EQ(flow().current_step, 3);
  test::journal::ClearJournal();
  Frames(1);
  EXPECT_EQ(flow().current_mode, 0);
  EXPECT_EQ(flow().current_step, kTitleStep);
  EXPECT_EQ(JournalOf({"ShowNotice"}), (Calls{"ShowNoticeKind3"}));
  EXPECT_EQ(live::GetActiveUserIndex(), live::kNoUser);
}

// A notice dialog that stays until the test lets it finish.
class NoticeTask final : public base::Task {
 public:
  uint8_t OnUpdate() override { return done ? 1 : 0; }
  bool done = false;
};

TEST_F(FlowStepsTest, FlowTasksWithAndWithoutTheNoticeDialog) {
  // Without a boot task or a notice dialog both steps finish at once; the overlay colour is set
  // for the boot and reset after it to the title's play colour.
  const FlowTitleValues colours{0x112233FFu, 0x44556600u};
  SetFlowTitleValues(&colours);
  render::SetBackgroundColorWord(0x12345678u);
  SetFlowMode(0, kNoFlowStep);
  Frames(1);
  EXPECT_EQ(flow().current_step, 0);
  EXPECT_EQ(flow().step_left, 1);
  uint32_t background = 0;
  render::GetBackgroundColorWord(&background);
  EXPECT_EQ(background, colours.playBackgroundColour);
  SetFlowTitleValues(nullptr);
  Frames(1);
  EXPECT_EQ(flow().current_step, 1);
  EXPECT_EQ(flow().step_left, 1);
  Frames(1);
  EXPECT_EQ(flow().current_step, kTitleStep);

  // With the dialog, step 1 waits while it is alive and goes on once the task manager ended it.
  NoticeTask notice;
  frontend::SetNoticeDialogSlot(&notice);
  ResetGameFlow();
  SetFlowMode(0, 1);
  Frames(3);
  EXPECT_EQ(flow().current_step, 1);
  EXPECT_EQ(flow().step_left, 0);
  EXPECT_TRUE(base::IsTaskAlive(notice));
  notice.done = true;
  for (int i = 0; i < 5 && flow().step_left == 0; ++i) {
    const uint8_t alive = base::IsTaskAlive(notice);
    UpdateGameFlow();
    EXPECT_TRUE(flow().step_left == 0 || alive == 0) << "the step waits while the dialog is alive";
    base::RunTasks();
  }
  EXPECT_EQ(base::IsTaskAlive(notice), 0);
  EXPECT_EQ(flow().step_left, 1);
  Frames(1);
  EXPECT_EQ(flow().current_step, kTitleStep);
}

TEST_F(FlowStepsTest, EnteringTheGameRestoresTheBackupPageInPlayModeZeroOnly) {
  struct Case {
    int32_t play_mode;
    Calls calls;
  };
  const Case cases[] = {
      {0, {"kit:StopPlayer", "RestoreBackupRamPage", "SuspendOrResumeEmulationTask 0", "ShowNoticeKind0"}},
      {1, {"kit:StopPlayer", "SuspendOrResumeEmulationTask 0", "ShowNoticeKind1"}},
      {2, {"kit:StopPlayer", "SuspendOrResumeEmulationTask 0", "ShowNoticeKind0"}},
  };
  // The menu music stops first.
  const std::initializer_list<std::string_view> watched = {"kit:StopPlayer", "RestoreBackupRamPage", "Suspend",
                                                           "ShowNotice", "UpdatePresence", "StartSessionFlowTask"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.play_mode);
    BeginPlay(c.play_mode);
    PlayMenuMusicCue();
    test::journal::ClearJournal();
    EXPECT_TRUE(FlowStepEnterGame());
    EXPECT_EQ(JournalOf(watched), c.calls);
  }
  // From the hub into a local game of play mode 0: the hub's leave suspends the board, the
  // session flow starts, then the page comes back before the board runs.
  ResetGameFlow();
  SetFlowMode(2, kNoFlowStep);
  Frames(1);
  BeginPlay(0);  // asks for mode 1
  PlayMenuMusicCue();
  test::journal::ClearJournal();
  Frames(2);
  EXPECT_EQ(flow().current_mode, 1);
  EXPECT_EQ(flow().current_step, 7);
  EXPECT_EQ(JournalOf(watched),
            (Calls{"SuspendOrResumeEmulationTask 1", "StartSessionFlowTask", "kit:StopPlayer", "RestoreBackupRamPage",
                   "SuspendOrResumeEmulationTask 0", "ShowNoticeKind0"}));
  EXPECT_TRUE(IsCurrentStepPausable());  // the running game may be paused
}

// The storage events as their event channels raise them, none pending before.
void RaiseStorageEvents(uint32_t a, uint32_t b) {
  live::SetStorageEventsEnabled(1);
  while (live::TakeStorageEventA() || live::TakeStorageEventB()) {
  }
  if (a != 0) live::RaiseStorageEventA(0, 0);
  if (b != 0) live::RaiseStorageEventB(0, 0);
}

TEST_F(FlowStepsTest, CaptureBackupActsOnEventAAndDropsBInTheSameFrame) {
  BeginPlay(0);
  SetFlowMode(1, kNoFlowStep);
  RaiseStorageEvents(1, 1);
  test::journal::ClearJournal();
  EXPECT_FALSE(FlowStepCaptureBackup());
  EXPECT_EQ(JournalOf({"RestartMachine", "StoreBackupRamPage", "SetHubByte"}), (Calls{"RestartMachine"}));
  EXPECT_FALSE(live::TakeStorageEventB());  // B was taken and is gone
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  EXPECT_EQ(flow().mode_change_pending, 1);
  EXPECT_EQ(flow().requested_mode, 0);
  EXPECT_EQ(flow().step_change_pending, 1);
  EXPECT_EQ(flow().requested_step, kTitleStep);
  // The game step leaves, the session flow stops, and the title follows.
  Frames(3);
  EXPECT_EQ(flow().current_mode, 0);
  EXPECT_EQ(flow().current_step, kTitleStep);
  EXPECT_EQ(test::journal::CallCount("StopSessionFlowTask"), 1u);
}

TEST_F(FlowStepsTest, EventBRestartsTheBoardAndStoresThePageOnlyInPlayModeZero) {
  struct Case {
    int32_t play_mode;
    Calls calls;
  };
  const Case cases[] = {
      {0, {"StoreBackupRamPage", "SetHubByte 1", "RestartMachine"}},
      {1, {"RestartMachine"}},
      {2, {"RestartMachine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.play_mode);
    ResetGameFlow();
    BeginPlay(c.play_mode);
    SetFlowMode(1, kNoFlowStep);
    RaiseStorageEvents(0, 1);
    test::journal::ClearJournal();
    EXPECT_FALSE(FlowStepCaptureBackup());
    EXPECT_EQ(JournalOf({"RestartMachine", "StoreBackupRamPage", "SetHubByte"}), c.calls);
    EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
    EXPECT_EQ(flow().requested_mode, 2);
    EXPECT_EQ(flow().step_change_pending, 0);
  }
  // The watcher without the board: the same requests, no restart.
  ResetGameFlow();
  SetFlowMode(4, kNoFlowStep);
  RaiseStorageEvents(1, 1);
  test::journal::ClearJournal();
  EXPECT_FALSE(FlowStepWatchStorageEvents());
  EXPECT_EQ(flow().requested_mode, 0);
  EXPECT_EQ(flow().requested_step, kTitleStep);
  RaiseStorageEvents(0, 1);
  EXPECT_FALSE(FlowStepWatchStorageEvents());
  EXPECT_EQ(flow().requested_mode, 2);
  EXPECT_EQ(test::journal::CallCount("RestartMachine"), 0u);
}

TEST_F(FlowStepsTest, MenuWatcherActsInStepsFourAndFiveOnlyAndAlwaysConsumes) {
  struct Case {
    int32_t step;
    uint32_t a, b;
    uint32_t invite;       // HasPendingInviteFor(active user)
    int32_t request;       // the requested step, or -1 for none
  };
  const Case cases[] = {
      {4, 1, 0, 0, kTitleStep},  {5, 1, 0, 0, kTitleStep},  {4, 1, 1, 1, kTitleStep},
      {4, 0, 1, 1, kMenuInviteStep}, {5, 0, 1, 1, -1},        {4, 0, 1, 0, kTitleStep},
      {5, 0, 1, 0, kTitleStep},  {2, 1, 0, 0, -1},           {3, 0, 1, 0, -1},
      {6, 1, 1, 1, -1},          {4, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " A " << c.a << " B " << c.b << " invite " << c.invite);
    test::journal::ResetJournal();
    ResetGameFlow();
    SetFlowMode(2, c.step);
    ASSERT_EQ(flow().current_step, c.step);
    RaiseStorageEvents(c.a, c.b);
    if (c.invite != 0) {
      test::live::PlantAnnouncedInvite(0);  // no active user: anybody's invite counts
    } else {
      test::live::ClearInvites();
    }
    EXPECT_FALSE(FlowStepWatchStorageInMenu());
    EXPECT_FALSE(live::TakeStorageEventA());
    EXPECT_FALSE(live::TakeStorageEventB());
    EXPECT_EQ(flow().mode_change_pending, 0);
    EXPECT_EQ(flow().step_change_pending, c.request >= 0 ? 1 : 0);
    if (c.request >= 0) {
      EXPECT_EQ(flow().requested_step, c.request);
    }
  }
}

TEST_F(FlowStepsTest, OneShotHandlersInTheirOrder) {
  struct Case {
    const char* what;
    bool (*handler)();
    uint32_t storage;  // IsStorageAvailable
    Calls calls;
  };
  const Case cases[] = {
      {"start of the sign-in check", FlowStepStartSignInCheck, 0, {"ShowNoticeKind2"}},
      {"sign-out of every user", FlowStepSignOutUsers, 0, {"ShowNoticeKind3", "kit:StopPlayer"}},
      {"leaving the game", FlowStepLeaveGame, 0, {"ShowNoticeKind2", "SuspendOrResumeEmulationTask 1"}},
      {"stop of the session flow", FlowStepStopSessionFlow, 0, {"StopSessionFlowTask"}},
      {"board suspended", FlowStepSuspendBoard, 0, {"SuspendOrResumeEmulationTask 1"}},
      {"board paused", FlowStepPauseBoard, 0, {"SuspendOrResumeEmulationTask 1"}},
      {"the save without storage", FlowStepStartBackupSave, 0, {"ShowNoticeKind2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::journal::ResetJournal();
    // Storage is available while the active user is signed in.
    live::GetSigninState().signed_in_mask = c.storage != 0 ? 1u : 0u;
    live::GetSigninGlobals().active_user = c.storage != 0 ? 0 : -1;
    PlayMenuMusicCue();  // the sign-out stops it
    test::journal::ClearJournal();
    EXPECT_TRUE(c.handler());
    EXPECT_EQ(JournalOf({"Show", "Start", "Stop", "Suspend", "Update", "Request", "kit:"}), c.calls);
  }
  // The sign-in check was started; the sign-out left nobody active and nobody taking part.
  EXPECT_TRUE(live::IsSignInCheckRunning());
  live::ClaimActiveUser(2);
  for (int32_t u = 0; u < 4; ++u) live::SetUserParticipating(u, 1);
  sound::MenuTrackSlot() = 7;
  FlowStepSignOutUsers();
  EXPECT_EQ(sound::MenuTrackSlot(), 0);  // the menu music starts over at its first track
  EXPECT_EQ(live::GetActiveUserIndex(), live::kNoUser);
  EXPECT_EQ(live::GetSigninState().participating_mask, 0u);
  // Stopping the session flow also resets the play mode, and leaves the active user's pad on
  // side 0 alone, so that the hub's panels (which read side 0) take the player's presses.
  BeginPlay(1);
  live::GetSigninState().signed_in_mask = 1;
  live::GetSigninGlobals().active_user = 0;
  board::AssignActivePadToSide(0);
  FlowStepStopSessionFlow();
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  EXPECT_EQ(board::GetSidePadIndex(0), 0);
  EXPECT_EQ(board::GetSidePadIndex(1), -1);
  // With storage the player's save is loaded into slot 0 (a new one offered), not written over.
  live::ConstructSaveContextObject();
  live::ConstructSaveDataRequestTask();
  live::GetSigninState().signed_in_mask = 1;
  live::GetSigninGlobals().active_user = 0;
  live::GetStorageState().slot_user[0] = 0;
  EXPECT_TRUE(FlowStepStartBackupSave());
  ASSERT_EQ(live::IsSaveDataTaskIdle(), 0);
  EXPECT_EQ(live::SaveContextObject()->kind, live::kSaveKindLoad);
  EXPECT_EQ(live::SaveContextObject()->offer_new, 1);
  EXPECT_EQ(live::SaveContextObject()->auto_mode, 0);
  EXPECT_EQ(live::SaveContextObject()->payload, live::GetStorageState().slots[0].bytes);
  base::EndTask(*live::SaveDataRequestTaskObject());
  for (int i = 0; i < 5 && base::IsTaskListed(*live::SaveDataRequestTaskObject()); ++i) base::RunTasks();
  live::DestroySaveDataRequestTask();
  live::DestroySaveContextObject();
  live::GetStorageState().slot_user[0] = live::kNoUser;
}

TEST_F(FlowStepsTest, SaveWaitsHoldUntilTheSaveDataTaskHasGone) {
  live::ConstructSaveContextObject();
  live::ConstructSaveDataRequestTask();
  base::Task& save = *live::SaveDataRequestTaskObject();
  base::StartTask(save, "save data");
  EXPECT_FALSE(FlowStepSuspendWhenSaveIdle());
  EXPECT_FALSE(FlowStepIsSaveDataIdle());
  EXPECT_EQ(test::journal::CallCount("SuspendOrResumeEmulationTask 1"), 0u);
  base::EndTask(save);
  for (int i = 0; i < 5 && base::IsTaskListed(save); ++i) base::RunTasks();
  EXPECT_TRUE(FlowStepSuspendWhenSaveIdle());
  EXPECT_EQ(test::journal::CallCount("SuspendOrResumeEmulationTask 1"), 1u);
  EXPECT_TRUE(FlowStepIsSaveDataIdle());
  live::DestroySaveDataRequestTask();
  live::DestroySaveContextObject();
}

TEST_F(FlowStepsTest, TheGameProgramsFlowReachesTheTitleAndWaitsThere) {
  // The production tables from start-up, with every neighbour at its stand-in's default: the
  // boot, the notice and then the title, which waits for a player.
  InstallFlowUpperCalls();
  InitGameFlow();
  Frames(8);
  EXPECT_EQ(flow().current_mode, 0);
  EXPECT_EQ(flow().current_step, kTitleStep);
  EXPECT_EQ(flow().step_phase, kFlowPhaseRun);
  // A player presses START (user 0, signed in): sign-in check, the save, then the hub in mode 2.
  SignIn(1);
  board::BoardPadReader().pads[0].connected = 1;
  board::BoardPadReader().pads[0].pressed = board::kPadStart;
  Frames(1);
  board::BoardPadReader().pads[0].pressed = 0;
  Frames(8);
  EXPECT_EQ(flow().current_mode, 2);
  EXPECT_EQ(flow().current_step, kMenuStep);
  // The check asked for the settings once (the platform has nobody signed in: no read follows).
  EXPECT_EQ(xam_->CallsOf({"ReadProfileSettingsRequest"}).size(), 1u);
  EXPECT_EQ(live::GetActiveUserIndex(), 0);
  EXPECT_FALSE(live::IsSignInCheckRunning());
}

}  // namespace
}  // namespace title::core
