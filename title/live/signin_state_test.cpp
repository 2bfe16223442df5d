// The users and sign-in state: the queries and setters as tables, auto-selection, the active
// user's range, and the sign-in check task's start and end steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

using SigninTest = LiveTest;

SigninState& S() { return GetSigninState(); }

TEST_F(SigninTest, SignedInOverSignedInParticipatingAndLost) {
  struct Case {
    uint32_t signed_in, participating, lost;
    bool expect;
  } cases[] = {
      {1, 0, 0, true},   // signed in
      {1, 0, 1, true},   // a lost bit without participation does not count
      {1, 1, 0, true},   // a participant
      {1, 1, 1, false},  // a lost participant
      {0, 0, 0, false},  {0, 1, 0, false},
  };
  for (const Case& c : cases) {
    S().signed_in_mask = c.signed_in << 2;
    S().participating_mask = c.participating << 2;
    S().lost_mask = c.lost << 2;
    EXPECT_EQ(IsUserSignedIn(2), c.expect) << c.signed_in << c.participating << c.lost;
  }
  S().signed_in_mask = 0xFFFFFFFF;
  for (int32_t user : {-1, 4, 31, 1000}) EXPECT_FALSE(IsUserSignedIn(user)) << user;
}

TEST_F(SigninTest, TheActiveUserOfAStoredWord) {
  for (int32_t stored : {4, 255, -1, 0x7FFFFFFF}) {
    GetSigninGlobals().active_user = stored;
    EXPECT_EQ(GetActiveUserIndex(), kNoUser) << stored;
    EXPECT_EQ(GetSigninGlobals().active_user, stored);  // unchanged by the read
  }
  GetSigninGlobals().active_user = 3;
  EXPECT_EQ(GetActiveUserIndex(), 3);
}

TEST_F(SigninTest, ClaimActiveUser) {
  struct Case {
    int32_t before, claim, after;
  } cases[] = {
      {kNoUser, 2, 2}, {0, 2, 0}, {0, 5, kNoUser}, {0, -1, kNoUser}, {7, 1, 1},  // a stored 7 is nobody
  };
  for (const Case& c : cases) {
    GetSigninGlobals().active_user = c.before;
    ClaimActiveUser(c.claim);
    EXPECT_EQ(GetActiveUserIndex(), c.after) << c.before << " " << c.claim;
  }
}

TEST_F(SigninTest, ParticipationForgetsLossAndRecounts) {
  S().lost_mask = 0b1000;
  S().told_mask = 0b1000;
  S().participating_mask = 0b1010;
  SetUserParticipating(3, 0);
  EXPECT_EQ(S().participating_mask, 0b0010u);
  EXPECT_EQ(S().participating_count, 1u);
  EXPECT_EQ(S().lost_mask, 0u);
  EXPECT_EQ(S().told_mask, 0u);
  SetUserParticipating(1, 0);
  EXPECT_EQ(S().participating_count, 0u);  // an empty mask counts 0
  SetUserParticipating(4, 1);
  SetUserParticipating(-1, 1);
  EXPECT_EQ(S().participating_mask, 0u);

  struct Case {
    int32_t active, user;
    uint8_t on;
    uint32_t mask;
  } others[] = {
      {0, 0, 1, 0},           // the active user is not another user
      {kNoUser, 0, 1, 0b1},   // with nobody active every user is another user
      {2, 1, 7, 0b10},        // any non-zero value is on
      {2, 4, 1, 0},
  };
  for (const Case& c : others) {
    S().participating_mask = 0;
    GetSigninGlobals().active_user = c.active;
    SetOtherUserParticipating(c.user, c.on);
    EXPECT_EQ(S().participating_mask, c.mask) << c.active << " " << c.user;
  }
}

TEST_F(SigninTest, AutoSelectWithBoundsOneAndOne) {
  struct Case {
    uint32_t mask, count;
    int32_t before, after;
  } cases[] = {
      {0b0101, 2, kNoUser, kNoUser},  // two signed in: nobody is picked
      {0b0100, 1, kNoUser, 2},
      {0b0100, 1, 1, 1},              // an active user stays
      {0, 0, kNoUser, kNoUser},
      {0, 1, kNoUser, kNoUser},       // a count without a bit: the index keeps its value
  };
  S().auto_select_minimum = 1;
  GetSigninGlobals().auto_select_maximum = 1;
  for (const Case& c : cases) {
    S().signed_in_mask = c.mask;
    S().signed_in_count = c.count;
    GetSigninGlobals().active_user = c.before;
    AutoSelectActiveUser();
    EXPECT_EQ(GetActiveUserIndex(), c.after) << c.mask;
  }
}

TEST_F(SigninTest, LiveQueriesAndTheOnlineAnswer) {
  xam().SignIn(0, 0x0009000000000100, "Local");
  xam().SignIn(1, 0x0009000000000101, "OnLive", platform::xam::kSigninOnline, true);
  EXPECT_FALSE(IsUserLiveEnabled(0));
  EXPECT_TRUE(IsUserLiveEnabled(1));
  EXPECT_FALSE(IsUserLiveEnabled(2));
  EXPECT_FALSE(IsUserSignedInOnline(-1));
  EXPECT_TRUE(IsUserSignedInOnline(1));
  StartListener();
  ClaimActiveUser(1);
  EXPECT_TRUE(IsUserSignedIn(1));
  EXPECT_EQ(IsUserOnline(), 0);  // until the platform reports the Live connection
  GetOnlineState().live_connection = 1;
  EXPECT_EQ(IsUserOnline(), 1);
  ClaimActiveUser(kNoUser);
  ClaimActiveUser(0);  // signed in on the console only
  EXPECT_EQ(IsUserOnline(), 0);
}

TEST_F(SigninTest, GetUserNameRefusesWithoutAskingThePlatform) {
  xam().SignIn(1, 0x0009000000000101, "Somebody");
  StartListener();
  xam().calls.clear();
  char name[16] = "unchanged";
  struct Case {
    int32_t user;
    char* buffer;
    int32_t size;
  } refusals[] = {{1, name, 0}, {1, name, -3}, {1, nullptr, 16}, {4, name, 16}, {-1, name, 16}, {2, name, 16}};
  for (const Case& c : refusals) EXPECT_FALSE(GetUserName(c.user, c.buffer, c.size)) << c.user << " " << c.size;
  EXPECT_TRUE(xam().CallsOf({"QueryUserName"}).empty());
  EXPECT_STREQ(name, "unchanged");
  EXPECT_FALSE(GetUserName(1, name, 5));  // asked, and too small
  EXPECT_TRUE(GetUserName(1, name, sizeof name));
  EXPECT_STREQ(name, "Somebody");
}

TEST_F(SigninTest, SystemUiVisibleWhileEitherWordIsSet) {
  EXPECT_EQ(IsSystemUiVisible(), 0u);
  S().system_ui_busy = 1;
  EXPECT_EQ(IsSystemUiVisible(), 1u);
  S().system_ui_busy = 0;
  S().sign_in_requested = 1;
  EXPECT_EQ(IsSystemUiVisible(), 1u);
}

TEST_F(SigninTest, BeginSignInCheckWithAnActiveUser) {
  SignInCheckTask& task = *SignInCheckTaskObject();
  OnlineState& o = GetOnlineState();
  o.option_words[0] = o.option_words[1] = o.option_words[2] = 2;
  o.option_byte = 0;
  o.storage_devices[2] = 0x55;
  o.device_used[2] = 1;
  o.storage_devices[1] = 0x66;
  task.settings_buffer = memory::HeapAllocate(7, 64, memory::DefaultHeapTag(), 0);
  ASSERT_NE(task.settings_buffer, 0u);
  GetSigninGlobals().active_user = 2;
  task.check_state = 9;
  EXPECT_EQ(BeginSignInCheck(task), 1);
  EXPECT_EQ(task.check_state, 0);
  EXPECT_EQ(task.user, 2);
  EXPECT_EQ(o.option_words[0] + o.option_words[1] + o.option_words[2], 0u);
  EXPECT_EQ(o.option_byte, 1);
  EXPECT_EQ(o.storage_devices[2], 0u);
  EXPECT_EQ(o.device_used[2], 0);
  EXPECT_EQ(o.storage_devices[1], 0x66u);  // another user's device stays
  EXPECT_EQ(task.settings_buffer, 0u);     // returned to its heap
}

TEST_F(SigninTest, BeginSignInCheckWithoutAnActiveUserTakesUserZeroAsLostAndTold) {
  SignInCheckTask& task = *SignInCheckTaskObject();
  S().signed_in_mask = 1;
  GetSigninGlobals().active_user = kNoUser;
  EXPECT_EQ(BeginSignInCheck(task), 1);
  EXPECT_EQ(task.user, kNoUser);
  EXPECT_EQ(task.check_state, kSignInCheckDone);
  EXPECT_EQ(GetActiveUserIndex(), 0);
  EXPECT_EQ(S().participating_mask, 1u);
  EXPECT_EQ(S().lost_mask, 1u);
  EXPECT_EQ(S().told_mask, 1u);
  EXPECT_FALSE(IsUserSignedIn(0));  // until the next participation change
  SetUserParticipating(0, 1);
  EXPECT_TRUE(IsUserSignedIn(0));
}

TEST_F(SigninTest, TheCheckTaskRunsItsStepsAndFreesItsBuffer) {
  SignInCheckTask& task = *SignInCheckTaskObject();
  EXPECT_EQ(task.setting_ids[0], 0x10040015u);
  EXPECT_EQ(task.setting_ids[3], 0x10040003u);
  S().signed_in_mask = 0b10;
  S().signed_in_count = 1;
  S().auto_select_minimum = 1;
  GetSigninGlobals().auto_select_maximum = 1;
  GetSigninGlobals().active_user = kNoUser;
  xam().SignIn(1, 0x0009000000000301ull, "Checked");
  const uint32_t blocks = BlocksInUse();
  StartSignInCheckTask();
  EXPECT_EQ(GetActiveUserIndex(), 1);  // picked before the start
  EXPECT_TRUE(IsSignInCheckRunning());
  for (int i = 0; i < 12 && IsSignInCheckRunning(); ++i) Frame();
  EXPECT_FALSE(IsSignInCheckRunning());
  EXPECT_EQ(xam().CallsOf({"ReadProfileSettingsRequest"}).size(), 2u);
  EXPECT_EQ(task.user, 1);
  EXPECT_EQ(task.settings_buffer, 0u);
  EXPECT_EQ(BlocksInUse(), blocks);  // the buffer and the task's list node are gone
  // A second start while listed is refused; a new start after the end runs again.
  StartSignInCheckTask();
  StartSignInCheckTask();
  for (int i = 0; i < 12 && IsSignInCheckRunning(); ++i) Frame();
  EXPECT_EQ(xam().CallsOf({"ReadProfileSettingsRequest"}).size(), 4u);
  // Ended while its read is pending: the read is cancelled before the buffer goes back.
  StartSignInCheckTask();
  for (int i = 0; i < 12 && task.check_state != 8; ++i) base::RunTasks();
  ASSERT_EQ(task.settings_async.status, platform::xam::kErrorIoPending);
  base::EndTask(task);
  for (int i = 0; i < 4 && IsSignInCheckRunning(); ++i) base::RunTasks();
  EXPECT_FALSE(IsSignInCheckRunning());
  EXPECT_EQ(task.settings_async.status, platform::xam::kErrorOperationAborted);
  EXPECT_EQ(BlocksInUse(), blocks);
  PumpConsoleServices();  // nothing completes into the freed block (the sanitizers watch)
}

}  // namespace
}  // namespace title::live
