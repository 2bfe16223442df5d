// The game flow's own values: the production mode and step tables.
// All of them are ours (the title image would supply them); the handlers fix only some of the
// binding, which the comments name.
#pragma once

#include <array>
#include <cstdint>

#include "title/core/flow/flow.h"
#include "title/core/flow/flow_steps.h"

namespace title::core {

// The flow dialog's two task names. Ours.
inline constexpr const char kFlowDialogTaskName[] = "flow dialog";
inline constexpr const char kFlowNoticeDialogTaskName[] = "flow notice dialog";

// The flow dialog's messages: no multiplayer privilege, no stats in the profile, the connection
// lost while the play menu runs (fixed by the online entry's checks).
inline constexpr int32_t kFlowNoPrivilegeText = 73;
inline constexpr int32_t kFlowNoStatsText = 695;
inline constexpr int32_t kFlowOfflineText = 680;

// A wait for the match session to end that lasts longer than this many frames is logged
// (once per wait). Ours.
inline constexpr uint32_t kSessionEndWaitLogFrames = 600;

// The two screen background colour words come with the title (flow_values.h).

// A step list ended by kNoFlowStep.
template <typename... Ids>
constexpr std::array<int32_t, kFlowStepListLength> FlowStepList(Ids... ids) {
  static_assert(sizeof...(Ids) < kFlowStepListLength);
  std::array<int32_t, kFlowStepListLength> list{};
  list.fill(kNoFlowStep);
  int32_t i = 0;
  ((list[static_cast<size_t>(i++)] = ids), ...);
  return list;
}

// Step rows, ids 0..18. Only the running game may be frozen by a pause; the online steps run in
// lockstep with a peer and the others wait for screens or storage.
inline constexpr FlowStepDescriptor kProductionFlowSteps[kFlowStepCount] = {
    // 0: the boot sequence (flow task A) over the boot background colour.
    {0, 0, FlowStepStartFlowTaskA, FlowStepWaitFlowTaskA, FlowStepEndFlowTaskA},
    // 1: the notice dialog (flow task B); finishes at once while there is none.
    {1, 0, FlowStepStartFlowTaskB, FlowStepWaitFlowTaskB, FlowStepEndFlowTaskB},
    // 2: the title waits for a player; nobody is signed in while it runs. Requested with mode 0
    // on a lost sign-in, a storage notification or a quit from the hub.
    {2, 0, FlowStepSignOutUsers, FlowStepWaitForPlayer, nullptr},
    // 3: the sign-in check; a player who is not signed in goes back to step 2.
    {3, 0, FlowStepStartSignInCheck, FlowStepWaitSignInCheck, nullptr},
    // 4: the hub menu; the menu watcher runs while it shows, and the hub's own requests end it.
    {4, 0, FlowStepStartHub, FlowStepWatchStorageInMenu, FlowStepEndHub},
    // 5: the hub menu started again for an accepted invite of the active user (the hub routes
    // the invite when it starts); the watcher then ignores further invites.
    {5, 0, FlowStepStartHub, FlowStepWatchStorageInMenu, FlowStepEndHub},
    // 6: the active user's save is loaded (when storage is available) and awaited.
    {6, 0, FlowStepStartBackupSave, FlowStepIsSaveDataIdle, nullptr},
    // 7: the running local game; the storage watcher restarts the board on a notification.
    {7, 1, FlowStepEnterGame, FlowStepCaptureBackup, FlowStepLeaveGame},
    // 8: the spare mode's wait for a storage notification, with the board left alone.
    {8, 0, nullptr, FlowStepWatchStorageEvents, nullptr},
    // 9: online entry: backdrop, session status, privilege and stats checks, their notices.
    {9, 0, FlowStepEnterOnline, FlowStepCheckOnlineEntry, FlowStepEndOnlineNotices},
    // 10: the online play menu (requested again from matchmaking and the lobby).
    {10, 0, FlowStepOpenOnlinePlayMenu, FlowStepWaitOnlinePlayMenu, FlowStepEndOnlinePlayMenu},
    // 11: the match request and matchmaking (requested to join an invite or keep a session).
    {11, 0, FlowStepSendMatchRequest, FlowStepWaitMatchmaking, nullptr},
    // 12: the match on the board, with the post-match player menu; the run requests step 13.
    {12, 0, FlowStepStartMatch, FlowStepRunOnlineMatch, FlowStepWaitMatchResult},
    // 13: the match ended, then the lobby: back to step 10 or 11, or out of online play.
    {13, 0, FlowStepEndMatch, FlowStepOnlineLobby, FlowStepLobbySession},
    // 14 to 18: spare rows without handlers (no list names them).
    {14, 0, nullptr, nullptr, nullptr},
    {15, 0, nullptr, nullptr, nullptr},
    {16, 0, nullptr, nullptr, nullptr},
    {17, 0, nullptr, nullptr, nullptr},
    {18, 0, nullptr, nullptr, nullptr},
};

// Mode rows, ids 0..4. Each mode that can be left has a leave handler; none is left while the
// save-data task still runs.
inline constexpr FlowModeDescriptor kProductionFlowModes[kFlowModeCount] = {
    // 0: start-up (InitGameFlow) and the title: boot, notice, title, sign-in, the player's save;
    // then the hub. Its list holds step 2, which is requested together with mode 0.
    {0, nullptr, nullptr, FlowStepIsSaveDataIdle, FlowStepList(0, 1, 2, 3, 6), 2},
    // 1: local play, requested by BeginPlayMode; the session flow's top menu runs over the game
    // for the whole mode. A quit from it requests mode 2.
    {1, FlowStepStartSessionFlow, nullptr, FlowStepStopSessionFlow, FlowStepList(7), 2},
    // 2: the hub and its menus, after a quit, a failed online check or the title. Steps 4 and 5
    // (the menu watcher) and step 2, which the watcher and the sign-in check request, share this
    // list; after a return to the title through step 2 the mode starts again at the hub.
    {2, FlowStepSuspendBoard, nullptr, FlowStepSuspendWhenSaveIdle, FlowStepList(4, 5, 2, 3, 6), 2},
    // 3: online play, requested by the hub, bracketed by the online mode's entry and leave; the
    // online storage watcher serves all its steps, 10 to 13 among them (12 the post-match step).
    {3, EnterOnlineMode, FlowStepWatchStorageOnline, LeaveOnlineMode, FlowStepList(9, 10, 11, 12, 13), 2},
    // 4: kept without callers: the board halted until a storage notification, then the hub.
    {4, FlowStepPauseBoard, nullptr, FlowStepSuspendWhenSaveIdle, FlowStepList(8), 2},
};

// The requests the handlers make, for the start-up check.
inline constexpr FlowRequestRule kProductionFlowRequests[] = {
    {FlowStepWaitSignInCheck, kKeepFlowMode, kTitleStep},
    {FlowStepWatchStorageInMenu, kKeepFlowMode, kTitleStep},
    {FlowStepWatchStorageInMenu, kKeepFlowMode, kMenuInviteStep},
    {FlowStepCaptureBackup, 0, kTitleStep},
    {FlowStepWatchStorageEvents, 0, kTitleStep},
    {FlowStepWatchStorageEvents, 2, kNoFlowStep},
    {FlowStepCaptureBackup, 2, kNoFlowStep},
    // The online entry and the play menu.
    {FlowStepWatchStorageOnline, 0, kTitleStep},
    {FlowStepWatchStorageOnline, kKeepFlowMode, kMatchmakingStep},
    {FlowStepWatchStorageOnline, 2, kNoFlowStep},
    {FlowStepEnterOnline, 2, kNoFlowStep},
    {FlowStepCheckOnlineEntry, 2, kNoFlowStep},
    {FlowStepOpenOnlinePlayMenu, kKeepFlowMode, kMatchmakingStep},
    {FlowStepOpenOnlinePlayMenu, 2, kNoFlowStep},
    {FlowStepWaitOnlinePlayMenu, 2, kNoFlowStep},
    // The online match.
    {FlowStepWaitMatchmaking, kKeepFlowMode, kMatchmakingStep},
    {FlowStepWaitMatchmaking, kKeepFlowMode, kPlayMenuStep},
    {FlowStepWaitMatchmaking, 2, kNoFlowStep},
    {FlowStepRunOnlineMatch, kKeepFlowMode, kLobbyStep},
    {FlowStepOnlineLobby, kKeepFlowMode, kMatchmakingStep},
    {FlowStepOnlineLobby, kKeepFlowMode, kPlayMenuStep},
    {FlowStepOnlineLobby, 2, kNoFlowStep},
    {FlowStepLobbySession, 0, kTitleStep},
    {FlowStepLobbySession, 2, kNoFlowStep},
    // The hub: online play, the quit to the title, an invite of another user; the session
    // flow's quit.
    {nullptr, 3, kNoFlowStep},
    {nullptr, 0, kTitleStep},
    {nullptr, 2, kNoFlowStep},
};

}  // namespace title::core

namespace title::core {

// The values a reset of the online play menu gives its match settings panel (in create mode; the
// panel's own tables: title/frontend/hub/online_flow_constants.h). Ours.
inline constexpr std::array<int32_t, 7> kMatchSettingResetValues = {0, 1, 1, 0, 0, 0, 0};

}  // namespace title::core
