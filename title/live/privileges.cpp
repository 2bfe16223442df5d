// The account privileges of the users and the two checks built on them.
#include "platform/xam/xam.h"
#include "title/live/live.h"

namespace title::live {

// A failed platform call and a refused privilege both come back as 0, so callers can't tell them
// apart.
uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) {
  uint32_t granted = 0;
  if (platform::xam::CheckUserPrivilege(user, privilege, &granted) != 0) return 0;
  return granted != 0 ? 1 : 0;
}

bool HasMultiplayerPrivilege() {
  const int32_t active = GetActiveUserIndex();
  if (active < 0 || !IsUserSignedIn(active)) return false;
  return UserHasPrivilege(static_cast<uint32_t>(active), kPrivilegeMultiplayer) != 0;
}

// One signed-in user without the privilege is enough to refuse. The friends_only result is also 1
// when everything is allowed, so read it only after a false return; with nobody signed in both
// results are true.
bool HasContentPrivilege(uint8_t* friends_only) {
  bool all_allowed = true;
  bool friends_allowed = true;
  const uint32_t mask = GetSigninState().signed_in_mask;
  for (uint32_t user = 0; user < kLiveUsers; ++user) {
    if ((mask & (1u << user)) == 0) continue;
    if (UserHasPrivilege(user, kPrivilegeUserContent) == 0) {
      all_allowed = false;
      if (UserHasPrivilege(user, kPrivilegeUserContentFriends) == 0) friends_allowed = false;
    }
  }
  if (friends_only != nullptr) *friends_only = friends_allowed ? 1 : 0;
  return all_allowed;
}

bool CanViewPlayerContent(const uint64_t* player) {
  uint8_t friends = 1;
  if (HasContentPrivilege(&friends)) return true;
  // A null player is refused only here; with full privileges the answer was already true.
  if (friends == 0 || player == nullptr) return false;
  // The active user as stored: with none (-1) the platform refuses the query.
  const auto active = static_cast<uint32_t>(GetSigninGlobals().active_user);
  uint32_t are_friends = 0;
  if (platform::xam::QueryUsersAreFriends(active, player, 1, &are_friends, nullptr) == 0 && are_friends != 0) {
    return true;
  }
  // Reached when the friends query fails or says no, so that users can still view their own
  // content.
  uint64_t own = 0;
  return platform::xam::QueryUserXuid(active, &own) == 0 && own == *player;
}

}  // namespace title::live
