// The mode and step handlers of the game flow (inside the flow module; the tables in
// flow_constants.h bind them to rows). Each takes no arguments and returns true when its phase
// is finished. One-shot handlers finish at once, waiting handlers when their condition holds,
// watchers never (their step ends only through a request).
#pragma once

#include <cstdint>

namespace title::core {

// Step ids the handlers themselves test and request.
inline constexpr int32_t kTitleStep = 2;      // waiting for a player; requested with mode 0
inline constexpr int32_t kMenuStep = 4;       // the hub menu
inline constexpr int32_t kMenuInviteStep = 5;  // the hub menu again, to route an accepted invite

// --- title and local play -----------------------------------------------------------------------

// Waiting: the player of a queued accepted invite, else the pad pressing confirm or START (with
// the start cue); that player becomes the active user and takes side 0.
bool FlowStepWaitForPlayer();
// One-shot: notice kind 2 and the sign-in check task.
bool FlowStepStartSignInCheck();
// Waiting: once the check task has gone. An active user who is not signed in sends the flow
// back to the title step; otherwise presence, side 0, the storage slots, the hub fields and the
// play mode are reset and the list goes on.
bool FlowStepWaitSignInCheck();
// One-shot: notice kind 3, the menu music stopped, no active user, no other user online.
bool FlowStepSignOutUsers();
// Flow task A (the boot sequence) and B (the notice dialog): start, wait, end.
bool FlowStepStartFlowTaskA();
bool FlowStepWaitFlowTaskA();
bool FlowStepEndFlowTaskA();
bool FlowStepStartFlowTaskB();
bool FlowStepWaitFlowTaskB();
bool FlowStepEndFlowTaskB();
// One-shot: the menu music stops, in play mode 0 the stored backup page goes back to the
// board, the board runs, notice kind 1 (play mode 1) or 0, presence.
bool FlowStepEnterGame();
// One-shot: notice kind 2, the board suspended.
bool FlowStepLeaveGame();
// One-shot: the session flow (the top menu over the running game) starts / stops; stopping
// also resets the play mode and takes the active user's pad off both sides.
bool FlowStepStartSessionFlow();
bool FlowStepStopSessionFlow();
// Watchers of the storage notifications. Each takes event A and then event B in every call,
// so a B that comes with an A is consumed and dropped.
//   CaptureBackup (in the running game): A restarts the board and goes to the title; B stores
//     the backup page in play mode 0, restarts the board and goes to mode 2.
//   WatchStorageEvents: the same requests without touching the board.
//   WatchStorageInMenu (steps 4 and 5): A goes to the title step; B in step 4 goes to step 5
//     when the invite is the active user's, else to the title step; other steps ignore both.
bool FlowStepCaptureBackup();
bool FlowStepWatchStorageEvents();
bool FlowStepWatchStorageInMenu();
// One-shot: the board suspended (with presence for SuspendBoard).
bool FlowStepSuspendBoard();
bool FlowStepPauseBoard();
// Waiting: once the save-data task has gone; SuspendWhenSaveIdle then suspends the board.
bool FlowStepSuspendWhenSaveIdle();
bool FlowStepIsSaveDataIdle();
// One-shot: notice kind 2, and the active user's save is loaded when storage is available.
bool FlowStepStartBackupSave();

// --- handlers of the hub and online steps that are not built yet --------------------------------

// Each stands in for one handler of the hub and online flow: it writes a log line and its
// phase finishes at once.
enum class PendingFlowHandler : int32_t {
  kStartHub,
  kEndHub,
  kEnterOnlineMode,
  kWatchStorageOnline,
  kLeaveOnlineMode,
  kEnterOnline,
  kCheckOnlineEntry,
  kEndOnlineNotices,
  kOpenOnlinePlayMenu,
  kWaitOnlinePlayMenu,
  kEndOnlinePlayMenu,
  kSendMatchRequest,
  kWaitMatchmaking,
  kStartMatch,
  kRunOnlineMatch,
  kWaitMatchResult,
  kEndMatch,
  kOnlineLobby,
  kLobbySession,
};

bool FinishPendingFlowHandler(PendingFlowHandler which);
template <PendingFlowHandler H>
bool PendingFlowStep() {
  return FinishPendingFlowHandler(H);
}

}  // namespace title::core
