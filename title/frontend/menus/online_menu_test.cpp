// The online menu and its rankings panel on the screen harness, over a scripted leaderboard:
// the paging and its block fetches, the reads (failed, cancelled, refused, waiting for X), the
// columns, the screen's start and close, and the draws as journal tables.
#include <gtest/gtest.h>

#include <cstring>

#include "title/memory/memory.h"
#include "testing/frontend/menus_fixture.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class OnlineMenuTest : public MenusTest {
 protected:
  void SetUp() override {
    MenusTest::SetUp();
    ConstructOnlineMenu(test::frontend::ScriptedOnlineMenuServices());
    SetActiveUser(0, true);
  }
  void TearDown() override {
    MenusTest::TearDown();
    DestroyOnlineMenu();
  }

  OnlineMenuScreen& screen() { return *OnlineMenuScreenObject(); }
  RankingPanel& panel() { return screen().panel; }

  // Frames until the list is open and no read runs (its window closed again).
  bool Settle() {
    return FramesUntil([&] {
      return IsWindowOpen(panel().mainWindow) && panel().reading == 0 && IsWindowHidden(panel().readingWindow);
    });
  }
  void Open(bool reset = true, int32_t mode = 1) {
    ASSERT_NE(StartOnlineMenu(2, mode, reset), nullptr);
    ASSERT_TRUE(Settle());
    Frame();
  }
  // Opens on a column and read start as a last visit left them, then asks for the rows (X).
  void OpenOn(int32_t column, int32_t start) {
    panel().column = column;
    panel().readStart = start;
    panel().row = 0;
    Open(false);
    Tap(0, pad::kX);
    Frame();
    ASSERT_TRUE(Settle());
  }
  void Press(uint16_t button, int count = 1) {
    for (int i = 0; i < count; ++i) {
      Tap(0, button);
      Frame();
    }
  }
  static std::vector<std::string> Reads() { return CallsOf({"StartLeaderboardRead"}); }
  size_t CursorSounds() const {
    size_t n = 0;
    for (const std::string& s : sounds())
      if (s.rfind("1:", 0) == 0) ++n;
    return n;
  }
  // The gamertags drawn this frame ("P<rank>"), top to bottom.
  std::vector<std::string> DrawnTags() const {
    std::vector<std::string> out;
    for (const auto& t : journal().texts)
      if (!t.text.empty() && t.text[0] == 'P') out.push_back(t.text);
    return out;
  }
};

std::string Read(uint32_t flags, uint32_t rows, int32_t start) {
  return "StartLeaderboardRead 2 " + std::to_string(flags) + " " + std::to_string(rows) + " " + std::to_string(start);
}

// The paging examples: each opens a column on a scripted board, presses, and checks where the
// list and the cursor stand, which reads went out, and whether the last press sounded.
TEST_F(OnlineMenuTest, PagingThroughTheColumns) {
  struct Presses {
    uint16_t button;
    int count;
  };
  struct Case {
    const char* what;
    uint32_t total, user;
    std::vector<uint32_t> friends;
    uint32_t before;
    int32_t column, start;
    std::vector<Presses> presses;
    int32_t readStart, row;
    std::vector<std::string> reads;
    bool lastSounded;
  };
  std::vector<uint32_t> fifteen;
  for (uint32_t r = 1; r <= 15; ++r) fifteen.push_back(r * 7);
  const Case cases[] = {
      {"top, 250 entries: past rank 100 fetches 101", 250, 0, {}, 9, 2, 1, {{pad::kDown, 100}}, 101, 0,
       {Read(0, 100, 1), Read(0, 100, 101)}, true},
      {"top, 250 entries: back above 101 fetches 1", 250, 0, {}, 9, 2, 1, {{pad::kDown, 100}, {pad::kUp, 1}}, 91, 9,
       {Read(0, 100, 1), Read(0, 100, 101), Read(0, 100, 1)}, true},
      {"top, 250 entries: the cursor stops at 250", 250, 0, {}, 9, 2, 241, {{pad::kDown, 10}}, 241, 9,
       {Read(0, 100, 241)}, false},
      {"top, 25 entries: stops at rank 25, row 4", 25, 0, {}, 9, 2, 1, {{pad::kDown, 25}}, 21, 4, {Read(0, 100, 1)},
       false},
      {"top: up on row 0 at rank 1 does nothing", 250, 0, {}, 9, 2, 1, {{pad::kUp, 1}}, 1, 0, {Read(0, 100, 1)}, false},
      {"around 5437: the page from 5431, row 6", 10000, 5437, {}, 9, 1, -1, {}, 5431, 6, {Read(0, 19, -1)}, false},
      {"around 5437: down to 5441 fetches 5401", 10000, 5437, {}, 9, 1, -1, {{pad::kDown, 4}}, 5441, 0,
       {Read(0, 19, -1), Read(0, 100, 5401)}, true},
      {"around 27 of 18-36: the page from 21, row 6", 100, 27, {}, 9, 1, -1, {}, 21, 6, {Read(0, 19, -1)}, false},
      {"the user's row first in the result", 10000, 5437, {}, 0, 1, -1, {}, 5437, 0, {Read(0, 19, -1)}, false},
      {"a page off the tens goes back to rank 1", 100, 5, {}, 0, 1, -1, {{pad::kUp, 1}}, 1, 9,
       {Read(0, 19, -1), Read(0, 100, 1)}, true},
      {"15 friends: rows 0-9, then 10-19, stopping on 14", 500, 0, fifteen, 9, 0, 0, {{pad::kDown, 15}}, 10, 4,
       {Read(2, 0, 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBoard(c.total, c.user, c.friends, c.before);
    OpenOn(c.column, c.start);
    size_t before = CursorSounds();
    for (const Presses& p : c.presses) {
      for (int i = 0; i < p.count; ++i) {
        before = CursorSounds();
        Press(p.button);
        if (panel().reading != 0) {
          ASSERT_TRUE(Settle());
        }
      }
    }
    EXPECT_EQ(panel().readStart, c.readStart);
    EXPECT_EQ(panel().row, c.row);
    EXPECT_EQ(Reads(), c.reads);
    if (!c.presses.empty()) {
      EXPECT_EQ(CursorSounds() > before, c.lastSounded);
    }
    // The cursor's row is a stored row: it is selected and the help text says so.
    EXPECT_EQ(panel().rowSelected, 1);
    EXPECT_EQ(panel().line2TextId, kRankingRowHelpText);
    // Leave for the next case.
    Press(pad::kB);
    ASSERT_TRUE(FramesUntil([] { return IsOnlineMenuAlive() == 0; }));
    test::journal::ClearJournal();
  }
}

// The row count and the user's row of a result are bounded by the entries it holds and by the
// store; a walk back to the tens stops a page above the user's row.
TEST_F(OnlineMenuTest, ResultCountsAreBounded) {
  live::LeaderboardResults r;
  r.total_rows = 1000;
  for (uint32_t i = 0; i < live::kLeaderboardEntries; ++i) r.entries[i] = BoardEntry(i + 1);
  r.row_count = 150;  // more than the entries
  ScriptLeaderboard(r);
  OpenOn(2, 1);
  ASSERT_NE(panel().rowStore, nullptr);
  EXPECT_EQ(panel().rowStore->count, kRankingStoreCapacity);
  EXPECT_EQ(panel().rowStore->rows[100].rank, 101u);

  // Around the user: an own-row index past the rows present is no own row.
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([] { return IsOnlineMenuAlive() == 0; }));
  r.row_count = 10;
  r.user_row = 12;
  ScriptLeaderboard(r);
  OpenOn(1, -1);
  EXPECT_EQ(panel().readOk, 0);
  EXPECT_EQ(panel().rowStore->count, 0u);

  // Ties: no rank ending in 1 within a page above the user; the user stays on the page.
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([] { return IsOnlineMenuAlive() == 0; }));
  for (uint32_t i = 0; i < 19; ++i) r.entries[i].rank = 42;
  r.row_count = 19;
  r.user_row = 14;
  ScriptLeaderboard(r);
  OpenOn(1, -1);
  EXPECT_EQ(panel().row, kRankingLastRow);
  EXPECT_EQ(panel().rowStore->count, 10u);
}

TEST_F(OnlineMenuTest, FailedCancelledAndWaitingReads) {
  ScriptBoard(250, 40);
  // A failed read: no rows, the status text; a row step puts the cursor on row 0 without sound.
  Script("LeaderboardSucceeded", 0);
  Open();
  EXPECT_EQ(panel().readOk, 0);
  EXPECT_EQ(panel().rowStore->count, 0u);
  EXPECT_NE(journal().Find("<710>"), nullptr) << journal().Table();
  panel().row = 3;
  const size_t sounds_before = CursorSounds();
  Press(pad::kDown);
  EXPECT_EQ(panel().row, 0);
  EXPECT_EQ(CursorSounds(), sounds_before);
  EXPECT_EQ(panel().listArrows.arrowEnabled0, 0);
  EXPECT_EQ(panel().listArrows.arrowEnabled1, 0);
  EXPECT_EQ(panel().line2TextId, kRankingHelpText);

  // A cancelled read: help text 4 while it runs, B stops it; then no rows and help text 6.
  Script("LeaderboardSucceeded", 1);
  Script("IsLeaderboardReady", 0);
  Press(pad::kRight);
  ASSERT_EQ(panel().reading, 1);
  Frame();
  EXPECT_EQ(panel().line2TextId, kRankingReadingHelpText);
  Press(pad::kB);
  EXPECT_EQ(CallsOf({"StopLeaderboardRead"}).size(), 1u);
  EXPECT_EQ(panel().readCancelled, 1);
  EXPECT_EQ(panel().closing, 0);
  Script("IsLeaderboardReady", 1);
  Script("LeaderboardSucceeded", 0);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(panel().rowStore->count, 0u);
  EXPECT_EQ(panel().line2TextId, kRankingHelpText);
  EXPECT_TRUE(DrawnTags().empty());
  EXPECT_TRUE(IsOnlineMenuAlive());

  // A read the Live layer refuses: no reading window, the list stays empty.
  Script("LeaderboardSucceeded", 1);
  Script("StartLeaderboardRead", 0);
  Press(pad::kRight);
  EXPECT_EQ(panel().column, 2);
  EXPECT_EQ(panel().reading, 0);
  EXPECT_TRUE(IsWindowHidden(panel().readingWindow));
}

// Opened again without a reset: the last column, row and position, no rows and the prompt until
// X; left and right are refused until then. X reads at the kept position.
TEST_F(OnlineMenuTest, WithoutAResetNothingIsReadUntilX) {
  ScriptBoard(250, 40);
  Open();
  Press(pad::kRight);
  ASSERT_TRUE(Settle());
  Press(pad::kRight);
  ASSERT_TRUE(Settle());
  Press(pad::kDown, 12);  // rank 13
  ASSERT_EQ(panel().readStart, 11);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([] { return IsOnlineMenuAlive() == 0; }));
  test::journal::ClearJournal();

  Open(false);
  EXPECT_EQ(panel().column, 2);
  EXPECT_EQ(panel().row, 2);
  EXPECT_EQ(panel().rowStore->count, 0u);
  EXPECT_NE(journal().Find("<721>"), nullptr) << journal().Table();
  EXPECT_TRUE(DrawnTags().empty());
  Press(pad::kLeft);
  EXPECT_EQ(panel().column, 2);
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(panel().columnArrows.arrowEnabled0, 0);
  Press(pad::kX);
  EXPECT_EQ(Reads(), std::vector<std::string>{Read(0, 100, 11)});
  ASSERT_TRUE(Settle());
  EXPECT_EQ(panel().columnArrows.arrowEnabled0, 1);
  Frame();
  EXPECT_EQ(DrawnTags().front(), "P11");
}

// Column 1 keeps the cursor row until its read places the user's page; columns 0 and 2 put it on
// row 0 at once.
TEST_F(OnlineMenuTest, ColumnChangesAndTheirRows) {
  std::vector<uint32_t> friends;
  for (uint32_t r = 1; r <= 12; ++r) friends.push_back(r);
  ScriptBoard(250, 47, friends);
  Open();
  Press(pad::kDown, 3);
  ASSERT_EQ(panel().row, 3);
  Script("IsLeaderboardReady", 0);
  Press(pad::kRight);
  EXPECT_EQ(panel().column, 1);
  EXPECT_EQ(panel().readStart, -1);
  EXPECT_EQ(panel().row, 3);
  Script("IsLeaderboardReady", 1);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(panel().readStart, 41);
  EXPECT_EQ(panel().row, 6);
  Press(pad::kRight);
  EXPECT_EQ(panel().row, 0);
  EXPECT_EQ(panel().readStart, 1);
  ASSERT_TRUE(Settle());
  Press(pad::kRight);  // no column past 2
  EXPECT_EQ(panel().column, 2);
  Press(pad::kDown, 2);
  Press(pad::kLeft, 1);
  ASSERT_TRUE(Settle());
  Press(pad::kLeft, 1);
  EXPECT_EQ(panel().column, 0);
  EXPECT_EQ(panel().row, 0);
  EXPECT_EQ(panel().readStart, 0);
  EXPECT_EQ(Reads(), (std::vector<std::string>{Read(2, 0, 0), Read(0, 19, -1), Read(0, 100, 1), Read(0, 19, -1),
                                               Read(2, 0, 0)}));
}

// Y on a stored row opens that player's gamer card and takes no menu input that frame; on a row
// past the stored rows it does nothing; confirm does nothing.
TEST_F(OnlineMenuTest, TheGamerCardOfAStoredRow) {
  ScriptBoard(250, 0, {5, 9, 14});
  Open();
  Press(pad::kDown);
  Tap(0, static_cast<uint16_t>(pad::kY | pad::kDown));
  Frame();
  EXPECT_EQ(CallsOf({"ShowGamerCardTask"}), std::vector<std::string>{"ShowGamerCardTask 0x1009"});
  EXPECT_EQ(panel().row, 1);
  Press(pad::kA);
  EXPECT_TRUE(IsOnlineMenuAlive());
  EXPECT_EQ(panel().closing, 0);
  // While a system screen is up, nothing moves and the help line is empty.
  Script("IsSystemUiTaskIdle", 0);
  Press(pad::kDown);
  EXPECT_EQ(panel().row, 1);
  EXPECT_EQ(panel().line2TextId, kNoTextId);
  Script("IsSystemUiTaskIdle", 1);
  // A row past the stored ones.
  panel().row = 5;
  Press(pad::kY);
  EXPECT_EQ(CallsOf({"ShowGamerCardTask"}).size(), 1u);
  EXPECT_EQ(panel().rowSelected, 0);
}

// From the hub the presence is refreshed once, from the session flow never; cancel closes the
// list with its animation, the menu stays alive until it is gone, and the store is freed. A
// start while the menu is open is refused and changes nothing of it.
TEST_F(OnlineMenuTest, OpeningAndClosing) {
  ScriptBoard(250, 40, {3, 4, 5, 6});
  Open(true, 0);
  Frames(3);
  EXPECT_EQ(CallsOf({"UpdatePresenceContexts"}), std::vector<std::string>{"UpdatePresenceContexts -1"});
  EXPECT_EQ(OnlineMenuMode(), 0);
  Press(pad::kDown, 2);
  EXPECT_EQ(StartOnlineMenu(1, 1, true), nullptr);
  EXPECT_EQ(panel().row, 2);
  EXPECT_EQ(OnlineMenuMode(), 0);
  EXPECT_EQ(screen().sides, 2);

  Press(pad::kB);
  EXPECT_EQ(panel().closing, 1);
  EXPECT_TRUE(IsOnlineMenuAlive());
  EXPECT_EQ(screen().panel.mainWindow.state, kWindowCloseRequested);
  ASSERT_TRUE(FramesUntil([] { return IsOnlineMenuAlive() == 0; }, 30));
  EXPECT_EQ(panel().rowStore, nullptr);
  EXPECT_TRUE(IsWindowHidden(panel().mainWindow));

  test::journal::ClearJournal();
  Open(true, 1);
  Frames(3);
  EXPECT_TRUE(CallsOf({"UpdatePresenceContexts"}).empty());
  EXPECT_EQ(panel().row, 0);
}

// Without room for its rows the panel ends in its start, and the menu closes on the next frame
// without showing anything.
memory::AllocationHookFn g_next_allocation = nullptr;
uint32_t NoRoomForRows(uint32_t size, uint32_t alignment) {
  return size == sizeof(RankingRowStore) ? 0 : g_next_allocation(size, alignment);
}

TEST_F(OnlineMenuTest, NoRoomForTheRows) {
  g_next_allocation = memory::CurrentAllocationHook();
  memory::SetAllocHook(NoRoomForRows);
  ASSERT_NE(StartOnlineMenu(2, 1, true), nullptr);
  const bool closed = FramesUntil([] { return IsOnlineMenuAlive() == 0; }, 10);
  memory::SetAllocHook(g_next_allocation);
  EXPECT_TRUE(closed);
  EXPECT_EQ(panel().rowStore, nullptr);
  EXPECT_TRUE(Reads().empty());
  EXPECT_TRUE(journal().InSlot(kRankingListSlot).empty());
}

// --- draws ----------------------------------------------------------------------------------------

// The friends column from index 95 of 101 rows: lines 0-5 show rows 95-100 one pitch apart, with
// the rank and the rating beside them; lines 6-9 stay empty and hold no cursor.
TEST_F(OnlineMenuTest, DrawTheRowsFromTheFirstShown) {
  std::vector<uint32_t> friends;
  for (uint32_t r = 1; r <= 101; ++r) friends.push_back(r);
  ScriptBoard(500, 0, friends);
  Open();
  panel().readStart = 95;
  panel().row = 7;  // an empty line
  Frame();
  const std::vector<std::string> tags = DrawnTags();
  ASSERT_EQ(tags, (std::vector<std::string>{"P96", "P97", "P98", "P99", "P100", "P101"})) << journal().Table();
  const float pitch = CurrentScreenLayout().rankingListHeight + CurrentScreenLayout().rankingRowGap;
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const auto* tag = journal().Find(tags[static_cast<size_t>(k)]);
    ASSERT_NE(tag, nullptr);
    EXPECT_FLOAT_EQ(tag->y, 240.0f + static_cast<float>(k) * pitch);
    EXPECT_FLOAT_EQ(tag->x, 300.0f);
    const auto* rating = journal().Find(std::to_string(100000 - 96 - k));
    ASSERT_NE(rating, nullptr);
    EXPECT_FLOAT_EQ(rating->y, tag->y);
    EXPECT_EQ(rating->slot, kRankingListSlot);
  }
  EXPECT_NE(journal().Find("<417>"), nullptr);
  EXPECT_NE(journal().Find("500"), nullptr);  // the board's total
  EXPECT_EQ(panel().mainWindow.cursorPlaced, 0);
}

// While a read runs: the titles and the column arrows, no body, text 709 in the reading window;
// with only the reading window open, only text 709.
TEST_F(OnlineMenuTest, DrawWhileReading) {
  ScriptBoard(250, 40);
  Script("IsLeaderboardReady", 0);
  ASSERT_NE(StartOnlineMenu(2, 1, true), nullptr);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(panel().mainWindow) && IsWindowOpen(panel().readingWindow); }));
  Frame();
  const auto board = journal().InSlot(kRankingListSlot);
  ASSERT_EQ(board.size(), 4u) << journal().Table();
  const char* titles[] = {"<409>", "<412>", "<412>", "<414>"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(board[i]->text, titles[i]);
  EXPECT_EQ(board[1]->rgba[0], 255);
  EXPECT_FLOAT_EQ(board[1]->y, 150.0f + CurrentScreenLayout().rankingShadowOffset);
  EXPECT_EQ(board[2]->rgba[0], kRankingBoardShade[0]);
  EXPECT_EQ(board[2]->rgba[2], kRankingBoardShade[2]);
  ASSERT_EQ(journal().InSlot(kRankingLoadingSlot).size(), 1u);
  EXPECT_EQ(journal().InSlot(kRankingLoadingSlot)[0]->text, "<709>");
  EXPECT_NE(panel().columnArrows.arrowHandle1, 0u);  // right of column 0: enabled and placed

  ResetWindow(panel().mainWindow);
  Frame();
  EXPECT_TRUE(journal().InSlot(kRankingListSlot).empty()) << journal().Table();
  EXPECT_EQ(journal().InSlot(kRankingLoadingSlot).size(), 1u);
}

// Texts are text, not formats; numbers are 64-bit; an opacity above 1 saturates; a title's
// second line starts under its first.
TEST_F(OnlineMenuTest, DrawTextsAsTheyStand) {
  live::LeaderboardResults r;
  r.total_rows = 3;
  r.row_count = 3;
  r.entries[0] = BoardEntry(1);
  std::strcpy(r.entries[0].gamertag, "100%s%n%%");
  r.entries[0].rating = -42;
  r.entries[1] = BoardEntry(2);
  std::memcpy(r.entries[1].gamertag, "ABCDEFGHIJKLMNOP", 16);  // no terminating zero
  r.entries[2] = BoardEntry(3);
  r.entries[2].rank = 4000000000u;
  ScriptLeaderboard(r);
  SetMessageText(409, "AB\nCD");
  Open();
  EXPECT_NE(journal().Find("100%s%n%%"), nullptr) << journal().Table();
  EXPECT_NE(journal().Find("-42"), nullptr);
  EXPECT_NE(journal().Find("ABCDEFGHIJKLMNOP"), nullptr);
  EXPECT_NE(journal().Find("4000000000"), nullptr);
  const auto* header = journal().Find("<417>");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->rgba[3], 255);  // opacity 1.5
  const auto* first = journal().Find("AB");
  const auto* second = journal().Find("CD");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(second->x, first->x);
  EXPECT_GT(second->y, first->y);
}

// The body without rows: the prompt before a request, else by the user's sign-in; and no rows
// at all when no stored row carries the first shown rank.
TEST_F(OnlineMenuTest, DrawTheStatusTexts) {
  ScriptBoard(250, 40);
  Script("LeaderboardSucceeded", 0);
  struct Case {
    bool online, live;
    const char* text;
  };
  // (711, signed in to Live but not online, needs the platform's sign-in information.)
  const Case cases[] = {{true, true, "<710>"}, {false, false, "<724>"}};
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetActiveUser(0, c.live);
    live::GetOnlineState().live_connection = c.online ? 1 : 0;
    Frame();
    const auto* status = journal().Find(c.text);
    ASSERT_NE(status, nullptr) << journal().Table();
    EXPECT_FLOAT_EQ(status->y, 240.0f);
  }
  Script("LeaderboardSucceeded", 1);
  SetActiveUser(0, true);
  Press(pad::kRight);
  ASSERT_TRUE(Settle());
  Press(pad::kRight);
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_FALSE(DrawnTags().empty());
  panel().readStart = 7777;
  Frame();
  EXPECT_TRUE(DrawnTags().empty()) << journal().Table();
  EXPECT_NE(journal().Find("<417>"), nullptr);
}

}  // namespace
}  // namespace title::frontend
