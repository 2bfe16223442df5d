// The sign-in refresh and the notification listener, scripted on the fake services and their
// clock: profile switches, a sign-out that lasts, telling lost participants, the online-only
// flag, the notification table and the sign-in dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "testing/live/live_records.h"
#include "title/memory/memory.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

constexpr uint64_t kAlice = 0x0009000000000A11;
constexpr uint64_t kBob = 0x0009000000000B0B;
constexpr uint64_t kCarol = 0x0009000000000CA2;

class SigninNotificationsTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    memory::InitEventChannels();
    memory::SetEventSystemReady();
    memory::SubscribeEvent(0, [](uint32_t, uint32_t) { ++event0_; }, 0, 0);
    event0_ = 0;
    texts().Put(646, "Somebody signed out.").Put(647, "The player signed out.").Set(669, "OK");
    xam().dialogs().auto_answer = platform::xam::MessageBoxAnswer{};
  }
  void TearDown() override {
    memory::ShutdownEventChannels();
    LiveTest::TearDown();
  }
  SigninState& S() { return GetSigninState(); }
  // Every notification queued so far handled, one per call.
  uint32_t HandleAll() {
    uint32_t all = 0;
    for (int i = 0; i < 16; ++i) all |= HandleSigninNotifications();
    return all;
  }
  static inline int event0_ = 0;
};

TEST_F(SigninNotificationsTest, StartingReadsTheUsersAndClearsTheActiveUser) {
  xam().SignIn(0, kAlice, "Alice");
  xam().SignIn(2, kBob, "Bob", platform::xam::kSigninOnline, true);
  GetSigninGlobals().active_user = 1;
  StartListener();
  EXPECT_EQ(xam().CallsOf({"OpenNotificationListener"}), (std::vector<std::string>{"OpenNotificationListener 0x1"}));
  EXPECT_NE(S().listener, 0u);
  EXPECT_EQ(S().auto_select_minimum, 1u);
  EXPECT_EQ(GetSigninGlobals().auto_select_maximum, 1u);
  EXPECT_EQ(GetSigninGlobals().sign_in_panes, 1u);
  EXPECT_EQ(GetActiveUserIndex(), kNoUser);
  EXPECT_EQ(S().signed_in_mask, 0b101u);
  EXPECT_EQ(S().signed_in_count, 2u);
  EXPECT_EQ(S().live_mask, 0b100u);
  EXPECT_EQ(S().identities[0], kAlice);
  EXPECT_EQ(S().identities[2], kBob);
}

TEST_F(SigninNotificationsTest, AProfileSwitchInsideOneSecond) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same profile comes back" : "another profile takes the slot");
    test::live::ResetLiveState();
    xam().SignIn(0, kAlice, "Alice");
    StartListener();
    SetUserParticipating(0, 1);
    HandleAll();
    xam().SignOut(0);
    EXPECT_EQ(HandleSigninNotifications(), 0u);  // the first refresh finds nobody: the wait starts
    EXPECT_NE(S().sign_out_time, 0u);
    EXPECT_EQ(S().saved_signed_in_mask, 1u);
    xam().AdvanceMs(400);
    xam().SignIn(0, same ? kAlice : kCarol, same ? "Alice" : "Carol");
    EXPECT_EQ(HandleSigninNotifications() & kSigninResultSigninChanged, kSigninResultSigninChanged);
    EXPECT_EQ(S().sign_out_time, 0u);  // the wait is dropped
    EXPECT_EQ(S().lost_mask, same ? 0u : 1u);
    EXPECT_EQ(IsUserSignedIn(0), same);
    EXPECT_EQ(S().identities[0], same ? kAlice : kCarol);
    xam().AdvanceMs(2000);
    EXPECT_EQ(S().lost_mask, same ? 0u : 1u);  // nothing more happens after the second
    HandleSigninNotifications();
    EXPECT_EQ(S().lost_mask & ~S().told_mask, 0u);
  }
}

TEST_F(SigninNotificationsTest, ASignOutThatLastsLosesTheParticipantsAcrossATickWrap) {
  xam().SetTickMs(0xFFFFFFFFull - 300);  // the tick wraps during the wait
  xam().SignIn(0, kAlice, "Alice");
  xam().SignIn(1, kBob, "Bob");
  StartListener();
  SetUserParticipating(0, 1);
  SetUserParticipating(1, 1);
  xam().SignOut(0);
  xam().SignOut(1);
  HandleAll();
  ASSERT_NE(S().sign_out_time, 0u);
  EXPECT_EQ(S().saved_signed_in_mask, 0b11u);
  EXPECT_EQ(S().lost_mask, 0u);
  xam().AdvanceMs(999);
  EXPECT_EQ(HandleSigninNotifications(), 0u);
  EXPECT_EQ(S().lost_mask, 0u);
  xam().AdvanceMs(1);
  const uint32_t r = HandleSigninNotifications();
  EXPECT_EQ(r & kSigninResultSigninChanged, kSigninResultSigninChanged);
  EXPECT_EQ(S().lost_mask, 0b11u);
  EXPECT_EQ(S().identities[0], 0u);
  EXPECT_EQ(S().identities[1], 0u);
  EXPECT_EQ(S().sign_out_time, 0u);
  EXPECT_FALSE(IsUserSignedIn(0));
}

TEST_F(SigninNotificationsTest, TwoLostUsersAreToldInIndexOrderOneBoxACall) {
  xam().SignIn(1, kAlice, "Alice");
  xam().SignIn(3, kBob, "Bob");
  StartListener();
  SetUserParticipating(1, 1);
  SetUserParticipating(3, 1);
  xam().SignIn(1, kCarol, "Carol");  // another profile in both slots
  xam().SignIn(3, kAlice, "Alice");
  HandleAll();
  ASSERT_EQ(S().lost_mask, 0b1010u);
  // The first box shows (lowest index first) and the calls after it return early while it is
  // listed; the call that finds it idle goes on to the sign-in step; the next tells user 3.
  ASSERT_EQ(xam().dialogs().opened.size(), 0u);
  base::RunTasks();
  ASSERT_EQ(xam().dialogs().opened.size(), 1u);
  EXPECT_EQ(xam().dialogs().opened[0].user, 1u);
  EXPECT_EQ(xam().dialogs().opened[0].text, "Somebody signed out.");  // two participate: 646
  EXPECT_EQ(xam().dialogs().opened[0].buttons, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(S().told_mask, 0b0010u);
  EXPECT_EQ(S().lost_box_open, 1);
  for (int i = 0; i < 20 && xam().dialogs().opened.size() < 2; ++i) Frame();
  ASSERT_EQ(xam().dialogs().opened.size(), 2u);
  EXPECT_EQ(xam().dialogs().opened[1].user, 3u);
  EXPECT_EQ(S().told_mask, 0b1010u);
  EXPECT_EQ(event0_, 0);  // not with two participants
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(xam().dialogs().opened.size(), 2u);  // each told once
  EXPECT_EQ(S().lost_box_open, 0);
}

TEST_F(SigninNotificationsTest, TheOnlyParticipantIsToldWith647AndEventZeroOnce) {
  xam().SignIn(0, kAlice, "Alice");
  StartListener();
  SetUserParticipating(0, 1);
  xam().SignIn(0, kBob, "Bob");
  HandleAll();
  base::RunTasks();
  ASSERT_EQ(xam().dialogs().opened.size(), 1u);
  EXPECT_EQ(xam().dialogs().opened[0].text, "The player signed out.");
  EXPECT_EQ(event0_, 1);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(event0_, 1);
  // A returning participant is told again after a new loss.
  SetUserParticipating(0, 1);
  EXPECT_EQ(S().told_mask, 0u);
  xam().SignIn(0, kCarol, "Carol");
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(xam().dialogs().opened.size(), 2u);
  EXPECT_EQ(event0_, 2);
}

TEST_F(SigninNotificationsTest, NoBoxWhileTheSystemUiShowsAndAnUnstartedBoxIsTriedAgain) {
  xam().SignIn(0, kAlice, "Alice");
  StartListener();
  SetUserParticipating(0, 1);
  S().lost_mask = 1;
  S().system_ui_busy = 1;
  HandleSigninNotifications();
  EXPECT_EQ(S().told_mask, 0u);
  S().system_ui_busy = 0;
  const char* ok = "OK";
  ASSERT_TRUE(ShowMessageBox(2, nullptr, "another box", &ok, 1, 0));  // the box task is busy
  HandleSigninNotifications();
  EXPECT_EQ(S().told_mask, 0u);
  for (int i = 0; i < 20 && S().told_mask == 0; ++i) Frame();
  EXPECT_EQ(S().told_mask, 1u);
}

TEST_F(SigninNotificationsTest, OnlineOnlyCountsLiveProfilesAlone) {
  xam().SignIn(0, kAlice, "Alice");  // on the console only
  xam().SignIn(1, kBob, "Bob", platform::xam::kSigninOnline, true);
  StartListener(/*online_only=*/1);
  EXPECT_EQ(S().signed_in_mask, 0b10u);
  EXPECT_EQ(S().live_mask, 0b10u);
  EXPECT_EQ(S().signed_in_count, 1u);
  EXPECT_FALSE(IsUserSignedIn(0));
  EXPECT_TRUE(IsUserSignedIn(1));
}

TEST_F(SigninNotificationsTest, TheNotificationTable) {
  xam().SignIn(1, kAlice, "Alice");
  StartListener();
  ClaimActiveUser(1);
  struct Case {
    uint32_t id, parameter, result;
    int32_t busy;
  } cases[] = {
      {9, 1, 2, 1},     {9, 0, 2, 0},  {11, 0, 4, 0}, {12, 5, 0, 0}, {13, 5, 0, 0},
      {14, 0b10, 8, 0}, {14, 0b11, 0, 0},  // the active user's bit exactly
      {14, 0b01, 0, 0}, {0x0A000001, 1, 0, 0},  // not in the system area: never seen
  };
  for (const Case& c : cases) {
    xam().Post(c.id, c.parameter);
    EXPECT_EQ(HandleSigninNotifications(), c.result) << c.id << " " << c.parameter;
    EXPECT_EQ(S().system_ui_busy, c.busy) << c.id;
  }
  // 10 flags a change only when the refresh does not find everybody gone.
  xam().SignIn(2, kBob, "Bob");
  EXPECT_EQ(HandleSigninNotifications(), kSigninResultSigninChanged);
  EXPECT_EQ(S().signed_in_mask, 0b110u);
  xam().SignOut(1);
  xam().SignOut(2);
  EXPECT_EQ(HandleSigninNotifications(), 0u);  // nobody left: the wait starts
  EXPECT_EQ(HandleSigninNotifications(), kSigninResultSigninChanged);  // still nobody: the wait goes on
  EXPECT_EQ(HandleSigninNotifications(), 0u);  // one notification a call: nothing more queued
  ClaimActiveUser(kNoUser);
  xam().Post(14, 0);
  EXPECT_EQ(HandleSigninNotifications(), 0u);  // no active user: no bit to match
}

TEST_F(SigninNotificationsTest, StatusNoSuchUserTakesTheUserOutOfTheMasks) {
  // A slot whose state says signed in but whose identity the platform cannot give.
  xam().SignIn(0, kAlice, "Alice");
  xam().SignIn(2, kBob, "Bob", platform::xam::kSigninOnline, true);
  xam().signin_info_missing = 0b100;
  S().identities[2] = kBob;
  StartListener();
  EXPECT_EQ(S().signed_in_mask, 0b001u);
  EXPECT_EQ(S().live_mask, 0b000u);
  EXPECT_EQ(S().signed_in_count, 2u);  // counted before the identities were read
  EXPECT_EQ(S().identities[2], 0u);
}

TEST_F(SigninNotificationsTest, TheSignInDialogOpensOnlyWhenTheUiIsFree) {
  StartListener(/*online_only=*/1);
  S().sign_in_requested = 1;
  S().system_ui_busy = 1;
  HandleSigninNotifications();
  EXPECT_TRUE(xam().CallsOf({"ShowSigninDialog"}).empty());
  EXPECT_EQ(S().sign_in_requested, 1);
  S().system_ui_busy = 0;
  xam().on_signin_dialog = [](test::xam::FakeServices& f) {
    f.SignIn(0, kAlice, "Alice", platform::xam::kSigninOnline, true);
  };
  HandleSigninNotifications();
  EXPECT_EQ(xam().CallsOf({"ShowSigninDialog"}), (std::vector<std::string>{"ShowSigninDialog 1 2 -> 0"}));
  EXPECT_EQ(S().sign_in_requested, 0);
  EXPECT_EQ(S().system_ui_busy, 1);
  EXPECT_EQ(S().sign_in_dialog_opened, 1);
  EXPECT_EQ(IsSystemUiVisible(), 1u);
  for (int i = 0; i < 6; ++i) Frame();  // 9 with 1, the sign-in, 9 with 0
  EXPECT_EQ(S().system_ui_busy, 0);
  EXPECT_EQ(S().signed_in_mask, 1u);
  // A dialog the platform refuses leaves the request cleared and the busy word as it was.
  xam().ScriptNext("ShowSigninDialog", test::xam::FakeServices::Fail(platform::xam::kErrorFunctionFailed));
  S().sign_in_requested = 1;
  HandleSigninNotifications();
  EXPECT_EQ(S().sign_in_requested, 0);
  EXPECT_EQ(S().system_ui_busy, 0);
  EXPECT_EQ(S().sign_in_dialog_opened, 1);  // cleared only with the lost-box word
}

}  // namespace
}  // namespace title::live
