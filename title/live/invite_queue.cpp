// The accepted-invite queue: invitations that the notification pump appends, announced to the
// game one at a time and taken, popped or dropped at the front.
#include <cstring>

#include "title/base/tasks.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"

namespace title::live {
namespace {

// A null task, which is what the object getters return before construction, counts as not listed.
bool Listed(const base::Task* task) { return task != nullptr && base::IsTaskListed(*task) != 0; }

// A task that an announced invitation would cut short runs: the sign-in check, a leaderboard
// read or a profile-block transfer.
bool BlockingTaskListed() {
  return IsSignInCheckRunning() || Listed(LeaderboardTaskObject()) || Listed(ProfileBlockTaskObject());
}

}  // namespace

// The user is not checked here; UpdatePendingInvite drops a record whose user cannot take it. A
// null `info` leaves the record's bytes as InviteRecord sets them.
bool QueueAcceptedInvite(int32_t user, const uint8_t* info) {
  InviteRecord record;
  record.user = user;
  if (info != nullptr) std::memcpy(record.info, info, sizeof record.info);
  // A full queue refuses the newcomer and keeps the records already waiting.
  if (!GetOnlineState().invites.push_back(record)) {
    rex::log::Warning(kLive, "an invitation accepted by user {} is dropped: {} are waiting already", user,
                      kInviteQueueLimit);
    return false;
  }
  rex::log::Info(kLive, "user {} accepted an invitation", user);
  return true;
}

// Each call drops the front record or announces it, never both: with users 4 and 0 queued and 0
// signed in, the first call drops 4 and a later one announces 0.
void UpdatePendingInvite() {
  OnlineState& o = GetOnlineState();
  if (o.invites.empty()) return;
  const int32_t user = o.invites.front().user;
  const SigninState& s = GetSigninState();
  // The range is tested first because the shift below needs a user of 0 to 3.
  if (user < 0 || user >= static_cast<int32_t>(kLiveUsers) || (s.signed_in_mask & (uint32_t{1} << user)) == 0) {
    o.invites.pop_front();
    // The flag speaks for the front record; left set, it would pass the next one off as announced.
    o.invite_announced = 0;
    return;
  }
  if (o.invite_announced != 0) return;
  if (s.system_ui_busy != 0 || s.sign_in_requested != 0) return;
  if (BlockingTaskListed()) return;
  // Set before the event, so that a subscriber asking during it already finds the invitation.
  o.invite_announced = 1;
  memory::RaiseEvent(kInviteAnnouncedEvent, 0);
}

// A user outside the valid range asks about anybody's invitation, and the sign-in test is then
// skipped.
bool HasPendingInviteFor(int32_t user) {
  const OnlineState& o = GetOnlineState();
  if (o.invites.empty() || o.invite_announced == 0) return false;
  if (user < 0 || user >= static_cast<int32_t>(kLiveUsers)) return true;
  return o.invites.front().user == user && IsUserSignedIn(user);
}

int32_t PeekPendingInviteUser() {
  const OnlineState& o = GetOnlineState();
  return !o.invites.empty() && o.invite_announced != 0 ? o.invites.front().user : kNoUser;
}

uint8_t TakePendingInvite(uint8_t* destination) {
  if (destination == nullptr) return 0;
  if (!HasPendingInviteFor(GetActiveUserIndex())) return 0;
  OnlineState& o = GetOnlineState();
  // Copied, since the pop ends the front record's life.
  const InviteRecord record = o.invites.front();
  o.invites.pop_front();
  o.invite_announced = 0;
  std::memcpy(destination, record.info, sizeof record.info);
  return 1;
}

void PopPendingInvite() {
  OnlineState& o = GetOnlineState();
  o.invites.pop_front();
  o.invite_announced = 0;
}

void ClearInviteQueue(OnlineState& state) {
  state.invites.clear();
  state.invite_announced = 0;
}

void ConstructInviteQueue() { ClearInviteQueue(GetOnlineState()); }
void DestroyInviteQueue() { ClearInviteQueue(GetOnlineState()); }

}  // namespace title::live
