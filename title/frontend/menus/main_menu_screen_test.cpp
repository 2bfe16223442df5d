// The main menu: the settings-only mode inside the menu and on the stand-alone screen, the reset
// of the cursor, cancel, the items of mode 1, the credits as a child, a refused item screen, and
// the settings music flag.
#include <gtest/gtest.h>

#include "testing/frontend/item_screens_fixture.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class MainMenuScreenTest : public MainMenuTest {};

// Mode 2 with side 0 runs the button configuration inside the menu; the list never shows and the
// menu ends with the configuration.
TEST_F(MainMenuScreenTest, SettingsOnlyModeRunsTheConfigurationWithoutTheList) {
  ASSERT_EQ(StartMainMenu(0, 2, 1), &mainMenu());
  bool list_seen = false;
  ASSERT_TRUE(FramesUntil(
      [&] {
        list_seen = list_seen || base::IsTaskListed(list()) != 0;
        return IsWindowOpen(mainMenu().settings.listWindow);
      },
      40));
  EXPECT_EQ(mainMenu().runningChild, &mainMenu().settings);
  EXPECT_EQ(mainMenu().settings.mode, 2);
  EXPECT_EQ(GetMainMenuMode(), 2);
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil(
      [&] {
        list_seen = list_seen || base::IsTaskListed(list()) != 0;
        return IsMainMenuAlive() == 0;
      },
      40));
  EXPECT_FALSE(list_seen);
  EXPECT_FALSE(base::IsTaskListed(mainMenu().settings));
}

// Mode 2 with another side starts the stand-alone screen and leaves the menu and its mode alone.
TEST_F(MainMenuScreenTest, SettingsOnlyModeForAnotherSideUsesTheStandAloneScreen) {
  OpenMenu(0, 1, 1);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  ASSERT_EQ(GetMainMenuMode(), 1);
  for (int32_t side : {1, 2}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(StartMainMenu(side, 2, 1), SettingsScreenObject());
    EXPECT_EQ(GetMainMenuMode(), 1);
    EXPECT_EQ(IsMainMenuAlive(), 0);
    EXPECT_EQ(SettingsScreenObject()->side, side);
    EXPECT_EQ(SettingsScreenObject()->mode, 2);
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(SettingsScreenObject()->listWindow); }, 40));
    Tap(1, pad::kA);  // side 1's pad (either side for both)
    Frame();
    ASSERT_TRUE(UntilEnded(*SettingsScreenObject()));
  }
}

// Reset 0 reopens the list on the item chosen last, reset 1 on item 0; after an item the list
// comes back on it.
TEST_F(MainMenuScreenTest, TheResetChoosesTheRowTheListOpensOn) {
  OpenMenu(0, 0, 1);
  Press(pad::kDown);
  Press(pad::kDown);
  ASSERT_EQ(list().row, 2);
  Press(pad::kA);  // the options
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().options.listWindow); }, 40));
  EXPECT_EQ(mainMenu().runningChild, &mainMenu().options);
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 60));
  EXPECT_EQ(list().row, 2);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  OpenMenu(0, 0, 0);
  EXPECT_EQ(list().row, 2);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  OpenMenu(0, 0, 1);
  EXPECT_EQ(list().row, 0);
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// Cancel closes the menu's own window with the list; the menu ends as soon as it sees the list
// ended, without a decision.
TEST_F(MainMenuScreenTest, CancelEndsTheMenuWhenTheListHasEnded) {
  OpenMenu(0, 0, 1);
  OpenWindow(mainMenu().window, kMainMenuListKind);  // a frame shown behind the list
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().window); }, 40));
  Press(pad::kB);
  EXPECT_EQ(list().closing, 1);
  EXPECT_EQ(list().decided, 0);
  EXPECT_FALSE(IsWindowOpen(mainMenu().window));
  int frames_apart = -1;
  for (int i = 0; i < 40 && IsMainMenuAlive() != 0; ++i) {
    Frame();
    if (base::IsTaskAlive(list()) == 0) ++frames_apart;
  }
  EXPECT_EQ(IsMainMenuAlive(), 0);
  // The list ends in one frame's task pass; the menu, updated before its child, first sees that
  // in the next frame and ends in it, without starting anything.
  EXPECT_EQ(frames_apart, 1);
  EXPECT_EQ(mainMenu().state, 0);
  EXPECT_EQ(mainMenu().runningChild, nullptr);
}

// Over a running game the cursor passes over item 3, and no move reaches item 5.
TEST_F(MainMenuScreenTest, ModeOneSkipsTheSaveDataItemAndNeverReachesItemFive) {
  OpenMenu(0, 1, 1);
  EXPECT_EQ(list().listWindow.kind, kMainMenuOverGameListKind);
  std::vector<int32_t> rows;
  for (int i = 0; i < 6; ++i) {
    Press(pad::kDown);
    rows.push_back(list().row);
  }
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 4, 4, 4, 4}));
  for (int i = 0; i < 6; ++i) {
    Press(pad::kUp);
    rows.push_back(list().row);
  }
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 3), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 5), 0);
  // The options over a game have no auto-save row.
  list().row = 2;
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().options.listWindow); }, 40));
  EXPECT_EQ(mainMenu().options.lastRow, kOptionsOverGameLastRow);
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 60));
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// Item 4 makes the text roll the running child; when it has gone the list comes back.
TEST_F(MainMenuScreenTest, TheCreditsRunAsTheChild) {
  OpenMenu(1, 0, 1);
  list().row = kMainMenuCreditsItem;
  Tap(1, pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return mainMenu().state == 1; }, 40));
  EXPECT_EQ(mainMenu().runningChild, TextRollScreenObject());
  EXPECT_EQ(TextRollScreenObject()->sideMode, 1u);
  EXPECT_TRUE(base::IsTaskAlive(*TextRollScreenObject()));
  base::EndTask(*TextRollScreenObject());
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
  EXPECT_EQ(list().row, kMainMenuCreditsItem);
  Tap(1, pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// An item screen the task manager refuses sends the menu back to its list.
TEST_F(MainMenuScreenTest, ARefusedItemScreenLeadsBackToTheList) {
  OpenMenu(0, 0, 1);
  ASSERT_TRUE(base::StartTask(mainMenu().info, "already running"));  // listed: a second start is refused
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return mainMenu().state == 1; }, 40));
  EXPECT_EQ(mainMenu().runningChild, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return base::IsTaskListed(list()) != 0; }, 4));
  EXPECT_EQ(mainMenu().state, 0);
  base::EndTask(mainMenu().info);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(list().listWindow); }, 40));
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
}

// The music flag is the running configuration's sub-view byte: 0 whenever that screen does not
// run, whatever its byte holds.
TEST_F(MainMenuScreenTest, TheSettingsMusicFlagFollowsOnlyARunningConfiguration) {
  mainMenu().settings.subView = 1;
  SettingsScreenObject()->subView = 1;
  EXPECT_EQ(IsSettingsMusicFlagSet(0), 0);
  EXPECT_EQ(IsSettingsMusicFlagSet(1), 0);
  ASSERT_EQ(StartMainMenu(0, 2, 1), &mainMenu());
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().settings.listWindow); }, 40));
  EXPECT_EQ(IsSettingsMusicFlagSet(0), 0);  // the start cleared it
  mainMenu().settings.subView = 1;
  EXPECT_EQ(IsSettingsMusicFlagSet(0), 1);
  EXPECT_EQ(IsSettingsMusicFlagSet(1), 0);
  Press(pad::kBack);  // closes the sub-view
  EXPECT_EQ(IsSettingsMusicFlagSet(0), 0);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(mainMenu().settings.listWindow); }, 40));
  Press(pad::kA);
  ASSERT_TRUE(FramesUntil([&] { return IsMainMenuAlive() == 0; }, 40));
  mainMenu().settings.subView = 1;
  EXPECT_EQ(IsSettingsMusicFlagSet(0), 0);
}

}  // namespace
}  // namespace title::frontend
