// The hub screen: its object, start, update, end and input, and the entry points of the game
// flow, the session flow and the menus.
#include <fmt/format.h>

#include <array>
#include <new>

#include "title/board/board.h"
#include "title/base/outside_lifetime.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"
#include "title/sound/sound.h"

namespace title::frontend {

namespace {

// Runs the hub as a task whose object outlives each run, so its fields carry over from one run to
// the next. The start first routes a pending invite, then re-opens the screen the player was in or
// opens the menu. Each update waits for the quit answer, for closing parts or for the one running
// child before the menu takes input. The end notes which menu was still running, for the next
// start to read. The construct calls must come before the entry points, which otherwise only
// report to OutsideLifetime.
alignas(HubScreen) unsigned char g_hub_storage[sizeof(HubScreen)];
HubScreen* g_hub = nullptr;
alignas(HubDialogScreen) unsigned char g_dialog_storage[sizeof(HubDialogScreen)];
HubDialogScreen* g_dialog = nullptr;

// Null when the task did not start, so the caller sees no running child and the menu stays in use.
base::Task* StartChild(base::Task& task, const char* name) { return base::StartTask(task, name) != 0 ? &task : nullptr; }

void ClearDialogChoice(HubDialogScreen& d) {
  d.row = 0;
  d.decided = 0;
  d.logonChecked = 0;
}

// Forgets the screens the hub would re-open; the cursor goes to the match-type row.
void ForgetRememberedScreens(HubScreen& hub) {
  hub.decided = 0;
  hub.resumeOnlineMenu = 0;
  hub.resumeMainMenu = 0;
  hub.panelA.row = 0;
  hub.panelA.decided = 0;
  hub.panelB.row = 0;
  hub.panelB.decided = 0;
  hub.row = kHubRowMatchType;
}

// The invite routing of the start: true when the hub ended itself.
bool RouteInvite(HubScreen& hub) {
  // -1 matches an invite for any user; the next check narrows it to the active one.
  if (!live::HasPendingInviteFor(-1)) return false;
  if (!live::HasPendingInviteFor(live::GetActiveUserIndex())) {
    RequestFlowMode(0);
    RequestFlowStep(kHubLeaveFlowStep);
    hub.ending = 1;
    base::EndTask(hub);
    return true;
  }
  // The invite stays pending on this path. The dialog's row and decided flag are set so that the
  // next hub start returns to the match-type screen.
  if (live::HasMultiplayerPrivilege() && IsNetGameListed() == 0) {
    if (g_dialog != nullptr) {
      g_dialog->row = kHubInviteMatchType;
      g_dialog->decided = 1;
    }
    RequestFlowMode(kHubOnlineFlowMode);
    ForgetRememberedScreens(hub);
    hub.ending = 1;
    base::EndTask(hub);
    return true;
  }
  // The active user cannot follow this invite. It is removed, or each later start would route it
  // again, and the decided flag sends ReopenRememberedScreen to the match-type screen.
  live::PopPendingInvite();
  if (g_dialog != nullptr) g_dialog->decided = 1;
  ForgetRememberedScreens(hub);
  return false;
}

// Re-opens the screen the player was in; the first remembered one wins.
void ReopenRememberedScreen(HubScreen& hub) {
  if (g_dialog != nullptr && g_dialog->decided != 0) {
    if (live::IsUserOnline() != 0 && IsNetGameListed() == 0) {
      hub.runningChild = StartChild(*g_dialog, kHubDialogTaskName);
    } else {
      // An offline user or a listed network game rules this screen out. The return below still
      // skips the other remembered screens, so the menu opens.
      ClearDialogChoice(*g_dialog);
    }
    return;
  }
  if (hub.panelA.decided != 0) {
    hub.runningChild = StartChild(hub.panelA, kSinglePlayStartTaskName);
  } else if (hub.panelB.decided != 0) {
    hub.runningChild = StartChild(hub.panelB, kVersusPlayStartTaskName);
  } else if (hub.resumeOnlineMenu != 0) {
    hub.runningChild = StartOnlineMenu(0, 0, false);
  } else if (hub.resumeMainMenu != 0) {
    hub.runningChild = StartMainMenu(0, 0, 0);
  }
}

// runningChild is not looked at. While a child covers the hidden menu window, only the panel's
// busy state keeps this false and the hub alive.
bool AllPartsClosed(const HubScreen& hub) {
  return IsMenuPanelBusy(hub) == 0 && IsWindowHidden(hub.spareWindow) && IsWindowHidden(hub.menuWindow) &&
         base::IsTaskListed(hub.spareDialog) == 0 && base::IsTaskListed(hub.quitDialog) == 0;
}

// Starts a panel or the match-type screen from the menu; the menu window closes when it starts.
void OpenScreen(HubScreen& hub, base::Task& screen, const char* name) {
  hub.runningChild = StartChild(screen, name);
  // A failed start leaves the menu open and usable.
  if (hub.runningChild != nullptr) CloseWindow(hub.menuWindow);
}

}  // namespace

uint8_t HubScreen::OnStart() { return StartHubTask(*this); }
uint8_t HubScreen::OnUpdate() { return UpdateHubTask(*this); }
uint8_t HubScreen::OnEnd() { return EndHubTask(*this); }
uint8_t HubScreen::OnRowChanged(int32_t direction) { return OnHubRow(*this, direction); }
void HubScreen::OnConfirm(int32_t side) { OnHubConfirm(*this, side); }
void HubScreen::OnDraw() { DrawHubTask(*this); }

uint8_t StartHubTask(HubScreen& hub) {
  SetPanelLine1Flags(hub, 1);
  SetPanelLine1DrawSlot(hub, kHubLine1DrawSlot);
  SetPanelLine2Flags(hub, 1);
  InitMenuPanel(hub);
  hub.lastRow = kHubLastRow;
  hub.rowWrap = 0;
  board::SetActiveSides(2);
  InitWindow(hub.spareWindow);
  InitWindow(hub.menuWindow);

  // Consumed before the invite routing, so a start that ends itself at once has still requested
  // its save.
  const uint8_t backup = hub.backupPending;
  hub.quitPending = 0;
  hub.ending = 0;
  if (backup != 0) {
    RequestHubBackup(1, -1);
  }
  hub.backupPending = 0;
  // EndHubTask leaves this pointer set. It must be cleared before RouteInvite can end the hub, or
  // the old child would set a resume flag again.
  hub.runningChild = nullptr;

  if (RouteInvite(hub)) return 1;

  SetWindowPriority(hub.menuWindow, kHubWindowPriority);
  ReopenRememberedScreen(hub);
  // Each resume flag serves one start; EndHubTask sets it again if that menu is still running
  // then.
  hub.resumeOnlineMenu = 0;
  hub.resumeMainMenu = 0;
  // With a child running the menu stays hidden until UpdateHubTask sees the child gone.
  if (hub.runningChild == nullptr) OpenWindow(hub.menuWindow, kHubWindowKind);
  sound::ResumeMenuMusic();
  return 1;
}

// Returns 1 only in a frame in which every part has closed, and 0 otherwise.
uint8_t UpdateHubTask(HubScreen& hub) {
  uint8_t result = 0;
  UpdateWindow(hub.spareWindow);
  UpdateWindow(hub.menuWindow);
  SetPanelLine2Text(hub, kHubNoTextId);

  if (hub.quitPending != 0) {
    const int32_t answer = GetDialogAnswer(hub.quitDialog);
    // The question's box stands where the help line is: no help while it asks.
    if (answer < 0) {
      SetPanelLine1Text(hub, kHubNoTextId);
      return 0;
    }
    // Answer 1 falls through, so help and input are back in this same frame. Answer 0 starts the
    // closing, and the exit request waits for AllPartsClosed.
    hub.quitPending = 0;
    if (answer == 0) {
      hub.decided = 1;
      CloseHubScreenParts(hub);
      hub.ending = 1;
      return 0;
    }
  }

  SetPanelLine1Text(hub, kHubNoTextId);
  if (AllPartsClosed(hub)) {
    // Tells a confirmed quit from any other close: the quit returns here, before the flow requests
    // below.
    if (hub.decided != 0 && hub.row == kHubRowQuit) {
      base::RequestExit();
      return 1;
    }
    RequestFlowMode(0);
    RequestFlowStep(kHubLeaveFlowStep);
    result = 1;
  }
  // While the parts close, nothing below may re-open the menu window or take input.
  if (hub.ending != 0) return result;

  sound::UpdateMenuMusic();
  // The help line was blanked above, so returning here leaves the menu without help as well as
  // without input.
  if (OnlineMenuLive().isSystemUiTaskIdle() == 0 || IsNetGameModeSet() != 0) return result;

  if (hub.runningChild != nullptr) {
    if (base::IsTaskListed(*hub.runningChild) != 0) return result;
    hub.runningChild = nullptr;
    // The child has left the task list. The code goes on below, so the help line returns in the
    // same frame.
    if (!IsWindowOpen(hub.menuWindow)) OpenWindow(hub.menuWindow, kHubWindowKind);
    OnlineMenuLive().updatePresenceContexts(-1);
  }

  // Keeps the help table index in range: a row of -1 reads entry 0.
  const int32_t row = hub.row >= 0 && hub.row <= kHubLastRow ? hub.row : 0;
  SetPanelLine1Text(hub, kHubRowHelpText[static_cast<size_t>(row)]);
  if (base::IsTaskListed(hub.spareDialog) == 0) {
    UpdateMenuPanel(hub);
    SetPanelLine2Text(hub, 0);
  }
  return result;
}

uint8_t EndHubTask(HubScreen& hub) {
  ResetPanelLines(hub);
  ResetWindow(hub.spareWindow);
  ResetWindow(hub.menuWindow);
  base::EndTask(hub.spareDialog);
  base::EndTask(hub.quitDialog);
  // A child still set means the hub ended under it. Only the two menus need a flag here; the
  // panels and the match-type screen are remembered by their own decided fields.
  if (hub.runningChild != nullptr) {
    if (hub.row == kHubRowOnlineMenu) hub.resumeOnlineMenu = 1;
    if (hub.row == kHubRowMainMenu) hub.resumeMainMenu = 1;
  }
  hub.backupPending = 0;
  return 1;
}

uint8_t OnHubRow(HubScreen&, int32_t) {
  PlayCursorSound();
  return 1;
}

void OnHubConfirm(HubScreen& hub, int32_t) {
  // There is one child pointer, so a second start would lose track of the first child.
  if (hub.runningChild != nullptr) return;
  PlayDecideSound(hub);
  hub.decided = 0;
  switch (hub.row) {
    case kHubRowSingle:
      // A fresh choice starts at the top row, whereas ReopenRememberedScreen leaves the panel's
      // row as it was.
      hub.panelA.row = 0;
      hub.panelA.decided = 0;
      OpenScreen(hub, hub.panelA, kSinglePlayStartTaskName);
      break;
    case kHubRowVersus:
      hub.panelB.row = 0;
      hub.panelB.decided = 0;
      OpenScreen(hub, hub.panelB, kVersusPlayStartTaskName);
      break;
    case kHubRowMatchType:
      if (g_dialog == nullptr) break;
      ClearDialogChoice(*g_dialog);
      OpenScreen(hub, *g_dialog, kHubDialogTaskName);
      break;
    case kHubRowOnlineMenu:
      hub.runningChild = StartOnlineMenu(0, 0, true);
      CloseWindow(hub.menuWindow);
      break;
    case kHubRowAchievements:
      // Not tracked as a child: the menu window stays open, and UpdateHubTask holds it while the
      // system view is up.
      live::ShowAchievementsTask();
      break;
    case kHubRowMainMenu:
      // The last argument 1 opens with a fresh cursor; the re-open at start passes 0 and keeps the
      // old one.
      hub.runningChild = StartMainMenu(0, 0, 1);
      CloseWindow(hub.menuWindow);
      break;
    case kHubRowQuit:
      InitDialogTask(hub.quitDialog);
      base::StartTask(hub.quitDialog, kHubQuitDialogTaskName);
      hub.quitDialog.message = MessageTextOrEmpty(kHubQuitTextId);
      // Preselects the answer that stays in the hub.
      SetDialogAnswer(hub.quitDialog, 1);
      hub.quitDialog.inputSideMode = 0;
      hub.quitDialog.guideOpen = 0;
      // Makes UpdateHubTask poll the answer and DrawHubTask drop the list's cursor.
      hub.quitPending = 1;
      break;
    default:
      break;
  }
}

// Only begins the closing; the windows need further frames, which UpdateHubTask follows through
// AllPartsClosed.
void CloseHubScreenParts(HubScreen& hub) {
  EndPanelLineTasks(hub);
  CloseWindow(hub.spareWindow);
  CloseWindow(hub.menuWindow);
  base::EndTask(hub.spareDialog);
  base::EndTask(hub.quitDialog);
}

// --- what other areas call ---------------------------------------------------------------------------

bool StartHubScreen() {
  if (g_hub == nullptr) {
    return base::OutsideLifetime("StartHubScreen") != 0;
  }
  return base::StartTask(*g_hub, kHubTaskName) != 0;
}

void EndHubScreen() {
  if (g_hub == nullptr) {
    base::OutsideLifetime("EndHubScreen");
    return;
  }
  base::EndTask(*g_hub);
}

// Makes the next start open the plain menu on row 0, unlike ForgetRememberedScreens, which leaves
// the cursor on the match-type row. A pending backup is dropped too.
void ResetHubFields() {
  if (g_hub == nullptr) {
    base::OutsideLifetime("ResetHubFields");
    return;
  }
  HubScreen& hub = *g_hub;
  hub.row = 0;
  hub.decided = 0;
  hub.resumeOnlineMenu = 0;
  hub.resumeMainMenu = 0;
  hub.backupPending = 0;
  hub.panelA.row = 0;
  hub.panelA.decided = 0;
  hub.panelB.row = 0;
  hub.panelB.decided = 0;
  if (g_dialog != nullptr) ClearDialogChoice(*g_dialog);
}

void SetHubByte(uint8_t value) {
  if (g_hub == nullptr) {
    base::OutsideLifetime("SetHubByte", 0, fmt::format("{}", value));
    return;
  }
  // Read once by the next StartHubTask; EndHubTask clears a value set during a run.
  g_hub->backupPending = value;
}

void ShowHubPanelLines(bool show) {
  if (g_hub == nullptr) {
    base::OutsideLifetime("ShowHubPanelLines", 0, show ? "1" : "0");
    return;
  }
  ShowPanelLine1(*g_hub, show ? 1 : 0);
  ShowPanelLine2(*g_hub, show ? 1 : 0);
}

// --- the static objects ----------------------------------------------------------------------------------

HubScreen* HubScreenObject() { return g_hub; }
HubDialogScreen* HubDialogScreenObject() { return g_dialog; }

void ConstructHubScreen() {
  // A second call keeps the existing object and its remembered fields.
  if (g_hub != nullptr) return;
  g_hub = ::new (static_cast<void*>(g_hub_storage)) HubScreen();
}

// The task must have left the task list first, because the object is destroyed in place.
void DestroyHubScreen() {
  if (g_hub == nullptr) return;
  g_hub->~HubScreen();
  g_hub = nullptr;
}

void ConstructHubDialogScreen() {
  if (g_dialog != nullptr) return;
  g_dialog = ::new (static_cast<void*>(g_dialog_storage)) HubDialogScreen();
}

void DestroyHubDialogScreen() {
  if (g_dialog == nullptr) return;
  g_dialog->~HubDialogScreen();
  g_dialog = nullptr;
}

}  // namespace title::frontend
