// The presence contexts over the game flow's mode, the play mode, the online menu and the hub.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "title/board/board.h"
#include "title/core/flow/flow.h"
#include "title/frontend/menus/online_menu.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

using Calls = std::vector<std::string>;

class PresenceTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    frontend::ConstructOnlineMenu();
  }
  void TearDown() override {
    base::ClearTaskList();
    frontend::DestroyOnlineMenu();
    board::ResetPlayMode();
    core::GetGameFlow().current_mode = 0;
    LiveTest::TearDown();
  }
  // The online menu's task listed and not yet started (alive), or not listed.
  static void OnlineMenu(uint32_t alive) {
    base::ClearTaskList();
    if (alive != 0) base::StartTask(*frontend::OnlineMenuScreenObject(), "online menu");
    ASSERT_EQ(frontend::IsOnlineMenuAlive(), alive);
  }
  Calls Contexts() {
    Calls c = xam().CallsOf({"SetUserContextValue"});
    xam().calls.clear();
    return c;
  }
};

TEST_F(PresenceTest, TheActiveUsersPresenceFollowsTheGame) {
  struct Case {
    int32_t flow_mode;
    int32_t play_mode;  // kPlayModeNone: no game
    uint32_t online_menu, hub_idle;
    uint32_t presence;
    int32_t game_type;  // -1: not sent
  };
  const Case cases[] = {
      {1, board::kPlayModeSideZero, 0, 1, 2, -1}, {1, board::kPlayModeJoin, 0, 1, 3, -1},
      {1, board::kPlayModeOnline, 0, 1, 1, -1},   {1, board::kPlayModeNone, 1, 0, 1, -1},
      {2, board::kPlayModeSideZero, 1, 1, 5, -1}, {2, board::kPlayModeSideZero, 0, 1, 1, -1},
      {3, board::kPlayModeSideZero, 0, 1, 4, 1},  {3, board::kPlayModeJoin, 1, 0, 4, 0},
      {0, board::kPlayModeSideZero, 1, 1, 1, -1}, {4, board::kPlayModeJoin, 1, 1, 1, -1},
      {-1, board::kPlayModeSideZero, 1, 1, 1, -1},
  };
  // Users 0 and 2 signed in, user 2 active: user 0 is told 0 and nothing else.
  GetSigninState().signed_in_mask = 0b101;
  GetSigninGlobals().active_user = 2;
  for (const Case& c : cases) {
    core::GetGameFlow().current_mode = c.flow_mode;
    if (c.play_mode == board::kPlayModeNone) {
      board::ResetPlayMode();
    } else {
      board::BeginPlayMode(c.play_mode, board::PlayModeRecord{});
    }
    OnlineMenu(c.online_menu);
    test::journal::SetResult("IsHubDialogIdle", c.hub_idle);
    Calls expected = {"SetUserContextValue 0 0x8001 0", fmt::format("SetUserContextValue 2 0x8001 {}", c.presence)};
    if (c.game_type >= 0) expected.push_back(fmt::format("SetUserContextValue 2 0x800a {}", c.game_type));
    UpdatePresenceContexts(-1);
    EXPECT_EQ(Contexts(), expected) << c.flow_mode << " " << c.play_mode << " " << c.online_menu << c.hub_idle;
    // One user only.
    UpdatePresenceContexts(2);
    expected.erase(expected.begin());
    EXPECT_EQ(Contexts(), expected) << c.flow_mode;
  }
}

TEST_F(PresenceTest, OnlySignedInUsersAreTold) {
  core::GetGameFlow().current_mode = 3;
  GetSigninState().signed_in_mask = 0b1001;
  GetSigninGlobals().active_user = 0;
  UpdatePresenceContexts(1);  // not signed in
  EXPECT_TRUE(Contexts().empty());
  UpdatePresenceContexts(4);
  EXPECT_TRUE(Contexts().empty());
  // The active user as a lost participant is told 0 like any other user.
  GetSigninState().participating_mask = GetSigninState().lost_mask = 0b1;
  UpdatePresenceContexts(-5);
  EXPECT_EQ(Contexts(), (Calls{"SetUserContextValue 0 0x8001 0", "SetUserContextValue 3 0x8001 0"}));
  // Without an active user nobody is told more than 0.
  GetSigninState().participating_mask = GetSigninState().lost_mask = 0;
  GetSigninGlobals().active_user = kNoUser;
  UpdatePresenceContexts(-1);
  EXPECT_EQ(Contexts(), (Calls{"SetUserContextValue 0 0x8001 0", "SetUserContextValue 3 0x8001 0"}));
}

}  // namespace
}  // namespace title::live
