// The online screen object: the eight lobby windows with their open and close hooks, the end
// dialog's poll, the draw operation of the net-game task with the invite notice, and the lobby
// hooks the session core calls.
#include <optional>

#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/net_constants.h"
#include "title/net/net_values.h"

namespace title::net {

namespace {

// The notice's text and its backing box are both given this value, so the two are laid out alike.
constexpr int32_t kNoticeSpace = 13;

void Open(frontend::MenuWindow& w, int32_t priority, int32_t kind) {
  frontend::SetWindowPriority(w, priority);
  frontend::OpenWindow(w, kind);
}

// Both ends of the range are included, and it is cut off at the size of the handle table. Zeroing
// each handle lets a slot be released again without freeing the same object twice.
void ReleaseSlots(MatchSession& s, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && i < kLobbySceneObjects; ++i) {
    uint32_t& handle = s.lobbySceneObjects[i];
    if (handle != 0) frontend::ReleaseSceneObject(handle);
    handle = 0;
  }
}

void DrawInviteNotice(MatchSession& s) {
  SessionServices& sv = s.core.services();
  frontend::TextStyle style;
  frontend::TextElement element;
  const NetTitleValues& v = CurrentNetTitleValues();
  InitOnlineText(style, element, v.textHeight);
  style.drawSlot = 6;
  const float* r = s.noticeRect;
  frontend::SetTextPlacement(style, r[0], r[1], r[2], r[3], kNoticeSpace);
  const uint8_t text[4] = {255, 255, 255, 255};
  const uint8_t box[4] = {0, 0, 0, 127};
  for (int i = 0; i < 4; ++i) {
    style.textColour[i] = text[i];
    style.boxColour[i] = box[i];
  }
  // The rectangle holds x, y, width and height, so margin E widens the size and does not move the
  // right edge directly. It has to cover margin D as well: with D at 4, an E of 8 leaves 4 units
  // on both sides of the text.
  frontend::DrawTextBox(style, r[0] - v.inviteNoticeMarginD, r[1] - v.inviteNoticeMarginD, r[2] + v.inviteNoticeMarginE,
                        r[3] + v.inviteNoticeMarginE, kNoticeSpace);
  int32_t message = 703;
  // Message 703 needs an invite pending for the active user. Otherwise 704 is shown, and a nonzero
  // language flag gives that text its own width.
  if (!sv.HasPendingInviteFor(sv.GetActiveUserIndex())) {
    message = 704;
    if (live::GetLanguageFlag() != 0) frontend::SetTextSize(element, v.inviteNoticeTextWidth, v.textHeight);
  }
  const char* chosen = frontend::GetMessageText(message);
  frontend::FormatText(style, frontend::kTextWrap, "%s", chosen != nullptr ? chosen : "");
}

}  // namespace

void OpenStatusWindow(MatchSession& s) { Open(s.lobbyWindows[kWindowStatus], 10, 38); }

void CloseStatusWindow(MatchSession& s) { frontend::CloseWindow(s.lobbyWindows[kWindowStatus]); }

void OpenSearchWindows(MatchSession& s) {
  // The hidden check makes a repeated call harmless while the list is up, and a host does not get
  // the search windows at all.
  if (!frontend::IsWindowHidden(s.lobbyWindows[kWindowSearchList]) || s.core.isHost != 0) return;
  Open(s.lobbyWindows[kWindowSearchList], 2, 33);
  Open(s.lobbyWindows[kWindowSearchDetails], 2, 9);
}

void CloseSearchWindows(MatchSession& s) {
  frontend::CloseWindow(s.lobbyWindows[kWindowSearchList]);
  frontend::CloseWindow(s.lobbyWindows[kWindowSearchDetails]);
  ReleaseSlots(s, 0, 8);
}

void OpenLobbyListWindows(MatchSession& s) {
  // The wait is over once the lobby shows.
  CloseStatusWindow(s);
  // The status window has already been closed at this point, so it goes away even when the game
  // mode is not 1 or the list is already showing.
  if (s.core.sessionSettings.gameMode != 1 || !frontend::IsWindowHidden(s.lobbyWindows[kWindowLobbyList])) return;
  if (IsListMode(s)) {
    Open(s.lobbyWindows[kWindowLobbyList], 2, 33);
    Open(s.lobbyWindows[kWindowListDetails], 2, 9);
    frontend::MenuWindow& countdown = s.lobbyWindows[kWindowCountdown];
    frontend::SetWindowPriority(countdown, 4);
    frontend::SetWindowPosition(countdown, CurrentNetTitleValues().countdownBoxX,
                                CurrentNetTitleValues().countdownBoxY);
    frontend::OpenWindow(countdown, 37);
  } else {
    // Kind 38 is what later tells the message layout from the list layout, both when drawing and
    // when closing. The details and countdown windows are not opened in this case.
    Open(s.lobbyWindows[kWindowLobbyList], 8, 38);
  }
}

void CloseLobbyListWindows(MatchSession& s) {
  s.startArmed = 0;
  // A message window closes at any step. The list layout's three windows are left open when the
  // match step is 5, while the armed start is cleared in either case.
  if (s.lobbyWindows[kWindowLobbyList].kind == 38) {
    frontend::CloseWindow(s.lobbyWindows[kWindowLobbyList]);
  } else if (s.core.matchStep != 5) {
    frontend::CloseWindow(s.lobbyWindows[kWindowLobbyList]);
    frontend::CloseWindow(s.lobbyWindows[kWindowListDetails]);
    frontend::CloseWindow(s.lobbyWindows[kWindowCountdown]);
  }
}

// Does nothing in list mode or while the window is open. Otherwise it creates the two ready marks
// in slots 18 and 19, which the match screen shows for its first and second player. The old handle
// is released before a new one overwrites it, so no object is lost.
void OpenMatchWindow(MatchSession& s) {
  if (IsListMode(s) || frontend::IsWindowOpen(s.lobbyWindows[kWindowMatch])) return;
  Open(s.lobbyWindows[kWindowMatch], 2, 34);
  for (uint32_t slot : {18u, 19u}) {
    ReleaseSlots(s, slot, slot);
    frontend::SceneObjectDesc desc;
    frontend::InitSceneObjectDesc(&desc);
    desc.itemId = 7;
    desc.trackId = 552;
    desc.flags = frontend::kSceneHoldAtEnd;
    s.lobbySceneObjects[slot] = frontend::CreateSceneObject(&desc);
  }
  for (uint32_t slot : {18u, 19u}) {
    const uint32_t handle = s.lobbySceneObjects[slot];
    // A zero handle means there is no object to prepare, and the match screen skips such a slot
    // too.
    if (handle == 0) continue;
    // Held on its first frame and hidden until the match screen shows its side.
    frontend::CallSceneObjectSlot31(handle, 0.0f);
    frontend::SetSceneObjectHidden(handle, true);
  }
}

void CloseMatchWindow(MatchSession& s) {
  frontend::CloseWindow(s.lobbyWindows[kWindowMatch]);
  ReleaseSlots(s, 18, 22);
}

void CloseLobbyWindows(MatchSession& s) {
  for (uint32_t w : {kWindowStatus, kWindowSearchList, kWindowLobbyList, kWindowStartPrompt, kWindowCountdown,
                     kWindowMatch, kWindowSearchDetails, kWindowListDetails}) {
    frontend::CloseWindow(s.lobbyWindows[w]);
  }
  ReleaseSlots(s, 0, 22);  // the list rows stay until the task ends
  // The pointer must be cleared along with the task, because UpdateOnlineScreen holds back the
  // bottom prompt for as long as it is set.
  if (s.lobbySubTask != nullptr) {
    base::EndTask(*s.lobbySubTask);
    s.lobbySubTask = nullptr;
  }
}

// Checks the four main windows and stops at the first one that is not hidden. The two details
// windows, the countdown and the start prompt do not count.
uint8_t AreLobbyWindowsHidden(const MatchSession& s) {
  for (uint32_t w : {kWindowStatus, kWindowSearchList, kWindowLobbyList, kWindowMatch}) {
    if (!frontend::IsWindowHidden(s.lobbyWindows[w])) return 0;
  }
  return 1;
}

// Returns 1 once the dialog is gone, which MayEndSession passes on to the session core. While an
// invite is pending for any of the users covered by -1, each poll takes one off the timer: a timer
// of 3 ends the dialog on the third poll. Without an invite the timer stands still and the
// dialog's own task decides.
uint8_t PollLobbyDialog(MatchSession& s) {
  if (s.core.services().HasPendingInviteFor(-1)) {
    --s.inviteDialogTimer;
    if (s.inviteDialogTimer <= 0) {
      base::EndTask(s.lobbyDialogs[0]);
      return 1;
    }
  }
  return base::IsTaskListed(s.lobbyDialogs[0]) != 0 ? 0 : 1;
}

void EndLobbyDialog(MatchSession& s) { base::EndTask(s.lobbyDialogs[0]); }

void UpdateOnlineScreen(MatchSession& s) {
  MatchSessionCore& c = s.core;
  if (c.sessionDone != 0) return;
  // With an end reason, in these steps or under a popup no bottom prompt is drawn this frame.
  const bool no_prompt = c.endReason != 0 || c.matchStep == 2 || c.matchStep == 19 || c.matchStep == 20 ||
                         s.lobbySubTask != nullptr;
  // This must be set before the screens are drawn. Each of them skips its prompt when the flag is
  // set and sets it after drawing one, so the draw order below is also the priority: the status
  // box comes first, the match screen last.
  s.promptDrawn = no_prompt ? 1 : 0;
  DrawOnlineStatusBox(s);
  DrawSessionSearchScreen(s);
  DrawOnlineLobbyScreen(s);
  DrawOnlineMatchScreen(s);
  if (s.inviteJoinable != 0) DrawInviteNotice(s);
}

// --- the session core's hooks -------------------------------------------------------------------

void OnlineLobby::NotifyUserLost(MatchSessionCore&) { ShowSessionEndDialog(session_); }
uint8_t OnlineLobby::MayEndSession(MatchSessionCore&) { return PollLobbyDialog(session_); }
void OnlineLobby::NotifySessionIdle(MatchSessionCore&) { CloseLobbyWindows(session_); }
// Matchmaking is over, by a match start or by giving up: the wait and the match screen go.
void OnlineLobby::NotifyMatchOutcome(MatchSessionCore&, uint32_t) {
  CloseStatusWindow(session_);
  CloseMatchWindow(session_);
}
uint8_t OnlineLobby::MayStartMatch(MatchSessionCore&) { return QueryLobbyFlags(session_) ? 1 : 0; }
void OnlineLobby::NotifyWaitStarted(MatchSessionCore&) { OpenStatusWindow(session_); }
void OnlineLobby::NotifySearchListOpen(MatchSessionCore&) { OpenSearchWindows(session_); }
// The search ended: an entry was taken, or it was given up or abandoned.
void OnlineLobby::NotifySelectionChanged(MatchSessionCore&) { CloseSearchWindows(session_); }
void OnlineLobby::NotifyLobbyOpen(MatchSessionCore&) {
  // Outside list mode both calls can open something: the message window and the match window. In
  // list mode the second call returns at once.
  OpenLobbyListWindows(session_);
  OpenMatchWindow(session_);
}
void OnlineLobby::NotifyLobbyClosed(MatchSessionCore&) { CloseLobbyListWindows(session_); }
void OnlineLobby::MarkPlayerTalking(MatchSessionCore&, uint64_t xuid, uint32_t frames) {
  MarkPlayerRow(session_, xuid, frames);
}
void OnlineLobby::NotifyJoinedLobby(MatchSessionCore&) { AnnounceLocalPlayerStatus(session_); }
int32_t OnlineLobby::PickSearchResult(MatchSessionCore&) { return PackMatchSettings(session_); }
uint8_t OnlineLobby::WantsSearchRefresh(MatchSessionCore&) { return IsLobbyActionEnabled(session_) ? 1 : 0; }
uint8_t OnlineLobby::WantsSearchCancel(MatchSessionCore&) { return CanHostLobby(session_) ? 1 : 0; }
uint32_t OnlineLobby::GetLobbyCountdown(MatchSessionCore&) { return GetLobbyTimeout(session_); }
int32_t OnlineLobby::PollLobbyStart(MatchSessionCore&, uint32_t live_players) {
  return CanJoinLobby(session_, live_players);
}
uint8_t OnlineLobby::WantsLeaveLobby(MatchSessionCore&) { return CanLeaveLobby(session_) ? 1 : 0; }
uint8_t OnlineLobby::WantsAbortStart(MatchSessionCore&) { return CanStartRankedMatch(session_) ? 1 : 0; }
void OnlineLobby::PerFrameHook1(MatchSessionCore&) { UpdateOnlineLobby(session_); }
void OnlineLobby::PerFrameHook2(MatchSessionCore&) { RefreshLobbySides(session_); }
uint32_t OnlineLobby::RankSearchResult(MatchSessionCore&, const uint32_t* rank_word) {
  return ResetLobbyRandom(session_, rank_word);
}

// Without a session nothing is installed. The hook object is static because the platform is handed
// a reference to it, which has to stay valid after this function returns.
void InstallOnlineLobby(const SessionPlatform& platform) {
  MatchSession* s = GetMatchSession();
  if (s == nullptr) return;
  static std::optional<OnlineLobby> lobby;
  // The object is bound to one session, so it is rebuilt when the session's address has changed
  // and kept otherwise.
  if (!lobby.has_value() || &lobby->session() != s) lobby.emplace(*s);
  InstallNetGamePlatform(platform, *lobby);
}

}  // namespace title::net
