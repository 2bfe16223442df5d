// The main menu's list: items 0 to 4 under the cursor (item 3 hidden over a running game and
// dimmed while the side's storage is not usable), item 5 through the Y shortcut. A choice or
// cancel closes the list; the main menu reads the decided byte and the row once it has ended.
// Also the list draw it shares with the save-data screen.
#include "title/board/board.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {

// Runs the main menu's item list and holds the list drawing that another screen can share.
// Starting sets each item's state and restores the saved row; each update then refreshes the
// storage-dependent state, corrects the row and handles either the shortcut or the ordinary panel
// input. A choice or cancel goes through CloseList, after which updates only wait for the windows
// and the panel to finish. The row and the saved row outlive the task, so the next start can
// continue from them. The function here guards every table lookup by row.
bool IsItemRow(int32_t row) { return row >= 0 && row < kMainMenuItems; }

void CloseList(MainMenuListPanel& p) {
  EndPanelLineTasks(p);
  CloseWindow(p.firstWindow);
  CloseWindow(p.listWindow);
  // Set after both windows are told to close; updates then skip all input, so a second choice
  // can't be made while the list goes away.
  p.closing = 1;
}

}  // namespace

uint8_t MainMenuListPanel::OnStart() { return StartMainMenuListPanel(*this); }
uint8_t MainMenuListPanel::OnUpdate() { return UpdateMainMenuListPanel(*this); }
uint8_t MainMenuListPanel::OnEnd() { return EndMainMenuListPanel(*this); }
void MainMenuListPanel::OnDraw() { DrawMainMenuListPanel(*this); }
uint8_t MainMenuListPanel::OnRowChanged(int32_t direction) { return AcceptMainMenuListRow(*this, direction); }
void MainMenuListPanel::OnCancel(int32_t side) { OnMainMenuListCancel(*this, side); }
void MainMenuListPanel::OnConfirm(int32_t side) { ConfirmMainMenuListPanel(*this, side); }

uint8_t StartMainMenuListPanel(MainMenuListPanel& p) {
  const uint8_t framed = CurrentFlowMode() != kMainMenuUnframedFlowMode ? 1 : 0;
  SetPanelLine1Flags(p, framed);
  SetPanelLine2Flags(p, framed);
  InitMenuPanel(p);
  p.lastRow = kMainMenuLastListRow;
  p.rowWrap = 0;
  // May name an item that isn't selectable this time; the first update moves such a row to 0.
  p.row = p.savedRow;
  for (int32_t i = 0; i < kMainMenuItems; ++i)
    p.itemStates[static_cast<size_t>(i)] = i > p.lastRow ? kItemHidden : kItemSelectable;
  const bool over_game = GetMainMenuMode() == 1;
  if (over_game) p.itemStates[kMainMenuSaveDataItem] = kItemHidden;
  InitWindow(p.firstWindow);
  InitWindow(p.listWindow);
  SetWindowPriority(p.listWindow, kMainMenuListPriority);
  OpenWindow(p.listWindow, over_game ? kMainMenuOverGameListKind : kMainMenuListKind);
  p.closing = 0;
  return 1;
}

uint8_t UpdateMainMenuListPanel(MainMenuListPanel& p) {
  const bool idle = live::IsSaveDataTaskIdle() != 0;
  const bool flow_mode_two = CurrentFlowMode() == kMainMenuShortcutFlowMode;
  UpdateWindow(p.firstWindow);
  UpdateWindow(p.listWindow);
  board::SetActiveSides(static_cast<uint32_t>(p.side));
  SetPanelLine1Text(p, kNoTextId);
  SetPanelLine2Text(p, kNoTextId);
  // Read before any input, so a choice made in this update is reported as finished only in a later
  // one.
  const uint8_t done = !IsMenuPanelBusy(p) && IsWindowHidden(p.firstWindow) && IsWindowHidden(p.listWindow) ? 1 : 0;
  if (p.closing == 0) {
    const int32_t mode = GetMainMenuMode();
    // Only mode 0 recomputes this state. Over a running game the item was hidden at the start, and
    // writing it here would bring it back.
    if (mode == 0) {
      const bool storage = live::IsStorageAvailable(board::GetSidePadIndex(static_cast<uint32_t>(p.side)));
      p.itemStates[kMainMenuSaveDataItem] = storage && idle ? kItemSelectable : kItemDimmed;
    }
    // Runs on each open update because the storage item can become dimmed while the cursor is on
    // it. It also comes before the input, so a confirm can't act on a row that has just become
    // unavailable.
    if (!IsItemRow(p.row) || p.itemStates[static_cast<size_t>(p.row)] != kItemSelectable) p.row = 0;
    const bool shortcut = mode == 0 && flow_mode_two && idle;
    if (shortcut && board::FindSidePressingButtons(kMainMenuShortcutButtons, 0) >= 0) {
      // The visible row is saved before the row is replaced: saving the hidden item instead would
      // send the next start back to row 0.
      p.savedRow = p.row;
      p.row = kMainMenuHiddenItem;
      PlayDecideSound(p);
      CloseList(p);
    } else {
      UpdateMenuPanel(p);
      // Chosen after the panel update, so the help matches a row that has just changed.
      if (IsItemRow(p.row)) SetPanelLine1Text(p, kMainMenuHelpTexts[static_cast<size_t>(p.row)]);
      SetPanelLine2Text(p, shortcut ? kMainMenuShortcutGuideText : kMainMenuGuideText);
    }
  }
  board::SetActiveSides(2);
  return done;
}

uint8_t EndMainMenuListPanel(MainMenuListPanel& p) {
  // The row, the decided byte and the saved row stay for the main menu.
  ResetPanelLines(p);
  ResetWindow(p.firstWindow);
  ResetWindow(p.listWindow);
  return 1;
}

// Accepts a row only if it is selectable; a hidden or dimmed one returns 0 and makes no cursor
// sound.
uint8_t AcceptMainMenuListRow(MainMenuListPanel& p, int32_t direction) {
  (void)direction;
  if (!IsItemRow(p.row) || p.itemStates[static_cast<size_t>(p.row)] != kItemSelectable) return 0;
  PlayCursorSound();
  return 1;
}

void OnMainMenuListCancel(MainMenuListPanel& p, int32_t side) {
  (void)side;
  PlayCancelSound();
  // Unlike a choice, a cancel also closes the enclosing menu window, if one is attached. The saved
  // row is left as it was.
  if (p.menuWindow != nullptr) CloseWindow(*p.menuWindow);
  CloseList(p);
}

void ConfirmMainMenuListPanel(MainMenuListPanel& p, int32_t side) {
  (void)side;
  PlayDecideSound(p);
  CloseList(p);
  p.savedRow = p.row;
}

void DrawMainMenuListPanel(MainMenuListPanel& p) {
  DrawMenuList(p.listWindow, p.row, p.lastRow, p.itemStates.data(), p.itemStates.size(), kMainMenuTitleText,
               kMainMenuRowTexts.data(), kItemHidden, true);
}

// Draws a title and the centred rows. States from hidden_from upwards are skipped, and dims
// decides whether dimmed rows are drawn fainter.
void DrawMenuList(MenuWindow& window, int32_t row, int32_t last_row, const uint8_t* bytes, size_t count,
                  int32_t title_id, const int32_t* row_ids, uint8_t hidden_from, bool dims) {
  ItemScreenText t;
  if (!IsWindowOpen(window)) return;
  // One buffer for the title and part 91: a layout without part 91 keeps the title's values.
  ItemPart a, b;
  t.Query(window, kItemTitlePart, a, true);
  ApplyTextFont(t.element, kItemTitleFont);
  t.Text(a.x, a.y, kTextCenterOnPen, MessageTextOrEmpty(title_id), kItemValueWhite, PartAlpha(a.opacity));
  t.Query(window, kMenuListPartA, a, false);
  t.Query(window, kMenuListPartB, b, false);
  ApplyTextFont(t.element, kItemBodyFont);
  SetTextLayoutMode(t.element, kItemBodyLayoutMode);
  SetTextHeight(t.element, CurrentScreenLayout().menuListTextHeight);
  t.element.spacingX = CurrentScreenLayout().menuListCharGap;
  t.element.spacingY = CurrentScreenLayout().menuListLineGap;
  // The rows are centred between the two parts: with a half factor of 0.5, x values of 100 and 300
  // give 200.
  const float x = (a.x + b.x) * CurrentScreenLayout().menuListHalf;
  const float pitch = t.element.charHeight + CurrentScreenLayout().menuListLineGap;
  float y = a.y;
  // Bounded by count as well as last_row, so a last row beyond the state array doesn't read past
  // its end.
  for (int32_t r = 0; r <= last_row && static_cast<size_t>(r) < count; ++r) {
    const uint8_t state = bytes[r];
    // Skipping comes before y advances, so a hidden row leaves no gap: with row 3 hidden, row 4 is
    // drawn where row 3 would have been.
    if (state >= hidden_from) continue;
    // The fading reuses the half factor on the opacity: at 0.5, a part at full opacity gives a
    // dimmed row half of it.
    const float opacity = dims && state == kItemDimmed ? a.opacity * CurrentScreenLayout().menuListHalf : a.opacity;
    if (r == row) PlaceWindowCursor(window, x, y);
    t.Text(x, y, kTextCenterOnPen, MessageTextOrEmpty(row_ids[r]), kItemValueWhite, PartAlpha(opacity));
    y += pitch;
  }
}

}  // namespace title::frontend
