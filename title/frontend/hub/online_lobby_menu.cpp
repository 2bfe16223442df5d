// The online play menu: five rows by the hub's online match type (quick match, custom search and
// an own session for type 1; play with a two-value option for type 0; the settings screen for
// both), the quit question on cancel over the menu, and the match settings panel run in its
// place.
#include <cstring>
#include <new>
#include <string>

#include "title/board/board.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/hub/online_flow_text.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"
#include "rex/base/byte_order.h"

namespace title::frontend {
namespace {

// Static storage for the one menu object. Placement new builds it here without the heap, and
// g_menu is non-null just between ConstructOnlineLobbyMenu and DestroyOnlineLobbyMenu.
alignas(OnlineLobbyMenu) unsigned char g_storage[sizeof(OnlineLobbyMenu)];
OnlineLobbyMenu* g_menu = nullptr;

constexpr int32_t kLobbyLastRow = 4;
constexpr int32_t kSearchRow = 1;
constexpr int32_t kCreateRow = 2;
constexpr int32_t kSettingsRow = 4;
// The help line stands over the menu's window (kLobbyMenuWindowPriority), as every list's does.
constexpr int32_t kLine1DrawSlot = kLineDrawSlot;

bool MatchTypeOne() { return GetOnlineMatchType() == 1; }

int32_t MenuWindowKind() { return MatchTypeOne() ? kLobbyMenuWindowKind : kLobbyMenuRankedWindowKind; }

// An arrow is lit while the column can still move its way: column 0 lights just the right one,
// column 1 just the left one.
void SetOptionArrows(OnlineLobbyMenu& menu) {
  SetListArrowEnabled(menu.arrows, -1, menu.column > 0 ? 1 : 0);
  SetListArrowEnabled(menu.arrows, 1, menu.column < 1 ? 1 : 0);
}

// Guards the array lookups by row: a negative row cast to size_t would become a huge index.
bool ValidRow(int32_t row) { return row >= 0 && row < kLobbyMenuRows; }

void OpenMenuWindow(OnlineLobbyMenu& menu) { OpenWindow(menu.menuWindow, MenuWindowKind()); }

// While the quit question is up the menu stays behind it, without its cursor and arrows.
bool Asking(const OnlineLobbyMenu& menu) { return menu.child == &menu.quitDialog; }

}  // namespace

OnlineLobbyMenu::OnlineLobbyMenu() { InitListArrowsEx(arrows); }

// Starts the closing but does not wait for it. OnUpdate reports the end once the windows are
// hidden and the dialog has left the task list, so callers set closing as well to stop further
// input.
void CloseOnlineLobbyMenuParts(OnlineLobbyMenu& menu) {
  EndPanelLineTasks(menu);
  CloseWindow(menu.menuWindow);
  CloseWindow(menu.secondWindow);
  base::EndTask(menu.quitDialog);
  ReleaseListArrows(menu.arrows);
}

// The row and column are kept: the menu reopens where it was left.
uint8_t OnlineLobbyMenu::OnStart() {
  SetPanelLine1Flags(*this, 1);
  SetPanelLine1DrawSlot(*this, kLine1DrawSlot);
  SetPanelLine2Flags(*this, 0);
  InitMenuPanel(*this);
  lastRow = kLobbyLastRow;
  rowWrap = 0;
  columnWrap = 0;
  // The row survives from the last visit, so the column range has to be worked out from it: two
  // columns on the option row, one elsewhere.
  lastColumn = row == kLobbyMenuOptionRow ? 1 : 0;
  rowDisabled.fill(0);
  // Type 1 is left with rows 0, 1, 2 and 4, any other type with rows 0, 3 and 4.
  if (MatchTypeOne()) {
    rowDisabled[kLobbyMenuOptionRow] = 1;
  } else {
    rowDisabled[kSearchRow] = 1;
    rowDisabled[kCreateRow] = 1;
  }
  InitWindow(menuWindow);
  InitWindow(secondWindow);
  SetWindowPriority(menuWindow, kLobbyMenuWindowPriority);
  SetWindowPriority(secondWindow, kLobbySecondWindowPriority);
  InitDialogTask(quitDialog);
  closing = 0;
  proceed = 0;
  child = nullptr;
  // A panel still decided from the last visit opens again at once, in the mode of the row.
  if (panel.decided != 0 && StartLobbyOptionsPanel(panel, row == kCreateRow ? 1 : 0)) child = &panel;
  // With the panel running in the menu's place the window stays shut. OnUpdate opens it once the
  // panel ends undecided.
  if (child == nullptr) OpenMenuWindow(*this);
  InitListArrowsEx(arrows);
  SetOptionArrows(*this);
  // A failed lookup leaves an empty name, and the last byte is zeroed in either case so that the
  // name is terminated when it is drawn.
  if (!live::GetUserName(live::GetActiveUserIndex(), userName, static_cast<int32_t>(sizeof(userName))))
    userName[0] = 0;
  userName[sizeof(userName) - 1] = 0;
  return 1;
}

uint8_t OnlineLobbyMenu::OnUpdate() {
  UpdateWindow(menuWindow);
  UpdateWindow(secondWindow);
  // The sides are switched to 0 for the whole update and to 2 at its end. A return added in
  // between would have to set them to 2 as well.
  board::SetActiveSides(0);
  // Both lines are blanked each frame and filled again only when the menu takes input, so no help
  // text shows while a child runs.
  SetPanelLine1Text(*this, kNoTextId);
  SetPanelLine2Text(*this, kNoTextId);
  // Taken before this frame's input, so a close started below is reported on a later frame at the
  // earliest.
  const bool finished = IsMenuPanelBusy(*this) == 0 && IsWindowHidden(menuWindow) && IsWindowHidden(secondWindow) &&
                        base::IsTaskListed(quitDialog) == 0;
  if (closing == 0 && IsNetGameModeSet() == 0) {
    bool input = true;
    if (child != nullptr) {
      // A child that is still listed as a task keeps the input from the menu. Its result is read
      // only after it has left the list.
      if (base::IsTaskListed(*child) != 0) {
        input = false;
      } else {
        // A decided panel ends the menu with proceed set. Answer 0 to the quit question ends it
        // with proceed still 0, which is how the two endings differ.
        if (child == &panel && panel.decided != 0) {
          CloseOnlineLobbyMenuParts(*this);
          closing = 1;
          proceed = 1;
        } else if (child == &quitDialog && GetDialogAnswer(quitDialog) == 0) {
          CloseOnlineLobbyMenuParts(*this);
          closing = 1;
        } else if (!IsWindowOpen(menuWindow)) {
          // Reached after an undecided panel or the settings screen, which had closed the window.
          // After the quit question's second answer the window is still open and nothing needs
          // doing.
          OpenMenuWindow(*this);
        }
        child = nullptr;
      }
    }
    if (input) {
      // Runs before the help lookup because it can move the row, and the text has to match the row
      // now selected.
      UpdateMenuPanel(*this);
      const auto& help = MatchTypeOne() ? kLobbyRowHelp : kLobbyRankedRowHelp;
      SetPanelLine1Text(*this, ValidRow(row) ? help[static_cast<size_t>(row)] : kNoTextId);
      SetPanelLine2Text(*this, row == kLobbyMenuOptionRow ? kLobbyOptionGuideTextId : kLobbyGuideTextId);
    }
  }
  board::SetActiveSides(2);
  return finished ? 1 : 0;
}

// Ends the dialog and releases the arrows itself, so the clean-up does not depend on
// CloseOnlineLobbyMenuParts having run.
uint8_t OnlineLobbyMenu::OnEnd() {
  ResetPanelLines(*this);
  ResetWindow(menuWindow);
  ResetWindow(secondWindow);
  base::EndTask(quitDialog);
  ReleaseListArrows(arrows);
  return 1;
}

uint8_t OnlineLobbyMenu::OnRowChanged(int32_t) {
  // Returning 0 refuses the row before any sound or arrow change. For type 0, moving down from row
  // 0 therefore lands on row 3.
  if (!ValidRow(row) || rowDisabled[static_cast<size_t>(row)] != 0) return 0;
  columnWrap = 0;
  lastColumn = row == kLobbyMenuOptionRow ? 1 : 0;
  SetOptionArrows(*this);
  PlayCursorSound();
  return 1;
}

uint8_t OnlineLobbyMenu::OnColumnChanged(int32_t) {
  SetOptionArrows(*this);
  PlayCursorSound();
  return 1;
}

void OnlineLobbyMenu::OnCancel(int32_t) {
  PlayCancelSound();
  InitDialogTask(quitDialog);
  base::StartTask(quitDialog, kOnlineLobbyQuitTaskName);
  quitDialog.message = MessageTextOrEmpty(MatchTypeOne() ? kLobbyQuitTextId : kLobbyRankedQuitTextId);
  // Answer 1, which stays in the menu, is preselected, so confirm alone goes back. The player has
  // to move to answer 0 to leave.
  SetDialogAnswer(quitDialog, 1);
  child = &quitDialog;
  quitDialog.inputSideMode = 0;
  quitDialog.guideOpen = 0;
  CloseWindow(secondWindow);
  ReleaseListArrows(arrows);
}

void OnlineLobbyMenu::OnConfirm(int32_t) {
  // The option on row 3 changes with left and right, so confirm has nothing to do there.
  if (child != nullptr || row == kLobbyMenuOptionRow) return;
  PlayDecideSound(*this);
  if (row == kSettingsRow) {
    child = StartMainMenu(kLobbySettingsMenuValue, kLobbySettingsMenuMode, kLobbySettingsMenuReset);
    // The windows close only if the settings screen did start; on null the menu stays open and
    // usable.
    if (child != nullptr) {
      CloseWindow(menuWindow);
      CloseWindow(secondWindow);
    }
    // Opening a child is not yet the menu's own decision, so the mark is cleared.
    decided = 0;
    return;
  }
  if ((row == kSearchRow || row == kCreateRow) && MatchTypeOne()) {
    // Create runs the panel in mode 1 and search in mode 0. If the panel does not start, the menu
    // stays as it is.
    if (StartLobbyOptionsPanel(panel, row == kCreateRow ? 1 : 0)) {
      child = &panel;
      CloseWindow(menuWindow);
      CloseWindow(secondWindow);
    }
    decided = 0;
    return;
  }
  // Row 0 gets here for either match type and ends the menu at once with a decision.
  CloseOnlineLobbyMenuParts(*this);
  closing = 1;
  proceed = 1;
}

void FillMatchRequest(const OnlineLobbyMenu& menu, MatchRequest& request) {
  // Clears only from the create byte on; the bytes before it keep what they held until the calls
  // below write them.
  for (uint32_t i = kMatchRequestCreateByte; i < kMatchRequestSize; ++i) request[i] = 0;
  const bool type_one = GetOnlineMatchType() == 1;
  // Only type 1 looks for an invite, and only one for the active user. For type 0 the byte stays 0
  // from the loop above, so the invite branch is not taken.
  if (type_one) request[kMatchRequestInviteByte] = live::HasPendingInviteFor(live::GetActiveUserIndex()) ? 1 : 0;
  if (request[kMatchRequestInviteByte] != 0) {
    // An invite overrides the row and the panel: the request holds the defaults, mode 1 and the
    // invite byte, which keeps its 1 through this call.
    InitMatchRequest(request);
    request[kMatchRequestModeByte] = 1;
    return;
  }
  if (!type_one) {
    // Type 0 asks for both search and create whichever row was chosen; row 0 adds the quick byte.
    request[kMatchRequestCreateByte] = 1;
    request[kMatchRequestSearchByte] = 1;
    request[kMatchRequestStatsTrackedByte] = 1;
    request[kMatchRequestQuickByte] = menu.row == 0 ? 1 : 0;
    ApplyMatchSettingsToRequest(menu.panel, request);
    request[kMatchRequestModeByte] = 0;
    // Written after the panel's settings so that the menu's option has the last word on setting 5.
    // Value, lower and upper bound are all the same, which pins the setting: option 1 puts 1 in
    // bytes 9, 17 and 25.
    const uint8_t option = menu.column != 0 ? 1 : 0;
    request[kMatchRequestValuesOffset + 5] = option;
    request[kMatchRequestLowerOffset + 5] = option;
    request[kMatchRequestUpperOffset + 5] = option;
    return;
  }
  // Row 2 creates, row 1 searches, and row 0 searches with the quick byte set too.
  if (menu.row == 2) {
    request[kMatchRequestCreateByte] = 1;
  } else {
    request[kMatchRequestSearchByte] = 1;
    if (menu.row == 0) request[kMatchRequestQuickByte] = 1;
  }
  ApplyMatchSettingsToRequest(menu.panel, request);
  request[kMatchRequestModeByte] = 1;
}

uint32_t LobbyStatusIcon(const LocalPlayerBlockBytes* stats) {
  // A missing record is rated like one full of zeros, so the caller need not check for null.
  static const LocalPlayerBlockBytes kNoRecord{};
  return SelectOnlineStatusIcon(QualityPercent((stats != nullptr ? *stats : kNoRecord).data()));
}

// While the menu window is open: the title, the rows not hidden (rows after a hidden one move up),
// the row-3 option with its arrows while it is selected, and for match type 0 the user's name,
// the status icon and the record.
void OnlineLobbyMenu::OnDraw() {
  std::array<int32_t, kLobbyMenuRows> texts = kLobbyRowTexts;
  const bool type_one = MatchTypeOne();
  if (!type_one) texts[kCreateRow] = kLobbyRankedCreateText;
  float a[3] = {0.0f, 0.0f, 0.0f};
  float b[3] = {0.0f, 0.0f, 0.0f};
  OnlineText t;
  SpriteDrawParams sprite;
  if (!IsWindowOpen(menuWindow)) return;

  // The third value of a part's position feeds PartAlpha, so texts take their alpha from the
  // window part they stand on.
  GetWindowPartPosition(menuWindow, a, kOnlineTitlePart, true);
  ApplyTextFont(t.element, kOnlineTitleFont);
  t.At(a[0], a[1], 255, 255, 255, PartAlpha(a[2]));
  t.Print(kPlaceCentred, MessageTextOrEmpty(type_one ? kLobbyTitleText : kLobbyRankedTitleText));

  GetWindowPartPosition(menuWindow, a, kOnlineRowsLeftPart, false);
  GetWindowPartPosition(menuWindow, b, kOnlineRowsRightPart, false);
  t.RowFont();
  const float middle = (a[0] + b[0]) * CurrentScreenLayout().onlineHalf;
  float y = a[1];
  float arrow_y = a[1];
  const float pitch = t.RowPitch();
  const char* value_text = nullptr;
  for (int32_t r = 0; r <= lastRow && r < kLobbyMenuRows; ++r) {
    // Skipped before y advances, so for type 0 rows 0, 3 and 4 stand at zero, one and two pitches.
    if (rowDisabled[static_cast<size_t>(r)] != 0) continue;
    if (r == row && !Asking(*this)) {
      PlaceWindowCursor(menuWindow, middle, y);
      // Kept for the arrows, which are placed after the loop at half the height of the selected
      // row.
      arrow_y = y + t.element.charHeight * CurrentScreenLayout().onlineHalf;
    }
    const uint8_t alpha = PartAlpha(a[2]);
    t.At(middle, y, 255, 255, 255, alpha);
    if (r == kLobbyMenuOptionRow) {
      // The label ends at the middle and the value starts lobbyValueGap to its right, so the pair
      // keeps its place when either text changes length.
      t.Print(kPlaceEnding, MessageTextOrEmpty(texts[static_cast<size_t>(r)]));
      const char* value = MessageTextOrEmpty(kLobbyOptionValueText + (column != 0 ? 1 : 0));
      // Also serves as the signal below that the arrows are wanted; it stays null while another
      // row is selected or the quit question is up.
      if (row == kLobbyMenuOptionRow && !Asking(*this)) value_text = value;
      if (column == 0)
        t.At(middle + CurrentScreenLayout().lobbyValueGap, y, kValueGreen[0], kValueGreen[1], kValueGreen[2], alpha);
      else
        t.At(middle + CurrentScreenLayout().lobbyValueGap, y, 255, 255, 255, alpha);
      t.Print(0, value);
    } else {
      t.Print(kPlaceCentred, MessageTextOrEmpty(texts[static_cast<size_t>(r)]));
    }
    y += pitch;
  }
  if (value_text != nullptr) {
    TextExtent size;
    // Measured while the element still has the row font the value was printed in; the blocks below
    // change height and layout.
    MeasureTextString(size, t.style, value_text, static_cast<int32_t>(std::strlen(value_text)), CurrentScreenLayout().onlineMeasureWidth);
    PlaceListArrowsAround(arrows, middle + CurrentScreenLayout().lobbyValueGap, arrow_y, size.width, CurrentScreenLayout().onlineArrowScale, 1, kOnlineTextSlot);
  } else {
    ReleaseListArrows(arrows);
  }
  if (type_one) return;

  // The information block of match type 0.
  GetWindowPartPosition(menuWindow, a, kLobbyNamePart, false);
  SetTextHeight(t.element, CurrentScreenLayout().onlineSmallTextHeight);
  SetTextLayoutMode(t.element, kOnlineFixedLayout);
  t.At(a[0] + CurrentScreenLayout().lobbyNameIndent, a[1], 0, 0, 0, PartAlpha(a[2]));
  t.element.spacingX = 0.0f;
  t.Print(0, userName);

  InitOnlineSpriteParams(sprite);
  static const uint8_t kNoStats[kPlayerStatsSize] = {};
  // Without a record the four numbers are drawn from zeros.
  const uint8_t* stats = localStats != nullptr ? localStats->data() : kNoStats;
  sprite.resourceId = LobbyStatusIcon(localStats);
  sprite.flags = kAnchorCentre;
  sprite.scale = {CurrentScreenLayout().lobbyIconScale, CurrentScreenLayout().lobbyIconScale, 1.0f};
  sprite.translation = {a[0] + CurrentScreenLayout().lobbyIconOffset, a[1] + CurrentScreenLayout().lobbyIconOffset, 0.0f};
  QueueSpriteItem(sprite, kOnlineTextSlot, 0, -1);

  // The record's legend, its headings two spaces apart from the legend's place on, and its
  // values (points, matches, wins, losses) on the record's line, each centred under its heading.
  // Wins are held to the matches, so a record whose wins exceed its matches shows no wrapped loss
  // count.
  GetWindowPartPosition(menuWindow, a, kLobbyLegendPart, false);
  ApplyTextFont(t.element, kOnlineBodyFont);
  SetTextLayoutMode(t.element, kOnlineProportionalLayout);
  SetTextHeight(t.element, CurrentScreenLayout().onlineSmallTextHeight);
  t.At(a[0], a[1], 255, 255, 255, PartAlpha(a[2]));
  // Set again because the name was printed with no extra spacing.
  t.element.spacingX = CurrentScreenLayout().onlineMenuCharSpacing;
  t.element.spacingY = CurrentScreenLayout().onlineLegendLineSpacing;
  FormatText(t.style, 0, "%s  %s  %s  %s", MessageTextOrEmpty(kLobbyLegendTexts[0]),
             MessageTextOrEmpty(kLobbyLegendTexts[1]), MessageTextOrEmpty(kLobbyLegendTexts[2]),
             MessageTextOrEmpty(kLobbyLegendTexts[3]));
  // Each heading's middle: the legend measured up to the heading's start and over the heading.
  float middles[kLobbyLegendTexts.size()] = {};
  {
    // Rebuilds the printed line piece by piece to find where each heading starts. With the legend
    // at 100, a prefix 60 wide and a heading 40 wide, the middle is 100 + 60 + 20 = 180. This has
    // to run before the layout and spacing change for the values, or the widths would not match
    // the printed legend.
    std::string legend;
    for (size_t i = 0; i < kLobbyLegendTexts.size(); ++i) {
      if (i != 0) legend += "  ";
      const char* heading = MessageTextOrEmpty(kLobbyLegendTexts[i]);
      TextExtent before, over;
      if (!legend.empty()) {
        MeasureTextString(before, t.style, legend.c_str(), static_cast<int32_t>(legend.size()),
                          CurrentScreenLayout().onlineMeasureWidth);
      }
      MeasureTextString(over, t.style, heading, static_cast<int32_t>(std::strlen(heading)), CurrentScreenLayout().onlineMeasureWidth);
      middles[i] = a[0] + before.width + over.width / 2.0f;
      legend += heading;
    }
  }

  GetWindowPartPosition(menuWindow, a, kLobbyRecordPart, false);
  SetTextLayoutMode(t.element, kOnlineFixedLayout);
  t.element.spacingX = 0.0f;
  // The record's words are big-endian. Points are read as signed, the counts as unsigned.
  const rex::ByteView words(stats, kPlayerStatsSize);
  const int32_t points = static_cast<int32_t>(words.Be32(kStatsPointsOffset));
  const uint32_t matches = words.Be32(kStatsMatchesOffset);
  const uint32_t wins = words.Be32(kStatsWinsOffset);
  // With 5 matches and 7 wins, 5 wins are counted and the losses come to 0, while the wins column
  // still shows 7.
  const uint32_t counted_wins = wins < matches ? wins : matches;
  // 64 bits hold negative points as well as the full unsigned 32-bit range of the counts.
  const int64_t values[kLobbyLegendTexts.size()] = {points, matches, wins, matches - counted_wins};
  for (size_t i = 0; i < kLobbyLegendTexts.size(); ++i) {
    t.At(middles[i], a[1], 255, 255, 255, PartAlpha(a[2]));
    FormatText(t.style, kPlaceCentred, "%lld", static_cast<long long>(values[i]));
  }
}

OnlineLobbyMenu* OnlineLobbyMenuObject() { return g_menu; }

void ConstructOnlineLobbyMenu() {
  // A second call keeps the existing object and its state.
  if (g_menu != nullptr) return;
  g_menu = ::new (static_cast<void*>(g_storage)) OnlineLobbyMenu();
}

void DestroyOnlineLobbyMenu() {
  if (g_menu == nullptr) return;
  // An object made by placement new needs its destructor called by hand. Clearing the pointer
  // afterwards lets the storage be used for a new menu.
  g_menu->~OnlineLobbyMenu();
  g_menu = nullptr;
}

}  // namespace title::frontend
