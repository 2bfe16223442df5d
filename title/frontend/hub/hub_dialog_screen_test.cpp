// The hub's match-type screen: the match type it leaves behind, the checks of its start and their
// order, the logon notice once per cleared check, its two rows and row 0's question, going
// offline, the system view, and cancel.
#include <gtest/gtest.h>

#include <optional>

#include "testing/xam/fake_services.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/online_menu.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

// Only a decision on the first row gives match type 0; outside the screen's lifetime it is 1.
TEST(OnlineMatchType, FollowsTheDecidedRow) {
  EXPECT_EQ(GetOnlineMatchType(), 1);
  ConstructHubDialogScreen();
  struct Case {
    uint8_t decided;
    int32_t row;
    int32_t type;
  };
  for (const Case c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{1, 0, 0}, Case{1, 1, 1}, Case{2, 0, 0}}) {
    HubDialogScreenObject()->decided = c.decided;
    HubDialogScreenObject()->row = c.row;
    EXPECT_EQ(GetOnlineMatchType(), c.type) << int{c.decided} << " " << c.row;
    EXPECT_EQ(IsHubDialogIdle(), static_cast<uint32_t>(c.type));
  }
  DestroyHubDialogScreen();
  EXPECT_EQ(GetOnlineMatchType(), 1);
}

class HubDialogTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    ConstructOnlineMenu(test::frontend::ScriptedOnlineMenuServices());
    ConstructHubDialogScreen();
    core::ResetGameFlow();
    xam_.emplace(test::xam::FakeServices::DefaultConfig(), false);
    xam_->SignIn(0, 0x0009000000000001ull, "P0", platform::xam::kSigninLocal, true);
    xam_->logon_state = platform::xam::kLogonStateOnline;
    SetActiveUser(0, true);
  }
  void TearDown() override {
    if (base::IsTaskListed(screen())) base::EndTask(screen());
    UntilEnded(screen());
    MainMenuTest::TearDown();
    xam_.reset();
    DestroyHubDialogScreen();
    DestroyOnlineMenu();
  }
  HubDialogScreen& screen() { return *HubDialogScreenObject(); }
  void Start() {
    ASSERT_TRUE(base::StartTask(screen(), kHubDialogTaskName));
    Frame();
  }
  // Starts the screen and runs until its menu window is open.
  void OpenMenu() {
    Start();
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(screen().menuWindow); }, 40));
    Frame();
  }
  // Presses A on pad 0 until the dialog has gone.
  bool Dismiss() {
    return FramesUntil(
        [&] {
          if (base::IsTaskListed(screen().dialog)) Tap(0, pad::kA);
          return !base::IsTaskListed(screen().dialog);
        },
        60);
  }
  const char* Message() { return base::IsTaskListed(screen().dialog) ? screen().dialog.message : nullptr; }
  int32_t RequestedMode() const { return core::GetGameFlow().requested_mode; }

 public:
  std::optional<test::xam::FakeServices> xam_;
};

// The first check that fails picks the message; the menu window never opens under it, and once
// the message is dismissed the screen ends without asking the flow for anything.
TEST_F(HubDialogTest, TheChecksRunInOrder) {
  struct Case {
    const char* what;
    void (*arrange)(HubDialogTest&);
    const char* message;
  };
  const Case cases[] = {
      {"no active user", [](HubDialogTest&) { SetActiveUser(-1, false); }, "<75>"},
      {"offline and without privilege: the user check first",
       [](HubDialogTest& t) {
         t.xam_->users().Revoke(live::kPrivilegeMultiplayer);
         SetActiveUser(-1, false);
       },
       "<75>"},
      {"not Live-enabled", [](HubDialogTest& t) { t.xam_->SignIn(0, 0x0009000000000001ull, "P0"); }, "<73>"},
      {"offline", [](HubDialogTest&) { SetActiveUser(0, false); }, "<74>"},
      {"offline and without privilege",
       [](HubDialogTest& t) {
         t.xam_->users().Revoke(live::kPrivilegeMultiplayer);
         SetActiveUser(0, false);
       },
       "<74>"},
      {"no privilege", [](HubDialogTest& t) { t.xam_->users().Revoke(live::kPrivilegeMultiplayer); }, "<73>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xam_.reset();
    xam_.emplace(test::xam::FakeServices::DefaultConfig(), false);
    xam_->SignIn(0, 0x0009000000000001ull, "P0", platform::xam::kSigninLocal, true);
    xam_->logon_state = platform::xam::kLogonStateOnline;
    SetActiveUser(0, true);
    core::ResetGameFlow();
    const int32_t mode_before = RequestedMode();
    c.arrange(*this);
    screen().logonChecked = 0;
    Start();
    EXPECT_STREQ(Message(), c.message);
    EXPECT_EQ(screen().logonChecked, 0);
    Frames(5);
    EXPECT_TRUE(IsWindowHidden(screen().menuWindow));
    ASSERT_TRUE(Dismiss());
    ASSERT_TRUE(UntilEnded(screen()));
    EXPECT_EQ(RequestedMode(), mode_before);
    EXPECT_EQ(GetOnlineMatchType(), 1);
  }
}

// The logon notice shows over the open menu on the first start after the check was cleared, and
// not again while the check stays; a cancel clears it. An empty notice text shows as empty.
TEST_F(HubDialogTest, TheLogonNoticeShowsOncePerClearedCheck) {
  xam_->logon_state = platform::xam::kLogonStateOffline;
  SetMessageText(kHubDialogLogonText, "");
  Start();
  ASSERT_NE(Message(), nullptr);
  EXPECT_STREQ(Message(), "");
  EXPECT_EQ(screen().noticePending, 1);
  EXPECT_EQ(screen().logonChecked, 1);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(screen().menuWindow); }, 40));
  ASSERT_TRUE(Dismiss());
  Frame();
  EXPECT_EQ(screen().noticePending, 0);
  EXPECT_TRUE(base::IsTaskListed(screen()));
  EXPECT_EQ(screen().line1TextId, kHubDialogHelpTexts[0]);
  base::EndTask(screen());
  ASSERT_TRUE(UntilEnded(screen()));
  // Checked: the next start opens the menu at once.
  Start();
  EXPECT_EQ(Message(), nullptr);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(screen().menuWindow); }, 40));
  Frame();
  // A cancel clears the check, so the start after it shows the notice again.
  Tap(0, pad::kB);
  ASSERT_TRUE(UntilEnded(screen()));
  EXPECT_EQ(screen().logonChecked, 0);
  SetMessageText(kHubDialogLogonText, "logging on");
  Start();
  EXPECT_STREQ(Message(), "logging on");
}

// Row 1 closes at once and online play follows with type 1; row 0 asks first: answer 0 gives
// type 0, answer 1 returns to the menu on row 0 with type 1. Cancel leaves type 1 on row 0.
TEST_F(HubDialogTest, RowsAndAnswers) {
  struct Case {
    const char* what;
    int32_t row;
    int32_t answer;  // -1: no question; 2: cancel instead of confirm
    bool online;
    int32_t type;
  };
  const Case cases[] = {
      {"row 1", 1, -1, true, 1},
      {"row 0, answer 0", 0, 0, true, 0},
      {"row 0, answer 1", 0, 1, false, 1},
      {"cancel on row 1", 1, 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::ResetGameFlow();
    screen().row = 0;  // as the hub's row 2 leaves it
    screen().decided = 0;
    const int32_t mode_before = RequestedMode();
    OpenMenu();
    if (c.row == 1) Tap(0, pad::kDown), Frame();
    ASSERT_EQ(screen().row, c.row);
    Tap(0, c.answer == 2 ? pad::kB : pad::kA);
    Frame();
    if (c.answer == 0 || c.answer == 1) {
      EXPECT_STREQ(Message(), "<696>");
      EXPECT_EQ(screen().dialog.answer, 0);  // answer 0 preselected
      Frames(6);
      if (c.answer == 1) Tap(0, pad::kDown), Frame();
      ASSERT_TRUE(Dismiss());
    }
    if (c.online) {
      ASSERT_TRUE(UntilEnded(screen()));
      EXPECT_EQ(RequestedMode(), kHubOnlineFlowMode);
    } else if (c.answer == 1) {
      Frame();
      EXPECT_TRUE(base::IsTaskListed(screen()));
      EXPECT_EQ(screen().decided, 0);
      EXPECT_EQ(screen().row, 0);
      Tap(0, pad::kB);
      ASSERT_TRUE(UntilEnded(screen()));
      EXPECT_EQ(RequestedMode(), mode_before);
    } else {
      ASSERT_TRUE(UntilEnded(screen()));
      EXPECT_EQ(RequestedMode(), mode_before);
      EXPECT_EQ(screen().row, 0);
    }
    EXPECT_EQ(GetOnlineMatchType(), c.type);
  }
}

// Going offline in the menu (no network game mode): message 680, then the end without a flow
// request. Offline under the question, the dialog starts over with 680 and the choice is dropped.
TEST_F(HubDialogTest, GoingOffline) {
  const int32_t mode_before = RequestedMode();
  OpenMenu();
  SetActiveUser(0, false);
  Frame();
  EXPECT_STREQ(Message(), "<680>");
  ASSERT_TRUE(Dismiss());
  ASSERT_TRUE(UntilEnded(screen()));
  EXPECT_EQ(RequestedMode(), mode_before);
  SetActiveUser(0, true);
  OpenMenu();
  Tap(0, pad::kA);
  Frame();
  ASSERT_STREQ(Message(), "<696>");
  SetActiveUser(0, false);
  Frame();
  EXPECT_STREQ(Message(), "<680>");
  EXPECT_EQ(screen().decided, 0);
  ASSERT_TRUE(Dismiss());
  ASSERT_TRUE(UntilEnded(screen()));
  EXPECT_EQ(GetOnlineMatchType(), 1);
}

// The right shoulder opens the system view (no menu input in that frame) only while none is up;
// while one is up the menu takes no input.
TEST_F(HubDialogTest, TheRightShoulderOpensTheSystemView) {
  constexpr uint16_t kRightShoulder = 0x0200;
  OpenMenu();
  ClearSounds();
  Tap(0, kRightShoulder);
  Frame();
  EXPECT_EQ(screen().line1TextId, kHubNoTextId);
  EXPECT_FALSE(sounds().empty());
  Script("IsSystemUiTaskIdle", 0);
  ClearSounds();
  Tap(0, kRightShoulder);
  Frame();
  EXPECT_TRUE(sounds().empty());
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(screen().row, 0);
  EXPECT_EQ(screen().line1TextId, kHubNoTextId);
  Script("IsSystemUiTaskIdle", 1);
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(screen().row, 1);
  EXPECT_EQ(screen().line1TextId, kHubDialogHelpTexts[1]);
}

}  // namespace
}  // namespace title::frontend
