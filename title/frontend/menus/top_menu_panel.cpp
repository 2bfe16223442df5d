// The top menu over the running game: the list the session flow opens, decided by the player on
// the side that opened it.
#include <algorithm>

#include "title/board/board.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {

// The fourth byte of the colour table is ignored; the opacity comes from alpha alone, so one table
// serves full and dimmed texts.
void SetColour(TextStyle& style, const uint8_t rgb[4], uint8_t alpha) {
  style.textColour[0] = rgb[0];
  style.textColour[1] = rgb[1];
  style.textColour[2] = rgb[2];
  style.textColour[3] = alpha;
}

// Pen and line origin move together, so a style reused for several texts keeps no start position
// from the one before.
void PlaceAt(TextStyle& style, float x, float y) {
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
}

}  // namespace

// --- rows ---------------------------------------------------------------------------------------

void BuildTopMenuRows(TopMenuPanel& panel, int32_t variant) {
  // The count is cleared before the variant is looked at, so a variant without a table, such as 2,
  // leaves an empty menu instead of the previous rows.
  panel.itemCount = 0;
  auto copy = [&](const auto& table) {
    for (const TopMenuRow& row : table) {
      // Rows past the capacity are dropped, which keeps both arrays in bounds.
      if (panel.itemCount >= static_cast<int32_t>(kTopMenuRowCapacity)) break;
      panel.rows[static_cast<size_t>(panel.itemCount)] = row;
      panel.rowFlags[static_cast<size_t>(panel.itemCount)] = kRowSelectable;
      ++panel.itemCount;
    }
  };
  if (variant == 0) copy(kTopMenuRowsVariant0);
  if (variant == 1) copy(kTopMenuRowsVariant1);
}

// The window is sized by the rows that take a line: disabled rows count, hidden ones do not.
// Variant 1 has one fixed kind whatever its rows.
int32_t ChooseTopMenuWindowKind(const TopMenuPanel& panel) {
  if (panel.variant == 1) return kTopMenuVariant1Kind;
  int32_t shown = 0;
  for (int32_t i = 0; i < panel.itemCount; ++i)
    if (panel.rowFlags[static_cast<size_t>(i)] != kRowHidden) ++shown;
  // Eight rows with two hidden show 6, and with a first fit of 3 rows at kind 18 that gives 18 +
  // (6 - 3) = 21. Counts outside the range use the default kind.
  if (shown >= kTopMenuFitFirstRows && shown <= kTopMenuFitLastRows)
    return kTopMenuFitFirstKind + (shown - kTopMenuFitFirstRows);
  return kTopMenuDefaultKind;
}

// --- slots --------------------------------------------------------------------------------------

uint8_t TopMenuPanel::OnStart() { return StartTopMenuPanel(*this); }
uint8_t TopMenuPanel::OnUpdate() { return UpdateTopMenuPanel(*this); }
uint8_t TopMenuPanel::OnEnd() { return EndTopMenuPanel(*this); }
void TopMenuPanel::OnDraw() { DrawTopMenuPanel(*this); }
uint8_t TopMenuPanel::OnRowChanged(int32_t direction) { return AcceptTopMenuRow(*this, direction); }
void TopMenuPanel::OnConfirm(int32_t side) { ConfirmTopMenuPanel(*this, side); }

// The rows, variant and initial row must be set before the start, because the last row and the
// window kind are worked out from them here.
uint8_t StartTopMenuPanel(TopMenuPanel& panel) {
  SetPanelLine1Flags(panel, 0);
  SetPanelLine2Flags(panel, 1);
  InitMenuPanel(panel);
  panel.lastRow = panel.itemCount - 1;
  panel.rowWrap = 0;
  panel.row = panel.initialRow;
  InitWindow(panel.window);
  SetWindowPriority(panel.window, kTopMenuPriority);
  OpenWindow(panel.window, ChooseTopMenuWindowKind(panel));
  panel.closing = 0;
  return 1;
}

// The result turns 1 once the panel is idle and its window hidden. It is read before any input is
// handled, so a close begun in this frame can show in the result of a later frame at the earliest.
uint8_t UpdateTopMenuPanel(TopMenuPanel& panel) {
  UpdateWindow(panel.window);
  // Input in this frame belongs to the side that opened the menu; both ways out below set the
  // active sides back to 2.
  board::SetActiveSides(static_cast<uint32_t>(panel.side));
  SetPanelLine1Text(panel, kNoTextId);
  SetPanelLine2Text(panel, kNoTextId);
  const uint8_t done = !IsMenuPanelBusy(panel) && IsWindowHidden(panel.window) ? 1 : 0;
  // Once closing, neither the flags nor the cursor change any more, so the decided row stays put
  // while the window goes away.
  if (panel.closing == 0) {
    // The online-only rows follow the user's online state; hidden rows stay hidden.
    const bool online = live::IsUserOnline() != 0;
    for (int32_t i = 0; i < panel.itemCount; ++i) {
      const int32_t code = panel.rows[static_cast<size_t>(i)].code;
      uint8_t& flag = panel.rowFlags[static_cast<size_t>(i)];
      if ((code == kTopMenuOnlineOnlyA || code == kTopMenuOnlineOnlyB) && flag != kRowHidden)
        flag = online ? kRowSelectable : kRowDisabled;
    }
    // This follows the flag update so that a row disabled in this very frame loses the cursor at
    // once: with the cursor on row 4, going offline moves it to row 0 before input is read.
    if (panel.row < 0 || panel.row >= panel.itemCount || panel.rowFlags[static_cast<size_t>(panel.row)] != 0)
      panel.row = 0;
    if (panel.variant == 0 && board::FindSidePressingButtons(kPadBack, 0) >= 0) {
      // The menu button again: row 0 decided, without the decide sound.
      panel.row = 0;
      // Set by hand because this path returns before UpdateMenuPanel, which also keeps the same
      // press from being handled twice. Unlike a confirm, it leaves initialRow alone.
      panel.decided = 1;
      EndPanelLineTasks(panel);
      CloseWindow(panel.window);
      panel.closing = 1;
      board::SetActiveSides(2);
      return done;
    }
    UpdateMenuPanel(panel);
    SetPanelLine2Text(panel, 0);
  }
  board::SetActiveSides(2);
  return done;
}

uint8_t EndTopMenuPanel(TopMenuPanel& panel) {
  ResetPanelLines(panel);
  ResetWindow(panel.window);
  return 1;
}

// Answers whether the cursor may rest on panel.row; on 0 the cursor passes over the row, silently,
// since the sound comes only after both checks. The direction does not matter to the answer.
uint8_t AcceptTopMenuRow(TopMenuPanel& panel, int32_t direction) {
  (void)direction;
  if (panel.row < 0 || panel.row >= panel.itemCount) return 0;
  if (panel.rowFlags[static_cast<size_t>(panel.row)] != kRowSelectable) return 0;
  PlayCursorSound();
  return 1;
}

void ConfirmTopMenuPanel(TopMenuPanel& panel, int32_t side) {
  (void)side;
  PlayDecideSound(panel);
  EndPanelLineTasks(panel);
  CloseWindow(panel.window);
  panel.closing = 1;
  // Remembered for StartTopMenuPanel, so the menu reopens on the row that was confirmed.
  panel.initialRow = panel.row;
}

// --- drawing -------------------------------------------------------------------------------------

void DrawTopMenuPanel(TopMenuPanel& panel) {
  // A window still opening or closing is not open, so no text shows during its animation.
  if (!IsWindowOpen(panel.window)) return;
  TextElement element;
  InitTextElement(element);
  TextStyle style;
  InitTextStyle(style);
  style.element = &element;
  style.drawSlot = kTopMenuTextSlot;
  style.screenMode = kScreenTextMode;
  bool refresh = true;

  if (panel.variant == 0) {
    const PartPosition header = WindowPart(panel.window, kTopMenuHeaderPart, refresh);
    // Only the first part lookup of a draw passes true. Variant 1 has no header, so there the
    // list's part A lookup does it.
    refresh = false;
    ApplyTextFont(element, 2);
    const int32_t id = board::FindSideOfSlot(panel.side) == 1 ? kTopMenuHeaderTextSide1 : kTopMenuHeaderTextSide0;
    SetColour(style, kWhite, PartAlpha(header.v[2]));
    PlaceAt(style, header.v[0], header.v[1]);
    if (header.found) FormatText(style, 0, "%s", MessageTextOrEmpty(id));
  }

  const PartPosition a = WindowPart(panel.window, kTopMenuListPartA, refresh);
  const PartPosition b = WindowPart(panel.window, kTopMenuListPartB, false);
  ApplyTextFont(element, 1);
  SetTextLayoutMode(element, 2);
  SetTextHeight(element, CurrentScreenLayout().topMenuListTextHeight);
  // With a factor of 0.5 this is the midpoint of the two parts: 400 and 880 give 640. The same
  // factor dims disabled rows below.
  const float x = (a.v[0] + b.v[0]) * CurrentScreenLayout().topMenuLayoutFactor;
  const float step = element.charHeight + CurrentScreenLayout().topMenuLineGap;
  float y = a.v[1];
  for (int32_t i = 0; a.found && i <= panel.lastRow && i < panel.itemCount; ++i) {
    const uint8_t flag = panel.rowFlags[static_cast<size_t>(i)];
    // Skipped before y advances, so a hidden row leaves no gap.
    if (flag == kRowHidden) continue;
    const TopMenuRow& row = panel.rows[static_cast<size_t>(i)];
    // With a step of 30 and the row before at 100, quit lands at 160 instead of 130. The cursor is
    // placed after this so that it gets the shifted line too.
    if (row.code == kTopMenuQuit) y += step;
    if (i == panel.row) PlaceWindowCursor(panel.window, x, y);
    const float dim = flag == kRowDisabled ? CurrentScreenLayout().topMenuLayoutFactor : 1.0f;
    SetColour(style, kWhite, PartAlpha(a.v[2] * dim));
    PlaceAt(style, x, y);
    FormatText(style, kTextCenterOnPen, "%s", MessageTextOrEmpty(row.messageId));
    y += step;
  }

  // The tally belongs to variant 1 in join mode only; everything below is skipped otherwise.
  if (panel.variant != 1 || board::GetPlayMode() != board::kPlayModeJoin) return;
  const TopMenuTally& tally = GetTopMenuTally();
  for (int32_t k = 0; k < 2; ++k) {
    // Each entry owns three consecutive parts: label, caption, number. Entry 1 therefore starts at
    // the first part plus 3.
    const PartPosition label = WindowPart(panel.window, kTallyFirstPart + 3 * k, false);
    const PartPosition caption = WindowPart(panel.window, kTallyFirstPart + 3 * k + 1, false);
    const PartPosition number = WindowPart(panel.window, kTallyFirstPart + 3 * k + 2, false);
    const bool latest = k == tally.lastIndex;
    const char* text = latest ? kTallyLabelSecond : kTallyLabelFirst;
    // The element still holds the font and layout of the list or of the previous entry, so it
    // starts afresh.
    InitTextElement(element);
    ApplyTextFont(element, 2);
    if (label.found) {
      SetColour(style, kWhite, 255);
      // The white copy goes first, shifted down by the offset, so that the coloured text lies over
      // it.
      PlaceAt(style, label.v[0], label.v[1] + CurrentScreenLayout().topMenuShadowOffset);
      FormatText(style, 0, "%s", text);
      SetColour(style, latest ? kTallyRed : kTallyBlue, 255);
      PlaceAt(style, label.v[0], label.v[1]);
      FormatText(style, 0, "%s", text);
    }
    ApplyTextFont(element, 1);
    SetTextLayoutMode(element, 2);
    SetTextHeight(element, CurrentScreenLayout().topMenuListTextHeight);
    SetColour(style, kWhite, 255);
    if (caption.found) {
      PlaceAt(style, caption.v[0], caption.v[1]);
      FormatText(style, 0, "%s %s", MessageTextOrEmpty(kTallyCaptionTextA), MessageTextOrEmpty(kTallyCaptionTextB));
    }
    SetTextLayoutMode(element, 0);
    if (number.found && caption.found) {
      // The number takes its height from the caption to share its line, which is why both parts
      // must be found.
      PlaceAt(style, number.v[0], caption.v[1]);
      // Counters 3 and 5 read "3 - 5" for entry 0 and "5 - 3" for entry 1.
      FormatText(style, 0, "%d - %d", tally.counters[k], tally.counters[1 - k]);
    }
  }
}

}  // namespace title::frontend
