// The online state: its initial values and accessors, the region classes, the microsecond
// clock, the bound user list and the exit to the system shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/live/live_fixture.h"

namespace title::live {
namespace {

using OnlineStateTest = LiveTest;

TEST_F(OnlineStateTest, RegionClasses) {
  struct Case {
    uint32_t region, expect;
  } cases[] = {{0x101, 0}, {0x0100, 2}, {0x00FF, 1}, {0x0000, 1}, {0xFFFF, 2}, {0x10000, 1}};
  for (Case c : cases) EXPECT_EQ(RegionClassOf(c.region), c.expect) << std::hex << c.region;
}

TEST_F(OnlineStateTest, InitialValuesAndAccessors) {
  OnlineState& o = GetOnlineState();
  EXPECT_EQ(GetOnlineStatusWord(), 0u);  // all zero before the initialiser
  o.region_class = 7;
  o.bound_users.count = 3;
  InitOnlineState(o);
  EXPECT_EQ(o.ticks_per_microsecond, 50);  // 50 MHz
  EXPECT_EQ(GetOnlineStatusWord(), 13u);
  EXPECT_EQ(GetRegionClass(), 0u);
  EXPECT_EQ(GetLanguageFlag(), 0u);
  EXPECT_EQ(IsButtonSwapEnabled(), 0);
  EXPECT_EQ(GetGameRegion(), 0u);
  EXPECT_EQ(IsNetworkLinkUp(), 1);
  EXPECT_EQ(IsCustomSoundtrackActive(), 0);
  EXPECT_EQ(o.option_byte, 1);
  EXPECT_EQ(o.second_listener, 0xFFFFFFFFu);
  EXPECT_EQ(o.bound_users.count, 0u);
  EXPECT_EQ(o.online_initialised, 0);
  SetOnlineInitialised();
  EXPECT_EQ(o.online_initialised, 1);
  o.button_swap = 1;
  o.language_flag = 1;
  EXPECT_EQ(IsButtonSwapEnabled(), 1);
  EXPECT_EQ(GetLanguageFlag(), 1u);
}

TEST_F(OnlineStateTest, TheMicrosecondClock) {
  xam().clock().Set(50 * 1'000'000);  // one second of 50 MHz ticks
  EXPECT_EQ(ReadMicrosecondClock(), 0);  // before the initialiser: no rate known
  InitOnlineState(GetOnlineState());
  EXPECT_EQ(ReadMicrosecondClock(), 1'000'000);
  xam().clock().Advance(75);
  EXPECT_EQ(ReadMicrosecondClock(), 1'000'001);  // whole microseconds
  GetOnlineState().ticks_per_microsecond = -1;   // the one quotient that would overflow
  xam().clock().Set(0x8000000000000000ull);
  EXPECT_EQ(ReadMicrosecondClock(), INT64_MIN);
}

TEST_F(OnlineStateTest, TheLogonIsCompleteOnlyInStateThree) {
  for (auto [state, expect] : {std::pair{0u, false}, std::pair{1u, false}, std::pair{3u, true}, std::pair{4u, false}}) {
    xam().logon_state = state;
    EXPECT_EQ(IsOnlineLogonComplete(), expect) << state;
  }
}

platform::xam::XBoundUser Entry(uint32_t user, uint32_t flags) {
  platform::xam::XBoundUser e;
  e.user_index = user;
  e.flags = flags;
  return e;
}

TEST_F(OnlineStateTest, TheBoundUserList) {
  xam().SignIn(1, 0x0009000000000001, "One");
  xam().SignIn(2, 0x0009000000000002, "Two");
  StartListener();
  ClaimActiveUser(2);
  auto& list = xam().bound_list;
  list.count = 3;
  list.entries[0] = Entry(2, 0b10);  // names user 2 without bit 0: never counts
  list.entries[1] = Entry(1, 0b11);
  list.entries[2] = Entry(3, 1);     // user 3 is not signed in
  EXPECT_EQ(ReadLateBoundUserBlock(), 1u);
  EXPECT_EQ(GetOnlineState().bound_list_read, 1);
  EXPECT_FALSE(IsUserInBoundList(2));
  EXPECT_EQ(GetActiveUserBoundListCount(), 0u);
  EXPECT_TRUE(IsUserInBoundList(1));
  EXPECT_FALSE(IsUserInBoundList(3));
  list.entries[0].flags = 1;
  ReadLateBoundUserBlock();
  EXPECT_TRUE(IsUserInBoundList(-5));  // a negative user is the active one
  EXPECT_EQ(GetActiveUserBoundListCount(), 3u);
  ClaimActiveUser(kNoUser);
  EXPECT_FALSE(IsUserInBoundList(-5));  // nobody active: IsUserSignedIn(-1)
  EXPECT_EQ(GetActiveUserBoundListCount(), 0u);
}

TEST_F(OnlineStateTest, AFailedOrOversizedBoundListStaysInsideItsEntries) {
  xam().SignIn(0, 0x0009000000000001, "Zero");
  StartListener();
  ClaimActiveUser(0);
  auto& list = xam().bound_list;
  // A count of 40 reads the 32 entries there are; the one that names user 0 is the last.
  list.count = 40;
  list.entries[31] = Entry(0, 1);
  ReadLateBoundUserBlock();
  EXPECT_TRUE(IsUserInBoundList(0));
  EXPECT_EQ(GetActiveUserBoundListCount(), 32u);
  // A failed read leaves zeros.
  xam().bound_list_result = platform::xam::kErrorFunctionFailed;
  GetOnlineState().bound_list_read = 0;
  ReadLateBoundUserBlock();
  EXPECT_EQ(GetOnlineState().bound_users.count, 0u);
  EXPECT_EQ(GetOnlineState().bound_users.entries[31].flags, 0u);
  EXPECT_EQ(GetOnlineState().bound_list_read, 1);
  for (int32_t user = -1; user < 4; ++user) EXPECT_FALSE(IsUserInBoundList(user));
  EXPECT_EQ(GetActiveUserBoundListCount(), 0u);
}

TEST_F(OnlineStateTest, ExitToDashboardStopsTheLayersInOrderThenLeaves) {
  ExitToDashboard();
  EXPECT_EQ(xam().CallsOf({"Stop", "ReturnToSystemShell"}),
            (std::vector<std::string>{"StopSocketLayer", "StopNetworkStack", "StopOnlineLayer",
                                      "ReturnToSystemShell dashboard 0"}));
  EXPECT_TRUE(xam().ShellRequested());
}

}  // namespace
}  // namespace title::live
