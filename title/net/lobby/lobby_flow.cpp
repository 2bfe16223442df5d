// The lobby's flow dialogs and wait polls: the end-of-session dialog, the leave dialog, the
// settings screen on the back button, and the overrides of the core's lobby polls.
#include "title/board/board.h"
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/net.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_constants.h"

namespace title::net {

namespace {

constexpr uint32_t kBackButton = 0x100;
constexpr int32_t kInviteDialogFrames = 180;

SessionServices& Services(MatchSession& s) { return s.core.services(); }

// A fresh press or an auto-repeat of the back button.
bool PressesBack(MatchSession& s) {
  return Services(s).FindSidePressingButtons(kBackButton, 0) >= 0 || Services(s).FindSidePressingButtons(kBackButton, 1) >= 0;
}

// A declined invite is dropped whoever's it is: taking it would leave another user's in the queue.
void DropPendingInvite(MatchSession& s) { Services(s).PopPendingInvite(); }

// The back button opens the main menu in its settings mode as the popup; true when it did.
bool BackButtonStep(MatchSession& s) {
  if (!PressesBack(s)) return false;
  s.lobbySubTask = frontend::StartMainMenu(0, 2, 1);
  if (s.lobbySubTask == nullptr) return false;
  Services(s).PlayUiSoundA();
  return true;
}

// A finished popup: the leave dialog answered 0 leaves (lobbyChoice 1); any other answer, or a
// dialog ended unanswered, declines and drops a pending invite; the settings screen just goes.
template <class T>
T PopupStep(MatchSession& s, T waiting, T leave) {
  base::Task* popup = s.lobbySubTask;
  if (base::IsTaskListed(*popup) != 0) return waiting;
  if (popup == &s.lobbyDialogs[1]) {
    if (frontend::GetDialogAnswer(s.lobbyDialogs[1]) == 0) {
      s.lobbyChoice = kLobbyChoiceLeft;
      s.lobbySubTask = nullptr;
      return leave;
    }
    if (Services(s).HasPendingInviteFor(-1)) DropPendingInvite(s);
  }
  s.lobbySubTask = nullptr;
  return waiting;
}

int32_t EndMessage(MatchSession& s) {
  MatchSessionCore& c = s.core;
  const uint8_t* ms = c.matchSettings;
  switch (c.endReason) {
    case 1: return ms[kMsQuickMatch] != 0 ? 679 : 689;
    case 2: return ms[kMsQuickMatch] != 0 ? 679 : 690;
    case 3:
    case 4: {
      const PeerNode* own = c.peerList.First();
      return own != nullptr && FindPeerIndex(c, own->entry.peerId) != 0 ? 686 : 694;
    }
    case 5: return 685;
    case 6: return 694;
    case 7: return 679;
    case 8: return c.sessionSettings.gameMode != 0 ? 692 : 685;
    case 9: return 691;
    default: return 694;
  }
}

}  // namespace

bool IsListMode(const MatchSession& s) {
  return s.core.sessionSettings.gameMode == 1 && s.core.maxPublicSlots + s.core.maxPrivateSlots > 2u;
}

void ShowSessionEndDialog(MatchSession& s) {
  MatchSessionCore& c = s.core;
  SessionServices& sv = Services(s);
  if (s.lobbySubTask != nullptr) {
    base::EndTask(*s.lobbySubTask);
    s.lobbySubTask = nullptr;
  }
  s.inviteDialogTimer = 0;
  s.lobbyChoice = kLobbyChoiceEndDialog;
  board::AssignActivePadToSide(0);

  int32_t message = 694;
  if (!sv.IsUserSignedIn(sv.GetActiveUserIndex())) {
    message = 694;
  } else if (sv.IsUserOnline() == 0) {
    message = 680;
  } else {
    const uint8_t* ms = c.matchSettings;
    if ((c.endReason == 1 || c.endReason == 2) && ms[kMsHost] != 0 && ms[kMsBackgroundSearch] != 0 &&
        ms[kMsQuickMatch] != 0) {
      s.lobbyChoice = kLobbyChoiceEndedQuietly;
      return;
    }
    message = EndMessage(s);
  }
  if (c.matchSettings[kMsLan] != 0) {
    if (sv.IsNetworkLinkUp() == 0) message = 685;
    else if (c.endReason == 7) message = 679;
    else if (c.endReason == 1) message = 689;
    else message = 685;
  }

  // The session is over and the dialog says why: the lobby's windows close now, so that no
  // roster of the ended session (a host that stopped answering still listed) stands behind it.
  // Once it is answered the player is back where a new match is found.
  CloseLobbyWindows(s);

  // A dialog still listed (shown before, or ending) is given the new message as it is.
  frontend::DialogTask& d = s.lobbyDialogs[0];
  if (base::IsTaskListed(d) == 0) {
    frontend::InitDialogTask(d);
    base::StartTask(d, kEndDialogTaskName);
  }
  d.message = frontend::GetMessageText(message);
  d.inputSideMode = 0;
  d.guideOpen = IsOnlineBackdropActive() != 0 ? 0 : 1;
  if (sv.HasPendingInviteFor(-1)) s.inviteDialogTimer = kInviteDialogFrames;
}

void OpenLeaveDialog(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return;
  SessionServices& sv = Services(s);
  frontend::DialogTask& d = s.lobbyDialogs[1];
  // The last leave dialog may still be ending: the next request tries again.
  if (base::IsTaskListed(d) != 0) return;
  frontend::InitDialogTask(d);
  if (base::StartTask(d, kLeaveDialogTaskName) == 0) return;
  int32_t message = 699;
  if (sv.HasPendingInviteFor(-1)) message = sv.HasPendingInviteFor(sv.GetActiveUserIndex()) ? 701 : 702;
  d.message = frontend::GetMessageText(message);
  frontend::SetDialogAnswer(d, 1);
  s.lobbySubTask = &d;
  d.inputSideMode = 0;
  d.guideOpen = 0;
}

uint8_t OpenSettingsOnBack(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return 0;
  return BackButtonStep(s) ? 1 : 0;
}

int32_t CanJoinLobby(MatchSession& s, uint32_t count) {
  const int32_t r = CanJoinLobby(s.core, count);
  if (s.lobbySubTask != nullptr) {
    if (r == 1) return 1;  // enough players: the start goes ahead, the popup stays
    return PopupStep<int32_t>(s, 0, -1);
  }
  if (r < 0) {
    board::PlayUiSoundB();
    OpenLeaveDialog(s);
    return 0;
  }
  if (r == 1) return 1;
  if (!BackButtonStep(s)) CycleLocalPlayerStatus(s);
  return 0;
}

bool CanHostLobby(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return PopupStep<bool>(s, false, true);
  if (IsHostLobbyExitRequested(s.core) != 0) {
    board::PlayUiSoundB();
    OpenLeaveDialog(s);
    return false;
  }
  if (!BackButtonStep(s)) CycleLocalPlayerStatus(s);
  return false;
}

bool CanLeaveLobby(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return PopupStep<bool>(s, false, true);
  if (CanLeaveLobby(s.core) != 0) {
    board::PlayUiSoundB();
    OpenLeaveDialog(s);
  }
  return false;
}

bool CanStartRankedMatch(MatchSession& s) {
  if (s.lobbySubTask != nullptr) {
    if (base::IsTaskListed(*s.lobbySubTask) == 0) {
      s.lobbySubTask = nullptr;
    } else if (Services(s).HasPendingInviteFor(-1)) {
      base::EndTask(*s.lobbySubTask);
      s.lobbySubTask = nullptr;
    }
    return false;
  }
  if (IsLobbyExitRequested(s.core) != 0) {
    board::PlayUiSoundB();
    s.lobbyChoice = kLobbyChoiceLeft;
    return true;
  }
  if (s.core.isHost != 0 && s.core.matchSettings[kMsQuickMatch] == 0) BackButtonStep(s);
  return false;
}

bool QueryLobbyFlags(MatchSession& s) {
  MatchSessionCore& c = s.core;
  if (c.lobbyCountdown == 0) return PollLobbyCommit(c) != 0;
  if (s.lobbySubTask != nullptr) {
    if (s.lobbySubTask == &s.lobbyDialogs[1]) {
      if (c.lobbyCommitted != 0) {
        base::EndTask(*s.lobbySubTask);
        s.lobbySubTask = nullptr;
      }
    } else if (base::IsTaskListed(*s.lobbySubTask) == 0) {
      s.lobbySubTask = nullptr;
    }
    return false;
  }
  // In list mode confirm cycles the player's status; the start waits for the time-out.
  if (IsListMode(s)) return false;
  if (OpenSettingsOnBack(s) != 0) return false;
  return PollLobbyCommit(c) != 0;
}

bool IsLobbyActionEnabled(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return false;
  return IsLobbyActionPressed(s.core) != 0;
}

uint32_t GetLobbyTimeout(const MatchSession& s) { return IsListMode(s) ? kListLobbyTimeoutFrames : GetLobbyTimeout(); }

}  // namespace title::net
