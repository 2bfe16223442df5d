// A local run through the production tables on the screen harness, with the real hub, session
// flow and top menu driven by the pads: the title, the hub, single play, the top menu's quit and
// the hub again. The board's calls go to the journal.
#include <gtest/gtest.h>

#include <optional>

#include "testing/core/flow_tables.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/xam/fake_services.h"
#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_steps.h"
#include "title/frontend/frontend.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/hub/hub_constants.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"
#include "testing/board/recording_machine.h"

namespace title::core {
namespace {

namespace pad = test::frontend::pad;

class LocalRunTest : public test::frontend::FrontEndHarness {
 protected:
  test::board::RecordingMachine recording_machine_;
  void SetUp() override {
    FrontEndHarness::SetUp();
    test::journal::ResetJournal();
    test::board::UseMachine(&recording_machine_);
    frontend::ConstructSessionFlowModule();
    frontend::ConstructMenuSubScreen();
    frontend::InstallSoundServices();
    frontend::InitMusicGlobals();
    frontend::InstallBoardFrontendServices();
    frontend::ConstructHubScreen();
    frontend::ConstructHubDialogScreen();
    live::ConstructSignInCheckTask();
    xam_.emplace(test::xam::FakeServices::DefaultConfig(), /*fake_clock=*/false);
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
  }
  void TearDown() override {
    frontend::EndHubScreen();
    frontend::StopSessionFlowTask();
    FrontEndHarness::TearDown();
    live::DestroySignInCheckTask();
    frontend::DestroyHubDialogScreen();
    frontend::DestroyHubScreen();
    frontend::DestroyMenuSubScreen();
    frontend::DestroyMusicGlobals();
    frontend::ClearSessionFlowMap();
    xam_.reset();
    ResetGameFlow();
    board::ResetPlayMode();
    test::board::UseMachine(nullptr);
    test::journal::ResetJournal();
  }
  template <class Predicate>
  bool FlowFramesUntil(Predicate done, int limit = 120) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      UpdateGameFlow();
      Frame();
    }
    return done();
  }
  static GameFlowController& flow() { return GetGameFlow(); }
  static frontend::HubScreen& hub() { return *frontend::HubScreenObject(); }
  static frontend::SessionFlowTask& session() { return *frontend::SessionFlowTaskObject(); }
  bool HubOpen() {
    return flow().current_mode == 2 && flow().current_step == kMenuStep && base::IsTaskListed(hub()) != 0 &&
           frontend::IsWindowOpen(hub().menuWindow);
  }

  std::optional<test::xam::FakeServices> xam_;
};

TEST_F(LocalRunTest, TitleHubSinglePlayTopMenuQuitAndBackToTheHub) {
  // The title waits for a player; user 0 (signed in) presses START.
  InstallFlowUpperCalls();
  InitGameFlow();
  ASSERT_TRUE(FlowFramesUntil([] { return flow().current_step == kTitleStep && flow().step_phase == kFlowPhaseRun; }));
  SetActiveUser(0, false);
  live::GetSigninGlobals().active_user = live::kNoUser;
  Tap(0, pad::kStart);
  // The sign-in check, the save, then the hub in mode 2 with its menu open.
  ASSERT_TRUE(FlowFramesUntil([&] { return HubOpen(); }));
  EXPECT_EQ(live::GetActiveUserIndex(), 0);
  EXPECT_EQ(test::journal::JournalOf({"ShowNotice"}).back(), "ShowNoticeKind2");  // the hub's start

  // Single play: the hub opens its play-start panel, whose confirmation begins play mode 0.
  hub().row = frontend::kHubRowSingle;
  Tap(0, pad::kA);
  ASSERT_TRUE(FlowFramesUntil([] { return frontend::IsWindowOpen(hub().panelA.listWindow); }));
  Frames(2);
  test::journal::ClearJournal();
  Tap(0, pad::kA);
  ASSERT_TRUE(FlowFramesUntil([] { return flow().current_mode == 1 && flow().step_phase == kFlowPhaseRun; }));
  EXPECT_EQ(flow().current_step, 7);
  EXPECT_TRUE(base::IsTaskAlive(session()));
  EXPECT_FALSE(base::IsTaskListed(hub()));
  EXPECT_EQ(test::journal::JournalOf({"RestoreBackupRamPage", "Suspend"}),
            (std::vector<std::string>{"SuspendOrResumeEmulationTask 1", "RestoreBackupRamPage",
                                      "SuspendOrResumeEmulationTask 0"}));

  // The top menu over the game, its quit row and a yes to the question.
  Tap(0, pad::kBack);
  ASSERT_TRUE(FlowFramesUntil([] { return session().state == 3 && frontend::IsWindowOpen(session().topMenu.window); }));
  session().topMenu.row = 7;
  ASSERT_EQ(session().topMenu.rows[7].code, frontend::kTopMenuQuit);
  Tap(0, pad::kA);
  ASSERT_TRUE(FlowFramesUntil([] { return session().state == 20 && frontend::IsWindowOpen(session().quitQuestion.boxWindow); }));
  Tap(0, pad::kUp);
  UpdateGameFlow();
  Frame();
  test::journal::ClearJournal();
  Tap(0, pad::kA);

  // The game leaves, the session flow stops, and the hub starts again with the panel the player
  // left open.
  ASSERT_TRUE(FlowFramesUntil([&] {
    return flow().current_mode == 2 && flow().current_step == kMenuStep && base::IsTaskListed(hub()) != 0 &&
           frontend::IsWindowOpen(hub().panelA.listWindow);
  }));
  EXPECT_EQ(flow().previous_mode, 1);
  EXPECT_FALSE(base::IsTaskAlive(session()));
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  EXPECT_EQ(test::journal::JournalOf({"StoreBackupRamPage", "SetHubByte", "ShowNoticeKind"}).front(), "StoreBackupRamPage");
}

}  // namespace
}  // namespace title::core
