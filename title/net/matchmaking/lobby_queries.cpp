// The small questions the lobby screens ask every frame, and the social system UI.
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"

namespace title::net {

namespace {

// Answers yes/no and three-way questions for the lobby screens from two sources: the button and
// invite services, and the countdown, counts and flags held in the session core. Most of it only
// reads; PollLobbyCommit latches lobbyCommitted, after which CanLeaveLobby returns 0. Services
// report a pressing side as an index, with a negative value for nobody. OpenLobbySocialUi instead
// starts system UI work and keeps its open request in uiRequest.
bool CancelOrInvite(MatchSessionCore& c) {
  return c.services().FindSidePressingCancel() >= 0 || c.services().HasPendingInviteFor(-1);
}

}  // namespace

uint32_t IsConfirmPressed(MatchSessionCore& c) { return c.services().FindSidePressingConfirm() >= 0 ? 1 : 0; }

uint32_t IsLobbyActionPressed(MatchSessionCore& c) { return c.services().FindSidePressingButtons(0x8, 0) >= 0 ? 1 : 0; }

uint32_t IsLobbyExitRequested(MatchSessionCore& c) {
  return c.services().HasPendingInviteFor(-1) || c.services().FindSidePressingCancel() >= 0 ? 1 : 0;
}

uint32_t IsHostLobbyExitRequested(MatchSessionCore& c) { return IsLobbyExitRequested(c); }

uint32_t CanLeaveLobby(MatchSessionCore& c) {
  if (c.lobbyCommitted != 0) return 0;
  return CancelOrInvite(c) ? 1 : 0;
}

// A full or expired lobby wins over cancel: with 4 slots, no extra slots and a count of 4 this
// returns 1 even while cancel is pressed. Below 2 players only cancel or an invite matters.
int32_t CanJoinLobby(MatchSessionCore& c, uint32_t count) {
  if (count >= 2) {
    if (c.matchSettings[kMsExtraSlots] == 0 && count >= c.matchSettings[kMsSlotCount]) return 1;
    if (c.lobbyCountdown == 0) return 1;
  }
  if (CancelOrInvite(c)) return -1;
  return 0;
}

// Cancel or an invite is tested first, so it beats a confirm in the same frame.
int32_t PollLobbyReady(MatchSessionCore& c) {
  if (c.services().FindSidePressingCancel() >= 0 || c.services().HasPendingInviteFor(-1)) return -1;
  if (c.livePlayerCount < c.peerTable.count) return 0;
  if (c.peerList.count() < 2) return 0;
  return c.services().FindSidePressingConfirm() >= 0 ? 1 : 0;
}

uint8_t PollLobbyCommit(MatchSessionCore& c) {
  if (c.lobbyCommitted == 0 && (c.services().FindSidePressingConfirm() >= 0 || c.lobbyCountdown == 0)) {
    // The latch stops later polls from calling this hook again.
    c.hooks().CommitLobby(c);
    c.lobbyCommitted = 1;
  }
  return c.lobbyCommitted;
}

uint32_t GetLobbyTimeout() { return kLobbyTimeoutFrames; }

int32_t ClearSessionEnding(MatchSessionCore& c) {
  c.sessionEnding = 0;
  return 0;
}

uint32_t DrawLobbyRandom() { return memory::DrawRandomStream(0); }

void OpenLobbySocialUi(MatchSessionCore& c) {
  auto& s = c.services();
  if (s.IsSystemUiTaskIdle() == 0 || c.matchSettings[kMsRanked] != 0 || c.matchSettings[kMsLan] != 0) return;
  const uint32_t can_view = s.IsUserInBoundList(-1);
  const uint32_t shown = can_view != 0 ? s.GetActiveUserBoundListCount() : 0;
  if (can_view == 0 || shown == 1) {
    s.PlayUiSoundA();
    s.ShowFriendsTask();
    return;
  }
  if (c.uiRequest.status == platform::xam::kErrorIoPending) return;  // a request is still open
  s.PlayUiSoundA();
  // Reset only once the earlier request is no longer pending, since the call below receives this
  // same block.
  c.uiRequest = XOverlapped{};
  s.CallBoundSystemExportB(c.ownerUser, &c.uiRequest);
}

}  // namespace title::net
