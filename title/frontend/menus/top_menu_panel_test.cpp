// The top menu: its rows and window kind, the cursor over disabled and hidden rows, the online
// rows, Back, the return to the row that started a screen, and the draw with its tally.
#include <gtest/gtest.h>

#include "title/board/board.h"
#include "testing/frontend/menus_fixture.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class TopMenuTest : public MenusTest {
 protected:
  // The text of a row as the harness draws it.
  static std::string RowText(int32_t message_id) { return "<" + std::to_string(message_id) + ">"; }
  const test::frontend::JournalText* Row(int32_t message_id) { return journal().Find(RowText(message_id)); }
};

TEST_F(TopMenuTest, RowsAndTheWindowKindOfAStart) {
  TopMenuPanel& m = menu();
  BuildTopMenuRows(m, 0);
  EXPECT_EQ(m.itemCount, static_cast<int32_t>(kTopMenuRowsVariant0.size()));
  BuildTopMenuRows(m, 2);
  EXPECT_EQ(m.itemCount, 0);
  // Kind 30 for variant 1; else by the rows not hidden: 3..6 give 18..21, others 22.
  struct Case {
    int32_t variant, rows, hidden, kind;
  };
  for (const Case& c : {Case{1, 5, 0, 30}, Case{0, 3, 0, 18}, Case{0, 6, 0, 21}, Case{0, 8, 2, 21},
                        Case{0, 8, 4, 19}, Case{0, 8, 0, 22}, Case{0, 2, 0, 22}, Case{0, 8, 6, 22}}) {
    SCOPED_TRACE(testing::Message() << c.variant << " " << c.rows << " " << c.hidden);
    m.variant = c.variant;
    m.itemCount = c.rows;
    for (int32_t i = 0; i < c.rows; ++i) m.rowFlags[static_cast<size_t>(i)] = i < c.hidden ? kRowHidden : kRowDisabled;
    EXPECT_EQ(ChooseTopMenuWindowKind(m), c.kind);
  }
}

// The cursor skips disabled and hidden rows both ways and stops at the ends; the dimmed rows
// draw at half alpha, the hidden ones not at all.
TEST_F(TopMenuTest, TheCursorSkipsUnavailableRowsWithoutWrapping) {
  StartFlow();
  OpenWithBack();
  SetActiveUser(0, false);
  Frame();
  EXPECT_EQ(menu().rowFlags[4], kRowDisabled);
  EXPECT_EQ(menu().rowFlags[5], kRowDisabled);
  menu().rowFlags[2] = kRowHidden;
  menu().row = 1;
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(menu().row, 3);  // over the hidden row 2
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(menu().row, 6);  // over the disabled 4 and 5
  Tap(0, pad::kUp);
  Frame();
  EXPECT_EQ(menu().row, 3);
  // No wrap at either end.
  menu().row = 7;
  Tap(0, pad::kDown);
  Frame();
  EXPECT_EQ(menu().row, 7);
  menu().row = 0;
  Tap(0, pad::kUp);
  Frame();
  EXPECT_EQ(menu().row, 0);
  // The draw: the header for side 0, every row but the hidden one, the disabled at half alpha.
  ASSERT_NE(journal().Find("<191>"), nullptr) << journal().Table();
  EXPECT_EQ(Row(732), nullptr);
  ASSERT_NE(Row(731), nullptr);
  ASSERT_NE(Row(734), nullptr);
  EXPECT_EQ(Row(731)->rgba[3], 255);
  EXPECT_EQ(Row(734)->rgba[3], 127);
  EXPECT_EQ(Row(731)->slot, kTopMenuTextSlot);
  // The quit row has one blank line above it.
  const float step = Row(736)->y - Row(735)->y;
  EXPECT_FLOAT_EQ(Row(737)->y - Row(736)->y, 2.0f * step);
}

// The online-only rows follow the user within one frame; a cursor on a row that becomes
// unavailable jumps to row 0.
TEST_F(TopMenuTest, OnlineRowsFollowTheUserAndTheCursorLeavesThem) {
  SetActiveUser(0, true);
  StartFlow();
  OpenWithBack();
  EXPECT_EQ(menu().rowFlags[4], kRowSelectable);
  menu().row = 4;
  Frame();
  EXPECT_EQ(menu().row, 4);
  SetActiveUser(0, false);
  Frame();
  EXPECT_EQ(menu().rowFlags[4], kRowDisabled);
  EXPECT_EQ(menu().rowFlags[5], kRowDisabled);
  EXPECT_EQ(menu().row, 0);
  EXPECT_EQ(Row(734)->rgba[3], 127) << journal().Table();
  SetActiveUser(0, true);
  Frame();
  EXPECT_EQ(menu().rowFlags[4], kRowSelectable);
  EXPECT_EQ(Row(734)->rgba[3], 255);
}

// Back decides row 0 in variant 0 without the decide sound; in variant 1 it does nothing.
TEST_F(TopMenuTest, BackDecidesRowZeroOnlyInVariantZero) {
  StartFlow();
  OpenWithBack();
  menu().row = 3;
  ClearSounds();
  Tap(0, pad::kBack);
  Frame();
  EXPECT_EQ(menu().row, 0);
  EXPECT_EQ(menu().decided, 1);
  EXPECT_EQ(menu().closing, 1);
  EXPECT_TRUE(sounds().empty());
  ASSERT_TRUE(UntilState(15));

  TopMenuPanel& m = menu();
  BuildTopMenuRows(m, 1);
  m.variant = 1;
  m.side = 0;
  m.row = 2;
  m.initialRow = 2;
  ASSERT_TRUE(base::StartTask(m, "top menu"));
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(m.window); }));
  Tap(0, pad::kBack);
  Frame();
  EXPECT_EQ(m.decided, 0);
  EXPECT_EQ(m.row, 2);
  EXPECT_EQ(m.closing, 0);
  EXPECT_EQ(journal().Find("<191>"), nullptr);  // no header in variant 1
  base::EndTask(m);
  Frames(3);
}

// After a screen started from the top menu ends, the menu reopens with its cursor on that row.
TEST_F(TopMenuTest, TheMenuReopensOnTheRowThatStartedAScreen) {
  StartFlow();
  OpenWithBack();
  Tap(0, pad::kDown);
  Frame();
  ASSERT_EQ(menu().row, 1);  // the character-info screen
  Tap(0, pad::kA);
  ASSERT_TRUE(UntilState(5));
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(CharacterInfoScreenObject()->mainWindow); }));
  Tap(0, pad::kB);
  ASSERT_TRUE(UntilState(3));
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().window); }));
  EXPECT_EQ(menu().row, 1);
  EXPECT_EQ(menu().decided, 0);
}

// The result-point menu's tally: the entry of the last index in red with the second label, the
// other in blue; each entry's own counter first.
TEST_F(TopMenuTest, TheTallyColoursAndCounterOrder) {
  SetPlayMode(board::kPlayModeJoin);
  StartFlow();
  PokeWorkRam8(0x50002B, 9);
  PokeWorkRam8(0x500031, 15);
  PokeWorkRam8(0x500068, 0x02);
  PokeWorkRam32(0x500024, 0);
  PokeWorkRam8(0x500065, 1);
  Frame();
  ASSERT_EQ(flow().variant, 1);
  GetTopMenuTally().counters[0] = 3;
  GetTopMenuTally().counters[1] = 5;
  PokeWorkRam8(0x500065, 0);  // the menu is open: no further counting
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().window); }));
  Frame();
  std::vector<const test::frontend::JournalText*> red, blue;
  for (const auto& t : journal().texts) {
    if (t.rgba[0] == kTallyRed[0] && t.rgba[1] == kTallyRed[1]) red.push_back(&t);
    if (t.rgba[0] == kTallyBlue[0] && t.rgba[1] == kTallyBlue[1]) blue.push_back(&t);
  }
  ASSERT_EQ(red.size(), 1u) << journal().Table();
  ASSERT_EQ(blue.size(), 1u);
  EXPECT_EQ(red[0]->text, kTallyLabelSecond);
  EXPECT_EQ(red[0]->x, test::frontend::kHarnessScreenParts[6].x);  // entry 1's label (part 539)
  EXPECT_EQ(blue[0]->text, kTallyLabelFirst);
  ASSERT_NE(journal().Find("3 - 5"), nullptr);
  ASSERT_NE(journal().Find("5 - 3"), nullptr);
  EXPECT_LT(journal().Find("3 - 5")->x, journal().Find("5 - 3")->x);
  ASSERT_NE(journal().Find("<385> <386>"), nullptr);
}

// Texts draw only while the window is fully open, not while it opens or closes.
TEST_F(TopMenuTest, TextsDrawOnlyWhileTheWindowIsOpen) {
  StartFlow();
  Tap(0, pad::kBack);
  int drawn_before_open = 0;
  for (int i = 0; i < 8 && !IsWindowOpen(menu().window); ++i) {
    Frame();
    if (!IsWindowOpen(menu().window) && !journal().texts.empty()) ++drawn_before_open;
  }
  EXPECT_EQ(drawn_before_open, 0);
  ASSERT_TRUE(IsWindowOpen(menu().window));
  Frame();
  EXPECT_NE(Row(730), nullptr);
  Tap(0, pad::kBack);
  Frame();
  Frame();
  EXPECT_FALSE(IsWindowOpen(menu().window));
  EXPECT_EQ(Row(730), nullptr);
}

}  // namespace
}  // namespace title::frontend
