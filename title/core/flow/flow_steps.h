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

// --- the hub and the online entry ---------------------------------------------------------------

// Step ids of online play the handlers test and request.
inline constexpr int32_t kOnlineEntryStep = 9;  // the entry checks and their notices
inline constexpr int32_t kPlayMenuStep = 10;    // the online play menu
inline constexpr int32_t kMatchmakingStep = 11;  // the match request and matchmaking
inline constexpr int32_t kMatchStep = 12;       // the match on the board, then the players menu
inline constexpr int32_t kLobbyStep = 13;       // the match ended, back in the lobby

// One-shot: notice kind 2 and the hub screen; the hub screen ended.
bool FlowStepStartHub();
bool FlowStepEndHub();
// Watcher of the online mode (every step): event A ends the players menu in the match step,
// does nothing in the lobby step and goes to the title elsewhere; event B (an accepted invite)
// is ignored in the matchmaking, match and lobby steps, and elsewhere ends the flow dialog and
// goes back to the hub unless it can be joined from the play menu.
bool FlowStepWatchStorageOnline();
// Waiting, three sub-states: the backdrop, the shared list, the session status, the
// multiplayer privilege (message 73) and, for stats-tracked play, the stats read from the
// profile (message 695 when none is found).
bool FlowStepEnterOnline();
// Waiting: until the timed notice and the flow dialog allow; a message read goes to the hub.
bool FlowStepCheckOnlineEntry();
// One-shot: the flow dialog and the timed notice ended.
bool FlowStepEndOnlineNotices();
// The online play menu: opened once the backdrop runs (an invite of the active user skips it),
// waited for (message 680 when the user goes offline), ended once the flow dialog has gone.
bool FlowStepOpenOnlinePlayMenu();
bool FlowStepWaitOnlinePlayMenu();
bool FlowStepEndOnlinePlayMenu();

// --- the online match --------------------------------------------------------------------------

// The bracket of online play: entering clears the local block and the player list, resets the
// play menu, subscribes the player-list and stats events and starts the backdrop; leaving waits
// for the match session to end, then undoes it.
bool EnterOnlineMode();
bool LeaveOnlineMode();
// Waiting: the match request and the local block handed to the match session, until it runs.
bool FlowStepSendMatchRequest();
// Waiting: until matched; otherwise back to the play menu, a new request or the hub.
bool FlowStepWaitMatchmaking();
// Waiting, four sub-states: the board session with the stats bump, the board ready and
// suspended, the local information sent, then the play mode from the agreed configuration with
// the shared random streams, the players overlay and, on a watching console, the leave watcher.
bool FlowStepStartMatch();
// Watcher: the players menu at the end of the match; requests the lobby step when the menu
// finishes, the session or the board session stops, or the player left.
bool FlowStepRunOnlineMatch();
// Waiting: once the match session has settled; the backdrop back.
bool FlowStepWaitMatchResult();
// One-shot: the board session, the overlay, the watcher and the players menu ended, the board
// suspended and restarted.
bool FlowStepEndMatch();
// Waiting: once the backdrop runs; keeps the session for another match (unranked play that was
// not left) or ends it, then the play menu or a new match, or the hub.
bool FlowStepOnlineLobby();
// Waiting: the control message of a kept session, or the old match session gone.
bool FlowStepLobbySession();

}  // namespace title::core
