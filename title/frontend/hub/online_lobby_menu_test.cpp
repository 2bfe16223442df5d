// The online play menu and its match settings panel as the player drives them, and the match
// request the flow builds from their choice.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "title/frontend/hub/online_flow_constants.h"
#include "testing/frontend/online_flow_fixture.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class OnlineLobbyMenuTest : public OnlinePlayMenuTest {
 protected:
  void Open() { OpenMenu(&core::GetGameFlow().local_player_block); }
  bool UntilEnded() {
    return FramesUntil([&] { return core::IsOnlinePlayMenuAlive() == 0; }, 60);
  }
  bool UntilPanelOpen() {
    return FramesUntil([&] { return IsWindowOpen(panel().mainWindow); }, 40);
  }
  void AnswerQuit(bool first) {
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().quitDialog.boxWindow); }, 40));
    if (first) Press(pad::kUp);
    Press(pad::kA);
  }
};

// Match type 0 offers rows 0, 3 and 4 (the option on row 3, switched with left and right, its
// arrows following; confirm there does nothing); match type 1 offers 0, 1, 2 and 4 and leaves
// the option as it was.
TEST_F(OnlineLobbyMenuTest, RowsFollowTheMatchType) {
  SetMatchType(0);
  Open();
  EXPECT_EQ(menu().menuWindow.kind, kLobbyMenuRankedWindowKind);
  EXPECT_EQ(std::string(menu().userName), "Player0");
  std::vector<int32_t> rows = {menu().row};
  for (int i = 0; i < 3; ++i) Press(pad::kDown), rows.push_back(menu().row);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 3, 4, 4}));
  Press(pad::kUp);
  ASSERT_EQ(menu().row, 3);
  EXPECT_EQ(menu().arrows.arrowEnabled0, 0);
  EXPECT_EQ(menu().arrows.arrowEnabled1, 1);
  Press(pad::kRight);
  EXPECT_EQ(menu().column, 1);
  EXPECT_EQ(menu().arrows.arrowEnabled0, 1);
  EXPECT_EQ(menu().arrows.arrowEnabled1, 0);
  Press(pad::kRight);
  EXPECT_EQ(menu().column, 1);
  Press(pad::kA);
  Frames(3);
  EXPECT_TRUE(IsWindowOpen(menu().menuWindow));
  EXPECT_FALSE(core::WasOnlinePlayMenuDecided());
  core::EndOnlinePlayMenu();
  ASSERT_TRUE(UntilEnded());

  SetMatchType(1);
  menu().row = 0;
  Open();
  EXPECT_EQ(menu().menuWindow.kind, kLobbyMenuWindowKind);
  rows = {menu().row};
  for (int i = 0; i < 4; ++i) Press(pad::kDown), rows.push_back(menu().row);
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 4, 4}));
  EXPECT_EQ(menu().column, 1);
}

// Cancel asks the quit question (675, or 674 for match type 0) over the menu, which stays open
// without its cursor: the second answer goes back to the menu where it was, the first ends it
// without a decision; cancel does not answer it.
TEST_F(OnlineLobbyMenuTest, CancelAsksTheQuitQuestion) {
  for (uint32_t type : {1u, 0u}) {
    SCOPED_TRACE(type);
    SetMatchType(type);
    core::ResetOnlinePlayMenu();
    Open();
    Press(pad::kDown);
    const int32_t row = menu().row;
    Press(pad::kB);
    EXPECT_EQ(menu().child, &menu().quitDialog);
    ASSERT_NE(menu().quitDialog.message, nullptr);
    EXPECT_EQ(std::string(menu().quitDialog.message), type == 1 ? "<675>" : "<674>");
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().quitDialog.boxWindow); }, 40));
    EXPECT_TRUE(IsWindowOpen(menu().menuWindow));
    EXPECT_EQ(menu().menuWindow.cursorPlaced, 0);
    Frame();
    EXPECT_TRUE(IsSceneObjectHidden(menu().menuWindow.cursorNode));
    AnswerQuit(false);
    ASSERT_TRUE(FramesUntil([&] { return menu().child == nullptr; }, 40));
    EXPECT_TRUE(IsWindowOpen(menu().menuWindow));
    EXPECT_EQ(menu().row, row);
    Press(pad::kB);
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().quitDialog.boxWindow); }, 40));
    Press(pad::kB);  // only confirm answers the question
    Frames(3);
    EXPECT_EQ(menu().child, &menu().quitDialog);
    EXPECT_TRUE(IsWindowOpen(menu().quitDialog.boxWindow));
    AnswerQuit(false);
    ASSERT_TRUE(FramesUntil([&] { return menu().child == nullptr; }, 40));
    EXPECT_EQ(menu().row, row);
    Press(pad::kB);
    AnswerQuit(true);
    ASSERT_TRUE(UntilEnded());
    EXPECT_FALSE(core::WasOnlinePlayMenuDecided());
  }
}

// Rows 1 and 2 run the settings panel in search and create mode in the menu's place: its cancel
// opens the menu again undecided, its confirm ends the menu with a decision; the next start,
// with the panel still decided, goes straight back into the panel in the row's mode.
TEST_F(OnlineLobbyMenuTest, SettingsPanelRunsInTheMenusPlace) {
  Open();
  Press(pad::kDown);
  Press(pad::kA);
  ASSERT_TRUE(UntilPanelOpen());
  EXPECT_EQ(menu().child, &panel());
  EXPECT_EQ(panel().mode, 0);
  EXPECT_EQ(panel().mainWindow.kind, kLobbyOptionsSearchWindowKind);
  EXPECT_EQ(panel().rowDisabled[6], 2);
  EXPECT_FALSE(IsWindowOpen(menu().menuWindow));
  Press(pad::kB);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().menuWindow); }, 60));
  EXPECT_FALSE(core::WasOnlinePlayMenuDecided());

  Press(pad::kDown);
  ASSERT_EQ(menu().row, 2);
  Press(pad::kA);
  ASSERT_TRUE(UntilPanelOpen());
  EXPECT_EQ(panel().mode, 1);
  EXPECT_EQ(panel().mainWindow.kind, kLobbyOptionsCreateWindowKind);
  EXPECT_EQ(panel().rowDisabled[6], 0);
  Press(pad::kA);
  ASSERT_TRUE(UntilEnded());
  EXPECT_TRUE(core::WasOnlinePlayMenuDecided());
  EXPECT_EQ(menu().proceed, 1);

  ASSERT_EQ(core::StartOnlinePlayMenu(&core::GetGameFlow().local_player_block), &menu());
  Frame();
  EXPECT_EQ(menu().child, &panel());
  EXPECT_EQ(panel().mode, 1);
  ASSERT_TRUE(UntilPanelOpen());
  EXPECT_TRUE(IsWindowHidden(menu().menuWindow));
}

// Row 0 ends the menu decided.
TEST_F(OnlineLobbyMenuTest, QuickMatchDecides) {
  Open();
  Press(pad::kA);
  ASSERT_TRUE(UntilEnded());
  EXPECT_TRUE(core::WasOnlinePlayMenuDecided());
  core::ResetOnlinePlayMenu();
  EXPECT_FALSE(core::WasOnlinePlayMenuDecided());
}

// A change of mode reloads the seven values (search: one above each maximum, setting 5 at 0);
// a start in the same mode keeps the player's values.
TEST_F(OnlineLobbyMenuTest, PanelModeChangeReloadsValues) {
  ASSERT_TRUE(StartLobbyOptionsPanel(panel(), 0));
  EXPECT_EQ(panel().values, (std::array<int32_t, 7>{5, 4, 4, 4, 2, 0, 8}));
  base::EndTask(panel());
  Frames(2);
  ASSERT_TRUE(StartLobbyOptionsPanel(panel(), 1));
  EXPECT_EQ(panel().values, kMatchSettingCreateDefaults);
  panel().values[3] = 2;
  base::EndTask(panel());
  Frames(2);
  ASSERT_TRUE(StartLobbyOptionsPanel(panel(), 1));
  EXPECT_EQ(panel().values[3], 2);
  base::EndTask(panel());
  Frames(2);
}

// Lowering setting 0 lowers setting 6 to at most its value + 1 at once; entering row 6 clamps
// the column the same way; without logon row 0 holds setting 0 at 0.
TEST_F(OnlineLobbyMenuTest, SettingSixFollowsSettingZero) {
  panel().values = {3, 1, 1, 0, 0, 0, 4};
  ASSERT_TRUE(StartLobbyOptionsPanel(panel(), 1));
  ASSERT_TRUE(UntilPanelOpen());
  Frame();
  EXPECT_EQ(panel().column, 3);
  EXPECT_EQ(panel().lastColumn, 4);
  Press(pad::kLeft);
  Press(pad::kLeft);
  EXPECT_EQ(panel().values[0], 1);
  EXPECT_EQ(panel().values[6], 2);
  for (int i = 0; i < 6; ++i) Press(pad::kDown);
  ASSERT_EQ(panel().row, 6);
  EXPECT_EQ(panel().column, 2);
  EXPECT_EQ(panel().lastColumn, 2);
  Press(pad::kRight);
  EXPECT_EQ(panel().values[6], 2);

  xam_->logon_state = platform::xam::kLogonStateOffline;
  for (int i = 0; i < 6; ++i) Press(pad::kUp);
  ASSERT_EQ(panel().row, 0);
  EXPECT_EQ(panel().values[0], 0);
  EXPECT_EQ(panel().lastColumn, 0);
  Press(pad::kRight);
  EXPECT_EQ(panel().values[0], 0);
  EXPECT_EQ(panel().line1TextId, kLobbyOptionsNoLogonHelp);
  base::EndTask(panel());
  Frames(2);
}

// The request from every kind of choice, as bytes: the defaults with the case's changes.
TEST_F(OnlineLobbyMenuTest, MatchRequestBytes) {
  struct Case {
    const char* what;
    uint32_t type;
    int32_t row, column;
    std::array<int32_t, 7> values;
    int32_t invite_user;  // -1: none
    bool logon;
    std::map<uint32_t, uint8_t> changes;
  };
  const std::array<int32_t, 7> kCreate = {0, 1, 1, 0, 0, 0, 0};
  const Case cases[] = {
      {"quick", 1, 0, 0, kCreate, -1, true, {{0, 1}, {29, 1}, {32, 1}}},
      {"search, concrete and wildcard values", 1, 1, 0, {2, 4, 1, 3, 2, 1, 8}, -1, true,
       {{0, 1}, {29, 1}, {12, 2}, {20, 2}, {14, 1}, {22, 1}, {15, 3}, {23, 3}, {17, 1}, {25, 1}}},
      {"search, every setting a wildcard", 1, 1, 0, {5, 4, 4, 4, 2, 0, 8}, -1, true, {{0, 1}, {29, 1}}},
      {"create", 1, 2, 0, {4, 3, 2, 1, 1, 1, 5}, -1, true,
       {{0, 1}, {28, 1}, {2, 4}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}, {8, 1}, {9, 1}}},
      {"create above the limits", 1, 2, 0, {9, 9, 9, 9, 9, 9, 9}, -1, true,
       {{0, 1}, {28, 1}, {2, 4}, {3, 7}, {4, 4}, {5, 3}, {6, 3}, {7, 3}, {8, 1}, {9, 1}}},
      {"the active user's invite", 1, 2, 0, {4, 3, 2, 1, 1, 1, 5}, 0, true, {{0, 1}, {31, 1}}},
      {"another user's invite", 1, 0, 0, kCreate, 1, true, {{0, 1}, {29, 1}, {32, 1}}},
      {"match type 0, row 0", 0, 0, 0, {4, 3, 2, 1, 1, 1, 5}, 0, true, {{28, 1}, {29, 1}, {30, 1}, {32, 1}}},
      {"match type 0, row 4, option 1", 0, 4, 1, kCreate, -1, true,
       {{28, 1}, {29, 1}, {30, 1}, {9, 1}, {17, 1}, {25, 1}}},
      {"without logon", 1, 0, 0, kCreate, -1, false, {{0, 1}, {29, 1}, {32, 1}, {20, 0}}},
      {"create without logon", 1, 2, 0, {4, 3, 2, 1, 1, 1, 5}, -1, false,
       {{0, 1}, {28, 1}, {2, 4}, {3, 5}, {4, 4}, {5, 3}, {6, 2}, {7, 1}, {8, 1}, {9, 1}, {20, 0}}},
  };
  core::MatchRequest defaults{};
  defaults[1] = 2;
  defaults[5] = defaults[6] = 1;
  for (uint32_t i = 0; i < 5; ++i) defaults[20 + i] = static_cast<uint8_t>(kMatchSettingMaximum[i]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMatchType(c.type);
    xam_->logon_state = c.logon ? platform::xam::kLogonStateOnline : platform::xam::kLogonStateOffline;
    ClearInvite();
    if (c.invite_user >= 0) PlantInvite(c.invite_user);
    menu().row = c.row;
    menu().column = c.column;
    panel().values = c.values;
    core::MatchRequest request;
    request.fill(0xEE);
    core::BuildMatchRequest(request);
    core::MatchRequest want = defaults;
    for (auto [at, value] : c.changes) want[at] = value;
    EXPECT_EQ(request, want);
  }
}

}  // namespace
}  // namespace title::frontend
