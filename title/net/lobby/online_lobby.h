// The online lobby: the user-interface layer of the match session. It answers the session
// core's lobby hooks (`SessionLobbyHooks`) with the lobby's dialogs, polls, player status,
// search choice and windows, and carries the net-game task's start (OpenOnlineLobby), late call
// (TickLobbyTimers) and draw (UpdateOnlineScreen).
//
// The hooks, in the order of `SessionLobbyHooks`, and what answers them here (an operation the
// lobby does not answer keeps the core's own answer, `DefaultLobbyHooks`):
//   NotifyUserLost          ShowSessionEndDialog (the end state entered, not silently)
//   MayEndSession           PollLobbyDialog (the end dialog answered, or timed out by an invite)
//   NotifySessionIdle       CloseLobbyWindows
//   NotifyMatchOutcome      CloseStatusWindow, then CloseMatchWindow (matchmaking over)
//   MayStartMatch           QueryLobbyFlags
//   NotifyWaitStarted       OpenStatusWindow
//   NotifyLobbyChanged      core
//   NotifySearchListOpen    OpenSearchWindows
//   NotifySelectionChanged  CloseSearchWindows (the search ended)
//   NotifyLobbyOpen         OpenLobbyListWindows, then OpenMatchWindow
//   NotifyLobbyClosed       CloseLobbyListWindows
//   NotifyLocalSlot         core
//   NotifyReturnedToLobby   core
//   MarkPlayerTalking       MarkPlayerRow
//   CommitLobby             core
//   NotifyJoinedLobby       AnnounceLocalPlayerStatus
//   NotifyListSearchIssued  core
//   PickSearchResult        PackMatchSettings
//   WantsSearchRefresh      IsLobbyActionEnabled
//   WantsSearchCancel       CanHostLobby
//   NotifyHostLobbyOpen     core
//   GetLobbyCountdown       GetLobbyTimeout
//   PollLobbyStart          CanJoinLobby
//   WantsLeaveLobby         CanLeaveLobby
//   GetStartCountdown       core
//   MaySendLocalInfo        core
//   WantsAbortStart         CanStartRankedMatch
//   FillStartSettings       core (the seed drawn from random stream 0)
//   NotifyContinueRequested core
//   PerFrameHook1           UpdateOnlineLobby
//   PerFrameHook2           RefreshLobbySides
//   StoreHostLatency        core (the shared list)
//   LookupHostLatency       core (the shared list)
//   RankSearchResult        ResetLobbyRandom
//
// Polls answer in the core's meanings: 1 go on, 0 wait, -1 back out; booleans true to act.
// The lobby keeps at most one popup (`lobbySubTask`: the leave dialog or the settings screen),
// and every poll looks at it first. Main thread only.
#pragma once

#include <cstdint>

#include "title/net/session/match_session.h"

namespace title::net {

// `lobbyChoice`: how the lobby ended.
inline constexpr uint32_t kLobbyChoiceNone = 0;
inline constexpr uint32_t kLobbyChoiceLeft = 1;
inline constexpr uint32_t kLobbyChoiceEndDialog = 2;
inline constexpr uint32_t kLobbyChoiceEndedQuietly = 3;

// The lobby's windows (indices of `lobbyWindows`).
enum LobbyWindow : uint32_t {
  kWindowLobbyList = 0,
  kWindowStatus = 1,
  kWindowSearchList = 2,
  kWindowStartPrompt = 3,
  kWindowCountdown = 4,
  kWindowMatch = 5,
  kWindowSearchDetails = 6,
  kWindowListDetails = 7,
};
inline constexpr uint32_t kFirstRowObject = 23;  // `lobbySceneObjects` 23..30: the list rows

class OnlineLobby final : public DefaultLobbyHooks {
 public:
  explicit OnlineLobby(MatchSession& session) : session_(session) {}
  MatchSession& session() { return session_; }

  void NotifyUserLost(MatchSessionCore& core) override;
  uint8_t MayEndSession(MatchSessionCore& core) override;
  void NotifySessionIdle(MatchSessionCore& core) override;
  void NotifyMatchOutcome(MatchSessionCore& core, uint32_t outcome) override;
  uint8_t MayStartMatch(MatchSessionCore& core) override;
  void NotifyWaitStarted(MatchSessionCore& core) override;
  void NotifySearchListOpen(MatchSessionCore& core) override;
  void NotifySelectionChanged(MatchSessionCore& core) override;
  void NotifyLobbyOpen(MatchSessionCore& core) override;
  void NotifyLobbyClosed(MatchSessionCore& core) override;
  void MarkPlayerTalking(MatchSessionCore& core, uint64_t xuid, uint32_t frames) override;
  void NotifyJoinedLobby(MatchSessionCore& core) override;
  int32_t PickSearchResult(MatchSessionCore& core) override;
  uint8_t WantsSearchRefresh(MatchSessionCore& core) override;
  uint8_t WantsSearchCancel(MatchSessionCore& core) override;
  uint32_t GetLobbyCountdown(MatchSessionCore& core) override;
  int32_t PollLobbyStart(MatchSessionCore& core, uint32_t live_players) override;
  uint8_t WantsLeaveLobby(MatchSessionCore& core) override;
  uint8_t WantsAbortStart(MatchSessionCore& core) override;
  void PerFrameHook1(MatchSessionCore& core) override;
  void PerFrameHook2(MatchSessionCore& core) override;
  uint32_t RankSearchResult(MatchSessionCore& core, const uint32_t* rank_word) override;

 private:
  MatchSession& session_;
};

// InstallOnlineLobby, the game program's lobby over the one match session, is declared in
// title/net/net_platform.h.

// --- list mode: game mode 1 with more than two slots --------------------------------------------
bool IsListMode(const MatchSession& session);

// --- flow dialogs and wait polls ------------------------------------------------------------------
void ShowSessionEndDialog(MatchSession& session);
void OpenLeaveDialog(MatchSession& session);
// 1 when the back button opened the settings screen (never while a popup is open).
uint8_t OpenSettingsOnBack(MatchSession& session);
int32_t CanJoinLobby(MatchSession& session, uint32_t count);
bool CanHostLobby(MatchSession& session);
bool CanLeaveLobby(MatchSession& session);
bool CanStartRankedMatch(MatchSession& session);
bool QueryLobbyFlags(MatchSession& session);
bool IsLobbyActionEnabled(MatchSession& session);
// 300 frames in list mode, else the core's 1800.
uint32_t GetLobbyTimeout(const MatchSession& session);

// --- player status, search results and ratings ------------------------------------------------
// In list mode, on a confirm press: the local status byte cycles 0, 1, 2 and goes to the other
// consoles stamped with the system time; 1 when it was sent. Only the host stores it at once.
uint8_t CycleLocalPlayerStatus(MatchSession& session);
void AnnounceLocalPlayerStatus(MatchSession& session);
// The search choice with the host's gamer card on Y: the picked index, or -1.
int32_t PackMatchSettings(MatchSession& session);
// The sort key of a found session from its host's rating word (null: no ratings).
uint32_t ResetLobbyRandom(MatchSession& session, const uint32_t* rank_word);
// The player-stats block (big-endian words): 0 when the second word is 10 or less or the third
// is 0, 100 when they are equal, else third / second in percent (low 8 bits).
uint8_t ComputeQualityPercentAlt(const uint8_t* stats);
void RefreshLobbySides(MatchSession& session);
uint32_t FindFirstPlayerPeerIndex(MatchSession& session);
void MarkPlayerRow(MatchSession& session, uint64_t key, uint32_t frames);

// --- the lobby object -------------------------------------------------------------------------------
void UpdateOnlineLobby(MatchSession& session);

// --- the screen object and its windows ------------------------------------------------------------
void OpenStatusWindow(MatchSession& session);
void CloseStatusWindow(MatchSession& session);
void OpenSearchWindows(MatchSession& session);
void CloseSearchWindows(MatchSession& session);
void OpenLobbyListWindows(MatchSession& session);
void CloseLobbyListWindows(MatchSession& session);
void OpenMatchWindow(MatchSession& session);
void CloseMatchWindow(MatchSession& session);
void CloseLobbyWindows(MatchSession& session);
uint8_t AreLobbyWindowsHidden(const MatchSession& session);
uint8_t PollLobbyDialog(MatchSession& session);
// For a screen that ends the lobby's dialog early; none does.
void EndLobbyDialog(MatchSession& session);

// The four draw methods of the online screens, called in this order by UpdateOnlineScreen.
void DrawOnlineStatusBox(MatchSession& session);
void DrawSessionSearchScreen(MatchSession& session);
void DrawOnlineLobbyScreen(MatchSession& session);
void DrawOnlineMatchScreen(MatchSession& session);

// --- the screens' widgets -------------------------------------------------------------------------
// The latency icon of a 16-bit link time (0xFFFF: none measured), bank 2 items 285 to 289.
uint32_t SelectOnlineMenuGlyph(uint32_t latency);
// The online screens' text set-up: the style and element to their defaults, the style drawing
// `element` in font slot 1, proportional, `height` high, with the screens' spacings.
void InitOnlineText(frontend::TextStyle& style, frontend::TextElement& element, float height);
// The same font, layout, height and spacings on an element already in use.
void ApplyOnlineTextFont(frontend::TextStyle& style, frontend::TextElement& element, float height);

}  // namespace title::net
