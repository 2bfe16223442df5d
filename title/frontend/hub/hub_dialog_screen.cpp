// The hub's match-type screen: the checks that the active user can play online and the messages
// that say why not, the logon notice, the two kinds of online match and row 0's question, the
// system view on the right shoulder, and the online match type it leaves behind.
#include "title/board/board.h"
#include "title/base/outside_lifetime.h"
#include "title/frontend/hub/hub.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {

// The dialog started afresh with a text; only side 0 answers and its guide stays closed.
void ShowMessage(HubDialogScreen& s, const char* task_name, const char* text) {
  InitDialogTask(s.dialog);
  base::StartTask(s.dialog, task_name);
  s.dialog.inputSideMode = 0;
  s.dialog.guideOpen = 0;
  s.dialog.message = text;
}

void CloseScreen(HubDialogScreen& s) {
  EndPanelLineTasks(s);
  CloseWindow(s.spareWindow);
  CloseWindow(s.menuWindow);
  base::EndTask(s.dialog);
  s.closing = 1;
}

bool AllPartsClosed(const HubDialogScreen& s) {
  return IsMenuPanelBusy(s) == 0 && IsWindowHidden(s.spareWindow) && IsWindowHidden(s.menuWindow) &&
         base::IsTaskListed(s.dialog) == 0;
}

// The message a start shows, or none (-1) when the user can play online.
int32_t FailedCheck() {
  const int32_t user = live::GetActiveUserIndex();
  if (user < 0 || !live::IsUserSignedIn(user)) return kHubDialogNoUserText;
  if (!live::IsUserSignedInOnline(user)) return kHubDialogNotCapableText;
  if (live::IsUserOnline() == 0 || IsNetGameListed() != 0) return kHubDialogOfflineText;
  if (!live::HasMultiplayerPrivilege()) return kHubDialogNotCapableText;
  return -1;
}

uint8_t UpdateMenu(HubDialogScreen& s, uint8_t result) {
  if (live::IsUserOnline() == 0) {
    if (IsNetGameModeSet() == 0) {
      ShowMessage(s, kHubDialogOfflineTaskName, MessageTextOrEmpty(kHubDialogWentOfflineText));
    }
    s.messageShown = 1;
    return result;
  }
  if (OnlineMenuLive().isSystemUiTaskIdle() == 0) return result;
  if (board::FindSidePressingButtons(kHubDialogSystemViewButton, 0) >= 0) {
    board::PlayUiSoundA();
    live::ShowLateBoundUiTask();
    return result;
  }
  UpdateMenuPanel(s);
  const int32_t row = s.row == 1 ? 1 : 0;
  SetPanelLine1Text(s, kHubDialogHelpTexts[static_cast<size_t>(row)]);
  SetPanelLine2Text(s, kHubDialogLine2Text);
  return result;
}

// A message, the logon notice or the question is up.
void UpdateMessage(HubDialogScreen& s) {
  if (live::IsUserOnline() != 0 || s.noticePending == 0) {
    if (base::IsTaskListed(s.dialog) != 0) return;
    if (s.messageShown != 0) {
      CloseScreen(s);
    } else if (s.decided != 0) {
      if (GetDialogAnswer(s.dialog) == 0) {
        CloseScreen(s);
      } else {
        s.decided = 0;
      }
    }
    s.messageShown = 0;
  } else {
    // Offline under the notice or the question: the dialog starts over with the offline text.
    InitDialogTask(s.dialog);
    base::EndTaskAndRestart(s.dialog);
    s.dialog.inputSideMode = 0;
    s.dialog.guideOpen = 0;
    s.dialog.message = MessageTextOrEmpty(kHubDialogWentOfflineText);
    s.decided = 0;
    s.messageShown = 1;
  }
  s.noticePending = 0;
}

}  // namespace

uint8_t HubDialogScreen::OnStart() { return StartHubDialogTask(*this); }
uint8_t HubDialogScreen::OnUpdate() { return UpdateHubDialogTask(*this); }
uint8_t HubDialogScreen::OnEnd() { return EndHubDialogTask(*this); }
void HubDialogScreen::OnDraw() { DrawHubDialogTask(*this); }
void HubDialogScreen::OnCancel(int32_t side) { OnHubDialogCancel(*this, side); }
void HubDialogScreen::OnConfirm(int32_t side) { OnHubDialogConfirm(*this, side); }

uint8_t StartHubDialogTask(HubDialogScreen& s) {
  SetPanelLine1Flags(s, 0);
  SetPanelLine2Flags(s, 0);
  InitMenuPanel(s);
  s.rowWrap = 0;
  s.lastRow = kHubDialogLastRow;
  InitWindow(s.spareWindow);
  InitWindow(s.menuWindow);
  SetWindowPriority(s.menuWindow, kHubDialogWindowPriority);
  InitDialogTask(s.dialog);
  s.dialog.inputSideMode = 0;
  s.dialog.guideOpen = 0;
  s.textBuffer.clear();
  s.messageShown = 0;
  s.noticePending = 0;
  s.closing = 0;

  const int32_t failed = FailedCheck();
  // A signed-in user is told the platform's reason when the network could not start.
  const char* unavailable = failed != kHubDialogNoUserText ? live::NetworkUnavailableText() : nullptr;
  if (unavailable != nullptr || failed >= 0) {
    ShowMessage(s, kHubDialogMessageTaskName, unavailable != nullptr ? unavailable : MessageTextOrEmpty(failed));
    s.messageShown = 1;
  } else {
    const uint8_t checked = s.logonChecked;
    s.logonChecked = 1;
    if (checked == 0 && !live::IsOnlineLogonComplete()) {
      s.textBuffer = MessageTextOrEmpty(kHubDialogLogonText);
      s.noticePending = 1;
    }
    if (s.noticePending != 0) ShowMessage(s, kHubDialogNoticeTaskName, s.textBuffer.c_str());
  }
  if (s.messageShown == 0) OpenWindow(s.menuWindow, kHubDialogWindowKind);
  return 1;
}

uint8_t UpdateHubDialogTask(HubDialogScreen& s) {
  uint8_t result = 0;
  UpdateWindow(s.spareWindow);
  UpdateWindow(s.menuWindow);
  board::SetActiveSides(0);
  SetPanelLine1Text(s, kHubNoTextId);
  SetPanelLine2Text(s, kHubNoTextId);
  if (AllPartsClosed(s)) {
    if (s.decided != 0) RequestFlowMode(kHubOnlineFlowMode);
    result = 1;
  }
  if (s.closing == 0) {
    if (s.messageShown == 0 && s.noticePending == 0) {
      result = UpdateMenu(s, result);
    } else {
      UpdateMessage(s);
    }
  }
  board::SetActiveSides(2);
  return result;
}

uint8_t EndHubDialogTask(HubDialogScreen& s) {
  ResetPanelLines(s);
  ResetWindow(s.spareWindow);
  ResetWindow(s.menuWindow);
  base::EndTask(s.dialog);
  s.textBuffer.clear();
  return 1;
}

void OnHubDialogConfirm(HubDialogScreen& s, int32_t) {
  PlayDecideSound(s);
  if (s.row != 0) {
    CloseScreen(s);
    return;
  }
  ShowMessage(s, kHubDialogQuestionTaskName, MessageTextOrEmpty(kHubDialogQuestionText));
  SetDialogAnswer(s.dialog, 0);
  s.noticePending = 1;
}

void OnHubDialogCancel(HubDialogScreen& s, int32_t) {
  PlayCancelSound();
  CloseScreen(s);
  s.row = 0;
  s.decided = 0;
  s.logonChecked = 0;
}

// Outside the screen's lifetime both queries answer 1, as a screen on which nothing is decided.
int32_t GetOnlineMatchType() {
  const HubDialogScreen* dialog = HubDialogScreenObject();
  if (dialog == nullptr) return static_cast<int32_t>(base::OutsideLifetime("GetOnlineMatchType", 1));
  return dialog->decided != 0 && dialog->row == 0 ? 0 : 1;
}

uint32_t IsHubDialogIdle() {
  if (HubDialogScreenObject() == nullptr) return base::OutsideLifetime("IsHubDialogIdle", 1);
  return static_cast<uint32_t>(GetOnlineMatchType());
}

}  // namespace title::frontend
