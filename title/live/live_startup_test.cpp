// The Live start-up on the fake services: the order of its platform calls, the network layers
// that fail or grant another socket version, the region classes and the online state's reset.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

constexpr uint64_t kAlice = 0x0009000000000A11;
constexpr uint64_t kBob = 0x0009000000000B0B;

class LiveStartupTest : public LiveTest {
 protected:
  std::vector<std::string> StartupCalls() {
    return xam().CallsOf({"XGetGameRegion", "GetConsoleRegion", "Start", "OpenNotificationListener",
                          "XNotifyPositionUI", "SetUserContextValue", "CallBoundSystemExportA"});
  }
};

TEST_F(LiveStartupTest, StartsEverythingInOrder) {
  xam().SignIn(0, kAlice, "Alice");
  xam().SignIn(2, kBob, "Bob");
  xam().bound_list.count = 1;
  GetCrc32Table().built = 0;
  GetProfileSyncRequest().pending = 1;
  GetProfileSyncRequest().award_words[11] = 0x80;
  InitLiveServices();
  const std::vector<std::string> expected = {
      "XGetGameRegion",
      "GetConsoleRegion",
      "XGetGameRegion",
      "StartOnlineLayer",
      "StartNetworkStack 0",
      "StartSocketLayer 0x0202",
      "OpenNotificationListener 0x1",
      "OpenNotificationListener 0xa2",
      "XNotifyPositionUI 2",
      "SetUserContextValue 0 0x8001 0",  // presence of every signed-in user
      "SetUserContextValue 2 0x8001 0",
      "CallBoundSystemExportA",
  };
  EXPECT_EQ(StartupCalls(), expected);
  const OnlineState& o = GetOnlineState();
  EXPECT_EQ(GetCrc32Table().built, 1);
  EXPECT_EQ(o.region_class, 1u);  // 0x00FF
  EXPECT_EQ(o.game_region, 0x00FFu);
  EXPECT_EQ(o.language_flag, 1u);  // language 1 is not 2
  EXPECT_EQ(o.startup_flags[0], 1);
  EXPECT_EQ(o.startup_flags[1], 1);
  EXPECT_EQ(o.status_word, 13u);
  EXPECT_EQ(o.ticks_per_microsecond, 50);
  EXPECT_NE(o.second_listener, 0u);
  EXPECT_NE(o.second_listener, 0xFFFFFFFFu);
  EXPECT_NE(o.second_listener, GetSigninState().listener);
  EXPECT_EQ(xam().PopupPosition(), 2u);
  EXPECT_EQ(o.bound_users.count, 1u);
  EXPECT_EQ(o.bound_list_read, 1);
  EXPECT_EQ(GetSigninState().signed_in_mask, 0b101u);
  EXPECT_EQ(GetActiveUserIndex(), kNoUser);
  const ProfileSyncRequest& sync = GetProfileSyncRequest();
  EXPECT_EQ(sync.pending, 0);
  EXPECT_EQ(sync.award_words[11], 0u);
  EXPECT_EQ(sync.network_start_failed, 0);
  EXPECT_EQ(SocketStartupRecord().version, 0x0202);
}

// A socket layer that grants another version fails the network start but opens everything; a
// layer that does not start at all ends the start-up after the sign-in listener, which is still
// opened so that the local users sign in (and the active user is cleared, not left at user 0).
TEST_F(LiveStartupTest, NetworkStartFailures) {
  struct Case {
    const char* what;
    int32_t online;
    uint32_t stack;
    uint32_t socket;
    std::optional<uint16_t> granted;
    bool live_side;  // the Live listener, pop-ups, presence and the bound list
  } cases[] = {
      {"socket version 0x0101", 0, 0, 0, 0x0101, true},
      {"online layer fails", -1, 0, 0, {}, false},
      {"network stack fails", 0, 5, 0, {}, false},
      {"socket layer fails", 0, 0, 10091, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    xam().SignIn(0, kAlice, "Alice");
    xam().online_layer_result = c.online;
    xam().network_stack_result = c.stack;
    xam().socket_layer_result = c.socket;
    xam().granted_socket_version = c.granted;
    GetSigninGlobals().active_user = 0;  // zeroed memory would count user 0 as active
    InitLiveServices();
    EXPECT_EQ(GetProfileSyncRequest().network_start_failed, 1);
    EXPECT_NE(GetSigninState().listener, 0u);  // the sign-in listener opened either way
    EXPECT_EQ(GetSigninState().signed_in_mask, 1u);
    EXPECT_EQ(GetActiveUserIndex(), kNoUser);
    EXPECT_EQ(xam().CallsOf({"OpenNotificationListener 0x1"}).size(), 1u);
    EXPECT_EQ(xam().CallsOf({"OpenNotificationListener 0xa2"}).size(), c.live_side ? 1u : 0u);
    EXPECT_EQ(xam().CallsOf({"XNotifyPositionUI"}).size(), c.live_side ? 1u : 0u);
    EXPECT_EQ(xam().CallsOf({"SetUserContextValue 0 0x8001"}).size(), c.live_side ? 1u : 0u);
    EXPECT_EQ(xam().CallsOf({"CallBoundSystemExportA"}).size(), c.live_side ? 1u : 0u);
    EXPECT_EQ(GetOnlineState().second_listener == 0xFFFFFFFFu, !c.live_side);
    EXPECT_EQ(GetOnlineState().status_word, 13u);  // the start-up's own values are still set
    EXPECT_EQ(GetCrc32Table().built, 1);
  }
}

TEST_F(LiveStartupTest, RegionAndLanguage) {
  struct Case {
    uint32_t region, language, region_class, language_flag;
  } cases[] = {{0x101, 1, 0, 1}, {0x0100, 2, 2, 0}, {0x00FF, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    platform::xam::ServicesConfig config = test::xam::FakeServices::DefaultConfig();
    config.game_region = c.region;
    config.language = c.language;
    test::xam::FakeServices console(config, false);  // installed over the fixture's while it lives
    InitLiveServices();
    EXPECT_EQ(GetRegionClass(), c.region_class);
    EXPECT_EQ(GetLanguageFlag(), c.language_flag);
    EXPECT_EQ(GetGameRegion(), c.region);
  }
}

TEST_F(LiveStartupTest, InitOnlineStateEmptiesTheInviteQueue) {
  OnlineState& o = GetOnlineState();
  const uint8_t info[platform::xam::kInviteRecordSize] = {1, 2, 3};
  for (int32_t u : {0, 1, 2}) ASSERT_TRUE(QueueAcceptedInvite(u, info));
  o.invite_announced = 1;
  o.live_connection = 1;
  InitOnlineState(o);
  EXPECT_TRUE(o.invites.empty());
  EXPECT_EQ(o.invite_announced, 0);
  EXPECT_EQ(o.live_connection, 0);
  EXPECT_EQ(PeekPendingInviteUser(), kNoUser);
}

}  // namespace
}  // namespace title::live
