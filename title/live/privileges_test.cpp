/*
 * Checks the privilege functions against accounts set up on the fake platform. The fixture's
 * helpers edit a user's slot there, taking away a privilege or adding a friend. The first test
 * runs a table of sign-in setups, clearing all state between rows, and compares the content checks
 * for a friend, the user's own account and a stranger. The second builds on one changing state, so
 * the order of its steps matters.
 */
#include <functional>

#include "testing/live/live_records.h"
#include "testing/live/reads_fixture.h"

namespace title::live {
namespace {

constexpr uint64_t kOwn = 0x0009000000000010ull;
constexpr uint64_t kFriend = 0x0009000000000020ull;
constexpr uint64_t kStranger = 0x0009000000000030ull;

class PrivilegesTest : public ReadsTest {
 protected:
  // Takes privilege `id` from the signed-in user.
  void Revoke(uint32_t user, uint32_t id) {
    // The slot is a copy; the change reaches the fake platform only through SetSlot.
    platform::xam::UserSlot slot = xam().users().Slot(user);
    slot.revoked.insert(id);
    xam().SetSlot(user, slot, false);
  }
  void Befriend(uint32_t user, uint64_t xuid) {
    platform::xam::UserSlot slot = xam().users().Slot(user);
    slot.friends.insert(xuid);
    xam().SetSlot(user, slot, false);
  }
};

TEST_F(PrivilegesTest, ContentOfOtherPlayersFollowsEverySignedInUsersPrivileges) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool all_allowed;
    uint8_t friends_allowed;
    // Expected CanViewPlayerContent results for kFriend, kOwn and kStranger.
    bool friend_view, own_view, stranger_view;
  };
  const Case cases[] = {
      {"nobody signed in", [] {}, true, 1, true, true, true},
      {"one user with 246 but not 247",
       [this] {
         SignIn(0, kOwn);
         Revoke(0, kPrivilegeUserContent);
         Befriend(0, kFriend);
       },
       false, 1, true, true, false},
      {"two users without 247, one of them without 246 (no friends query)",
       [this] {
         // User 1 lacks both privileges, which clears the friends flag for everyone, so even user
         // 0's friend and own account are refused.
         SignIn(0, kOwn);
         SignIn(1, 0x0009000000000011ull);
         Revoke(0, kPrivilegeUserContent);
         Revoke(1, kPrivilegeUserContent);
         Revoke(1, kPrivilegeUserContentFriends);
         Befriend(0, kFriend);
       },
       false, 0, false, false, false},
      {"two users with 247", [this] { SignIn(0, kOwn); SignIn(2, 0x0009000000000012ull); },
       true, 1, true, true, true},
      {"a 246-only user while no user is active: the friends query is refused",
       [this] {
         SignIn(0, kOwn);
         Revoke(0, kPrivilegeUserContent);
         Befriend(0, kFriend);
         // Comes after SignIn, which would otherwise leave user 0 active. The own-account query
         // needs an active user too, so own_view is false as well.
         ClaimActiveUser(-1);
       },
       false, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::live::ResetLiveState();
    // Empties the slots so that revoked privileges and friends don't carry over into the next row.
    for (uint32_t u = 0; u < 4; ++u) xam().SetSlot(u, platform::xam::UserSlot{}, false);
    GetSigninGlobals().active_user = -1;
    c.setup();
    // Neither 0 nor 1, so the check below fails if the function leaves the flag unwritten.
    uint8_t friends = 0xAA;
    EXPECT_EQ(HasContentPrivilege(&friends), c.all_allowed);
    EXPECT_EQ(friends, c.friends_allowed);
    EXPECT_EQ(HasContentPrivilege(nullptr), c.all_allowed);
    EXPECT_EQ(CanViewPlayerContent(&kFriend), c.friend_view);
    EXPECT_EQ(CanViewPlayerContent(&kOwn), c.own_view);
    EXPECT_EQ(CanViewPlayerContent(&kStranger), c.stranger_view);
  }
}

TEST_F(PrivilegesTest, MultiplayerNeedsASignedInActiveUserAndAGrantedPrivilege) {
  EXPECT_FALSE(HasMultiplayerPrivilege());  // no active user
  SignIn(0, kOwn);
  EXPECT_TRUE(HasMultiplayerPrivilege());
  Revoke(0, kPrivilegeMultiplayer);
  EXPECT_FALSE(HasMultiplayerPrivilege());
  // A participant who signed out: the platform would grant it, but nobody asks.
  SignIn(1, 0x0009000000000011ull);
  GetSigninGlobals().active_user = 1;
  SetUserParticipating(1, 1);
  // Bit 1 marks user 1 as lost, so the sign-in check fails although the user is still the active
  // one.
  GetSigninState().lost_mask |= 2;
  EXPECT_FALSE(HasMultiplayerPrivilege());
  // A failing platform call is no privilege.
  EXPECT_EQ(UserHasPrivilege(3, kPrivilegeMultiplayer), 0u);
  // The platform still grants user 1 the privilege, which shows that the refusal above came from
  // the sign-in check.
  EXPECT_EQ(UserHasPrivilege(1, kPrivilegeMultiplayer), 1u);
}

}  // namespace
}  // namespace title::live
