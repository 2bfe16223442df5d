// The online menu: the rankings browser that the hub and the session flow's top menu open. One
// static screen task holds the rankings panel, which does the work: three columns (the user's
// friends, the page of the board that holds the user's own entry, the board from rank 1), ten
// rows a page, a reading window while the Live layer reads a block, the gamer card of a row on Y.
//
// Positions. The panel's read start is the first shown position: in column 0 an index into the
// row store, in columns 1 and 2 a rank (-1 while the read around the user is pending). The
// cursor is read start + row. Columns 1 and 2 read blocks of 100 ranks aligned to 1, 101, 201,
// ...; the first read around the user takes 19 rows and keeps the ten of the user's page.
#pragma once

#include <cstdint>

#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/frontend/widgets/widgets_constants.h"
#include "title/live/live.h"

namespace title::frontend {

// The panel's rows: one block from the title's heap, owned by the panel from its start to its
// end. Rows are copied whole; a row past the capacity is dropped.
struct RankingRowStore {
  uint32_t count = 0;
  uint32_t capacity = kRankingStoreCapacity;
  live::LeaderboardEntry* rows = nullptr;  // the area below
  live::LeaderboardEntry area[kRankingStoreCapacity];
};

class RankingPanel final : public MenuPanel {
 public:
  uint8_t OnStart() override;   // StartRankingPanel
  uint8_t OnUpdate() override;  // UpdateRankingPanel
  uint8_t OnEnd() override;     // EndRankingPanel
  void OnDraw() override;       // DrawRankingPanel
  uint8_t OnRowChanged(int32_t direction) override;     // ChangeRankingRow
  uint8_t OnColumnChanged(int32_t direction) override;  // ChangeRankingColumn
  void OnCancel(int32_t side) override;                 // CancelRankingPanel
  void OnConfirm(int32_t side) override;                // ConfirmRankingPanel

  int32_t pageIndex = 0;       // the board shown (always 0: one board)
  int32_t lastPageIndex = -1;
  int32_t readStart = 0;       // the first shown position (see the header's comment)
  int32_t firstResultRank = -1;  // the rank of the store's first row; -1 none
  int32_t rowsPerPage = kRankingRowsPerPage;
  uint8_t reading = 0;        // a read this panel started runs
  uint8_t readOk = 0;         // the last read succeeded (and, in column 1, holds the user)
  uint8_t requested = 0;      // a read was asked for; 0: the panel waits for X
  uint8_t rowSelected = 0;    // the cursor stands on a stored row (this frame)
  uint8_t readCancelled = 0;
  uint8_t restricted = 0;
  uint8_t frameFlag = 0;
  uint64_t selectedPlayer = 0;  // nothing selects a player on this screen
  RankingRowStore* rowStore = nullptr;
  MenuWindow spareWindow;    // initialised, never opened
  MenuWindow mainWindow;     // the list
  MenuWindow readingWindow;  // open while a read runs
  ListArrowsEx pageArrows;    // by board; never placed
  ListArrowsEx columnArrows;  // around the column title
  ListArrows listArrows;      // up and down at the ends of the list
  DialogTask dialog;          // never started on this screen
  uint8_t closing = 0;
  int32_t sides = 2;  // the side mode whose pads drive the menu
};

// The screen task: starts the panel, waits for it to end, then ends.
// The Live layer's services the online menu and the hub call. The program's online menu is
// built with the Live layer's own; a test builds it with scripted ones.
struct OnlineMenuServices {
  bool (*startLeaderboardRead)(uint32_t kind, uint32_t flags, uint32_t rows, int32_t start_rank);
  void (*stopLeaderboardRead)();
  bool (*isLeaderboardReady)(uint8_t* succeeded);
  const live::LeaderboardResults* (*getLeaderboardResults)();
  void (*showGamerCardTask)(const uint64_t* xuid);
  uint32_t (*isSystemUiTaskIdle)();
  void (*updatePresenceContexts)(int32_t user);
};
// The services the online menu was built with; the Live layer's while it is not built.
const OnlineMenuServices& OnlineMenuLive();

class OnlineMenuScreen final : public base::Task {
 public:
  // The services must outlive the screen.
  explicit OnlineMenuScreen(const OnlineMenuServices& live_services) : services(&live_services) {}
  uint8_t OnStart() override;   // StartOnlineMenuTask
  uint8_t OnUpdate() override;  // UpdateOnlineMenuTask
  uint8_t OnEnd() override;     // EndOnlineMenuTask
  void OnDraw() override;       // DrawOnlineMenu

  int32_t screenState = 0;  // 0 the panel is to be started, 2 it runs
  RankingPanel panel;
  DialogTask dialog;          // initialised only
  PointTextLineTask helpLine;  // initialised and reset only
  MenuWindow window;          // initialised and stepped; nothing opens it
  int32_t sides = 2;
  uint8_t startFlag = 0;
  const OnlineMenuServices* services;
};

// Where the menu was opened from: 0 the hub, 1 the session flow's top menu.
int32_t& OnlineMenuMode();

uint8_t StartOnlineMenuTask(OnlineMenuScreen& screen);
uint8_t UpdateOnlineMenuTask(OnlineMenuScreen& screen);
uint8_t EndOnlineMenuTask(OnlineMenuScreen& screen);
// Text 729 in the screen's window while it is open.
void DrawOnlineMenu(OnlineMenuScreen& screen);

uint8_t StartRankingPanel(RankingPanel& panel);
uint8_t UpdateRankingPanel(RankingPanel& panel);
uint8_t EndRankingPanel(RankingPanel& panel);
void DrawRankingPanel(RankingPanel& panel);
// Called after the row has moved (0..9 with wrap); pages the list and asks for further blocks.
// Always accepts.
uint8_t ChangeRankingRow(RankingPanel& panel, int32_t direction);
// Called after the column has moved; 0 (refused) before the first read.
uint8_t ChangeRankingColumn(RankingPanel& panel, int32_t direction);
void CancelRankingPanel(RankingPanel& panel, int32_t side);
// Nothing: no player is ever selected on this screen.
void ConfirmRankingPanel(RankingPanel& panel, int32_t side);
// The panel's last operation, after the menu panel's slots: for a caller outside the panel that
// clears the frame flag; none in the title does.
void ClearRankingsFrameFlag(RankingPanel& panel);
// Empties the store and starts the read of the current column: column 0 the friends, else 100
// rows from the rank `start`, or 19 around the user for -1. Opens the reading window when the
// read started.
void StartRankingRead(RankingPanel& panel, int32_t start);
// Ends the lines, closes the three windows, ends the dialog, releases the arrows.
void CloseRankingPanel(RankingPanel& panel);
// A line task listed, a window not hidden, or the dialog listed.
bool IsRankingPanelBusy(const RankingPanel& panel);
// The finished read's rows into the store (bounded by the rows present and the capacity).
void CollectRankingRows(RankingPanel& panel);
// The store index of the first shown row: read start in column 0; in columns 1 and 2 the first
// stored row whose rank is read start; -1 when there is none.
int32_t FindRankingBase(const RankingPanel& panel);


// The static screen between its row's construction and destruction (null outside).
OnlineMenuScreen* OnlineMenuScreenObject();
// Builds the screen on the services given (they must outlive it); the initialiser table's row
// (frontend.h) builds it on the Live layer's services.
void ConstructOnlineMenu(const OnlineMenuServices& services);

// The online dialog task: a plain task object of its own class, built and destroyed by its row
// of the initialiser table. Nothing starts it.
class OnlineDialogTask final : public base::Task {};
OnlineDialogTask* OnlineDialogTaskObject();

}  // namespace title::frontend
