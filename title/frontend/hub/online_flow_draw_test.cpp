// The draws of the online flow screens as journal tables: the online play menu, the match
// settings panel, the post-match menu, the players' names and the timed notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <string>
#include <string_view>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/title_values/game_values.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "testing/frontend/online_flow_fixture.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;
using test::frontend::JournalText;

std::vector<std::string> TextsOf(const std::vector<const JournalText*>& lines) {
  std::vector<std::string> out;
  for (const JournalText* t : lines) out.push_back(t->text);
  return out;
}

bool Rgb(const JournalText& t, uint8_t r, uint8_t g, uint8_t b) { return t.rgba[0] == r && t.rgba[1] == g && t.rgba[2] == b; }

class OnlineFlowDrawTest : public OnlinePlayMenuTest {
 protected:
  void OpenMenu() { OnlinePlayMenuTest::OpenMenu(&stats_); }
  void CloseMenu() {
    core::EndOnlinePlayMenu();
    ASSERT_TRUE(FramesUntil([&] { return core::IsOnlinePlayMenuAlive() == 0; }, 40));
  }
  std::vector<const JournalText*> Slot(int32_t slot) const { return journal().InSlot(slot); }
  // The status icon's sprite, placed by the part (the icon's resource is not loaded here).
  bool HasSpriteAt(uint32_t part) const {
    for (const auto& p : test::frontend::kHarnessScreenParts)
      if (p.id == part)
        for (const auto& q : journal().quads)
          if (q.kind == test::frontend::JournalQuad::kSprite && q.x == p.x + CurrentScreenLayout().lobbyIconOffset &&
              q.y == p.y + CurrentScreenLayout().lobbyIconOffset)
            return true;
    return false;
  }

  core::LocalPlayerBlockBytes stats_{};
};

// Match type 1: the title 344 and rows 0, 1, 2 and 4 one pitch apart (hidden row 3 leaves no gap),
// no information block. Match type 0: title 343, rows 0, 3 and 4 one pitch apart, the option's
// value 375 in green or 376 in white after its white label, the arrows only while row 3 is
// selected, and the information block.
TEST_F(OnlineFlowDrawTest, LobbyMenuRowsAndOption) {
  OpenMenu();
  auto lines = Slot(kOnlineTextSlot);
  EXPECT_EQ(TextsOf(lines), (std::vector<std::string>{"<344>", "<346>", "<347>", "<348>", "<420>"}))
      << journal().Table();
  ASSERT_EQ(lines.size(), 5u);
  const float pitch = lines[2]->y - lines[1]->y;
  EXPECT_GT(pitch, 0.0f);
  EXPECT_FLOAT_EQ(lines[4]->y - lines[3]->y, pitch);
  EXPECT_EQ(menu().arrows.arrowHandle0, 0u);
  CloseMenu();

  SetMatchType(0);
  OpenMenu();
  lines = Slot(kOnlineTextSlot);
  ASSERT_GE(lines.size(), 5u) << journal().Table();
  EXPECT_EQ(TextsOf({lines.begin(), lines.begin() + 5}),
            (std::vector<std::string>{"<343>", "<346>", "<374>", "<375>", "<420>"}));
  EXPECT_FLOAT_EQ(lines[2]->y - lines[1]->y, pitch);
  EXPECT_FLOAT_EQ(lines[4]->y - lines[2]->y, pitch);
  EXPECT_TRUE(Rgb(*lines[2], 255, 255, 255));
  EXPECT_TRUE(Rgb(*lines[3], kValueGreen[0], kValueGreen[1], kValueGreen[2]));
  EXPECT_GT(lines[3]->x, lines[2]->x);
  EXPECT_EQ(menu().arrows.arrowHandle0, 0u);
  Press(pad::kDown);
  Press(pad::kRight);
  const JournalText* value = journal().Find("<376>");
  ASSERT_NE(value, nullptr) << journal().Table();
  EXPECT_TRUE(Rgb(*value, 255, 255, 255));
  EXPECT_EQ(journal().Find("<375>"), nullptr);
  EXPECT_NE(menu().arrows.arrowHandle0, 0u);
  Press(pad::kDown);
  EXPECT_EQ(menu().arrows.arrowHandle0, 0u);
  EXPECT_EQ(menu().arrows.arrowHandle1, 0u);
}

// The information block of match type 0: the user's name (an empty one draws no line, the rest
// stays), the status icon by the record's matches and first places, and the record line, whose
// loss count holds wins to the matches.
TEST_F(OnlineFlowDrawTest, LobbyInformationBlock) {
  SetMatchType(0);
  struct Case {
    const char* what;
    uint32_t points, matches, wins, firsts;
    uint32_t icon;
    const char* record;
  };
  const Case cases[] = {
      {"11 of 11", 30, 11, 6, 11, 0x2011C, "30 11 6 5"},
      {"10 matches", 30, 10, 6, 10, 0x20119, "30 10 6 4"},
      {"no first places", 7, 40, 3, 0, 0x20119, "7 40 3 37"},
      {"more wins than matches", 7, 12, 20, 1, 0x2011A, "7 12 20 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rex::StoreBe32(stats_.data() + core::kStatsPointsOffset, c.points);
    rex::StoreBe32(stats_.data() + core::kStatsMatchesOffset, c.matches);
    rex::StoreBe32(stats_.data() + core::kStatsWinsOffset, c.wins);
    rex::StoreBe32(stats_.data() + core::kStatsMatchStartsOffset, c.firsts);
    OpenMenu();
    EXPECT_EQ(LobbyStatusIcon(&stats_), c.icon);
    EXPECT_TRUE(HasSpriteAt(608)) << journal().Table();
    // The record's values follow the legend, one text each, left to right under its headings.
    const auto& texts = journal().texts;
    const auto legend = std::find_if(texts.begin(), texts.end(), [](const JournalText& t) { return t.text == "<383>  <384>  <385>  <386>"; });
    ASSERT_NE(legend, texts.end()) << journal().Table();
    std::istringstream values(c.record);
    float left = legend->x;
    auto at = legend + 1;
    for (std::string value; values >> value; ++at) {
      ASSERT_NE(at, texts.end()) << journal().Table();
      EXPECT_EQ(at->text, value) << journal().Table();
      EXPECT_GT(at->y, legend->y);
      EXPECT_GE(at->x, left) << value;
      left = at->x;
    }
    const JournalText* name = journal().Find("Player0");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(Rgb(*name, 0, 0, 0));
    EXPECT_NE(journal().Find("<383>  <384>  <385>  <386>"), nullptr);
    CloseMenu();
  }
  xam_->SignIn(0, 0x0009000000000001ull, "", platform::xam::kSigninOnline, true);
  OpenMenu();
  EXPECT_EQ(menu().userName[0], 0);
  EXPECT_EQ(journal().Find("Player0"), nullptr);
  EXPECT_NE(journal().Find("<383>  <384>  <385>  <386>"), nullptr);
  EXPECT_TRUE(HasSpriteAt(608));
}

// Search mode hides row 6 and shows the wildcard 377 for every row but 5 (whose 375 is its
// default, in green); create mode shows every value at its default in green.
TEST_F(OnlineFlowDrawTest, OptionsPanelVariants) {
  struct Case {
    uint8_t mode;
    std::vector<std::string> values;
    std::vector<bool> green;
  };
  const Case cases[] = {
      {0, {"<377>", "<377>", "<377>", "<377>", "<377>", "<375>"}, {false, false, false, false, false, true}},
      {1, {"<352>", "<225>", "<248>", "<272>", "<372>", "<375>", "<360>"}, {true, true, true, true, true, true, true}},
  };
  const std::vector<std::string> labels = {"<351>", "<223>", "<246>", "<271>", "<371>", "<374>", "<359>"};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.mode});
    ASSERT_TRUE(StartLobbyOptionsPanel(panel(), c.mode));
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(panel().mainWindow); }, 40));
    Frame();
    const auto lines = Slot(kOnlineTextSlot);
    ASSERT_EQ(lines.size(), 1 + 2 * c.values.size()) << journal().Table();
    EXPECT_EQ(lines[0]->text, "<344>");
    for (size_t r = 0; r < c.values.size(); ++r) {
      EXPECT_EQ(lines[1 + 2 * r]->text, labels[r]);
      EXPECT_EQ(lines[2 + 2 * r]->text, c.values[r]);
      EXPECT_TRUE(Rgb(*lines[1 + 2 * r], 255, 255, 255));
      const bool green = Rgb(*lines[2 + 2 * r], kValueGreen[0], kValueGreen[1], kValueGreen[2]);
      EXPECT_EQ(green, c.green[r]) << r;
    }
    EXPECT_NE(panel().arrows.arrowHandle0 | panel().arrows.arrowHandle1, 0u);
    // The arrows flank the selected row's value (their span starts where the value does and is
    // as wide, and ends at part 93's x), on the middle of the row's text height (24); they
    // follow the selection down by one row pitch.
    for (int32_t moved = 0; moved < 2; ++moved) {
      SCOPED_TRACE(moved);
      const auto drawn = Slot(kOnlineTextSlot);
      ASSERT_EQ(drawn.size(), lines.size());
      const JournalText& value = *drawn[2 + 2 * static_cast<size_t>(panel().row)];
      const ListArrowsEx& arrows = panel().arrows;
      EXPECT_FLOAT_EQ(arrows.centreX - arrows.spanWidth * 0.5f, value.x);
      EXPECT_GT(arrows.spanWidth, 0.0f);
      EXPECT_FLOAT_EQ(arrows.centreX + arrows.spanWidth * 0.5f, test::frontend_widgets::Part(93).x);
      EXPECT_FLOAT_EQ(arrows.centreY, value.y + 24.0f * 0.5f);
      if (moved == 0) {
        const float first_row_y = arrows.centreY;
        const float row_pitch = lines[3]->y - lines[1]->y;  // read before the frame moves the journal
        Press(pad::kDown);
        EXPECT_FLOAT_EQ(panel().arrows.centreY - first_row_y, row_pitch);
      }
    }
    base::EndTask(panel());
    ASSERT_TRUE(FramesUntil([&] { return !base::IsTaskListed(panel()); }, 40));
  }
}

class PostMatchDrawTest : public OnlineFlowDrawTest {
 protected:
  PostMatchMenu& post() { return *PostMatchMenuObject(); }
  void OpenPost(const core::MatchPlayerListBytes* list) {
    ASSERT_EQ(core::StartMatchPlayersMenu(list), &post());
    ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(post().menuWindow); }, 40));
    Frame();
  }
};

// The countdown shows whole seconds with their unit while it runs (600 frames: "10 s", 59:
// "0 s") and nothing while no match waits.
TEST_F(PostMatchDrawTest, CountdownSeconds) {
  const auto list = PlayerList(2, 0);
  OpenPost(&list);
  EXPECT_EQ(journal().Find("10 s"), nullptr);
  PlantInvite(1);
  for (auto [before, shown] : {std::pair{601, "10 s"}, std::pair{60, "0 s"}}) {
    post().countdown = before;
    FramesUntil([&] { return IsWindowOpen(post().countdownWindow); }, 20);
    post().countdown = before;
    Frame();
    const JournalText* t = journal().Find(shown);
    ASSERT_NE(t, nullptr) << shown << "\n" << journal().Table();
    EXPECT_EQ(t->slot, kOnlineTextSlot);
  }
}

// A console that watched: rows 1, 2 and 4 with an empty line above row 4; the winner's label red,
// the loser's blue, each over a white copy; the names; no points outside scoring matches.
TEST_F(PostMatchDrawTest, RowsAndPlayers) {
  auto list = PlayerList(3, 2);
  rex::StoreBe32(list.data() + core::kMatchListRecordsOffset + core::kMatchRecordResultOffset,
          core::kMatchResultWinnerBit | (4u << core::kMatchResultPointsShift));
  OpenPost(&list);
  const JournalText* r1 = journal().Find("<400>");
  const JournalText* r2 = journal().Find("<402>");
  const JournalText* r4 = journal().Find("<405>");
  ASSERT_TRUE(r1 && r2 && r4) << journal().Table();
  EXPECT_EQ(journal().Find("<398>"), nullptr);
  EXPECT_EQ(journal().Find("<404>"), nullptr);
  EXPECT_FLOAT_EQ(r4->y - r2->y, 2 * (r2->y - r1->y));
  std::vector<const JournalText*> win, lose;
  for (const JournalText& t : journal().texts) {
    if (t.text == test::title_values::kStandardScreenValues.winnerLabel) win.push_back(&t);
    if (t.text == test::title_values::kStandardScreenValues.loserLabel) lose.push_back(&t);
  }
  ASSERT_EQ(win.size(), 2u) << journal().Table();
  ASSERT_EQ(lose.size(), 2u);
  EXPECT_TRUE(Rgb(*win[0], 255, 255, 255));
  EXPECT_TRUE(Rgb(*win[1], kWinnerRed[0], kWinnerRed[1], kWinnerRed[2]));
  EXPECT_TRUE(Rgb(*lose[1], kLoserBlue[0], kLoserBlue[1], kLoserBlue[2]));
  EXPECT_LT(win[1]->x, lose[1]->x);
  EXPECT_NE(journal().Find("N0"), nullptr);
  EXPECT_NE(journal().Find("N1"), nullptr);
  EXPECT_EQ(journal().Find("N2"), nullptr);
  EXPECT_EQ(journal().Find("+4"), nullptr);
}

// In a scoring match each of the two players' names has the points total (white, signed, from
// the points offset) and the points the last match gained (gold, bits 28 to 30 of the result
// word, ending at the gained-points offset) on the points line below it, at the points text size.
TEST_F(PostMatchDrawTest, PointsOfAScoringMatch) {
  struct Player {
    int32_t points;
    uint32_t result;
    const char* total;
    const char* gained;
  };
  const Player players[2] = {
      {1234, core::kMatchResultWinnerBit | (3u << core::kMatchResultPointsShift), "1234", "+3"},
      {-7, 6u << core::kMatchResultPointsShift, "-7", "+6"},
  };
  auto list = PlayerList(2, 0);
  for (uint32_t e = 0; e < 2; ++e) {
    uint8_t* record = list.data() + core::kMatchListRecordsOffset + e * core::kMatchPlayerRecordSize;
    rex::StoreBe32(record + core::kMatchRecordStatsOffset + core::kStatsPointsOffset,
                   static_cast<uint32_t>(players[e].points));
    rex::StoreBe32(record + core::kMatchRecordResultOffset, players[e].result | 0x0FFFFFFFu);
  }
  SetPlayMode(board::kPlayModeOnline);
  core::GetGameFlow().match_request[core::kMatchRequestStatsTrackedByte] = 1;
  OpenPost(&list);
  const ScreenLayout& layout = CurrentScreenLayout();
  // How wide a text is at the points text size.
  auto points_width = [&](std::string_view text) {
    TextElement element;
    InitTextElement(element);
    ApplyTextFont(element, kOnlineTitleFont);
    SetTextSize(element, layout.pointsTextWidth, layout.pointsTextHeight);
    TextStyle style;
    InitTextStyle(style);
    style.element = &element;
    TextExtent extent;
    return MeasureTextString(extent, style, text.data(), static_cast<int32_t>(text.size()), 0.0f).width;
  };
  for (uint32_t e = 0; e < 2; ++e) {
    SCOPED_TRACE(players[e].total);
    const JournalText* name = journal().Find(e == 0 ? "N0" : "N1");
    const JournalText* total = journal().Find(players[e].total);
    const JournalText* gained = journal().Find(players[e].gained);
    ASSERT_TRUE(name && total && gained) << journal().Table();
    // From the point of the player's name part.
    float x = 0.0f, y = 0.0f;
    for (const auto& part : test::frontend::kHarnessScreenParts) {
      if (part.id == kPlayerNameParts[e]) {
        x = part.x;
        y = part.y;
      }
    }
    EXPECT_FLOAT_EQ(name->x, x + layout.playerNameOffset);
    EXPECT_FLOAT_EQ(name->y, y);
    EXPECT_FLOAT_EQ(total->x, x + layout.pointsOffset);
    EXPECT_FLOAT_EQ(total->y, y + layout.pointsLineOffset);
    EXPECT_FLOAT_EQ(gained->x + points_width(players[e].gained), x + layout.gainedPointsOffset);
    EXPECT_FLOAT_EQ(gained->y, y + layout.pointsLineOffset);
    for (const JournalText* t : {total, gained}) {
      EXPECT_FLOAT_EQ(t->width, layout.pointsTextWidth);
      EXPECT_FLOAT_EQ(t->height, layout.pointsTextHeight);
      EXPECT_EQ(t->rgba[3], 255);
    }
    EXPECT_TRUE(Rgb(*total, 255, 255, 255));
    EXPECT_TRUE(Rgb(*gained, kGainedGold[0], kGainedGold[1], kGainedGold[2]));
  }
  // Outside a scoring match: the same players without their points.
  core::GetGameFlow().match_request[core::kMatchRequestStatsTrackedByte] = 0;
  Frame();
  ASSERT_NE(journal().Find("N1"), nullptr);
  for (const Player& p : players) {
    EXPECT_EQ(journal().Find(p.total), nullptr);
    EXPECT_EQ(journal().Find(p.gained), nullptr);
  }
}

// A drawn match (neither of the two players won) labels nobody a loser: no result label, the
// names still there.
TEST_F(PostMatchDrawTest, ADrawLabelsNobody) {
  const auto list = PlayerList(2, 0);
  OpenPost(&list);
  for (const JournalText& t : journal().texts) {
    EXPECT_NE(t.text, test::title_values::kStandardScreenValues.winnerLabel);
    EXPECT_NE(t.text, test::title_values::kStandardScreenValues.loserLabel);
  }
  EXPECT_NE(journal().Find("N0"), nullptr) << journal().Table();
  EXPECT_NE(journal().Find("N1"), nullptr);
}

// The overlay prints one name per entry, at most two; the layout item follows the display mode.
TEST_F(OnlineFlowDrawTest, MatchNames) {
  EXPECT_EQ(MatchNameLayoutItem(0), 709u);
  EXPECT_EQ(MatchNameLayoutItem(1), 708u);
  EXPECT_EQ(MatchNameLayoutItem(2), 708u);
  const std::vector<std::vector<std::string>> want = {{}, {"N0"}, {"N0", "N1"}, {"N0", "N1"}};
  for (uint8_t count = 0; count < 4; ++count) {
    SCOPED_TRACE(int{count});
    const auto list = PlayerList(count, 0);
    ASSERT_NE(core::StartMatchPlayerList(&list), nullptr);
    Frames(2);
    EXPECT_EQ(TextsOf(Slot(kNameTextSlot)), want[count]) << journal().Table();
    if (count >= 2) {
      // Each name is centred on its own place: the first on the first name position, the second
      // on the second.
      MatchNameOverlay& overlay = *MatchNameOverlayObject();
      overlay.firstName[0] = 400.0f;
      overlay.firstName[1] = 100.0f;
      overlay.secondName[0] = 880.0f;
      overlay.secondName[1] = 140.0f;
      Frame();
      const auto names = Slot(kNameTextSlot);
      ASSERT_EQ(names.size(), 2u);
      for (size_t i = 0; i < 2; ++i) {
        const float centre = i == 0 ? 400.0f : 880.0f;
        EXPECT_LT(names[i]->x, centre) << i;
        EXPECT_FLOAT_EQ(names[i]->y, i == 0 ? 100.0f : 140.0f) << i;
      }
      EXPECT_FLOAT_EQ(400.0f - names[0]->x, 880.0f - names[1]->x);  // "N0" and "N1" are as wide
    }
    core::EndMatchPlayerList();
    ASSERT_TRUE(FramesUntil([] { return core::IsMatchPlayerListAlive() == 0; }, 10));
  }
}

// The names sit on the parts of the layout the display mode picks: 704 and 705 of layout 709 on
// display mode 0; layout 708 on display mode 1 lacks part 705, so the second name keeps the
// place it had from the start before.
TEST_F(OnlineFlowDrawTest, MatchNamesSitOnTheLayoutsParts) {
  struct Case {
    int32_t mode;
    float first[2], second[2];
  };
  const Case cases[] = {{0, {400.0f, 100.0f}, {880.0f, 140.0f}}, {1, {320.0f, 600.0f}, {880.0f, 140.0f}}};
  const auto list = PlayerList(2, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    live::GetStorageState().slots[0].SetOption(0, c.mode);
    ASSERT_NE(core::StartMatchPlayerList(&list), nullptr);
    Frames(2);
    const MatchNameOverlay& overlay = *MatchNameOverlayObject();
    EXPECT_EQ(overlay.firstName[0], c.first[0]);
    EXPECT_EQ(overlay.firstName[1], c.first[1]);
    EXPECT_EQ(overlay.secondName[0], c.second[0]);
    EXPECT_EQ(overlay.secondName[1], c.second[1]);
    const auto names = Slot(kNameTextSlot);
    ASSERT_EQ(names.size(), 2u) << journal().Table();
    EXPECT_FLOAT_EQ(names[0]->y, c.first[1]);
    EXPECT_FLOAT_EQ(names[1]->y, c.second[1]);
    EXPECT_LT(names[0]->x, c.first[0]);  // centred: "N0" and "N1" are as wide
    EXPECT_FLOAT_EQ(c.first[0] - names[0]->x, c.second[0] - names[1]->x);
    core::EndMatchPlayerList();
    ASSERT_TRUE(FramesUntil([] { return core::IsMatchPlayerListAlive() == 0; }, 10));
  }
  live::GetStorageState().slots[0].SetOption(0, live::kDefaultStoredOptions[0]);
}

// A notice longer than the text area wraps into several lines, the block centred between the
// area's corners (parts 91 and 92); a short one is one line centred the same way; nothing is drawn
// while the window opens.
TEST_F(OnlineFlowDrawTest, TimedNoticeWrapsAndCentres) {
  const auto top = test::frontend_widgets::Part(91);
  const auto bottom = test::frontend_widgets::Part(92);
  const float centre = (top.y + bottom.y) * 0.5f;
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  std::vector<float> block_heights;
  for (const std::string& text : {std::string("short"), words}) {
    SetMessageText(kTimedNoticeTextId, text.c_str());
    core::StartTimedNotice();
    Frame();
    EXPECT_TRUE(Slot(kNoticeTextSlot).empty());
    ASSERT_TRUE(FramesUntil([] { return IsWindowOpen(TimedNoticeObject()->noticeWindow); }, 20));
    Frame();
    const auto lines = Slot(kNoticeTextSlot);
    ASSERT_EQ(lines.size(), 1u) << journal().Table();
    EXPECT_EQ(lines[0]->text.substr(0, 5), text.substr(0, 5));
    EXPECT_FLOAT_EQ(lines[0]->x, top.x);
    EXPECT_EQ(lines[0]->rgba[3], 255);
    block_heights.push_back(2.0f * (centre - lines[0]->y));  // the block's top is centred
    core::EndTimedNotice();
    ASSERT_TRUE(FramesUntil([] { return !base::IsTaskListed(*TimedNoticeObject()); }, 20));
  }
  EXPECT_NEAR(block_heights[0], CurrentScreenLayout().onlineSmallTextHeight, 0.5f);
  EXPECT_GE(block_heights[1], 3 * CurrentScreenLayout().onlineSmallTextHeight);  // wrapped into several lines
  EXPECT_LE(block_heights[1], bottom.y - top.y);
}

}  // namespace
}  // namespace title::frontend
