// The notification pump frame by frame on the fake services: the sign-in result and presence,
// the Live listener's notifications one per frame, and the exit on a failed network start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title/core/app/app.h"
#include "testing/core/core_records.h"
#include "title/memory/memory.h"
#include "testing/live/live_fixture.h"
#include "title/live/live_values.h"

namespace title::live {
namespace {

namespace xam = platform::xam;

constexpr uint64_t kAlice = 0x0009000000000A11;

class NotificationPumpTest : public LiveTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    LiveTest::SetUp();
    memory::InitEventChannels();
    memory::SetEventSystemReady();
    // The channel number is also passed as the context, which indexes the counters: announced
    // invitations count in events_[1], bound-list changes in events_[2].
    for (uint32_t channel : {kInviteAnnouncedEvent, kBoundListChangedEvent}) {
      memory::SubscribeEvent(channel, [](uint32_t context, uint32_t) { ++events_[context]; }, channel, 0);
    }
    // The counters are static so that the captureless subscriber can reach them, and would
    // otherwise carry over from the test before.
    events_[1] = events_[2] = 0;
    xam().SignIn(0, kAlice, "Alice");
    InitLiveServices();
    // Drops the calls recorded during start-up, so each test sees the ones its own frames make.
    xam().calls.clear();
  }
  void TearDown() override {
    memory::ShutdownEventChannels();
    test::core::ResetCoreState();
    LiveTest::TearDown();
  }
  // One frame: the console services run first, then the title's pump takes at most one
  // notification from the Live listener.
  void Pump() {
    PumpConsoleServices();
    ProcessSystemNotifications();
  }
  OnlineState& O() { return GetOnlineState(); }
  static inline int events_[3] = {};
};

TEST_F(NotificationPumpTest, SigninResultsAreStoredAndOnlyASigninChangePublishesPresence) {
  // Bob joins Alice, so the presence context is expected for users 0 and 1, in that order.
  xam().SignIn(1, 0x0009000000000B0B, "Bob");
  Pump();
  EXPECT_EQ(LastSigninNotificationResult(), kSigninResultSigninChanged);
  EXPECT_EQ(xam().CallsOf({"SetUserContextValue"}),
            (std::vector<std::string>{"SetUserContextValue 0 0x8001 0", "SetUserContextValue 1 0x8001 0"}));
  // A storage notification in the frame the sign-out wait ends: 5, and no presence.
  xam().calls.clear();
  xam().SignOut(0);
  xam().SignOut(1);
  Pump();
  Pump();  // nobody is signed in: the wait starts
  xam().calls.clear();
  xam().AdvanceMs(1500);
  xam().Post(xam::kNotifyStorageDevices, 0);
  Pump();
  // The two bits arrive in one result. It no longer equals the sign-in change alone, which is what
  // the pump compares with, so no context is set.
  EXPECT_EQ(LastSigninNotificationResult(), kSigninResultSigninChanged | kSigninResultStorage);
  EXPECT_TRUE(xam().CallsOf({"SetUserContextValue"}).empty());
  Pump();
  EXPECT_EQ(LastSigninNotificationResult(), 0u);
}

TEST_F(NotificationPumpTest, TheLiveConnectionComesAndGoes) {
  xam().Post(xam::kNotifyLiveConnection, xam::kLiveConnectionEstablished);
  Pump();
  EXPECT_EQ(O().live_connection, 1);
  const uint8_t info[xam::kInviteRecordSize] = {7};
  ASSERT_TRUE(QueueAcceptedInvite(0, info));
  ASSERT_TRUE(QueueAcceptedInvite(0, info));
  O().bound_users.count = 2;
  // An entry past the first is marked as well, to show that a lost connection resets the whole
  // list and not just its count.
  O().bound_users.entries[1].user_index = 3;
  Pump();  // announces the front invitation
  ASSERT_EQ(O().invite_announced, 1);
  for (uint32_t status : {0x80151000u, 0u}) {  // any status but the established one
    SCOPED_TRACE(status);
    // Set back by hand because the first pass leaves it 0; the second pass then starts from a live
    // connection again.
    O().live_connection = 1;
    // In the second pass this is the sole invitation. The loss is handled before
    // UpdatePendingInvite runs, so it is dropped without being announced.
    ASSERT_TRUE(QueueAcceptedInvite(0, info));
    O().bound_users.count = 1;
    xam().Post(xam::kNotifyLiveConnection, status);
    Pump();
    EXPECT_EQ(O().live_connection, 0);
    EXPECT_TRUE(O().invites.empty());
    EXPECT_EQ(O().invite_announced, 0);
    EXPECT_EQ(O().bound_users.count, 0u);
    EXPECT_EQ(O().bound_users.entries[1].user_index, 0u);
  }
}

TEST_F(NotificationPumpTest, AcceptedInvitations) {
  // Only user 0 has a record to read; the read for user 1 fails with 1627.
  xam().accepted_invites[0] = std::vector<uint8_t>(xam::kInviteRecordSize, 0x5A);
  xam().Post(xam::kNotifyInviteAccepted, 0);
  xam().Post(xam::kNotifyInviteAccepted, 1);  // the platform cannot read user 1's
  Pump();
  ASSERT_EQ(O().invites.size(), 1u);
  EXPECT_EQ(O().invites.front().user, 0);
  EXPECT_EQ(O().invites.front().info[0], 0x5A);
  // The last byte of the 84-byte record, so the copy is complete.
  EXPECT_EQ(O().invites.front().info[83], 0x5A);
  EXPECT_EQ(O().invite_announced, 1);  // announced in the frame it came
  EXPECT_EQ(events_[1], 1);
  // This frame takes user 1's notification: the failed read adds nothing to the queue and raises
  // no second announcement.
  Pump();
  EXPECT_EQ(xam().CallsOf({"InvokeOnlineServiceC"}),
            (std::vector<std::string>{"InvokeOnlineServiceC 0 -> 0", "InvokeOnlineServiceC 1 -> 1627"}));
  EXPECT_EQ(O().invites.size(), 1u);
  EXPECT_EQ(events_[1], 1);
}

TEST_F(NotificationPumpTest, TheMediaPlayer) {
  // Each step starts from the opposite of the flag it expects, so a pump that did nothing would
  // fail it. In the last row the state is 1, which would count as playing, but the query's result
  // of 1627 makes the pump ignore it.
  struct Step {
    const char* what;
    uint32_t id, parameter;
    uint32_t query_result, query_state;
    uint8_t before, after;
    bool queried;
  } steps[] = {
      {"the player plays", xam::kNotifyMediaPlayerState, 3, 0, 0, 0, 1, false},
      {"the player stops", xam::kNotifyMediaPlayerState, 0, 0, 0, 1, 0, false},
      {"the title takes the playback while music plays", xam::kNotifyMediaController, 1, 0, 1, 1, 0, false},
      {"the user takes it, playing", xam::kNotifyMediaController, 0, 0, 1, 0, 1, true},
      {"the user takes it, paused", xam::kNotifyMediaController, 0, 0, 2, 0, 1, true},
      {"the user takes it, stopped", xam::kNotifyMediaController, 0, 0, 0, 1, 0, true},
      {"the user takes it, a state of 3", xam::kNotifyMediaController, 0, 0, 3, 1, 0, true},
      {"the query fails", xam::kNotifyMediaController, 0, 1627, 1, 1, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    xam().calls.clear();
    O().user_soundtrack = s.before;
    xam().media_state_result = s.query_result;
    xam().media_state = s.query_state;
    xam().Post(s.id, s.parameter);
    Pump();
    EXPECT_EQ(O().user_soundtrack, s.after);
    EXPECT_EQ(IsCustomSoundtrackActive(), s.after);
    EXPECT_EQ(xam().CallsOf({"InvokeSystemServiceA"}).size(), s.queried ? 1u : 0u);
  }
}

TEST_F(NotificationPumpTest, OneNotificationAFrame) {
  // Differs from the title's own count of 0, so the frame in which the list is read shows.
  xam().bound_list.count = 4;
  xam().Post(xam::kNotifyNetworkLink, 0);
  xam().Post(xam::kNotifyBoundListChanged, 0);
  xam().Post(0x0A0000FF, 1);  // not one of the title's: taken and ignored
  // Any nonzero parameter means the link is up, not just 1.
  xam().Post(xam::kNotifyNetworkLink, 2);
  ASSERT_EQ(IsNetworkLinkUp(), 1);
  // The four notifications come out in the order they were posted, so each pump below checks the
  // effect of exactly one.
  Pump();
  EXPECT_EQ(IsNetworkLinkUp(), 0);
  EXPECT_EQ(O().bound_list_read, 0);
  EXPECT_EQ(O().bound_users.count, 0u);
  Pump();
  EXPECT_EQ(O().bound_list_read, 1);
  EXPECT_EQ(O().bound_users.count, 4u);
  EXPECT_EQ(events_[2], 1);
  // The unknown id uses up a frame of its own: the link stays down until the next pump.
  Pump();
  EXPECT_EQ(O().bound_list_read, 0);  // cleared in every frame
  EXPECT_EQ(IsNetworkLinkUp(), 0);
  Pump();
  EXPECT_EQ(IsNetworkLinkUp(), 1);
  EXPECT_EQ(events_[2], 1);
}

TEST_F(NotificationPumpTest, TheExitOnAFailedNetworkStart) {
  static int phase_runs = 0;
  // Gives every case a phase that is not null, so that a cleared phase can be told from one that
  // was never set.
  const core::PhaseFunction phase = [] { ++phase_runs; };
  // With both conditions met, the outcome depends on whether the title main was entered: before it
  // the phase is cleared, after it an exit is requested. With either condition missing, neither
  // happens.
  struct Case {
    const char* what;
    uint8_t failed, exit_on_failure, entered;
    bool phase_cleared, exit_requested;
  } cases[] = {
      {"failed, not set to exit", 1, 0, 0, false, false},
      {"set to exit, nothing failed", 0, 1, 1, false, false},
      {"failed before the title main", 1, 1, 0, true, false},
      {"failed after the title main", 1, 1, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A cleared phase or a requested exit from one case must not reach the next.
    test::core::ResetCoreState();
    base::InitFrameTiming();
    core::SetPhase(phase);
    GetProfileSyncRequest().network_start_failed = c.failed;
    // Declared before the scope object, and so destroyed after it: only the pointer is installed,
    // and the earlier set must be back in use before this copy goes.
    LiveTitleValues values = CurrentLiveTitleValues();
    values.exitOnNetworkFailure = c.exit_on_failure != 0;
    ScopedLiveTitleValues title_values(&values);
    core::GlobalCoreState().title_main_entered = c.entered;
    for (int frame = 0; frame < 2; ++frame) {  // the test repeats every frame
      Pump();
      EXPECT_EQ(core::CurrentPhase() == nullptr, c.phase_cleared);
      EXPECT_EQ(base::IsExitRequested() != 0, c.exit_requested);
    }
  }
}

// A start-up without a network never asks the unopened Live listener.
TEST_F(NotificationPumpTest, AnUnopenedListenerIsNotAsked) {
  // Takes the place of the handle opened in SetUp, as after a failed start-up.
  O().second_listener = 0xFFFFFFFF;
  xam().Post(xam::kNotifyNetworkLink, 0);
  // Emptied so that the reads checked below come from this one pump.
  xam().notification_reads.clear();
  Pump();
  // The posted link loss has no effect, since the Live listener that would deliver it is skipped.
  EXPECT_EQ(IsNetworkLinkUp(), 1);
  EXPECT_EQ(xam().notification_reads.count(0xFFFFFFFF), 0u);
  EXPECT_FALSE(xam().notification_reads.empty());  // the sign-in listener was asked
}

}  // namespace
}  // namespace title::live
