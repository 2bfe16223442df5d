// The accepted-invite queue frame by frame: one announcement at a time and only while nothing
// would cut it short, the queries and the take, the records dropped at the front, the bound.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "title/memory/memory.h"
#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

constexpr uint64_t kXuids[3] = {0x0009000000000A11, 0x0009000000000B0B, 0x0009000000000CA2};

class InviteQueueTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    memory::InitEventChannels();
    memory::SetEventSystemReady();
    memory::SubscribeEvent(kInviteAnnouncedEvent, [](uint32_t, uint32_t) { ++announced_; }, 0, 0);
    announced_ = 0;
    ConstructLeaderboardTask();
    ConstructProfileBlockTask();
    for (uint32_t u = 0; u < 3; ++u) xam().SignIn(u, kXuids[u], "P" + std::to_string(u));
    InitLiveServices();
  }
  void TearDown() override {
    base::ClearTaskList();
    DestroyProfileBlockTask();
    DestroyLeaderboardTask();
    memory::ShutdownEventChannels();
    LiveTest::TearDown();
  }
  // One frame of the notification pump.
  void Pump() {
    PumpConsoleServices();
    ProcessSystemNotifications();
  }
  // An invitation of the user whose record is `tag` in every byte.
  static void Queue(int32_t user, uint8_t tag) {
    std::array<uint8_t, platform::xam::kInviteRecordSize> info;
    info.fill(tag);
    ASSERT_TRUE(QueueAcceptedInvite(user, info.data()));
  }
  OnlineState& O() { return GetOnlineState(); }
  static inline int announced_ = 0;
};

TEST_F(InviteQueueTest, OneAnnouncementAtATime) {
  for (bool take : {true, false}) {
    SCOPED_TRACE(take ? "taken" : "popped");
    ClearInviteQueue(O());
    announced_ = 0;
    Queue(1, 0x11);
    Queue(2, 0x22);
    EXPECT_FALSE(HasPendingInviteFor(-1));  // queued, not announced yet
    EXPECT_EQ(PeekPendingInviteUser(), kNoUser);
    Pump();
    EXPECT_EQ(announced_, 1);
    EXPECT_EQ(PeekPendingInviteUser(), 1);
    Pump();
    Pump();
    EXPECT_EQ(announced_, 1);  // the second waits behind the first
    if (take) {
      std::array<uint8_t, platform::xam::kInviteRecordSize> out{};
      ASSERT_EQ(TakePendingInvite(out.data()), 1);
      EXPECT_EQ(out[0], 0x11);
      EXPECT_EQ(out[83], 0x11);
    } else {
      PopPendingInvite();
    }
    EXPECT_EQ(PeekPendingInviteUser(), kNoUser);  // the second is not announced in the same frame
    EXPECT_FALSE(HasPendingInviteFor(-1));
    Pump();
    EXPECT_EQ(announced_, 2);
    EXPECT_EQ(PeekPendingInviteUser(), 2);
  }
  PopPendingInvite();
  PopPendingInvite();  // on an empty queue: only the flag
  EXPECT_TRUE(O().invites.empty());
  EXPECT_EQ(O().invite_announced, 0);
}

TEST_F(InviteQueueTest, NoAnnouncementWhileSomethingWouldBeCutShort) {
  struct Case {
    const char* what;
    std::function<void()> block;
    std::function<void()> unblock;
  } cases[] = {
      {"system UI shows", [] { GetSigninState().system_ui_busy = 1; }, [] { GetSigninState().system_ui_busy = 0; }},
      {"sign-in dialog asked for", [] { GetSigninState().sign_in_requested = 1; },
       [] { GetSigninState().sign_in_requested = 0; }},
      {"sign-in check", [] { base::StartTask(*SignInCheckTaskObject(), "check"); }, [] { base::ClearTaskList(); }},
      {"leaderboard read", [] { base::StartTask(*LeaderboardTaskObject(), "board"); }, [] { base::ClearTaskList(); }},
      {"profile-block transfer", [] { base::StartTask(*ProfileBlockTaskObject(), "block"); },
       [] { base::ClearTaskList(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearInviteQueue(O());
    announced_ = 0;
    Queue(0, 1);
    c.block();
    Pump();
    Pump();
    EXPECT_EQ(announced_, 0);
    EXPECT_FALSE(HasPendingInviteFor(-1));
    EXPECT_EQ(PeekPendingInviteUser(), kNoUser);
    EXPECT_EQ(O().invites.size(), 1u);
    c.unblock();
    Pump();
    EXPECT_EQ(announced_, 1);
    EXPECT_TRUE(HasPendingInviteFor(-1));
  }
}

TEST_F(InviteQueueTest, WhoTheInvitationWaitsFor) {
  Queue(2, 0x22);
  Pump();
  ASSERT_EQ(announced_, 1);
  EXPECT_TRUE(HasPendingInviteFor(-1));
  EXPECT_TRUE(HasPendingInviteFor(7));  // outside 0-3: any user
  EXPECT_TRUE(HasPendingInviteFor(2));
  EXPECT_FALSE(HasPendingInviteFor(1));
  // A lost participant: user 2 is still signed in on the console, but no longer counts.
  GetSigninState().participating_mask = 0b100;
  GetSigninState().lost_mask = 0b100;
  EXPECT_FALSE(HasPendingInviteFor(2));
  EXPECT_TRUE(HasPendingInviteFor(-1));
  Pump();
  EXPECT_EQ(O().invites.size(), 1u);  // kept until the signed-in bit clears
  GetSigninState().participating_mask = 0;
  GetSigninState().lost_mask = 0;
}

TEST_F(InviteQueueTest, TakingFollowsTheActiveUser) {
  std::array<uint8_t, platform::xam::kInviteRecordSize> out{};
  EXPECT_EQ(TakePendingInvite(out.data()), 0);  // nothing waits
  Queue(2, 0x22);
  Pump();
  ClaimActiveUser(1);
  EXPECT_EQ(TakePendingInvite(out.data()), 0);  // user 1 takes only user 1's
  EXPECT_EQ(O().invites.size(), 1u);
  EXPECT_EQ(O().invite_announced, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(TakePendingInvite(nullptr), 0);
  ClaimActiveUser(kNoUser);
  ASSERT_EQ(TakePendingInvite(out.data()), 1);  // nobody active: any announced invitation
  EXPECT_EQ(out[0], 0x22);
  EXPECT_TRUE(O().invites.empty());
  EXPECT_EQ(O().invite_announced, 0);
  Queue(2, 0x23);
  Pump();
  ClaimActiveUser(2);
  ASSERT_EQ(TakePendingInvite(out.data()), 1);
  EXPECT_EQ(out[0], 0x23);
}

TEST_F(InviteQueueTest, RecordsDroppedAtTheFront) {
  Queue(2, 0x22);
  Pump();
  ASSERT_EQ(O().invite_announced, 1);
  xam().SignOut(2);
  Pump();  // the frame the signed-in bit clears
  EXPECT_TRUE(O().invites.empty());
  EXPECT_EQ(O().invite_announced, 0);
  // An invitation of user 4 (or of a negative user) is dropped unannounced.
  announced_ = 0;
  Queue(4, 0x44);
  Queue(-1, 0x55);
  Queue(3, 0x33);  // user 3 is not signed in
  Queue(0, 0x01);
  for (uint32_t left : {3u, 2u, 1u}) {
    Pump();
    EXPECT_EQ(O().invites.size(), left);
    EXPECT_EQ(announced_, 0);
  }
  Pump();
  EXPECT_EQ(announced_, 1);
  EXPECT_EQ(PeekPendingInviteUser(), 0);
}

TEST_F(InviteQueueTest, TheSeventeenthInvitationIsDropped) {
  xam().accepted_invites[1] = std::vector<uint8_t>(platform::xam::kInviteRecordSize, 0x11);
  for (uint32_t i = 0; i < kInviteQueueLimit; ++i) ASSERT_TRUE(QueueAcceptedInvite(1, nullptr));
  EXPECT_FALSE(QueueAcceptedInvite(1, nullptr));
  xam().Post(platform::xam::kNotifyInviteAccepted, 1);
  Pump();
  EXPECT_EQ(O().invites.size(), kInviteQueueLimit);
  // The queue still runs in order once there is room.
  PopPendingInvite();
  xam().Post(platform::xam::kNotifyInviteAccepted, 1);
  Pump();
  EXPECT_EQ(O().invites.size(), kInviteQueueLimit);
  for (uint32_t i = 0; i + 1 < kInviteQueueLimit; ++i) PopPendingInvite();
  EXPECT_EQ(O().invites.front().info[0], 0x11);
}

}  // namespace
}  // namespace title::live
