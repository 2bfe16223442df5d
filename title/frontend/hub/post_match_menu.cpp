// The post-match player menu: the gamer cards of the match's players, the review of the opponent
// and continue; while another match waits it closes itself after a countdown. Back leaves the
// match.
#include <cstring>
#include <new>

#include "title/board/board.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/hub/online_flow_screens.h"
#include "title/frontend/hub/online_flow_text.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"
#include "rex/base/byte_order.h"

namespace title::frontend {
namespace {

// Runs a menu of five rows over the match's player list, in one object built in static storage.
// OnStart hides two rows according to the console's slot in that list, opens the menu and
// countdown windows and puts the cursor on continue. Each OnUpdate then drives the list and the
// countdown, and OnDraw paints from the same row, countdown and players fields. Continue, back and
// an expired countdown all go through CloseMenu, which records the outcome in decided and starts
// the windows closing. OnUpdate reports the end only once both windows are hidden.
alignas(PostMatchMenu) unsigned char g_storage[sizeof(PostMatchMenu)];
PostMatchMenu* g_menu = nullptr;

constexpr int32_t kOpponentCardRow = 0;
constexpr int32_t kFirstCardRow = 1;
constexpr int32_t kSecondCardRow = 2;
constexpr int32_t kReviewRow = 3;
// OnDraw skips only rows holding this value, while OnRowChanged refuses a row with any nonzero
// state.
constexpr uint8_t kHiddenRowState = 2;
// The countdown's format: the whole seconds with their unit, so that the number says what it
// counts.
constexpr const char* kCountdownFormat = "%u s";

// Stands for no player: cleared before each use.
uint8_t g_zero_id[8] = {};

// Reads the first eight bytes with the most significant first, whatever the byte order of the
// machine: six zero bytes followed by 1 and 1 give 0x101.
uint64_t PlayerId(const uint8_t* record) {
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i) id = (id << 8) | record[i];
  return id;
}

// Only starts the close. Setting closing stops OnUpdate from driving the list and the countdown,
// while it goes on updating both windows until they are hidden.
void CloseMenu(PostMatchMenu& menu, uint8_t decided) {
  menu.decided = decided;
  EndPanelLineTasks(menu);
  CloseWindow(menu.menuWindow);
  CloseWindow(menu.countdownWindow);
  menu.closing = 1;
}

}  // namespace

// The result points either into the player list or at the eight zero bytes, so a caller may read
// no more than the id unless it knows a player was found. The pointer into the list is good only
// as long as the list itself.
const uint8_t* GetSelectedPlayerRecord(const PostMatchMenu& menu) {
  std::memset(g_zero_id, 0, sizeof(g_zero_id));
  if (menu.players == nullptr) return g_zero_id;
  const MatchPlayerListBytes& list = *menu.players;
  uint32_t index = 0;
  // The two card rows name slots 0 and 1 directly. Any other row means the opponent: own slot 0
  // gives index 1, any other own slot gives index 0. With a count of 1 and own slot 0, index 1 is
  // past the list and the zero id is returned.
  if (menu.row == kFirstCardRow)
    index = 0;
  else if (menu.row == kSecondCardRow)
    index = 1;
  else
    index = MatchListOwnSlot(list) == 0 ? 1 : 0;
  if (index >= MatchListCount(list)) return g_zero_id;
  return list.data() + kMatchListRecordsOffset + index * kMatchPlayerRecordSize;
}

uint8_t PostMatchMenu::OnStart() {
  SetPanelLine1Flags(*this, 0);
  SetPanelLine2Flags(*this, 1);
  InitMenuPanel(*this);
  lastRow = kPostMatchRows - 1;
  row = kPostMatchContinueRow;
  rowWrap = 0;
  rowDisabled.fill(0);
  // An opponent exists only for a console in slot 0 or 1, which keeps rows 0, 3 and 4. A higher
  // slot, or no list, keeps rows 1, 2 and 4. Continue stays available in both cases, so the
  // starting row is never a hidden one.
  if (players != nullptr && MatchListOwnSlot(*players) < 2) {
    rowDisabled[kFirstCardRow] = kHiddenRowState;
    rowDisabled[kSecondCardRow] = kHiddenRowState;
  } else {
    rowDisabled[kOpponentCardRow] = kHiddenRowState;
    rowDisabled[kReviewRow] = kHiddenRowState;
  }
  InitWindow(menuWindow);
  SetWindowPriority(menuWindow, kPostMatchWindowPriority);
  OpenWindow(menuWindow, kPostMatchListWindowKind);
  InitWindow(countdownWindow);
  SetWindowPriority(countdownWindow, kPostMatchWindowPriority);
  OpenWindow(countdownWindow, kPostMatchCountdownWindowKind);
  closing = 0;
  countdown = kPostMatchCountdown;
  // Side 0 is the side OnUpdate makes active while the list is driven.
  board::AssignActivePadToSide(0);
  // Without a signed-in user the task is ended here, and closing keeps an update that still
  // follows from driving the list.
  if (!live::IsUserSignedIn(live::GetActiveUserIndex())) {
    base::EndTask(*this);
    closing = 1;
  }
  return 1;
}

uint8_t PostMatchMenu::OnUpdate() {
  UpdateWindow(menuWindow);
  UpdateWindow(countdownWindow);
  board::SetActiveSides(0);
  // Both lines are emptied first, so a frame that skips the block below, because the menu is
  // closing or a system screen is up, shows no guide text.
  SetPanelLine1Text(*this, kNoTextId);
  SetPanelLine2Text(*this, kNoTextId);
  // Taken before the list is driven, so a close begun in this update can only be reported by a
  // later one.
  const bool finished =
      IsMenuPanelBusy(*this) == 0 && IsWindowHidden(menuWindow) && IsWindowHidden(countdownWindow);
  if (closing == 0 && IsNetGameModeSet() == 0 && live::IsSystemUiTaskIdle() != 0) {
    UpdateMenuPanel(*this);
    const bool waiting =
        live::HasPendingInviteFor(-1) || (GetOnlineMatchType() == 1 && IsNetGameRunning() != 0);
    if (waiting) {
      SetWindowShown(countdownWindow, 1);
      // The update that finds 0 closes the menu: from 2, two waiting updates count down and the
      // third closes it as decided, just like continue. When the wait ends the value is kept, and
      // a later wait goes on from there.
      if (countdown > 0) {
        --countdown;
        SetPanelLine2Text(*this, kPostMatchGuideTextId);
      } else {
        CloseMenu(*this, 1);
      }
    } else {
      SetWindowShown(countdownWindow, 0);
      SetPanelLine2Text(*this, kPostMatchGuideTextId);
    }
  }
  board::SetActiveSides(2);
  return finished ? 1 : 0;
}

uint8_t PostMatchMenu::OnEnd() {
  ResetPanelLines(*this);
  ResetWindow(menuWindow);
  ResetWindow(countdownWindow);
  return 1;
}

// Hidden rows are never selected.
uint8_t PostMatchMenu::OnRowChanged(int32_t) {
  if (row < 0 || row >= kPostMatchRows || rowDisabled[static_cast<size_t>(row)] != 0) return 0;
  PlayCursorSound();
  return 1;
}

void PostMatchMenu::OnConfirm(int32_t) {
  PlayDecideSound(*this);
  // Opening a card or a review decides nothing and leaves the menu open, so decided is put back to
  // 0 after the sound call that was handed the menu. Continue then sets it to 1 through CloseMenu.
  decided = 0;
  if (row >= kOpponentCardRow && row <= kSecondCardRow) {
    const uint64_t id = PlayerId(GetSelectedPlayerRecord(*this));
    live::ShowGamerCardTask(&id);
  } else if (row == kReviewRow) {
    const uint64_t id = PlayerId(GetSelectedPlayerRecord(*this));
    live::ShowPlayerReviewTask(&id);
  } else if (row == kPostMatchContinueRow) {
    CloseMenu(*this, 1);
  }
}

void PostMatchMenu::OnCancel(int32_t) {
  PlayCancelSound();
  CloseMenu(*this, 0);
}

// The countdown's seconds in its window while it is shown; in the open menu window the rows not
// hidden (row 4 one empty line further down), then for each of the first two players the result
// label (red for the winner, blue otherwise, over a white copy; none after a draw), the name and,
// when the match counts points, the points and the points the last match gave.
void PostMatchMenu::OnDraw() {
  // A copy, so the next-match wording lasts only for this draw and the shared table keeps its own
  // text.
  std::array<int32_t, kPostMatchRows> texts = kPostMatchRowTexts;
  if (IsNetGameRunning() != 0 && GetOnlineMatchType() == 1) texts[kPostMatchContinueRow] = kPostMatchNextMatchText;
  float a[3] = {0.0f, 0.0f, 0.0f};
  float b[3] = {0.0f, 0.0f, 0.0f};
  OnlineText t;
  if (IsWindowOpen(countdownWindow) && countdownWindow.shown != 0) {
    GetWindowPartPosition(countdownWindow, a, kCountdownPart, true);
    ApplyTextFont(t.element, kOnlineTitleFont);
    t.At(a[0], a[1], 255, 255, 255, PartAlpha(a[2]));
    // The division drops the fraction, so the number already reads 0 during the last part of a
    // second.
    const uint32_t seconds = static_cast<uint32_t>(countdown) / kCountdownFramesPerSecond;
    FormatText(t.style, kPlaceCentredBothWays, kCountdownFormat, seconds);
  }
  if (!IsWindowOpen(menuWindow)) return;
  GetWindowPartPosition(menuWindow, a, kOnlineRowsLeftPart, true);
  GetWindowPartPosition(menuWindow, b, kNoticeTextBottomRightPart, false);
  t.RowFont();
  const float x = (a[0] + b[0]) * CurrentScreenLayout().onlineHalf;
  float y = a[1];
  const float pitch = t.RowPitch();
  const bool cursor = IsNetGameModeSet() == 0;
  for (int32_t r = 0; r <= lastRow && r < kPostMatchRows; ++r) {
    if (rowDisabled[static_cast<size_t>(r)] == kHiddenRowState) continue;
    // With rows 0, 3 and 4 offered, they stand at 0, 1 and 3 pitches below the start: hidden rows
    // take no space, and this extra step sets continue apart.
    if (r == kPostMatchContinueRow) y += pitch;
    if (r == row && cursor) PlaceWindowCursor(menuWindow, x, y);
    t.At(x, y, 255, 255, 255, PartAlpha(a[2]));
    t.Print(kPlaceCentred, MessageTextOrEmpty(texts[static_cast<size_t>(r)]));
    y += pitch;
  }
  // The rows above need no list; everything below reads player records.
  if (players == nullptr) return;
  const uint32_t count = MatchListCount(*players);
  const bool scoring = IsStatsTrackedOnlineMatch();
  auto result_of = [&](uint32_t e) {
    const uint8_t* record = players->data() + kMatchListRecordsOffset + e * kMatchPlayerRecordSize;
    return rex::ByteView(record, kMatchPlayerRecordSize).Be32(kMatchRecordResultOffset);
  };
  // A drawn match between the two (neither won) labels nobody a loser.
  const bool drawn = count >= 2 && (result_of(0) & kMatchResultWinnerBit) == 0 &&
                     (result_of(1) & kMatchResultWinnerBit) == 0;
  // Stops at two players even when the list holds more, and at the count when it holds fewer.
  for (uint32_t e = 0; e < 2 && e < count; ++e) {
    const uint8_t* record = players->data() + kMatchListRecordsOffset + e * kMatchPlayerRecordSize;
    const rex::ByteView view(record, kMatchPlayerRecordSize);
    const uint32_t result = view.Be32(kMatchRecordResultOffset);
    const bool winner = (result & kMatchResultWinnerBit) != 0;
    GetWindowPartPosition(menuWindow, a, kPlayerLabelParts[e], false);
    if (!drawn) {
      ApplyTextFont(t.element, kOnlineTitleFont);
      const char* label = winner ? CurrentScreenTitleValues().winnerLabel : CurrentScreenTitleValues().loserLabel;
      const uint8_t* colour = winner ? kWinnerRed : kLoserBlue;
      t.At(a[0], a[1] + CurrentScreenLayout().labelHighlightOffset, 255, 255, 255, 255);
      t.Print(kPlaceCentred, label);
      t.At(a[0], a[1], colour[0], colour[1], colour[2], 255);
      t.Print(kPlaceCentred, label);
    }

    GetWindowPartPosition(menuWindow, a, kPlayerNameParts[e], false);
    t.RowFont();
    SetTextLayoutMode(t.element, kOnlineFixedLayout);
    t.element.spacingX = 0.0f;
    t.At(a[0] + CurrentScreenLayout().playerNameOffset, a[1], 255, 255, 255, PartAlpha(a[2]));
    t.Print(kPlaceStarting, MatchListName(*players, e).data());
    if (!scoring) continue;
    ApplyTextFont(t.element, kOnlineTitleFont);
    SetTextSize(t.element, CurrentScreenLayout().pointsTextWidth, CurrentScreenLayout().pointsTextHeight);
    t.At(a[0] + CurrentScreenLayout().pointsOffset, a[1] + CurrentScreenLayout().pointsLineOffset, 255, 255, 255, 255);
    FormatText(t.style, kPlaceStarting, "%d", static_cast<int32_t>(view.Be32(kMatchRecordStatsOffset + kStatsPointsOffset)));
    t.At(a[0] + CurrentScreenLayout().gainedPointsOffset, a[1] + CurrentScreenLayout().pointsLineOffset, kGainedGold[0], kGainedGold[1], kGainedGold[2], 255);
    // The mask keeps three bits, so the gain shown is 0 to 7: a shifted value of 13 prints +5.
    FormatText(t.style, kPlaceEnding, "+%u", (result >> kMatchResultPointsShift) & 7u);
  }
}

PostMatchMenu* PostMatchMenuObject() { return g_menu; }

// A second call keeps the existing object and its state. The object must be built before
// PostMatchMenuObject can return anything but null.
void ConstructPostMatchMenu() {
  if (g_menu != nullptr) return;
  g_menu = ::new (static_cast<void*>(g_storage)) PostMatchMenu();
}

void DestroyPostMatchMenu() {
  if (g_menu == nullptr) return;
  // The storage is static, so only the destructor is run and nothing is freed; clearing the
  // pointer lets the menu be constructed again.
  g_menu->~PostMatchMenu();
  g_menu = nullptr;
}

}  // namespace title::frontend
