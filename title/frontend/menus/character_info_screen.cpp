// The character-info screen of the top menu: per character (the panel's columns) a scrolling
// list of two-text lines, and a legend window laid over it.
#include <new>
#include <string>

#include "title/board/board.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {

namespace {

// Runs a scrolling list of paired texts, one column per character, with a legend that can be laid
// over it. StartMenuSubScreen stores the side and starts the single task object, whose overrides
// forward to the free functions below. Each update first advances the windows, then gives input to
// either the list or the legend, and the row and column handlers keep the page and the arrows in
// step. Cancel only marks the screen as closing; the update reports the end once the panel is idle
// and both windows are hidden.
alignas(CharacterInfoScreen) unsigned char g_screen_storage[sizeof(CharacterInfoScreen)];
CharacterInfoScreen* g_screen = nullptr;

// A column outside the table falls back to column 0, so callers can index without checking.
const CharacterColumn& Column(int32_t column) {
  if (column < 0 || column >= kCharacterColumns) column = 0;
  return kCharacterColumnTable[static_cast<size_t>(column)];
}

// The first texts of a column run from firstId up to just before secondBase, and the count is
// zero-based: ids 200 and 220 give 20 lines, the last being 19.
int32_t LastLine(int32_t column) {
  const CharacterColumn& c = Column(column);
  return c.secondBase - c.firstId - 1;
}

// Both ends are derived from row and lastRow, so those must be up to date before this is called.
void RefreshLineArrows(CharacterInfoScreen& s) {
  SetListArrowEnabled(s.lineArrows, -1, s.row > 0 ? 1 : 0);
  SetListArrowEnabled(s.lineArrows, 1, s.row < s.lastRow ? 1 : 0);
}

void RefreshColumnArrows(CharacterInfoScreen& s) {
  SetListArrowEnabled(s.columnArrows, -1, s.column > 0 ? 1 : 0);
  SetListArrowEnabled(s.columnArrows, 1, s.column < s.lastColumn ? 1 : 0);
}

// Draws in white, with the alpha taken from the part's third value. The pen and the line origin
// are set together so that each text starts afresh at x, y, whatever the previous one left behind.
void Draw(TextStyle& style, const PartPosition& at, float x, float y, uint32_t flags, const char* text) {
  for (int i = 0; i < 3; ++i) style.textColour[i] = 255;
  style.textColour[3] = PartAlpha(at.v[2]);
  style.pen[0] = style.lineOrigin[0] = x;
  style.pen[1] = style.lineOrigin[1] = y;
  FormatText(style, flags, "%s", text);
}

}  // namespace

// Picks the opening column from the character the side is playing. It falls back to column 0 for a
// side other than 0 or 1, for a state byte below the first valid state, and for a kind outside the
// table.
int32_t ChooseCharacterColumn(int32_t side) {
  if (side != 0 && side != 1) return 0;
  if (board::GetWorkRamBase().U8(kCharacterStateByte - board::kWorkRamStart) < kCharacterStateFirst) return 0;
  auto kind = board::ReadPlayerObjectByte(side);
  // The wrap is taken off once, so a second range of kinds shares the first one's columns: with a
  // wrap of 26, kind 29 becomes 3, while 42 becomes 16 and is rejected below.
  if (kind >= kCharacterKindWrap) kind = static_cast<uint8_t>(kind - kCharacterKindWrap);
  if (kind >= kCharacterKinds) return 0;
  return kCharacterInitialColumn[kind];
}

// --- slots ----------------------------------------------------------------------------------------

uint8_t CharacterInfoScreen::OnStart() { return StartCharacterInfoTask(*this); }
uint8_t CharacterInfoScreen::OnUpdate() { return UpdateMenuSubScreen(*this); }
uint8_t CharacterInfoScreen::OnEnd() { return EndMenuSubScreen(*this); }
void CharacterInfoScreen::OnDraw() { DrawMenuSubScreen(*this); }
uint8_t CharacterInfoScreen::OnRowChanged(int32_t direction) { return OnCharacterInfoRow(*this, direction); }
uint8_t CharacterInfoScreen::OnColumnChanged(int32_t direction) { return OnCharacterInfoColumn(*this, direction); }
void CharacterInfoScreen::OnCancel(int32_t side) {
  (void)side;
  OnCharacterInfoCancel(*this);
}

uint8_t StartCharacterInfoTask(CharacterInfoScreen& s) {
  SetPanelLine1Flags(s, 0);
  SetPanelLine2Flags(s, 1);
  InitMenuPanel(s);
  s.column = ChooseCharacterColumn(s.side);
  s.row = 0;
  s.columnWrap = 0;
  s.lastColumn = kCharacterLastColumn;
  s.rowWrap = 0;
  // Depends on the column chosen above, and the line arrows refreshed further down depend on this
  // value.
  s.lastRow = LastLine(s.column);
  s.pageTop = 0;
  s.linesPerPage = kCharacterLinesPerPage;
  InitWindow(s.mainWindow);
  SetWindowPriority(s.mainWindow, kCharacterMainPriority);
  OpenWindow(s.mainWindow, kCharacterMainKind);
  // The legend is initialised but not opened, because updating, drawing and the end test use its
  // window from the first frame.
  InitWindow(s.legendWindow);
  SetWindowPriority(s.legendWindow, kCharacterLegendPriority);
  InitListArrows(s.lineArrows);
  RefreshLineArrows(s);
  InitListArrowsEx(s.columnArrows);
  RefreshColumnArrows(s);
  s.closing = 0;
  s.legendOpen = 0;
  return 1;
}

// Returns 1 when the screen has finished. The input is limited to the screen's own side while it
// runs, and every return path sets the active sides back to 2.
uint8_t UpdateMenuSubScreen(CharacterInfoScreen& s) {
  UpdateWindow(s.mainWindow);
  UpdateWindow(s.legendWindow);
  board::SetActiveSides(static_cast<uint32_t>(s.side));
  SetPanelLine1Text(s, kNoTextId);
  SetPanelLine2Text(s, kNoTextId);
  // Taken before the input is handled, so a cancel in this update can't change the result until a
  // later one.
  const uint8_t done = !IsMenuPanelBusy(s) && IsWindowHidden(s.mainWindow) && IsWindowHidden(s.legendWindow) ? 1 : 0;
  if (s.closing == 0) {
    if (s.legendOpen == 0) {
      // Tested before the panel update and returning at once, so a Down pressed together with Y
      // opens the legend without moving the row.
      if (board::FindSidePressingButtons(kPadY, 0) >= 0) {
        board::PlayUiSoundA();
        OpenWindow(s.legendWindow, kCharacterLegendKind);
        s.legendOpen = 1;
        board::SetActiveSides(2);
        return done;
      }
      UpdateMenuPanel(s);
      SetPanelLine2Text(s, kCharacterBrowseGuideText);
    } else {
      // While the legend is open the panel isn't updated: the list stands still, and a cancel
      // closes the legend rather than the whole screen.
      if (board::FindSidePressingCancel() >= 0) {
        board::PlayUiSoundB();
        CloseWindow(s.legendWindow);
        s.legendOpen = 0;
      }
      SetPanelLine2Text(s, kCharacterLegendGuideText);
    }
  }
  board::SetActiveSides(2);
  return done;
}

// Releases the arrows even though cancel has already done so, which covers a task that ends
// without a cancel.
uint8_t EndMenuSubScreen(CharacterInfoScreen& s) {
  ResetPanelLines(s);
  ResetWindow(s.mainWindow);
  ResetWindow(s.legendWindow);
  ReleaseListArrows(s.lineArrows);
  ReleaseListArrows(s.columnArrows);
  return 1;
}

// Called after the panel has changed the row. The page moves by one line at a time, which is
// enough because row wrapping is off.
uint8_t OnCharacterInfoRow(CharacterInfoScreen& s, int32_t direction) {
  if (direction > 0) {
    // With 7 lines per page and the page at 0, row 6 still fits; row 7 gives 7 - 0 >= 7 and moves
    // the page to 1.
    if (s.row - s.pageTop >= s.linesPerPage) ++s.pageTop;
  } else if (s.row < s.pageTop) {
    --s.pageTop;
  }
  SetListArrowsDirection(s.lineArrows, direction);
  RefreshLineArrows(s);
  PlayCursorSound();
  return 1;
}

uint8_t OnCharacterInfoColumn(CharacterInfoScreen& s, int32_t direction) {
  // The column has already changed here. Row and last row are replaced before the line arrows are
  // refreshed, since columns can differ in length and the old row may not exist in the new one.
  s.row = 0;
  s.lastRow = LastLine(s.column);
  s.rowWrap = 0;
  SetListArrowsDirection(s.columnArrows, direction);
  RefreshColumnArrows(s);
  RefreshLineArrows(s);
  s.pageTop = 0;
  PlayCursorSound();
  return 1;
}

void OnCharacterInfoCancel(CharacterInfoScreen& s) {
  PlayCancelSound();
  EndPanelLineTasks(s);
  CloseWindow(s.mainWindow);
  CloseWindow(s.legendWindow);
  ReleaseListArrows(s.lineArrows);
  ReleaseListArrows(s.columnArrows);
  // From here on updates take no more input but still advance the windows, which lets them finish
  // closing.
  s.closing = 1;
}

// One style and one element serve all texts, so the order matters: font, height and spacing set
// for one text stay in force for the next until they are changed.
void DrawMenuSubScreen(CharacterInfoScreen& s) {
  TextStyle style;
  InitTextStyle(style);
  TextElement element;
  InitTextElement(element);
  style.element = &element;
  style.screenMode = kScreenTextMode;

  if (IsWindowOpen(s.mainWindow)) {
    style.drawSlot = kCharacterListSlot;
    const PartPosition header = WindowPart(s.mainWindow, kCharacterHeaderPart, true);
    ApplyTextFont(element, 2);
    if (header.found) Draw(style, header, header.v[0], header.v[1], kTextCenterOnPen, MessageTextOrEmpty(kCharacterHeaderText));

    // The page title: the column's name followed directly by text 197.
    const PartPosition title = WindowPart(s.mainWindow, kCharacterTitlePart, false);
    ApplyTextFont(element, 1);
    SetTextLayoutMode(element, 2);
    SetTextHeight(element, CurrentScreenLayout().characterListTextHeight);
    element.spacingX = CurrentScreenLayout().characterListCharGap;
    element.spacingY = CurrentScreenLayout().characterListLineGap;
    const std::string page =
        std::string(MessageTextOrEmpty(Column(s.column).nameId)) + MessageTextOrEmpty(kCharacterTitleSuffixText);
    if (title.found) {
      Draw(style, title, title.v[0], title.v[1], kTextCenterOnPen, page.c_str());
      TextExtent extent;
      // Measured with the font and height the title was drawn with, so that the column arrows sit
      // at both ends of the actual text.
      MeasureTextString(extent, style, page.c_str(), static_cast<int32_t>(page.size()), CurrentScreenLayout().characterTitleMeasure);
      PlaceListArrowsAround(s.columnArrows, title.v[0], title.v[1] + element.charHeight * CurrentScreenLayout().characterArrowHeightFactor,
                            extent.width, CurrentScreenLayout().characterArrowScale, kCharacterArrowAlign, kCharacterListSlot);
    }

    const PartPosition label = WindowPart(s.mainWindow, kCharacterLabelPart, false);
    const PartPosition second = WindowPart(s.mainWindow, kCharacterSecondLinePart, false);
    SetTextHeight(element, CurrentScreenLayout().characterRowTextHeight);
    element.spacingY = CurrentScreenLayout().characterRowLineGap;
    const CharacterColumn& column = Column(s.column);
    float y = label.v[1];
    for (int32_t i = 0; label.found && i < s.linesPerPage; ++i) {
      const int32_t line = s.pageTop + i;
      // A column shorter than a page, or its last page, stops here instead of running on into the
      // ids of the second texts.
      if (line > s.lastRow) break;
      if (line == s.row) PlaceWindowCursor(s.mainWindow, label.v[0], y);
      Draw(style, label, label.v[0], y, kTextAdvancePen, MessageTextOrEmpty(column.firstId + line));
      if (second.found)
        Draw(style, label, second.v[0], y + element.charHeight + CurrentScreenLayout().characterRowLineGap, kTextAlignRight,
             MessageTextOrEmpty(column.secondBase + line));
      y += CurrentScreenLayout().characterRowPitch;
    }

    const PartPosition up = WindowPart(s.mainWindow, kCharacterUpArrowPart, false);
    const PartPosition down = WindowPart(s.mainWindow, kCharacterDownArrowPart, false);
    PlaceListArrows(s.lineArrows, up.v[0], up.v[1], down.v[0], down.v[1], kCharacterListSlot, kCharacterRowArrowTrack, 1);
  }

  if (IsWindowOpen(s.legendWindow)) {
    style.drawSlot = kCharacterLegendSlot;
    const PartPosition title = WindowPart(s.legendWindow, kCharacterHeaderPart, true);
    // Clears the list's layout mode, height and spacing from the shared element before the
    // legend's texts are set up.
    InitTextElement(element);
    ApplyTextFont(element, 2);
    element.spacingX = CurrentScreenLayout().characterListCharGap;
    element.spacingY = CurrentScreenLayout().characterListLineGap;
    if (title.found) Draw(style, title, title.v[0], title.v[1], kTextCenterOnPen, MessageTextOrEmpty(kCharacterLegendTitleText));
    const PartPosition body = WindowPart(s.legendWindow, kCharacterLabelPart, false);
    ApplyTextFont(element, 1);
    SetTextLayoutMode(element, 2);
    SetTextHeight(element, CurrentScreenLayout().characterListTextHeight);
    if (body.found) Draw(style, body, body.v[0], body.v[1], kTextAdvancePen, MessageTextOrEmpty(kCharacterLegendBodyText));
  }
}

// --- what the session flow calls ----------------------------------------------------------------------

CharacterInfoScreen* StartMenuSubScreen(int32_t side) {
  if (g_screen == nullptr) {
    rex::log::Warning(kFrontendLog, "the character-info screen was asked to start before its object was built");
    return nullptr;
  }
  // Set before the task starts, because the start code chooses the column from it.
  g_screen->side = side;
  return base::StartTask(*g_screen, kCharacterInfoTaskName) != 0 ? g_screen : nullptr;
}

uint8_t IsMenuSubScreenAlive() { return g_screen != nullptr ? base::IsTaskAlive(*g_screen) : 0; }

CharacterInfoScreen* CharacterInfoScreenObject() { return g_screen; }

void ConstructMenuSubScreen() {
  // A repeated call keeps the existing object; constructing over it would lose a running screen's
  // state.
  if (g_screen != nullptr) return;
  g_screen = ::new (static_cast<void*>(g_screen_storage)) CharacterInfoScreen();
  InitListArrows(g_screen->lineArrows);
  InitListArrowsEx(g_screen->columnArrows);
}

void DestroyMenuSubScreen() {
  if (g_screen == nullptr) return;
  g_screen->~CharacterInfoScreen();
  g_screen = nullptr;
}

}  // namespace title::frontend
