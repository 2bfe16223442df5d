// The save-data screen of the main menu: row 1 loads the side's stored data after a yes to
// question 634, row 2 starts the storage device check; row 0 is never shown. The screen waits
// while a save-data task runs, ends its question when the side's storage goes away, and then
// closes itself.
#include "title/board/board.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {

int32_t PadOf(const SaveDataScreen& s) { return board::GetSidePadIndex(static_cast<uint32_t>(s.side)); }

bool IsSaveDataRow(int32_t row) { return row >= 0 && row < kSaveDataRows; }

}  // namespace

uint8_t SaveDataScreen::OnStart() { return StartSaveDataMenuTask(*this); }
uint8_t SaveDataScreen::OnUpdate() { return UpdateSaveDataScreen(*this); }
uint8_t SaveDataScreen::OnEnd() { return EndSaveDataScreen(*this); }
void SaveDataScreen::OnDraw() { DrawSaveDataScreen(*this); }
uint8_t SaveDataScreen::OnRowChanged(int32_t direction) { return OnSaveDataMenuRow(*this, direction); }
void SaveDataScreen::OnCancel(int32_t side) { OnSaveDataMenuCancel(*this, side); }
void SaveDataScreen::OnConfirm(int32_t side) { ConfirmSaveDataScreen(*this, side); }

uint8_t StartSaveDataMenuTask(SaveDataScreen& s) {
  const uint8_t framed = CurrentFlowMode() == kSaveDataUnframedFlowMode ? 0 : 1;
  SetPanelLine1Flags(s, framed);
  SetPanelLine2Flags(s, framed);
  InitMenuPanel(s);
  s.rowWrap = 0;
  s.lastRow = kSaveDataLastRow;
  s.rowStates.fill(0);
  s.rowStates[0] = 1;
  s.row = kSaveDataSaveRow;
  InitWindow(s.firstWindow);
  InitWindow(s.listWindow);
  SetWindowPriority(s.listWindow, kSaveDataWindowPriority);
  OpenWindow(s.listWindow, kSaveDataWindowKind);
  s.closing = 0;
  InitDialogTask(s.question);
  return 1;
}

uint8_t UpdateSaveDataScreen(SaveDataScreen& s) {
  uint8_t done = 0;
  UpdateWindow(s.firstWindow);
  UpdateWindow(s.listWindow);
  board::SetActiveSides(static_cast<uint32_t>(s.side));
  SetPanelLine2Text(s, kNoTextId);
  if (live::IsSaveDataTaskIdle() == 0) {
    // An operation runs: only the windows move.
  } else if (base::IsTaskListed(s.question) != 0) {
    // The question's box stands where the help line is: no help while it asks.
    SetPanelLine1Text(s, kNoTextId);
    if (!live::IsStorageAvailable(PadOf(s))) base::EndTask(s.question);
  } else if (GetDialogAnswer(s.question) == kSaveQuestionYes) {
    // Yes: the side's stored data is loaded over the slot, once; the reset consumes the answer.
    live::RequestSlotLoad(0, 0, PadOf(s));
    InitDialogTask(s.question);
  } else {
    SetPanelLine1Text(s, kNoTextId);
    done = !IsMenuPanelBusy(s) && IsWindowHidden(s.firstWindow) && IsWindowHidden(s.listWindow) ? 1 : 0;
    if (s.closing == 0) {
      if (!live::IsStorageAvailable(PadOf(s))) {
        EndPanelLineTasks(s);
        CloseWindow(s.firstWindow);
        CloseWindow(s.listWindow);
        s.closing = 1;
      } else {
        s.decided = 0;
        UpdateMenuPanel(s);
        if (IsSaveDataRow(s.row)) SetPanelLine1Text(s, kSaveDataHelpTexts[static_cast<size_t>(s.row)]);
        SetPanelLine2Text(s, kSaveDataGuideText);
      }
    }
  }
  board::SetActiveSides(2);
  return done;
}

uint8_t EndSaveDataScreen(SaveDataScreen& s) {
  ResetPanelLines(s);
  ResetWindow(s.firstWindow);
  ResetWindow(s.listWindow);
  return 1;
}

uint8_t OnSaveDataMenuRow(SaveDataScreen& s, int32_t direction) {
  (void)direction;
  if (!IsSaveDataRow(s.row) || s.rowStates[static_cast<size_t>(s.row)] != 0) return 0;
  PlayCursorSound();
  return 1;
}

void OnSaveDataMenuCancel(SaveDataScreen& s, int32_t side) {
  (void)side;
  PlayCancelSound();
  EndPanelLineTasks(s);
  CloseWindow(s.firstWindow);
  CloseWindow(s.listWindow);
  s.closing = 1;
}

void ConfirmSaveDataScreen(SaveDataScreen& s, int32_t side) {
  (void)side;
  PlayDecideSound(s);
  if (s.row == kSaveDataSaveRow) {
    // The question is reset before each start, so a no before does not stand for this one.
    InitDialogTask(s.question);
    base::StartTask(s.question, kSaveQuestionTaskName);
    SetDialogAnswer(s.question, kSaveQuestionPreselected);
    s.question.inputSideMode = s.side;
    s.question.message = GetMessageText(kSaveQuestionText);
    s.question.guideShown = 0;
  } else if (s.row == kSaveDataCheckRow) {
    live::StartBackupCheck(PadOf(s));
  }
}

// While the save question asks, its cursor is the only one.
void DrawSaveDataScreen(SaveDataScreen& s) {
  DrawMenuList(s.listWindow, base::IsTaskListed(s.question) != 0 ? -1 : s.row, s.lastRow, s.rowStates.data(), s.rowStates.size(), kSaveDataTitleText,
               kSaveDataRowTexts.data(), 1, false);
}

}  // namespace title::frontend
