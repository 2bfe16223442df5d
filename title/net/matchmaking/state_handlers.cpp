// The session core's own state handlers: back to idle and finishing, waiting for the Live
// request, opening and closing the host lobby, the counter resets, the loss of the owning
// user, and the Live teardown step by step.
#include <cstring>

#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {
using platform::xam::kErrorIoPending;
}  // namespace

// With a Live session open and matchStep non-zero, the call goes to the teardown and returns with
// sessionDone untouched. Finishing takes a later call that finds the handle gone or matchStep at
// 0.
int32_t OnEnterIdleState(MatchSessionCore& c) {
  if (c.liveSession != kNoHandle && c.matchStep != 0) {
    EndLiveSession(c);
    return 0;
  }
  // The hook can hold the session open by returning 0, which changes nothing here, so the question
  // is put again on the next call. A set silentEnd skips the hook, which is why the flag is
  // cleared only after this test.
  if (c.silentEnd == 0 && c.hooks().MayEndSession(c) == 0) return 0;
  std::memset(c.traceText, 0, sizeof c.traceText);
  c.endReason = 0;
  c.silentEnd = 0;
  c.hooks().NotifySessionIdle(c);
  c.sessionDone = 1;
  return 0;
}

// Does the same clearing and notification as the idle state but leaves sessionDone alone, so the
// session goes on.
int32_t ClearSessionText(MatchSessionCore& c) {
  std::memset(c.traceText, 0, sizeof c.traceText);
  c.endReason = 0;
  c.silentEnd = 0;
  c.hooks().NotifySessionIdle(c);
  return 0;
}

// Polls without blocking: while the Live request is pending it returns 0 and the state stays as it
// is. Afterwards the host moves to state 3 and a guest to state 5.
int32_t OnUpdateQosState(MatchSessionCore& c) {
  if (c.liveRequest.status == kErrorIoPending) return 0;
  // The results are released before the request's outcome is read, so the error return below
  // leaves none held.
  if (c.serviceQosPending != 0) {
    ReleaseQosResults(c, c.serviceQos);
    c.serviceQosPending = 0;
  }
  const int32_t r = c.platform().requests->GetAsyncExtendedError(&c.liveRequest);
  if (r < 0) return r;
  if (c.isHost != 0) {
    // A failed listen is an error only when qosListening was not already set by an earlier
    // success.
    if (ListenForQosProbes(c, kQosAnswerBitsPerSecond, kQosListenAnswer) == 0) c.qosListening = 1;
    if (c.qosListening == 0) return kEFail;
    ChangeSessionState(c, 3);
  } else {
    ChangeSessionState(c, 5);
  }
  return r;
}

// EndLiveSession returns 0 until the deletion has finished, so the stack is not unwound before
// then. The unwinding stops at state 0, at the failure state 1, or when the stack is empty, which
// marks the session done.
int32_t OnLeaveSessionState(MatchSessionCore& c) {
  if (EndLiveSession(c) == 0) return 0;
  while (!c.stateStack.empty() && TopSessionState(c) != 0) {
    PopSessionState(c, kResumeBelow);
    // This test must come before the next look at the top, because the pop may have removed the
    // last state.
    if (c.stateStack.empty()) {
      c.sessionDone = 1;
      break;
    }
    if (TopSessionState(c) == 1) break;  // a pop that failed ends in the failure state
  }
  return 0;
}

int32_t OnSessionUserLost(MatchSessionCore& c) {
  // A silent end holds only while the active user is still signed in and online. Otherwise the
  // flag is dropped and the hook below is told of the loss.
  if (!c.services().IsUserSignedIn(c.services().GetActiveUserIndex()) || c.services().IsUserOnline() == 0) c.silentEnd = 0;
  if (c.silentEnd == 0) c.hooks().NotifyUserLost(c);
  if (c.liveRequest.status == kErrorIoPending) {
    // The request is cancelled before its record is overwritten, and the fresh record no longer
    // reads as pending.
    c.platform().requests->CancelSystemRequest(&c.liveRequest);
    c.liveRequest = XOverlapped{};
  }
  if (c.serviceQosPending != 0) {
    ReleaseQosResults(c, c.serviceQos);
    c.serviceQosPending = 0;
  }
  if (c.liveSession != kNoHandle) {
    DropPeer(c);
    // EndLiveSession waits on this timer while the peer list does not hold exactly one entry, so
    // the value bounds how long the teardown is held back.
    c.stepTimer = kUserLostFrames;
  }
  return 0;
}

// Opens the lobby: local user, beacon on a LAN, accepting peers, counters, then the search and the
// hooks. A negative result at any step returns at once, and the steps already taken stay in
// effect.
int32_t OnEnterHostState(MatchSessionCore& c) {
  int32_t r = AddLocalUserToLiveSession(c);
  const bool lan = c.matchSettings[kMsLan] != 0;
  if (lan) {
    if (r < 0) return r;
    // The first entry of the list is the local player's. With an empty list the beacon announces
    // one player and no name.
    const PeerNode* own = c.peerList.First();
    r = StartBeaconHost(c.lanBeacon, c.sessionInfo, own != nullptr ? own->entry.playerCount : 1,
                        own != nullptr ? own->entry.playerName : nullptr, c.matchSettings);
  }
  if (r < 0) return r;
  r = PeerLinkSetAccepting(c, 1);
  if (r < 0) return r;
  // This sets stepTimer to 0, so it has to run before the timed search below sets the timer.
  ResetSessionCounters(c);
  int32_t result = 0;
  const bool quick = c.matchSettings[kMsQuickMatch] != 0;
  const bool background = c.matchSettings[kMsBackgroundSearch] != 0;
  // A background search is for Live lobbies not entered by invite. A quick match waits on the
  // timer first, while the others drop the old search and start a new one now.
  if (!lan && c.inviteJoin == 0 && background) {
    if (quick) {
      c.stepTimer = kHostTimedSearchFrames;
      c.hooks().NotifyWaitStarted(c);
    } else {
      c.searchCursor = 0;
      ResetMatchSearch(c);
      result = SearchLiveSessions(c);
      if (result < 0) return result;
    }
  }
  if (!quick) {
    if (background) {
      c.hooks().NotifySearchListOpen(c);
    } else {
      c.hooks().NotifyLobbyOpen(c);
    }
  }
  return result;
}

// The beacon is stopped before the link stops accepting peers, and an error from the beacon is
// returned as it is.
int32_t OnLeaveHostState(MatchSessionCore& c) {
  c.sessionEnding = 0;
  if (c.matchSettings[kMsLan] != 0) {
    const int32_t r = StopLanBeacon(c.lanBeacon);
    if (r < 0) return r;
  }
  return PeerLinkSetAccepting(c, 0);
}

// Puts a lobby at its starting point, with matchStep at 3 and not 0. That value keeps outgoing
// voice closed, since MayTalkWithPeers refuses below 4, and it counts as a match in progress for
// OnEnterIdleState.
int32_t ResetSessionCounters(MatchSessionCore& c) {
  c.matchStep = 3;
  c.lobbyCommitted = c.localInfoSent = c.endRequested = c.continueRequested = 0;
  c.leaveRequested = c.hostLost = c.lobbyFull = 0;
  c.lobbyCountdown = 0;
  c.statsPending = 0;
  c.statsPeer = nullptr;
  c.sessionEnding = 0;
  c.statsResult = 0xFFFFFFFFu;
  c.statsWord = 0;
  c.socketBlocksActive = 0;
  c.peerTable = PeerTable{};
  c.stepTimer = 0;
  return 0;
}

// With matchStep at 0 the idle state skips its teardown, even while liveSession still holds a
// handle.
int32_t ClearMatchStep(MatchSessionCore& c) {
  c.matchStep = 0;
  return 0;
}

int32_t NoSessionAction(MatchSessionCore&) { return 0; }

// Meant to be called repeatedly. It returns 1 only at matchStep 20 once the delete poll gives 0;
// the call that removes the members and starts the deletion still returns 0.
uint32_t EndLiveSession(MatchSessionCore& c) {
  if (c.matchStep == 20) return PollLiveSessionDelete(c) == 0 ? 1 : 0;
  if (c.peerList.count() != 1 && c.stepTimer != 0) return 0;
  if (c.peerList.count() > 1) {
    // The walk starts at the second entry because the first is the local player, who is removed
    // separately below.
    PeerNode* n = c.peerList.Next(c.peerList.First());
    while (n != nullptr) {
      RemovePeerFromLiveSession(c, n->entry);
      // The erased node cannot be asked for its successor, so Erase supplies it. The sentinel is a
      // bare link and not a PeerNode, hence the test before the cast.
      ListLinks* next = c.peerList.Erase(n);
      n = next == c.peerList.sentinel() ? nullptr : static_cast<PeerNode*>(next);
    }
  }
  RemoveLocalUserFromLiveSession(c);
  DeleteLiveSession(c);
  return 0;
}

// Each release is guarded by its own flag or handle, which is then cleared, so a second call in a
// row releases nothing twice.
int32_t ResetMatchSearch(MatchSessionCore& c) {
  // liveRequest also serves other operations, so it is cancelled only when a search owns it. This
  // comes before the search buffer is freed, so the buffer does not go away under a pending
  // search.
  if (c.searchPending != 0) {
    c.platform().requests->CancelSystemRequest(&c.liveRequest);
    c.liveRequest = XOverlapped{};
  }
  c.searchPending = 0;
  if (c.serviceQosPending != 0) {
    ReleaseQosResults(c, c.serviceQos);
    c.serviceQosPending = 0;
  }
  if (c.searchBuffer != 0) {
    memory::OperatorDelete(c.searchBuffer);
    c.searchBuffer = 0;
    c.searchBufferSize = 0;
  }
  c.searchResults.clear();
  ReserveAdverts(c.searchResults, 6);
  if (c.qosLookupActive != 0) {
    ReleaseQosResults(c, c.qosResults);
    c.qosLookupActive = 0;
    c.qosTargetCount = 0;
    c.unreachableCount = 0;
  }
  c.qosLookupDone = 0;
  return 0;
}

}  // namespace title::net
