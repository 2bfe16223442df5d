// The post-match player menu: its rows by the console's slot, the player each row selects, the
// gamer card and review it opens, continue, and the countdown while another match waits.
#include <gtest/gtest.h>

#include "title/frontend/hub/online_flow_constants.h"
#include "testing/frontend/online_flow_fixture.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class PostMatchMenuTest : public OnlineFlowTest {
 protected:
  void SetUp() override {
    OnlineFlowTest::SetUp();
    live::ConstructSystemUiRequest();
  }
  void TearDown() override {
    if (live::SystemUiRequestObject() != nullptr && base::IsTaskListed(*live::SystemUiRequestObject()))
      base::EndTask(*live::SystemUiRequestObject());
    OnlineFlowTest::TearDown();
    live::DestroySystemUiRequest();
  }
  PostMatchMenu& menu() { return *PostMatchMenuObject(); }
  void Open(const core::MatchPlayerListBytes* list) {
    ASSERT_EQ(core::StartMatchPlayersMenu(list), &menu());
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(menu().menuWindow); }, 40));
    Frame();
  }
  // The id at the start of the record the menu's row selects.
  uint64_t SelectedId() {
    const uint8_t* r = core::GetSelectedPlayerRecord();
    uint64_t id = 0;
    for (int i = 0; i < 8; ++i) id = (id << 8) | r[i];
    return id;
  }
  void Close() {
    core::EndMatchPlayersMenu();
    ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuAlive() == 0; }, 40));
  }
};

// The cursor starts on continue; a console that played offers rows 0, 3 and 4, with the other
// player selected on rows 0 and 3; one that watched (or no list) rows 1, 2 and 4, rows 1 and 2
// selecting players 0 and 1; a player beyond the count is the zero id.
TEST_F(PostMatchMenuTest, RowsBySlot) {
  struct Case {
    const char* what;
    int count, own;  // count -1: no list
    std::vector<int32_t> rows_up;  // the rows pressing up visits from row 4
    std::vector<uint64_t> ids;     // the selected player on each of them
  };
  const Case cases[] = {
      {"own slot 0", 2, 0, {3, 0, 0}, {0x101, 0x101, 0x101}},
      {"own slot 1", 2, 1, {3, 0, 0}, {0x100, 0x100, 0x100}},
      {"watching", 3, 2, {2, 1, 1}, {0x101, 0x100, 0x100}},
      {"one player, own slot 0", 1, 0, {3, 0, 0}, {0, 0, 0}},
      {"no list", -1, 0, {2, 1, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto list = PlayerList(static_cast<uint8_t>(c.count < 0 ? 0 : c.count), static_cast<uint8_t>(c.own));
    Open(c.count < 0 ? nullptr : &list);
    EXPECT_EQ(menu().row, kPostMatchContinueRow);
    EXPECT_EQ(menu().menuWindow.kind, kPostMatchListWindowKind);
    EXPECT_EQ(menu().countdownWindow.kind, kPostMatchCountdownWindowKind);
    for (size_t i = 0; i < c.rows_up.size(); ++i) {
      Press(pad::kUp);
      EXPECT_EQ(menu().row, c.rows_up[i]) << i;
      EXPECT_EQ(SelectedId(), c.ids[i]) << i;
    }
    Close();
  }
}

// Rows 0 to 2 open the gamer card, row 3 the review of the selected player; continue closes the
// menu decided.
TEST_F(PostMatchMenuTest, ConfirmOpensCardsAndContinues) {
  const auto list = PlayerList(2, 0);
  Open(&list);
  live::SystemUiRequest& ui = *live::SystemUiRequestObject();
  for (auto [row, kind] : {std::pair{3, live::kSystemUiPlayerReview}, std::pair{0, live::kSystemUiGamerCard}}) {
    while (menu().row > row) Press(pad::kUp);
    Press(pad::kA);
    EXPECT_TRUE(base::IsTaskListed(ui)) << row;
    EXPECT_EQ(ui.kind, kind);
    EXPECT_EQ(ui.target, 0x101u);
    EXPECT_EQ(menu().decided, 0);
    base::EndTask(ui);
    ASSERT_TRUE(FramesUntil([&] { return live::IsSystemUiTaskIdle() != 0; }, 10));
  }
  while (menu().row < kPostMatchContinueRow) Press(pad::kDown);
  Press(pad::kA);
  EXPECT_EQ(menu().decided, 1);
  EXPECT_EQ(menu().closing, 1);
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuFinishing(); }, 40));
  EXPECT_TRUE(core::WasMatchPlayersMenuDecided());
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuAlive() == 0; }, 40));
}

// Back leaves the match: the menu closes undecided, from whatever row.
TEST_F(PostMatchMenuTest, BackLeavesTheMatch) {
  const auto list = PlayerList(2, 1);
  Open(&list);
  EXPECT_FALSE(core::WasMatchPlayersMenuDecided());
  Press(pad::kUp);
  Press(pad::kB);
  EXPECT_EQ(menu().closing, 1);
  EXPECT_EQ(menu().decided, 0);
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuFinishing(); }, 40));
  EXPECT_FALSE(core::WasMatchPlayersMenuDecided());
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuAlive() == 0; }, 40));
}

// With an invite waiting the countdown runs 600 updates and the next one closes the menu;
// updates without a waiting invite, and those while a system screen is open, do not count.
TEST_F(PostMatchMenuTest, CountdownCountsOnlyWhileAMatchWaits) {
  const auto list = PlayerList(2, 0);
  Open(&list);
  Frames(5);
  EXPECT_EQ(menu().countdown, kPostMatchCountdown);
  EXPECT_EQ(menu().countdownWindow.shown, 0);
  PlantInvite(1);
  Frames(100);
  EXPECT_EQ(menu().countdown, kPostMatchCountdown - 100);
  EXPECT_EQ(menu().countdownWindow.shown, 1);
  ClearInvite();
  Frames(50);
  EXPECT_EQ(menu().countdown, kPostMatchCountdown - 100);
  EXPECT_EQ(menu().countdownWindow.shown, 0);
  // A gamer card open on top: the menu stands still.
  PlantInvite(1);
  Press(pad::kUp);
  const int32_t before_card = menu().countdown;
  Press(pad::kA);
  ASSERT_FALSE(live::IsSystemUiTaskIdle());
  const int32_t at_card = menu().countdown;
  EXPECT_LE(before_card - at_card, 1);
  Frames(40);
  EXPECT_EQ(menu().countdown, at_card);
  base::EndTask(*live::SystemUiRequestObject());
  ASSERT_TRUE(FramesUntil([&] { return live::IsSystemUiTaskIdle() != 0; }, 10));
  ASSERT_TRUE(FramesUntil([&] { return menu().countdown == 0; }, kPostMatchCountdown));
  EXPECT_EQ(menu().closing, 0);
  Frame();
  EXPECT_EQ(menu().closing, 1);
  EXPECT_EQ(menu().decided, 1);
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuAlive() == 0; }, 40));
}

// Without a signed-in user the menu ends at once; its start ends the overlay and the leave
// watcher.
TEST_F(PostMatchMenuTest, StartEndsTheMatchTasksAndNeedsAUser) {
  const auto list = PlayerList(2, 3);
  ASSERT_NE(core::StartMatchPlayerList(&list), nullptr);
  ASSERT_NE(core::StartMatchLeaveWatch(0), nullptr);
  Frame();
  SetActiveUser(-1, false);
  ASSERT_EQ(core::StartMatchPlayersMenu(&list), &menu());
  Frame();
  EXPECT_EQ(menu().closing, 1);
  ASSERT_TRUE(FramesUntil([&] { return core::IsMatchPlayersMenuAlive() == 0; }, 40));
  EXPECT_EQ(core::IsMatchPlayerListAlive(), 0);
  EXPECT_FALSE(base::IsTaskAlive(*MatchQuitPromptObject()));
}

}  // namespace
}  // namespace title::frontend
