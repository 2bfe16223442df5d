// The hub's two play-start panels: the option rows read from and written back to the stored
// options, the versus panel's wait for a second controller, and the play mode they begin.
#include <algorithm>

#include "title/board/board.h"
#include "title/frontend/hub/hub.h"
#include "title/live/live.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

namespace {

constexpr PlayStartLayout kSingleLayout = {
    false,
    kSinglePlayRows,
    kSinglePlayMode,
    kSinglePlayWindowKind,
    kSinglePlayFirstWord,
    kSinglePlayReferenceValues.data(),
    kSinglePlayHelpTexts.data(),
    kSinglePlayTitleText,
    kSinglePlayLabelTexts.data(),
};
constexpr PlayStartLayout kVersusLayout = {
    true,
    kVersusPlayRows,
    kVersusPlayMode,
    kVersusPlayWindowKind,
    kVersusPlayFirstWord,
    kVersusPlayReferenceValues.data(),
    kVersusPlayHelpTexts.data(),
    kVersusPlayTitleText,
    kVersusPlayLabelTexts.data(),
};

// The side that drives the list and the side that joins the versus panel.
constexpr uint32_t kListSide = 0;
constexpr uint32_t kJoinSide = 1;

// The last value of each row, from the title's values.
const int32_t* PlayStartLastValues(const PlayStartLayout& layout) {
  const ScreenTitleValues& values = CurrentScreenTitleValues();
  return layout.versus ? values.versusPlayLastValues.data() : values.singlePlayLastValues.data();
}

bool Waiting(const PlayStartPanel& p) { return p.layout().versus && p.padReady == 0; }

bool IsRow(const PlayStartPanel& p, int32_t row) {
  return row >= 0 && static_cast<size_t>(row) < p.layout().rows;
}

int32_t ValueOf(const PlayStartPanel& p, int32_t row) { return IsRow(p, row) ? p.values[static_cast<size_t>(row)] : 0; }

void EnableArrows(PlayStartPanel& p, int32_t value, int32_t last) {
  SetListArrowEnabled(p.arrows, -1, value > 0 ? 1 : 0);
  SetListArrowEnabled(p.arrows, 1, value < last ? 1 : 0);
}

void ClosePanel(PlayStartPanel& p) {
  EndPanelLineTasks(p);
  CloseWindow(p.firstWindow);
  CloseWindow(p.listWindow);
  ReleaseListArrows(p.arrows);
  p.closing = 1;
}

// The record BeginPlayMode gets: the single panel's rows 0 to 5 go to bytes 0, 4, 3, 5, 6 and 7;
// the versus panel has no row 0 (byte 0 stays 0) and its rows stand one lower.
board::PlayModeRecord BuildRecord(const PlayStartPanel& p) {
  board::PlayModeRecord record;
  board::ClearEightBytes(record.options.data());
  const int32_t shift = p.layout().versus ? 1 : 0;
  auto value = [&](int32_t single_row) {
    return static_cast<uint8_t>(static_cast<uint32_t>(ValueOf(p, single_row - shift)) & 0xFFu);
  };
  record.options[0] = p.layout().versus ? 0 : value(0);
  record.options[1] = 1;
  record.options[2] = 0;
  record.options[3] = value(2);
  record.options[4] = value(1);
  record.options[5] = value(3);
  record.options[6] = value(4);
  record.options[7] = value(5);
  return record;
}

void SetLineTexts(PlayStartPanel& p) {
  if (Waiting(p)) {
    SetPanelLine1Text(p, kVersusWaitLine1Text);
    SetPanelLine2Text(p, kVersusWaitLine2Text);
    return;
  }
  const int32_t last_row = static_cast<int32_t>(p.layout().rows) - 1;
  int32_t help = kHubNoTextId;
  if (p.row == last_row) {
    help = kPlayStartLastRowHelp + std::clamp(p.column, 0, p.LastValue(last_row));
  } else if (p.row >= 0 && p.row < last_row) {
    help = p.layout().helpTexts[p.row];
  }
  SetPanelLine1Text(p, help);
  SetPanelLine2Text(p, kPlayStartLine2Text);
}

}  // namespace

void KeepOnlyActiveUserPad() {
  const int32_t user = live::GetActiveUserIndex();
  if (user < 0) return;
  // The side assignment puts the active user's controller on one side and takes every other
  // controller off both.
  board::AssignActivePadToSide(board::GetSidePadIndex(kJoinSide) == user ? 1 : 0);
}

PlayStartPanel::PlayStartPanel(const PlayStartLayout& layout) : layout_(&layout) {
  InitListArrows(arrows);
  InitListArrowsEx(arrows);
}

SinglePlayStartPanel::SinglePlayStartPanel() : PlayStartPanel(kSingleLayout) {}
VersusPlayStartPanel::VersusPlayStartPanel() : PlayStartPanel(kVersusLayout) {}

int32_t PlayStartPanel::LastValue(int32_t row) const {
  return IsRow(*this, row) ? PlayStartLastValues(*layout_)[row] : 0;
}

uint8_t PlayStartPanel::OnStart() {
  SetPanelLine1Flags(*this, 0);
  SetPanelLine2Flags(*this, 0);
  InitMenuPanel(*this);
  row = 0;
  lastRow = static_cast<int32_t>(layout_->rows) - 1;
  rowWrap = 0;
  columnWrap = 0;
  values.fill(0);
  referenceValues.fill(0);
  // A stored value outside its row's range (a damaged or foreign record) is held to the range,
  // so the draw, the record and the game RAM only ever see a choice the row has.
  const live::StoredOptionsView stored = live::GetStoredOptions();
  for (size_t r = 0; r < layout_->rows; ++r) {
    const int32_t last = PlayStartLastValues(*layout_)[r];
    values[r] = std::clamp(stored.Word(layout_->firstWord + static_cast<uint32_t>(r)), 0, last);
    referenceValues[r] = layout_->referenceValues[r];
  }
  column = values[0];
  lastColumn = LastValue(0);
  InitListArrowsEx(arrows);
  EnableArrows(*this, column, lastColumn);
  InitWindow(firstWindow);
  InitWindow(listWindow);
  SetWindowPriority(listWindow, kPlayStartWindowPriority);
  OpenWindow(listWindow, layout_->windowKind);
  closing = 0;
  if (layout_->versus) {
    KeepOnlyActiveUserPad();
    padReady = 0;
  }
  return 1;
}

uint8_t PlayStartPanel::OnUpdate() {
  UpdateWindow(firstWindow);
  UpdateWindow(listWindow);
  board::SetActiveSides(kListSide);
  SetPanelLine1Text(*this, kHubNoTextId);
  SetPanelLine2Text(*this, kHubNoTextId);
  uint8_t result = 0;
  if (IsMenuPanelBusy(*this) == 0 && IsWindowHidden(firstWindow) && IsWindowHidden(listWindow)) {
    if (decided == 1) board::BeginPlayMode(layout_->playMode, BuildRecord(*this));
    result = 1;
  }
  if (closing == 0) {
    if (layout_->versus) {
      padReady = board::GetSidePadIndex(kJoinSide) >= 0 ? 1 : 0;
      if (padReady == 0) board::AssignPadsByButtonPress();
    }
    UpdateMenuPanel(*this);
    if (closing == 0) SetLineTexts(*this);
  }
  board::SetActiveSides(2);
  return result;
}

uint8_t PlayStartPanel::OnEnd() {
  if (decided == 1) {
    live::StoredOptions stored = live::GetStoredOptions().Copy();
    for (size_t r = 0; r < layout_->rows; ++r) stored[layout_->firstWord + r] = values[r];
    live::SetStoredOptions(stored);
  }
  if (layout_->versus && decided == 0) KeepOnlyActiveUserPad();
  ResetPanelLines(*this);
  ResetWindow(firstWindow);
  ResetWindow(listWindow);
  ReleaseListArrows(arrows);
  return 1;
}

void PlayStartPanel::OnDraw() { DrawPlayStartPanel(*this); }

uint8_t PlayStartPanel::OnRowChanged(int32_t) {
  if (Waiting(*this) || !IsRow(*this, row)) return 0;
  column = ValueOf(*this, row);
  lastColumn = LastValue(row);
  columnWrap = 0;
  EnableArrows(*this, column, lastColumn);
  PlayCursorSound();
  return 1;
}

uint8_t PlayStartPanel::OnColumnChanged(int32_t direction) {
  if (Waiting(*this) || !IsRow(*this, row)) return 0;
  const int32_t last = LastValue(row);
  values[static_cast<size_t>(row)] = std::clamp(column, 0, last);
  EnableArrows(*this, values[static_cast<size_t>(row)], last);
  SetListArrowsDirection(arrows, direction);
  PlayCursorSound();
  return 1;
}

void PlayStartPanel::OnCancel(int32_t) {
  PlayCancelSound();
  ClosePanel(*this);
}

void PlayStartPanel::OnConfirm(int32_t) {
  if (Waiting(*this)) return;
  PlayDecideSound(*this);
  ClosePanel(*this);
}

}  // namespace title::frontend
