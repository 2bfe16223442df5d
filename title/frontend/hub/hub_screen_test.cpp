// The hub: invite routing, the pending backup save, re-opening the screen the player left, the
// quit question, the achievements view holding the menu, and a child screen's return.
#include <gtest/gtest.h>

#include <optional>

#include "testing/frontend/hub_backup.h"
#include "testing/live/invites.h"
#include "testing/xam/fake_services.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/online_menu.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

int g_backup_requests = 0;
void CountBackupRequest(uint8_t only_if_auto_save, int32_t user) {
  EXPECT_EQ(only_if_auto_save, 1);
  EXPECT_EQ(user, -1);
  ++g_backup_requests;
}

class HubTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    ConstructOnlineMenu(test::frontend::ScriptedOnlineMenuServices());
    InstallBoardFrontendServices();
    ConstructHubScreen();
    ConstructHubDialogScreen();
    core::ResetGameFlow();
    g_backup_requests = 0;
    test::frontend::SetHubBackupRequest(CountBackupRequest);
  }
  void TearDown() override {
    EndHubScreen();
    FramesUntil([&] { return base::IsTaskListed(hub()) == 0 && !IsMainMenuAlive() && !IsOnlineMenuAlive(); }, 120);
    MainMenuTest::TearDown();
    test::frontend::SetHubBackupRequest(nullptr);
    base::GlobalFrameTiming().exit_request = 0;
    DestroyHubDialogScreen();
    DestroyHubScreen();
    DestroyOnlineMenu();
  }

  HubScreen& hub() { return *HubScreenObject(); }
  HubDialogScreen& dialog() { return *HubDialogScreenObject(); }

  // Starts the hub and runs frames until its menu window is open.
  void OpenHub() {
    ASSERT_TRUE(StartHubScreen());
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(hub().menuWindow); }, 40));
  }
  // Ends the hub and runs frames until it has left the task list.
  void CloseHub() {
    EndHubScreen();
    ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0; }, 40));
  }
  void MoveTo(int32_t row) {
    while (hub().row < row) Tap(0, pad::kDown), Frame();
    ASSERT_EQ(hub().row, row);
  }
};

// An accepted invite decides the hub's start: another user's goes back to the flow, the active
// user's without the privilege drops the invite and re-opens the match-type screen, with the
// privilege and no network game it goes to online play with match type 1.
TEST_F(HubTest, InviteRouting) {
  struct Case {
    const char* what;
    uint32_t activeUsersInvite;
    bool privilege;
    int32_t mode;
    int32_t step;  // -1: none requested
    bool hubEnds;
    bool dropped;
  };
  const Case cases[] = {
      {"another user's invite", 0, false, 0, kHubLeaveFlowStep, true, false},
      {"no privilege", 1, false, -1, -1, false, true},
      {"privilege, no net game", 1, true, kHubOnlineFlowMode, -1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::ResetGameFlow();
    test::journal::ClearJournal();
    std::optional<test::xam::FakeServices> xam;
    if (c.privilege) {
      xam.emplace(test::xam::FakeServices::DefaultConfig(), false);
      xam->SignIn(0, 0x0009000000000001ull, "P0", platform::xam::kSigninLocal, true);
    }
    SetActiveUser(0, true);
    hub().row = 4;
    hub().resumeMainMenu = 1;
    test::live::PlantAnnouncedInvite(c.activeUsersInvite != 0 ? 0 : 1);  // the active user's, or user 1's
    const auto& flow = core::GetGameFlow();
    const int32_t mode_before = flow.requested_mode;
    ASSERT_TRUE(StartHubScreen());
    Frame();
    if (c.hubEnds) {
      EXPECT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0; }, 3));
    } else {
      EXPECT_TRUE(base::IsTaskListed(hub()));
    }
    EXPECT_EQ(live::GetOnlineState().invites.empty(), c.dropped);
    test::live::ClearInvites();
    if (c.mode >= 0) {
      EXPECT_EQ(flow.requested_mode, c.mode);
      EXPECT_EQ(flow.mode_change_pending, 1);
    } else {
      EXPECT_EQ(flow.requested_mode, mode_before);
    }
    if (c.step >= 0) {
      EXPECT_EQ(flow.requested_step, c.step);
    }
    if (c.hubEnds) {
      EXPECT_TRUE(IsWindowHidden(hub().menuWindow));
      EXPECT_FALSE(IsMainMenuAlive());
    }
    if (c.mode == kHubOnlineFlowMode) {
      EXPECT_EQ(dialog().row, kHubInviteMatchType);
      EXPECT_EQ(dialog().decided, 1);
      EXPECT_EQ(hub().row, kHubRowMatchType);
    }
    if (c.dropped) {
      // The match-type screen re-opens at once and says why the user cannot play online; once
      // that is dismissed, the menu opens on row 2.
      EXPECT_EQ(hub().row, kHubRowMatchType);
      EXPECT_FALSE(IsMainMenuAlive());
      EXPECT_EQ(hub().runningChild, HubDialogScreenObject());
      ASSERT_TRUE(base::IsTaskListed(dialog().dialog));
      EXPECT_STREQ(dialog().dialog.message, "<73>");
      ASSERT_TRUE(FramesUntil(
          [&] {
            if (base::IsTaskListed(dialog().dialog)) Tap(0, pad::kA);
            return IsWindowOpen(hub().menuWindow);
          },
          60));
      EXPECT_EQ(core::GetGameFlow().requested_mode, mode_before);
      EXPECT_EQ(hub().row, kHubRowMatchType);
    }
    CloseHub();
    ResetHubFields();
    SetActiveUser(-1, false);
  }
}

// A pending backup turns into one save at the next start however often it was set; set during a
// run it is dropped at the end.
TEST_F(HubTest, PendingBackupSavesOnceAtTheNextStart) {
  SetHubByte(1);
  SetHubByte(1);
  OpenHub();
  EXPECT_EQ(g_backup_requests, 1);
  SetHubByte(1);
  CloseHub();
  OpenHub();
  EXPECT_EQ(g_backup_requests, 1);
}

// The online menu (row 3) and the main menu (row 5) open with a fresh cursor; ending the hub while
// one runs re-opens it at the next start with its old cursor. ResetHubFields re-opens nothing.
TEST_F(HubTest, TheScreenLeftReopensUntilTheFieldsAreReset) {
  OpenHub();
  MoveTo(kHubRowMainMenu);
  Tap(0, pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
  Frame();
  EXPECT_EQ(hub().runningChild, MainMenuScreenObject());
  EXPECT_EQ(list().row, 0);
  Tap(0, pad::kDown);
  Frame();
  ASSERT_EQ(list().row, 1);
  Tap(0, pad::kA);  // the button settings, under the main menu
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().settings.listWindow); }, 40));
  EndHubScreen();
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0 && !IsMainMenuAlive(); }, 40));
  EXPECT_EQ(hub().resumeMainMenu, 1);

  ASSERT_TRUE(StartHubScreen());
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
  Frame();
  EXPECT_EQ(hub().runningChild, MainMenuScreenObject());
  EXPECT_EQ(list().row, 1);
  EXPECT_TRUE(IsWindowHidden(hub().menuWindow));
  EXPECT_EQ(hub().resumeMainMenu, 0);

  EndHubScreen();
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0 && !IsMainMenuAlive(); }, 40));
  ResetHubFields();
  OpenHub();
  EXPECT_EQ(hub().runningChild, nullptr);
  EXPECT_EQ(hub().row, 0);
  EXPECT_FALSE(IsMainMenuAlive());

  MoveTo(kHubRowOnlineMenu);
  Tap(0, pad::kA);
  Frame();
  ASSERT_NE(hub().runningChild, nullptr);
  EXPECT_EQ(hub().runningChild, OnlineMenuScreenObject());
  EndHubScreen();
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0 && !IsOnlineMenuAlive(); }, 40));
  EXPECT_EQ(hub().resumeOnlineMenu, 1);
  ASSERT_TRUE(StartHubScreen());
  Frame();
  EXPECT_EQ(hub().runningChild, OnlineMenuScreenObject());
  EXPECT_TRUE(IsOnlineMenuAlive());
}

// While a child runs confirm does nothing; the menu window opens again in the frame in which the
// presence is published. The help line follows a row change one frame later.
TEST_F(HubTest, ChildReturnAndHelpLine) {
  OpenHub();
  EXPECT_EQ(hub().line1TextId, kHubRowHelpText[0]);
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(hub().row, 1);
  EXPECT_EQ(hub().line1TextId, kHubRowHelpText[0]);
  Frame();
  EXPECT_EQ(hub().line1TextId, kHubRowHelpText[1]);
  MoveTo(kHubRowMainMenu);
  Tap(0, pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
  Frame();
  base::Task* child = hub().runningChild;
  ClearSounds();
  OnHubConfirm(hub(), 0);
  EXPECT_EQ(hub().runningChild, child);
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(hub().line1TextId, kHubNoTextId);

  test::journal::ClearJournal();
  Tap(0, pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return !CallsOf({"UpdatePresenceContexts"}).empty(); }, 60));
  EXPECT_EQ(CallsOf({"UpdatePresenceContexts"}), std::vector<std::string>{"UpdatePresenceContexts -1"});
  EXPECT_EQ(hub().runningChild, nullptr);
  EXPECT_FALSE(IsWindowHidden(hub().menuWindow));
  EXPECT_EQ(hub().line1TextId, kHubRowHelpText[kHubRowMainMenu]);
}

// Row 4 shows the achievements view over the open menu; while a system view is up the menu takes
// no input and shows no help.
TEST_F(HubTest, AchievementsViewHoldsTheMenu) {
  OpenHub();
  MoveTo(kHubRowAchievements);
  Script("IsSystemUiTaskIdle", 0);
  Tap(0, pad::kA);
  Frame();
  EXPECT_TRUE(IsWindowOpen(hub().menuWindow));
  Frame();
  EXPECT_EQ(hub().line1TextId, kHubNoTextId);
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(hub().row, kHubRowAchievements);
  Script("IsSystemUiTaskIdle", 1);
  Frame();
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(hub().row, kHubRowMainMenu);
}

// Answer 1 to the quit question goes on with row 6 in the same frame; answer 0 closes the hub's
// parts and then raises the exit request, without a flow request.
TEST_F(HubTest, QuitQuestion) {
  OpenHub();
  MoveTo(kHubRowQuit);
  Tap(0, pad::kA);
  Frame();
  ASSERT_EQ(hub().quitPending, 1);
  EXPECT_STREQ(hub().quitDialog.message, "<670>");
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(hub().quitDialog.boxWindow); }, 40));
  Tap(0, pad::kA);  // answer 1 is preselected
  ASSERT_TRUE(FramesUntil([&] { return hub().quitPending == 0; }, 60));
  EXPECT_EQ(hub().row, kHubRowQuit);
  EXPECT_EQ(hub().line1TextId, kHubRowHelpText[kHubRowQuit]);
  EXPECT_EQ(base::IsExitRequested(), 0);

  Tap(0, pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(hub().quitDialog.boxWindow); }, 40));
  Tap(0, pad::kUp);
  Frame();
  Tap(0, pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return hub().ending == 1; }, 60));
  EXPECT_EQ(base::IsExitRequested(), 0);
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(hub()) == 0; }, 60));
  EXPECT_EQ(base::IsExitRequested(), 1);
  EXPECT_EQ(core::GetGameFlow().step_change_pending, 0);
}

}  // namespace
}  // namespace title::frontend
