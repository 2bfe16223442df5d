// The main menu's list: the items of each mode, the save-data item's availability and the
// cursor's jump when it goes, the Y shortcut to the hidden item, cancel, the closing, and the list
// draw (shared with the save-data screen) as a journal table.
#include <gtest/gtest.h>

#include "testing/title_values/game_values.h"
#include "title/files/resources/resource_tables.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/screen_values.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

// The list's rows are as high as the item screens' body text, so BodyWidth measures them.
static_assert(test::title_values::kStandardScreenValues.layout.menuListTextHeight ==
              test::title_values::kStandardScreenValues.layout.itemBodyTextHeight);

class MainMenuListTest : public MainMenuTest {
 protected:
  float Pitch() const { return CurrentScreenLayout().menuListTextHeight + CurrentScreenLayout().menuListLineGap; }
  static test::frontend_widgets::FrontEndPart P(uint32_t id) { return test::frontend_widgets::Part(id); }
};

// Mode 1: items 0, 1, 2 and 4 on four consecutive lines in kind 13; item 3 is left out.
TEST_F(MainMenuListTest, OverAGameTheListShowsFourItems) {
  OpenMenu(0, 1, 1);
  EXPECT_EQ(list().listWindow.kind, kMainMenuOverGameListKind);
  EXPECT_EQ(list().itemStates, (std::array<uint8_t, kMainMenuItems>{0, 0, 0, 2, 0, 2}));
  EXPECT_EQ(SlotTexts(), (std::vector<std::string>{T(418), T(419), T(420), T(421), T(423)})) << journal().Table();
  const float x = (P(91).x + P(92).x) * 0.5f;
  for (int32_t line = 0; line < 4; ++line) {
    const auto& t = *journal().InSlot(kItemTextSlot)[static_cast<size_t>(line + 1)];
    SCOPED_TRACE(t.text);
    EXPECT_FLOAT_EQ(t.y, P(91).y + static_cast<float>(line) * Pitch());
    EXPECT_FLOAT_EQ(t.x + BodyWidth(t.text) * 0.5f, x);
    EXPECT_EQ(t.rgba[3], 255);
  }
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// Mode 0: item 3 is dimmed (drawn at half alpha, passed over) while the side's storage is not
// usable or a save-data task runs; lost under the cursor, the cursor jumps to row 0.
TEST_F(MainMenuListTest, TheSaveDataItemFollowsTheStorageAndTheSaveTask) {
  OpenMenu(0, 0, 1);
  EXPECT_EQ(list().itemStates[3], kItemDimmed);
  EXPECT_EQ(Line(422)->rgba[3], 127);
  EXPECT_EQ(Line(421)->rgba[3], 255);
  Press(pad::kDown);
  Press(pad::kDown);
  Press(pad::kDown);
  EXPECT_EQ(list().row, 4);  // over the dimmed item
  GiveSideZeroStorage();
  Frame();
  EXPECT_EQ(list().itemStates[3], kItemSelectable);
  EXPECT_EQ(Line(422)->rgba[3], 255);
  Press(pad::kUp);
  ASSERT_EQ(list().row, 3);
  EXPECT_EQ(list().listWindow.cursorPlaced, 1);  // a dimmed row would still take the cursor
  StartSaveTask();
  Frame();
  EXPECT_EQ(list().itemStates[3], kItemDimmed);
  EXPECT_EQ(list().row, 0);
  EndSaveTask();
  Frame();
  EXPECT_EQ(list().itemStates[3], kItemSelectable);
  list().row = 3;
  Frame();
  live::GetSigninState().signed_in_mask = 0;  // the user signs out
  Frame();
  EXPECT_EQ(list().row, 0);
  // A dimmed row that is the current row keeps the cursor in the draw.
  list().itemStates[1] = kItemDimmed;
  DrawMenuList(list().listWindow, 1, list().lastRow, list().itemStates.data(), list().itemStates.size(),
               kMainMenuTitleText, kMainMenuRowTexts.data(), kItemHidden, true);
  EXPECT_EQ(list().listWindow.cursorPlaced, 1);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// The Y shortcut in mode 0 and game-flow mode 2 while no save-data task runs: line 2 says so, Y
// chooses item 5 (the extra pages) with the row remembered, and the list comes back on that row.
TEST_F(MainMenuListTest, TheShortcutChoosesTheHiddenItemAndTheListComesBackOnItsRow) {
  check_heaps_ = false;
  ServeGroupSixAndBankFive(0);
  OpenMenu(0, 0, 1);
  EXPECT_EQ(list().line2TextId, kMainMenuGuideText);
  Tap(0, pad::kY);
  Frame();
  EXPECT_EQ(list().closing, 0);  // not armed outside game-flow mode 2
  core::GetGameFlow().current_mode = 2;
  Frame();
  EXPECT_EQ(list().line2TextId, kMainMenuShortcutGuideText);
  StartSaveTask();
  Frame();
  EXPECT_EQ(list().line2TextId, kMainMenuGuideText);
  Tap(0, pad::kY);
  Frame();
  EXPECT_EQ(list().closing, 0);  // nor while a save-data task runs
  EndSaveTask();
  Press(pad::kDown);
  ASSERT_EQ(list().row, 1);
  Tap(0, static_cast<uint16_t>(pad::kY | pad::kDown));
  Frame();
  EXPECT_EQ(list().row, kMainMenuHiddenItem);
  EXPECT_EQ(list().savedRow, 1);
  EXPECT_EQ(list().decided, 1);
  EXPECT_EQ(list().closing, 1);
  ASSERT_TRUE(FramesUntil([&] { return mainMenu().runningChild == &mainMenu().extra; }, 40));
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().extra.pageWindow); }, 40));
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 60));
  EXPECT_EQ(list().row, 1);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  files::ShutdownResourceTables();
  render::DestroyTextureManager();
}

// Cancel leaves the decided byte 0; while closing both lines are empty and no input is read.
TEST_F(MainMenuListTest, CancelDecidesNothingAndTheClosingReadsNoInput) {
  OpenMenu(0, 0, 1);
  Press(pad::kDown);
  Press(pad::kB);
  EXPECT_EQ(list().decided, 0);
  for (int i = 0; i < 2; ++i) {
    Press(pad::kDown);
    EXPECT_EQ(list().row, 1);
    EXPECT_EQ(list().line1TextId, kNoTextId);
    EXPECT_EQ(list().line2TextId, kNoTextId);
    EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
  }
  Press(pad::kA);
  EXPECT_EQ(list().decided, 0);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  EXPECT_EQ(list().decided, 0);
  EXPECT_EQ(mainMenu().runningChild, nullptr);
}

// Parts 91 and 92 missing: the rows stand at part 32's place and alpha (the buffer the title
// left) and at x = (part 32's x + 0) / 2.
class MainMenuListWithoutRowPartsTest : public MainMenuListTest {
 protected:
  void SetUp() override {
    omitted_parts_ = {kMenuListPartA, kMenuListPartB};
    MainMenuListTest::SetUp();
  }
};

TEST_F(MainMenuListWithoutRowPartsTest, MissingPartsLeaveTheirBuffersAsTheyWere) {
  OpenMenu(0, 0, 1);
  const auto title = *Line(kMainMenuTitleText);
  const auto first = *Line(kMainMenuRowTexts[0]);
  const auto part32 = test::frontend::kHarnessScreenParts[0];
  ASSERT_EQ(part32.id, 32u);
  EXPECT_FLOAT_EQ(first.y, part32.y);
  EXPECT_FLOAT_EQ(first.x + BodyWidth(first.text) * 0.5f,
                  part32.x * 0.5f);
  EXPECT_EQ(first.rgba[3], title.rgba[3]);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

}  // namespace
}  // namespace title::frontend
