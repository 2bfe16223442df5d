// The online menu's screen task and its rankings panel: start and end, the per-frame update with
// the leaderboard reads, the row paging with its block fetches, the column change and cancel.
#include "title/frontend/menus/online_menu.h"

#include <algorithm>
#include <limits>
#include <new>

#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/menus/upper_services.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {

// Runs the online menu as one statically stored screen task together with the rankings panel it
// starts. The screen's first update starts the panel, and the screen finishes once the panel is no
// longer alive. A panel update steps the windows, polls a running read and copies its rows into
// the row store, then lets the menu panel handle input; the row and column callbacks shift the
// read start and may begin another read. Leaderboard calls go through the services given at
// construction, so the screen must be constructed before it is started.
alignas(OnlineMenuScreen) unsigned char g_screen_storage[sizeof(OnlineMenuScreen)];
OnlineMenuScreen* g_screen = nullptr;
alignas(OnlineDialogTask) unsigned char g_dialog_storage[sizeof(OnlineDialogTask)];
OnlineDialogTask* g_dialog = nullptr;
int32_t g_online_menu_mode = 0;

// Initialised by position, so the entries must keep the field order of OnlineMenuServices.
constexpr OnlineMenuServices kLiveServices = {
    live::StartLeaderboardRead, live::StopLeaderboardRead,  live::IsLeaderboardReady,     live::GetLeaderboardResults,
    live::ShowGamerCardTask,    live::IsSystemUiTaskIdle,   live::UpdatePresenceContexts,
};

// Ranks are unsigned but panel positions are int32_t. Clamping to this limit before narrowing
// keeps a huge rank from turning negative, which as a read start would mean a pending read around
// the user.
constexpr int64_t kRankLimit = std::numeric_limits<int32_t>::max();

// The rows a result holds: its count, bounded by the entries it has room for.
uint32_t ResultRows(const live::LeaderboardResults& results) {
  return std::min<uint32_t>(results.row_count, live::kLeaderboardEntries);
}

void AppendRow(RankingRowStore& store, const live::LeaderboardEntry& entry) {
  // Both the capacity field and the array's fixed size bound the write, so raising the field alone
  // cannot carry it past the array.
  if (store.count >= store.capacity || store.count >= kRankingStoreCapacity) return;
  store.rows[store.count++] = entry;
}

bool StoreHoldsRank(const RankingPanel& p, int64_t rank) {
  // Ranks below 1 are refused before the unsigned cast below, which would turn -1 into 4294967295.
  if (p.rowStore == nullptr || rank < 1) return false;
  for (uint32_t i = 0; i < p.rowStore->count; ++i)
    if (p.rowStore->rows[i].rank == static_cast<uint32_t>(rank)) return true;
  return false;
}

// The board's total rows, as a rank (a count past the highest s32 rank stands at it).
int64_t TotalRanks(const live::LeaderboardResults& results) {
  return std::min<int64_t>(results.total_rows, kRankLimit);
}

// The start of the 100-rank block that holds `position` (blocks start at 1, 101, 201, ...),
// from (position / 100) x 100 + 1 with the division truncating.
int32_t BlockStart(int64_t position) {
  // For example, 5441 / 100 truncates to 54, giving 5401, and 99 gives 1.
  const int64_t start = (position / kRankingBlock) * kRankingBlock + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(start, 1, kRankLimit));
}

// The list arrows from the cursor's position n = read start + row.
void SetListArrowsFromCursor(RankingPanel& p, const live::LeaderboardResults& results) {
  // In the friends column n is an index from 0, so the last row is count - 1; in the others it is
  // a rank from 1, so the last is the board's total. The sum is 64-bit because a read start may
  // stand at the int32_t limit.
  const int64_t n = static_cast<int64_t>(p.readStart) + p.row;
  const int64_t count = p.rowStore != nullptr ? p.rowStore->count : 0;
  if (p.column == kRankingFriends) {
    SetListArrowEnabled(p.listArrows, -1, n > 0 ? 1 : 0);
    SetListArrowEnabled(p.listArrows, 1, n < count - 1 ? 1 : 0);
  } else {
    SetListArrowEnabled(p.listArrows, -1, n > 1 ? 1 : 0);
    SetListArrowEnabled(p.listArrows, 1, n < static_cast<int64_t>(results.total_rows) ? 1 : 0);
  }
}

void SetPageArrows(RankingPanel& p) {
  // With the page index at 0 and the last page index at -1, both tests fail and both arrows stay
  // off.
  SetListArrowEnabled(p.pageArrows, -1, p.pageIndex > 0 ? 1 : 0);
  SetListArrowEnabled(p.pageArrows, 1, p.pageIndex < p.lastPageIndex ? 1 : 0);
}

void SetColumnArrows(RankingPanel& p) {
  SetListArrowEnabled(p.columnArrows, -1, p.column > 0 ? 1 : 0);
  SetListArrowEnabled(p.columnArrows, 1, p.column < p.lastColumn ? 1 : 0);
}

// After a read around the user: from the user's row back to the nearest row whose rank ends in
// 1 (at most a page's rows back, so the user's row stays on the page), that row's rank as the
// read start, the cursor on the user's row and up to a page of rows from there into the store.
void PlaceUserPage(RankingPanel& p, const live::LeaderboardResults& results, uint32_t rows) {
  // The caller must have checked that user_row lies within the rows present, since it indexes the
  // entries directly.
  const int32_t user = results.user_row;
  // With ranks 18 to 36 and the user at row 9 (rank 27), the walk stops at row 3 (rank 21) and the
  // cursor goes to row 6. If every rank is 42 and the user is at row 14, the page limit stops it
  // at row 5, with the cursor on row 9.
  int32_t first = user;
  while (first > 0 && results.entries[first].rank % 10 != 1 && user - first < p.rowsPerPage - 1) --first;
  const uint32_t rank = results.entries[first].rank;
  p.readStart = static_cast<int32_t>(std::min<int64_t>(rank, kRankLimit));
  // This is the rank of the first row kept, not of the result's first entry, because paging
  // computes the neighbouring blocks from what the store holds.
  p.firstResultRank = p.readStart;
  p.row = user - first;
  for (int32_t i = first; i < first + p.rowsPerPage && static_cast<uint32_t>(i) < rows; ++i)
    AppendRow(*p.rowStore, results.entries[i]);
}

}  // namespace

int32_t& OnlineMenuMode() { return g_online_menu_mode; }

const OnlineMenuServices& OnlineMenuLive() { return g_screen != nullptr ? *g_screen->services : kLiveServices; }

// --- the screen ------------------------------------------------------------------------------------

uint8_t OnlineMenuScreen::OnStart() { return StartOnlineMenuTask(*this); }
uint8_t OnlineMenuScreen::OnUpdate() { return UpdateOnlineMenuTask(*this); }
uint8_t OnlineMenuScreen::OnEnd() { return EndOnlineMenuTask(*this); }
void OnlineMenuScreen::OnDraw() { DrawOnlineMenu(*this); }

uint8_t StartOnlineMenuTask(OnlineMenuScreen& s) {
  InitDialogTask(s.dialog);
  InitTextLineTask(s.helpLine);
  InitWindow(s.window);
  s.startFlag = 0;
  // The screen object is reused for every opening, so the state must return to 0 here for the next
  // update to start the panel again.
  s.screenState = 0;
  return 1;
}

uint8_t UpdateOnlineMenuTask(OnlineMenuScreen& s) {
  UpdateWindow(s.window);
  if (s.screenState == 0) {
    // Opened from the hub: every signed-in user's presence now says the menu is up.
    if (OnlineMenuMode() == 0) OnlineMenuLive().updatePresenceContexts(-1);
    // The sides are handed over before the panel starts, because its updates use them to choose
    // which pads are read.
    s.panel.sides = s.sides;
    base::StartTask(s.panel, kRankingPanelTaskName);
    s.screenState = 2;
    return 0;
  }
  if (s.screenState == 2) return base::IsTaskAlive(s.panel) != 0 ? 0 : 1;
  return 0;
}

uint8_t EndOnlineMenuTask(OnlineMenuScreen& s) {
  ResetWindow(s.window);
  EndTaskAndResetWindow(s.helpLine);
  return 1;
}

base::Task* StartOnlineMenu(int32_t sides, int32_t mode, bool reset) {
  if (g_screen == nullptr) {
    rex::log::Warning(kFrontendLog, "the online menu was asked to start before its object was built");
    return nullptr;
  }
  // An open menu is refused before anything is stored, so its positions stay its own.
  if (base::IsTaskListed(*g_screen) != 0) return nullptr;
  OnlineMenuMode() = mode;
  g_screen->sides = sides;
  RankingPanel& p = g_screen->panel;
  // Without a reset the column, row and read start stay as the last visit left them, and clearing
  // requested makes the panel wait for X before reading.
  if (reset) {
    p.row = 0;
    p.column = kRankingFriends;
    p.readStart = 0;
    p.firstResultRank = -1;
    p.pageIndex = 0;
    p.requested = 1;
  } else {
    p.requested = 0;
  }
  return base::StartTask(*g_screen, kOnlineMenuTaskName) != 0 ? g_screen : nullptr;
}

uint8_t IsOnlineMenuAlive() { return g_screen != nullptr ? base::IsTaskAlive(*g_screen) : 0; }

OnlineMenuScreen* OnlineMenuScreenObject() { return g_screen; }

void ConstructOnlineMenu() { ConstructOnlineMenu(kLiveServices); }

void ConstructOnlineMenu(const OnlineMenuServices& services) {
  // A second construction is ignored, so the first set of services stays in use until
  // DestroyOnlineMenu.
  if (g_screen != nullptr) return;
  // Placement new into static storage means that DestroyOnlineMenu must run the destructor itself;
  // clearing g_screen then lets the same bytes be used again.
  g_screen = ::new (static_cast<void*>(g_screen_storage)) OnlineMenuScreen(services);
  InitListArrowsEx(g_screen->panel.pageArrows);
  InitListArrowsEx(g_screen->panel.columnArrows);
  InitListArrows(g_screen->panel.listArrows);
  g_online_menu_mode = 0;
}

void DestroyOnlineMenu() {
  if (g_screen == nullptr) return;
  g_screen->~OnlineMenuScreen();
  g_screen = nullptr;
}

OnlineDialogTask* OnlineDialogTaskObject() { return g_dialog; }

void StartOnlineDialog() {
  if (g_dialog == nullptr) g_dialog = ::new (static_cast<void*>(g_dialog_storage)) OnlineDialogTask();
}

void DestroyOnlineDialog() {
  if (g_dialog == nullptr) return;
  g_dialog->~OnlineDialogTask();
  g_dialog = nullptr;
}

// --- the panel ---------------------------------------------------------------------------------------

uint8_t RankingPanel::OnStart() { return StartRankingPanel(*this); }
uint8_t RankingPanel::OnUpdate() { return UpdateRankingPanel(*this); }
uint8_t RankingPanel::OnEnd() { return EndRankingPanel(*this); }
void RankingPanel::OnDraw() { DrawRankingPanel(*this); }
uint8_t RankingPanel::OnRowChanged(int32_t direction) { return ChangeRankingRow(*this, direction); }
uint8_t RankingPanel::OnColumnChanged(int32_t direction) { return ChangeRankingColumn(*this, direction); }
void RankingPanel::OnCancel(int32_t side) { CancelRankingPanel(*this, side); }
void RankingPanel::OnConfirm(int32_t side) { ConfirmRankingPanel(*this, side); }

uint8_t StartRankingPanel(RankingPanel& p) {
  const uint32_t address = memory::OperatorNewNothrow(static_cast<uint32_t>(sizeof(RankingRowStore)));
  // On this path rowStore stays null, which the update, the row collection and the end all test
  // for.
  if (address == 0) {
    rex::log::Warning(kFrontendLog, "the rankings panel has no room for its rows and ends");
    base::EndTask(p);
    return 1;
  }
  p.rowStore = ::new (static_cast<void*>(memory::HostPointer(address))) RankingRowStore();
  // The pointer refers to the store's own array, so a copied or moved store would still point into
  // the old one.
  p.rowStore->rows = p.rowStore->area;

  SetPanelLine1Flags(p, 0);
  SetPanelLine2Flags(p, CurrentFlowMode() == kRankingFlowModeNoLine2 ? 0 : 1);
  InitMenuPanel(p);
  p.rowsPerPage = kRankingRowsPerPage;
  p.lastRow = kRankingLastRow;
  // Wrapping is needed for paging: a step down from the last row arrives at row 0, and a step up
  // from row 0 at the last row. ChangeRankingRow reads these arrivals as page turns.
  p.rowWrap = 1;
  p.lastColumn = kRankingLastColumn;
  p.columnWrap = 0;
  p.lastPageIndex = -1;
  p.reading = p.readOk = p.rowSelected = p.readCancelled = p.restricted = p.frameFlag = 0;
  p.selectedPlayer = 0;

  InitListArrowsEx(p.pageArrows);
  SetPageArrows(p);
  InitListArrowsEx(p.columnArrows);
  SetColumnArrows(p);
  InitListArrows(p.listArrows);
  SetListArrowEnabled(p.listArrows, -1, 0);
  SetListArrowEnabled(p.listArrows, 1, 0);

  InitWindow(p.spareWindow);
  InitWindow(p.mainWindow);
  SetWindowPriority(p.mainWindow, kRankingMainPriority);
  OpenWindow(p.mainWindow, kRankingMainKind);
  InitWindow(p.readingWindow);
  InitDialogTask(p.dialog);
  p.closing = 0;

  if (p.requested != 0) {
    StartRankingRead(p, p.readStart);
  } else {
    // Nothing shows until the player asks for it (X); until then the columns cannot change.
    for (ListArrows* a : {static_cast<ListArrows*>(&p.pageArrows), static_cast<ListArrows*>(&p.columnArrows)}) {
      SetListArrowEnabled(*a, -1, 0);
      SetListArrowEnabled(*a, 1, 0);
    }
  }
  return 1;
}

uint8_t EndRankingPanel(RankingPanel& p) {
  ResetPanelLines(p);
  ResetWindow(p.spareWindow);
  ResetWindow(p.mainWindow);
  ResetWindow(p.readingWindow);
  base::EndTask(p.dialog);
  ReleaseListArrows(p.pageArrows);
  ReleaseListArrows(p.columnArrows);
  ReleaseListArrows(p.listArrows);
  // The store is null here when the start found no memory. Otherwise it was built in place on the
  // title's heap, so it is destroyed by hand and its address goes back to the matching operator.
  if (p.rowStore != nullptr) {
    p.rowStore->count = 0;
    const uint32_t address = memory::GuestAddressOf(p.rowStore);
    p.rowStore->~RankingRowStore();
    memory::OperatorDelete(address);
    p.rowStore = nullptr;
  }
  return 1;
}

bool IsRankingPanelBusy(const RankingPanel& p) {
  // The panel may finish only when this is false, so an open list or a window still closing keeps
  // it running.
  return IsMenuPanelBusy(p) != 0 || !IsWindowHidden(p.spareWindow) || !IsWindowHidden(p.mainWindow) ||
         !IsWindowHidden(p.readingWindow) || base::IsTaskListed(p.dialog) != 0;
}

// This only begins the closing. The row store is kept until EndRankingPanel, because updates
// continue until the windows are hidden.
void CloseRankingPanel(RankingPanel& p) {
  EndPanelLineTasks(p);
  CloseWindow(p.spareWindow);
  CloseWindow(p.mainWindow);
  CloseWindow(p.readingWindow);
  base::EndTask(p.dialog);
  ReleaseListArrows(p.pageArrows);
  ReleaseListArrows(p.columnArrows);
  ReleaseListArrows(p.listArrows);
}

void StartRankingRead(RankingPanel& p, int32_t start) {
  // The old rows and their success flag go before the request is made, so a refused read leaves an
  // empty list rather than the previous column's rows.
  if (p.rowStore != nullptr) p.rowStore->count = 0;
  p.readOk = p.readCancelled = p.rowSelected = p.restricted = 0;
  p.selectedPlayer = 0;
  p.requested = 1;
  SetListArrowEnabled(p.listArrows, -1, 0);
  SetListArrowEnabled(p.listArrows, 1, 0);
  bool started = false;
  if (p.column == kRankingFriends) {
    // The friends are asked for in one read with no start rank; paging through them later only
    // moves an index over the store.
    started = OnlineMenuLive().startLeaderboardRead(kRankingReadKind, kRankingFriendsFlags, 0, 0);
  } else {
    // The start may differ from the panel's read start: going back from rank 101 shows the page
    // from 91 but reads from 1.
    started = OnlineMenuLive().startLeaderboardRead(kRankingReadKind, 0, start == -1 ? kRankingAroundRows : kRankingBlockRows,
                                         start);
  }
  p.reading = started ? 1 : 0;
  if (started) {
    SetWindowPriority(p.readingWindow, kRankingReadingPriority);
    OpenWindow(p.readingWindow, kRankingReadingKind);
  }
}

void CollectRankingRows(RankingPanel& p) {
  if (p.rowStore == nullptr) return;
  p.rowStore->count = 0;
  const live::LeaderboardResults* results = OnlineMenuLive().getLeaderboardResults();
  if (results == nullptr) return;
  const uint32_t rows = ResultRows(*results);
  if (rows == 0) return;
  // Set only when there are rows; an empty or absent result leaves the earlier value in place.
  p.firstResultRank = static_cast<int32_t>(std::min<int64_t>(results->entries[0].rank, kRankLimit));
  for (uint32_t i = 0; i < rows; ++i) AppendRow(*p.rowStore, results->entries[i]);
}

int32_t FindRankingBase(const RankingPanel& p) {
  // This index is not checked against the count here, so callers must bound it themselves.
  if (p.column == kRankingFriends) return p.readStart;
  if (p.rowStore == nullptr || p.readStart < 1) return -1;
  // The rank is searched for, not computed as an offset, so repeated or skipped ranks do not shift
  // the page.
  for (uint32_t i = 0; i < p.rowStore->count; ++i)
    if (p.rowStore->rows[i].rank == static_cast<uint32_t>(p.readStart)) return static_cast<int32_t>(i);
  return -1;
}

uint8_t UpdateRankingPanel(RankingPanel& p) {
  if (p.rowStore == nullptr) return 1;
  UpdateWindow(p.spareWindow);
  UpdateWindow(p.mainWindow);
  UpdateWindow(p.readingWindow);
  board::SetActiveSides(static_cast<uint32_t>(p.sides));
  SetPanelLine2Text(p, kNoTextId);
  // Taken after the windows were stepped and before input is handled, so the result describes the
  // panel as this frame found it.
  const uint8_t finished = IsRankingPanelBusy(p) ? 0 : 1;
  // The pad queries below depend on the active sides set above. Each return from here on goes
  // through this lambda so that the side mode is put back to 2.
  auto finish = [&] {
    board::SetActiveSides(2);
    return finished;
  };
  if (p.closing != 0) return finish();

  if (p.reading != 0) {
    if (p.readCancelled == 0) {
      SetPanelLine2Text(p, kRankingReadingHelpText);
      // Stopping does not end the wait: polling goes on until the Live layer reports ready, and
      // readCancelled keeps the stop from being sent twice. While the read is not ready the update
      // returns before UpdateMenuPanel, so B does not also close the menu.
      if (board::FindSidePressingCancel() >= 0) {
        OnlineMenuLive().stopLeaderboardRead();
        p.readCancelled = 1;
      }
    }
    uint8_t ok = 0;
    if (!OnlineMenuLive().isLeaderboardReady(&ok)) return finish();
    // A cancelled read ends by this same route, so its rows are still shown if success is
    // reported.
    p.readOk = ok != 0 ? 1 : 0;
    if (p.readOk != 0) {
      const live::LeaderboardResults* results = OnlineMenuLive().getLeaderboardResults();
      p.rowStore->count = 0;
      if (p.readStart < 0) {
        const uint32_t rows = results != nullptr ? ResultRows(*results) : 0;
        // The user's row must be among the rows present. A user row of 12 with 10 rows counts as a
        // failed read, although the transfer itself succeeded.
        if (results == nullptr || results->user_row < 0 || static_cast<uint32_t>(results->user_row) >= rows) {
          p.readOk = 0;
        } else {
          PlaceUserPage(p, *results, rows);
        }
      } else {
        CollectRankingRows(p);
      }
      // This must follow the placing of the rows, because the arrows depend on the read start, the
      // row and the store's count.
      if (p.readOk != 0 && results != nullptr) SetListArrowsFromCursor(p, *results);
    }
    p.reading = 0;
    p.readCancelled = 0;
    CloseWindow(p.readingWindow);
  }

  if (OnlineMenuLive().isSystemUiTaskIdle() == 0) return finish();  // a system screen (the gamer card) is up
  p.rowSelected = 0;
  p.selectedPlayer = 0;
  p.restricted = 0;
  if (p.requested == 0) {
    if (board::FindSidePressingButtons(kPadX, 0) >= 0) {
      // The kept position is used as it stands, without aligning it to a block: a list left at
      // rank 11 reads 100 rows from 11. Only -1 reads around the user.
      StartRankingRead(p, p.readStart);
      board::PlayUiSoundA();
      SetPageArrows(p);
      SetColumnArrows(p);
    }
  } else if (p.rowStore->count > 0) {
    const int32_t base = FindRankingBase(p);
    // The cursor can stand below the stored rows, as on row 5 of a list of three, and then nothing
    // is selected.
    if (base >= 0 && static_cast<int64_t>(base) + p.row < p.rowStore->count) {
      p.rowSelected = 1;
      const live::LeaderboardEntry& selected = p.rowStore->rows[base + p.row];
      if (board::FindSidePressingButtons(kPadY, 0) >= 0) {
        OnlineMenuLive().showGamerCardTask(&selected.xuid);
        // Returning before UpdateMenuPanel drops any cursor movement pressed in the same frame.
        return finish();
      }
    }
  }
  UpdateMenuPanel(p);
  // The selection was worked out before UpdateMenuPanel moved the cursor, so the help text follows
  // a move one frame later.
  SetPanelLine2Text(p, p.rowSelected != 0 ? kRankingRowHelpText : kRankingHelpText);
  return finish();
}

uint8_t ChangeRankingRow(RankingPanel& p, int32_t direction) {
  const live::LeaderboardResults* results = OnlineMenuLive().getLeaderboardResults();
  if (p.readOk == 0 || results == nullptr || p.rowStore == nullptr || p.rowStore->count == 0) {
    p.row = 0;
  } else {
    // The row has already moved and wrapped. Moving up, r equal to the last row can only come from
    // a wrap, and moving down, r equal to 0 likewise; these cases turn the page, and other rows
    // are plain steps unless they pass the end. A refused step must therefore put the row back
    // itself.
    const int32_t r = p.row;
    const int64_t f = p.readStart;
    const int64_t page = p.rowsPerPage;
    const int32_t last = p.lastRow;
    const int64_t count = p.rowStore->count;
    bool accepted = false;
    if (p.column != kRankingFriends) {
      const int64_t total = TotalRanks(*results);
      if (direction < 0) {
        if (r != last) {
          accepted = true;
        } else if (f <= 1) {
          p.row = 0;  // the top of the board
        } else {
          // A page that started off the tens (the user's own row first in its result) goes
          // back to rank 1 at most.
          p.readStart = static_cast<int32_t>(std::max<int64_t>(f - page, 1));
          // The 2 matters at block edges: from a first rank of 101, 99 leads to block 1, while 100
          // would truncate to 101, the block already held. The cursor stays on the last row while
          // the block is read.
          if (!StoreHoldsRank(p, p.readStart)) StartRankingRead(p, BlockStart(static_cast<int64_t>(p.firstResultRank) - 2));
          accepted = true;
        }
      } else if (f + r > total) {
        // With 25 entries and the page from 21, a step to row 5 would be rank 26, so the cursor
        // returns to row 4.
        p.row = r - 1;  // not past the last entry
      } else if (r != 0) {
        accepted = true;
      } else if (f + page > total) {
        // With 250 entries and the page from 241, the next page would begin at 251, so the wrap to
        // row 0 is undone.
        p.row = last;  // no further page
      } else {
        p.readStart = static_cast<int32_t>(f + page);
        // First rank plus count is the rank just after the stored rows: 1 + 100 asks for block
        // 101, while ten rows from 5431 give 5441 and so block 5401.
        if (!StoreHoldsRank(p, p.readStart)) StartRankingRead(p, BlockStart(static_cast<int64_t>(p.firstResultRank) + count));
        accepted = true;
      }
    } else if (direction < 0) {
      if (r != last) {
        accepted = true;
      } else if (f <= 0) {
        p.row = 0;
      } else {
        // No read is needed here, because the whole friends list is already in the store.
        p.readStart = static_cast<int32_t>(f - page);
        accepted = true;
      }
    } else if (f + r >= count) {
      // Indexes start at 0, so the test includes equality: with 15 friends and the page from 10,
      // row 5 is index 15 and the cursor returns to row 4.
      p.row = r - 1;
    } else if (r != 0) {
      accepted = true;
    } else if (f + page >= count) {
      p.row = last;
    } else {
      p.readStart = static_cast<int32_t>(f + page);
      accepted = true;
    }
    if (accepted) {
      SetListArrowsDirection(p.listArrows, direction);
      PlayCursorSound();
    }
  }
  // Asked for again because a page turn may have started a read. That read cleared readOk, so the
  // arrows it switched off stay off until it completes.
  const live::LeaderboardResults* now = OnlineMenuLive().getLeaderboardResults();
  if (p.readOk != 0 && now != nullptr) SetListArrowsFromCursor(p, *now);
  return 1;
}

uint8_t ChangeRankingColumn(RankingPanel& p, int32_t direction) {
  // Until X has asked for a read, returning 0 refuses the change.
  if (p.requested == 0) return 0;
  SetListArrowsDirection(p.columnArrows, direction);
  SetColumnArrows(p);
  switch (p.column) {
    case kRankingFriends:
      p.row = 0;
      p.readStart = 0;
      break;
    case kRankingAroundUser:
      p.readStart = -1;  // the row stays until the read has placed the user's page
      break;
    default:
      p.row = 0;
      // Ranks count from 1, unlike the friends' index, which starts at 0.
      p.readStart = 1;
      break;
  }
  StartRankingRead(p, p.readStart);
  PlayCursorSound();
  return 1;
}

void CancelRankingPanel(RankingPanel& p, int32_t /*side*/) {
  PlayCancelSound();
  CloseRankingPanel(p);
  p.selectedPlayer = 0;
  // From now on updates only step the windows and wait for them to hide. The column, row and read
  // start are left alone so that opening without a reset can resume from them.
  p.closing = 1;
  p.restricted = 0;
}

void ConfirmRankingPanel(RankingPanel& /*panel*/, int32_t /*side*/) {}

void ClearRankingsFrameFlag(RankingPanel& p) { p.frameFlag = 0; }

}  // namespace title::frontend
