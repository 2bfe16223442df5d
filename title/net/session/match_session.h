// The match session: the one object that carries an online or LAN match between two consoles.
// It holds the matchmaking core (`MatchSessionCore`: states, Live session, sockets, players,
// the agreed match parameters), the net-game task that pumps the core every frame, and the
// members of the online lobby screens. The rest of the title reaches it through the facade of
// title/net/net.h; the core's lobby hooks go to a `SessionLobbyHooks` object (the online
// lobby in the game program, a scripted one in tests and the test peer).
//
// Built in static storage by its row of the initialiser table, destroyed by that row's exit
// function. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "title/base/tasks.h"
#include "title/net/matchmaking/session_core.h"
#include "title/frontend/frontend.h"

namespace title::net {

class MatchSession;

// The task part of the match session: the task manager sees only this.
class NetGameTask final : public base::Task {
 public:
  explicit NetGameTask(MatchSession& session) : session_(session) {}
  uint8_t OnStart() override;   // OpenOnlineLobby
  uint8_t OnUpdate() override;  // RunNetGameTask
  uint8_t OnEnd() override;     // ShutdownNetGame
  void OnDraw() override;       // UpdateOnlineScreen
  void OnLateCall() override;   // TickLobbyTimers
  MatchSession& session() { return session_; }

 private:
  MatchSession& session_;
};

inline constexpr uint32_t kLobbyWindows = 8;
inline constexpr uint32_t kLobbySceneObjects = 31;

// A per-player mark of the lobby rows (a player's XUID, 0 = free) while its frame count runs.
struct RowMark {
  uint64_t key = 0;
  uint32_t timer = 0;  // counted down as a signed value
};

// A small list of pointers with its storage inside (count, capacity, storage).
template <uint32_t N>
struct LobbyPointerList {
  uint32_t count = 0;
  uint32_t capacity = N;
  std::array<void*, N> storage = {};
};

class MatchSession {
 public:
  MatchSession(const SessionPlatform& platform, SessionLobbyHooks& hooks);
  ~MatchSession();
  MatchSession(const MatchSession&) = delete;
  MatchSession& operator=(const MatchSession&) = delete;

  MatchSessionCore core;
  NetGameTask netGameTask{*this};

  // --- the lobby members (destroyed in reverse: the windows from the last, then the dialogs) ----
  std::array<frontend::DialogTask, 2> lobbyDialogs;
  std::array<frontend::MenuWindow, kLobbyWindows> lobbyWindows;
  frontend::HeldSceneObject busyIndicator;
  uint8_t busyShown = 0;  // the busy indicator's visibility as last set
  base::Task* lobbySubTask = nullptr;
  uint32_t lobbyChoice = 0;
  std::array<uint32_t, kLobbySceneObjects> lobbySceneObjects = {};
  uint8_t promptDrawn = 0;
  float promptAnchorA[3] = {};
  float promptAnchorB[3] = {};
  LobbyPointerList<8> lobbyListA;
  int32_t lobbyCursor = 0;
  uint8_t startArmed = 0;
  LobbyPointerList<2> lobbyListB;
  uint8_t matchCardAvailable = 0;
  uint32_t frameDataWord = 0;
  int32_t inviteDialogTimer = 0;
  uint8_t inviteJoinable = 0;
  float noticeRect[4] = {};
  std::array<RowMark, 8> rowMarks = {};

  // --- fields of the match the core does not keep ---------------------------------------------
  uint8_t playerStats[128] = {};
  uint8_t linkUp = 0;
  uint8_t matchConfigBytes[kSessionSettingsBytes] = {};  // the packed copy GetMatchConfig hands out
  // Set while the platform of the session has been installed (InstallNetGamePlatform).
  uint8_t platformReady = 0;
};

// --- the one instance ----------------------------------------------------------------------------
// Builds the singleton without a platform (the game program installs it) and the core's own
// lobby answers; the exit function is DestroyNetGameGlobals.
void InitNetGameGlobals();
void DestroyNetGameGlobals();
// GetMatchSession is declared in title/net/net_platform.h.
// The platform and the lobby of the session (not owned; they must outlive the session's use).
void InstallNetGamePlatform(const SessionPlatform& platform, SessionLobbyHooks& hooks);

// The address of the top (last) element of the state stack; null on an empty stack (no state).
const uint32_t* StateStackTop(const std::deque<uint32_t>& stack);

// --- the net-game task -----------------------------------------------------------------------------
// The start, the late call and the draw are the online lobby's (title/net/lobby).
uint8_t OpenOnlineLobby(MatchSession& session);
void UpdateOnlineScreen(MatchSession& session);
uint8_t RunNetGameTask(MatchSession& session);
uint8_t ShutdownNetGame(MatchSession& session);
void ReleaseLobbyScreens(MatchSession& session);
void TickLobbyTimers(MatchSession& session);
uint8_t DeferSessionStop(MatchSessionCore& core);
uint8_t IsSessionSettled(const MatchSessionCore& core);

}  // namespace title::net
