// What the hub and online steps of the game flow ask of their neighbours and tell them: the
// match session and the board session, the Live layer's invites, privilege and profile block,
// the hub's match type, and the online flow's own screens and tasks. The game runs on the
// neighbours' own operations (the default services); tests of the steps put scripted services in
// their place, so a step can be followed call by call whatever of the neighbours is built.
#pragma once

#include <cstdint>

#include "title/core/flow/flow.h"

namespace title::core {

class OnlineFlowServices {
 public:
  virtual ~OnlineFlowServices() = default;

  // --- the match session ---
  // Copies the 34-byte request and the 128-byte local block into the session and starts it.
  virtual void StartNetGame(const uint8_t* request, const uint8_t* local_block);
  virtual bool IsNetGameRunning();
  virtual bool IsNetGameListed();
  // Updating, with matchmaking at its match step.
  virtual bool IsNetGameMatched();
  // 1, or -1 once the connection was lost while the session's task is alive.
  virtual int32_t SessionStatus();
  virtual bool IsConnectionLost();
  virtual uint32_t GetLobbyChoice();
  // The 16 bytes of the agreed match configuration (seed big-endian first), or null.
  virtual const uint8_t* GetMatchConfig();
  virtual bool IsWatchLeaveRefused();
  virtual bool PollNetGameResult();
  virtual bool ArePeersReady();
  virtual void SendControl();
  virtual void SendLocalInfo();
  // Ends the session's task when its state allows it now.
  virtual void RequestNetGameStop();
  virtual bool ResetSharedListA();
  virtual void ResetSharedListB();

  // --- the board session (the match task) ---
  virtual void StartBoardSession(uint32_t own_slot, uint32_t players);
  virtual void StopBoardSession();
  virtual void SyncBoardSession();
  virtual bool IsBoardSessionAlive();
  virtual bool IsBoardResetPending();
  virtual bool IsBoardSessionBrokenOff();
  // The emulation task is suspended.
  virtual bool IsEmulationSuspended();

  // --- Live and the hub ---
  virtual bool HasPendingInviteFor(int32_t user);
  virtual void DropFrontInvite();
  virtual bool IsUserOnline();
  virtual bool HasMultiplayerPrivilege();
  // The 24-byte stats record of the profile: read into `destination`, polled (false while the
  // transfer runs; then whether a record was found), written from `source`.
  virtual void StartStatsRead(uint8_t* destination);
  virtual bool PollStatsTransfer(bool* found);
  virtual void StartStatsWrite(const uint8_t* source);
  // 0 for the first row of the hub's match-type screen (stats-tracked play), else 1.
  virtual int32_t GetHubChoice();

  // --- the online flow's screens and tasks ---
  virtual void StartOnlineBackdrop();
  virtual void EndOnlineBackdrop();
  virtual bool IsBackdropActive();
  virtual void StartMatchPlayerList(const MatchPlayerListBytes* list);
  virtual void EndMatchPlayerList();
  virtual void StartMatchLeaveWatch(uint8_t refuse_leave);
  virtual void KillLeaveWatch();
  virtual bool IsMatchLeaveConfirmed();
  virtual void StartTimedNotice();
  virtual void EndTimedNotice();
  virtual bool IsTimedNoticeDone();
  virtual void StartOnlinePlayMenu(const LocalPlayerBlockBytes* local_block);
  virtual bool IsOnlinePlayMenuAlive();
  virtual void EndOnlinePlayMenu();
  virtual void ResetOnlinePlayMenu();
  virtual bool WasOnlinePlayMenuDecided();
  virtual void BuildMatchRequest(MatchRequest& request);
  virtual void StartMatchPlayersMenu(const MatchPlayerListBytes* list);
  virtual bool IsMatchPlayersMenuAlive();
  virtual bool IsMatchPlayersMenuFinishing();
  virtual bool WasMatchPlayersMenuDecided();
  virtual void EndMatchPlayersMenu();
};

// The services the steps use: the default ones. Alone in online_services.cpp, so that a test
// program can link its own (testing/core/online_services.h).
OnlineFlowServices& OnlineServices();

}  // namespace title::core
