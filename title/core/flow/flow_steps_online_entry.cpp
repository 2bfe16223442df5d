// The hub and online-entry handlers of the game flow: the hub screen's start and end, the
// storage watcher of online play, the entry checks with their notices, the online play menu's
// steps, and the flow's own message box.
#include <new>

#include "rex/base/log.h"
#include "title/base/tasks.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_log.h"
#include "title/core/flow/flow_steps.h"
#include "title/core/flow/online_flow_services.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/sound/sound.h"

namespace title::core {
namespace {

// Leads from the hub screen to the online play menu: wait for the backdrop, check session,
// privilege and stats, let the player read a message, then open the menu and wait for a choice. A
// single dialog object carries the messages; one handler shows it and a later one waits until it
// has left the task list. FlowStepWatchStorageOnline turns storage events into requests alongside
// these steps. Entry progress is kept in step_sub_state, and a failed check or a closed menu leads
// back through mode 2.
constexpr int32_t kAnyUser = -1;
// The flow dialog's node priority.
constexpr int32_t kFlowDialogPriority = 14;

// Sub-states of the online entry.
constexpr uint32_t kEntryWaitBackdrop = 0;
constexpr uint32_t kEntryChecks = 1;
constexpr uint32_t kEntryStatsRead = 2;

// Raw bytes, so the dialog is built by ConstructFlowDialog and not at program start; g_dialog is
// null while nothing lives in them.
alignas(frontend::DialogTask) unsigned char g_dialog_storage[sizeof(frontend::DialogTask)];
frontend::DialogTask* g_dialog = nullptr;

OnlineFlowServices& S() { return OnlineServices(); }

// The hub choice 0 (the first row of the match-type screen) is stats-tracked play.
bool StatsTrackedChoice() { return S().GetHubChoice() == 0; }

// -1 when the match task is alive with its connection lost, else 1.
bool SessionStatusPositive() { return S().SessionStatus() > 0; }

// Also true for an invite to another user, where InviteForActiveUser is false;
// FlowStepOpenOnlinePlayMenu then requests mode 2 instead of matchmaking.
bool InviteQueued() { return S().HasPendingInviteFor(kAnyUser); }
bool InviteForActiveUser() { return S().HasPendingInviteFor(live::GetActiveUserIndex()); }

// The dialog shows a message that only side 0 answers.
void ShowFlowDialog(const char* task_name, int32_t text) {
  frontend::DialogTask& dialog = FlowDialog();
  base::StartTask(dialog, task_name);
  dialog.inputSideMode = 0;
  dialog.message = frontend::GetMessageText(text);
}

}  // namespace

// The reference holds until DestroyFlowDialog; a call after that builds a new dialog in the same
// storage.
frontend::DialogTask& FlowDialog() {
  if (g_dialog == nullptr) ConstructFlowDialog();
  return *g_dialog;
}

void ConstructFlowDialog() {
  if (g_dialog != nullptr) return;
  g_dialog = static_cast<frontend::DialogTask*>(static_cast<void*>(g_dialog_storage));
  frontend::ConstructDialogTask(g_dialog);
}

void DestroyFlowDialog() {
  if (g_dialog == nullptr) return;
  frontend::DestroyDialogTask(g_dialog, 0);
  g_dialog = nullptr;
}

bool FlowStepStartHub() {
  net::ShowNoticeKind2();
  frontend::StartHubScreen();
  return true;
}

bool FlowStepEndHub() {
  frontend::EndHubScreen();
  return true;
}

bool FlowStepWatchStorageOnline() {
  const bool a = live::TakeStorageEventA();
  const bool b = live::TakeStorageEventB();
  GameFlowController& flow = GetGameFlow();
  const int32_t step = flow.current_step;
  if (a) {
    if (step == kMatchStep) {
      S().EndMatchPlayersMenu();
    } else if (step != kLobbyStep) {
      RequestFlowMode(0);
      RequestFlowStep(kTitleStep);
      sound::StopEffectCategories();
      sound::StopMusic();
      base::EndTask(FlowDialog());
    }
  } else if (b && (step < kMatchmakingStep || step > kLobbyStep)) {
    base::EndTask(FlowDialog());
    if (SessionStatusPositive() && !StatsTrackedChoice() && InviteForActiveUser()) {
      // In step 9 nothing is requested: the entry goes on, and FlowStepOpenOnlinePlayMenu finds
      // the queued invite and requests matchmaking.
      if (step == kPlayMenuStep) {
        if (flow.mode_change_pending == 0) RequestFlowStep(kMatchmakingStep);
        else RequestFlowMode(2);
      }
    } else {
      RequestFlowMode(2);
    }
  }
  return false;
}

bool FlowStepEnterOnline() {
  GameFlowController& flow = GetGameFlow();
  switch (flow.step_sub_state) {
    case kEntryChecks: {
      if (!SessionStatusPositive()) {
        RequestFlowMode(2);
        return false;
      }
      if (!S().HasMultiplayerPrivilege()) {
        // An invite left in the queue would make FlowStepCheckOnlineEntry end the dialog before
        // the player has read it.
        S().DropFrontInvite();
        S().EndTimedNotice();
        ShowFlowDialog(kFlowDialogTaskName, kFlowNoPrivilegeText);
        return true;
      }
      if (!StatsTrackedChoice()) return true;
      // The stats are read into the same block that FlowStepOpenOnlinePlayMenu later hands to the
      // menu.
      S().StartStatsRead(flow.local_player_block.data());
      flow.step_sub_state = kEntryStatsRead;
      return false;
    }
    case kEntryStatsRead: {
      bool found = false;
      if (!S().PollStatsTransfer(&found)) return false;
      if (!found) {
        S().EndTimedNotice();
        ShowFlowDialog(kFlowDialogTaskName, kFlowNoStatsText);
      }
      return true;
    }
    // Shares its code with default, so an unknown sub-state starts the entry from the beginning.
    case kEntryWaitBackdrop:
    default: {
      if (!S().IsBackdropActive()) return false;
      if (!S().ResetSharedListA()) return false;
      if (StatsTrackedChoice()) S().StartTimedNotice();
      frontend::DialogTask& dialog = FlowDialog();
      frontend::InitDialogTask(dialog);
      dialog.drawSlotBase = kFlowDialogPriority;
      flow.step_sub_state = kEntryChecks;
      return false;
    }
  }
}

bool FlowStepCheckOnlineEntry() {
  if (!S().IsTimedNoticeDone()) return false;
  frontend::DialogTask& dialog = FlowDialog();
  if (base::IsTaskListed(dialog) != 0) {
    if (InviteQueued()) base::EndTask(dialog);
    return false;
  }
  // An answer of 0 or more means a message was shown and read, so the entry ends; a negative one
  // lets it pass.
  if (frontend::GetDialogAnswer(dialog) >= 0) {
    RequestFlowMode(2);
    return false;
  }
  if (InviteQueued() && StatsTrackedChoice()) {
    RequestFlowMode(2);
    return false;
  }
  return true;
}

bool FlowStepEndOnlineNotices() {
  base::EndTask(FlowDialog());
  S().EndTimedNotice();
  return true;
}

bool FlowStepOpenOnlinePlayMenu() {
  if (!S().IsBackdropActive()) return false;
  net::ShowNoticeKind0();
  frontend::InitDialogTask(FlowDialog());
  if (!InviteQueued()) {
    S().StartOnlinePlayMenu(&GetGameFlow().local_player_block);
    rex::log::Info(kFlowLog, "the online play menu starts");
    return true;
  }
  if (!StatsTrackedChoice() && InviteForActiveUser()) RequestFlowStep(kMatchmakingStep);
  else RequestFlowMode(2);
  return true;
}

bool FlowStepWaitOnlinePlayMenu() {
  // With an invite queued this step only holds still; the way on comes from a request by
  // FlowStepWatchStorageOnline.
  if (InviteQueued()) return false;
  if (S().IsUserOnline() && SessionStatusPositive()) {
    if (S().IsOnlinePlayMenuAlive()) return false;
    // A menu that has gone without a decision leads back through mode 2.
    if (S().WasOnlinePlayMenuDecided()) return true;
    RequestFlowMode(2);
    return false;
  }
  ShowFlowDialog(kFlowNoticeDialogTaskName, kFlowOfflineText);
  S().EndOnlinePlayMenu();
  RequestFlowMode(2);
  return false;
}

bool FlowStepEndOnlinePlayMenu() {
  // The offline message from FlowStepWaitOnlinePlayMenu can outlast that step, so this one holds
  // until the dialog has left the task list.
  if (base::IsTaskListed(FlowDialog()) != 0) return false;
  S().EndOnlinePlayMenu();
  return true;
}

}  // namespace title::core
