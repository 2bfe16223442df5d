// The online screens' drawing, frame by frame on the screen harness: the queued texts, icons
// and bars of each screen state, the one-prompt rule across the four screens, and the widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/archive/boot_title_folder.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/net_title/recording_peers.h"
#include "title/core/app/app.h"
#include "title/frontend/scene_toolkit.h"
#include "title/net/lobby/online_lobby.h"
#include "testing/net_title/online_screens_fixture.h"
#include "title/net/match/match_frame_state.h"
#include "testing/title_values/net_values.h"
#include "title/net/net_constants.h"
#include "title/sound/manager/sound_manager.h"

namespace title::net {
namespace {

// The values the harness installs.
const NetTitleValues& Net() { return test::title_values::StandardNetValues(); }

using test::frontend::JournalQuad;
using test::frontend::JournalText;

// --- the widgets ------------------------------------------------------------------------------------

// The smallest link time that converts to `delay` frames.
uint32_t LinkTimeFor(int32_t delay) {
  // Counting up from zero makes the first match the smallest. The result depends on the net values
  // in force when it is called, so a caller outside the harness must install them first.
  for (uint32_t t = 0; t < 100000; ++t) {
    if (LinkTimeToDelayFrames(t) == delay) return t;
  }
  // ADD_FAILURE records a failure without leaving the function, which has to return a value. The
  // caller carries on with 0, so its own expectation may fail as well.
  ADD_FAILURE() << "no link time gives " << delay;
  return 0;
}

TEST(OnlineScreenWidgets, IconTables) {
  // This test has no fixture to install the values, so the scope object has to live until the last
  // conversion below.
  ScopedNetTitleValues values(&Net());  // the delay rule the glyphs follow
  struct Delay {
    int32_t delay;
    uint32_t icon;
  };
  // The cases sit on the borders between icons: 5 and 6 frames share one, 7 and 8 the next, while
  // 4 and 9 fall just outside those pairs.
  for (const Delay c : {Delay{4, 0x20120}, Delay{5, 0x2011F}, Delay{6, 0x2011F}, Delay{7, 0x2011E}, Delay{8, 0x2011E},
                        Delay{9, 0x2011D}}) {
    EXPECT_EQ(SelectOnlineMenuGlyph(LinkTimeFor(c.delay)), c.icon) << c.delay;
  }
  // 0xFFFF is matched before any conversion and has an icon of its own. The screen tests below use
  // it as the latency of a player who has not been measured.
  EXPECT_EQ(SelectOnlineMenuGlyph(0xFFFF), 0x20121u);
  EXPECT_EQ(SelectOnlineMenuGlyph(0xFFFE), 0x2011Du);  // any other value is converted
  // The low 16 bits here are also 0xFFFF, so this shows that the whole 32-bit value is compared
  // and not a truncated one.
  EXPECT_EQ(SelectOnlineMenuGlyph(0x1FFFF), 0x2011Du);
}

// --- the screens ----------------------------------------------------------------------------------------

// The harness's layout: rows from part 611 (300, 300) with part 612 40 below.
constexpr float kRowX = 300.0f;
// Row r starts at 300 + 40 * r, so the sixth and last row, r = 5, is at 500.
constexpr float kRowY = 300.0f;
constexpr float kPitch = 40.0f;

// The tests set up state through S() and C(), draw one frame with DrawFrame and then read the
// journal of what was queued. DrawFrame's optional last argument is the value promptDrawn has when
// the draw begins; 1 stands for a prompt already drawn by an earlier screen.
class OnlineScreensTest : public OnlineScreensFixture<test::frontend::FrontEndHarness> {
 protected:
  // The base version returns a bool; asserting on it here puts the check in one place. A fatal
  // assertion leaves only this helper, so the test body still runs on after a failure.
  void OpenFully(uint32_t window, int32_t kind) { ASSERT_TRUE(OnlineScreensFixture::OpenFully(window, kind)); }
  std::vector<std::string> Slot(int32_t slot) const {
    std::vector<std::string> out;
    // The texts are copied in journal order, so comparing the result with a list also checks the
    // drawing order.
    for (const JournalText* t : journal().InSlot(slot)) out.push_back(t->text);
    return out;
  }
  bool Has(const std::string& text) const { return journal().Find(text) != nullptr; }
  // The pointers lead into the journal's own storage, so use them before the next frame is drawn.
  std::vector<const JournalQuad*> Quads(JournalQuad::Kind kind) const {
    std::vector<const JournalQuad*> out;
    for (const JournalQuad& q : journal().quads) {
      if (q.kind == kind) out.push_back(&q);
    }
    return out;
  }
  std::vector<uint32_t> SpriteIds() const { return Icons(); }
};

// --- the status box --------------------------------------------------------------------------------------

TEST_F(OnlineScreensTest, StatusBoxTextByStepAndSettingsAndItsPrompt) {
  // In these rows LAN wins with 727 even when every other setting is on. Step 5 without quick
  // match also gives 727. The rest follow the background search: 678 when it is set, 677 when it
  // is clear, as in the step 5 row with quick match.
  struct Case {
    uint32_t step;
    uint8_t lan, host, background, quick;
    int32_t message;
  };
  OpenFully(kWindowStatus, 38);
  for (const Case c : {Case{1, 1, 1, 1, 1, 727}, Case{5, 0, 1, 1, 0, 727}, Case{1, 0, 1, 1, 0, 678},
                       Case{3, 0, 1, 0, 0, 677}, Case{5, 0, 0, 0, 1, 677}, Case{7, 0, 1, 1, 1, 678}}) {
    SCOPED_TRACE(c.message);
    // The state carries over from one case to the next, so each case writes the step and all four
    // settings.
    C().matchStep = c.step;
    C().matchSettings[kMsLan] = c.lan;
    C().matchSettings[kMsHost] = c.host;
    C().matchSettings[kMsBackgroundSearch] = c.background;
    C().matchSettings[kMsQuickMatch] = c.quick;
    DrawFrame([] { DrawOnlineStatusBox(S()); });
    EXPECT_EQ(Slot(12), (std::vector<std::string>{M(c.message), M(6)})) << journal().Table();
    // Drawing the prompt claims it for the frame; the other screens look at the same flag.
    EXPECT_EQ(S().promptDrawn, 1);
    const JournalText* prompt = journal().Find(M(6));
    EXPECT_EQ(prompt->rgba[3], 255);
    // The prompt is three cells wide and a cell is as wide as the text is high. At 22 units it
    // starts at 1200 - 66 = 1134.
    EXPECT_FLOAT_EQ(prompt->x + 3 * Net().textHeight, 1200.0f);  // right-aligned at the anchor
  }
  // No prompt for a joining invite, nor once a prompt was drawn.
  C().inviteJoin = 1;
  // Step and settings are still those of the last case, step 7 with the background search on, so
  // the message stays 678 and only the prompt goes. The flag stays 0, which leaves the prompt free
  // for a later screen.
  DrawFrame([] { DrawOnlineStatusBox(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(678)}));
  EXPECT_EQ(S().promptDrawn, 0);
  C().inviteJoin = 0;
  // The message does not depend on the flag; only the prompt is held back.
  DrawFrame([] { DrawOnlineStatusBox(S()); }, 1);
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(678)}));
}

TEST_F(OnlineScreensTest, StatusBoxWrapsAndCentresAllLines) {
  OpenFully(kWindowStatus, 38);
  C().matchSettings[kMsLan] = 1;
  // 480 units wide at 22 a cell: 21 cells a line; the text needs three lines.
  SetMessageText(727, "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee");
  // Two ten-letter words and the space between them fill exactly 21 cells, 462 of the 480 units,
  // so the five words break into lines of two, two and one.
  DrawFrame([] { DrawOnlineStatusBox(S()); });
  // One wrapped text of three lines (3 x 22 + 2 x 4 high), its block centred in the area
  // 300..420 of parts 282 and 283.
  const JournalText* text = journal().Find("aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee");
  ASSERT_NE(text, nullptr) << journal().Table();
  // The block is 3 * 22 + 2 * 4 = 74 high and the area's middle is 360, so the first line starts
  // at 360 - 37 = 323.
  EXPECT_FLOAT_EQ(text->y, 360.0f - (3 * Net().textHeight + 2 * Net().textSpacingY) / 2) << journal().Table();
  EXPECT_FLOAT_EQ(text->x, 400.0f);
  EXPECT_EQ(text->rgba[3], 255);
}

TEST_F(OnlineScreensTest, AMissingTextDrawsEmpty) {
  OpenFully(kWindowStatus, 38);
  C().matchSettings[kMsLan] = 1;
  SetMessageText(727, "");
  DrawFrame([] { DrawOnlineStatusBox(S()); });
  // An empty message queues no text at all, not an empty entry, and the prompt does not depend on
  // it.
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(6)})) << journal().Table();
}

// A layout without the text area's top-left corner: the area starts at zero and the text takes
// the missing part's opacity of zero; the prompt stays opaque.
class StatusBoxWithoutItsCornerTest : public OnlineScreensTest {
 protected:
  // The omission has to be set before the base SetUp runs, so that the layout prepared there
  // already lacks the part.
  void SetUp() override {
    omitted_parts_ = {282};
    OnlineScreensTest::SetUp();
  }
};

TEST_F(StatusBoxWithoutItsCornerTest, TheTextIsDrawnInvisibleFromZero) {
  OpenFully(kWindowStatus, 38);
  C().matchSettings[kMsLan] = 1;
  DrawFrame([] { DrawOnlineStatusBox(S()); });
  const JournalText* text = journal().Find(M(727));
  ASSERT_NE(text, nullptr) << journal().Table();
  EXPECT_EQ(text->rgba[3], 0);
  EXPECT_FLOAT_EQ(text->x, 0.0f);
  // The area now runs from 0 to 420. With a centring factor of one half and a text 22 high, y is
  // 210 - 11 = 199.
  EXPECT_FLOAT_EQ(text->y, 420.0f * Net().centring - Net().textHeight * Net().centring);
  const JournalText* prompt = journal().Find(M(6));
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(prompt->rgba[3], 255);
}

// --- the four screens in one frame ------------------------------------------------------------------------

TEST_F(OnlineScreensTest, OnePromptPerFrameAcrossTheFourScreensAndNoneWithAnEndReason) {
  AddPlayer(1, u"ME");
  ListRoster();
  OpenFully(kWindowStatus, 38);
  OpenFully(kWindowSearchList, 33);
  OpenFully(kWindowLobbyList, 33);
  OpenFully(kWindowMatch, 34);
  C().matchStep = 4;
  // The task calls the screens' common update and not a single draw function, so the order of the
  // four screens and their sharing of promptDrawn are tested too.
  task_.draw = [] { UpdateOnlineScreen(S()); };
  Frame();
  // Only the status box, drawn first, has its prompt; the others draw their texts.
  const std::vector<std::string> prompts = Slot(12);
  // The prompt is counted, and the slot is not compared as a whole, because other screens may
  // queue further lines there.
  EXPECT_EQ(std::count(prompts.begin(), prompts.end(), M(6)), 1) << journal().Table();
  // These are the prompts the lobby and the match screen draw when they are alone, as their own
  // tests below show.
  EXPECT_FALSE(Has(M(378) + " " + M(14)));
  EXPECT_FALSE(Has(M(379) + " " + M(12)));
  EXPECT_TRUE(Has(M(343 + 1)));
  // An end reason takes away even the first screen's prompt, while its message stays.
  C().endReason = 3;
  Frame();
  EXPECT_FALSE(Has(M(6))) << journal().Table();
  EXPECT_TRUE(Has(M(727)));
  task_.draw = nullptr;
}

// --- the lobby ------------------------------------------------------------------------------------------------

TEST_F(OnlineScreensTest, LobbyRowsPlayersOpenReservedAndBars) {
  // Rows are filled in the order players, open slots, reserved slots, then a bar for each row
  // beyond the capacity. With 2 + 2 slots and one ordinary player, one open and two reserved rows
  // follow, and rows 4 and 5 are bars. If that player holds a private slot, two rows are open and
  // one is reserved. A third ordinary player overflows into the private slots and leaves one
  // reserved.
  struct Case {
    const char* what;
    uint32_t players;
    uint32_t invited;  // the roster entries, from the second on, with the invite flag
    uint32_t slots_a, slots_b;
    std::vector<std::string> rows;  // per drawn row: a name, "<387>", "" open, "bar"
  };
  const char16_t* names[] = {u"P0", u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7"};
  const Case cases[] = {
      {"one player, 2 + 2", 1, 0, 2, 2, {"P0", "", M(387), M(387), "bar", "bar"}},
      {"one invited player", 1, 1, 2, 2, {"P0", "", "", M(387), "bar", "bar"}},
      {"three players, 2 + 2", 3, 0, 2, 2, {"P0", "P1", "P2", M(387), "bar", "bar"}},
      {"seven players", 7, 0, 4, 4, {"P0", "P1", "P2", "P3", "P4", "P5"}},
      {"eight players", 8, 0, 4, 4, {"P0", "P1", "P2", "P3", "P4", "P5"}},
  };
  OpenFully(kWindowLobbyList, 33);
  C().matchStep = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // AddPlayer adds to the list, so the players of the previous case must go first. ListRoster
    // then has to run after the last player is added, because the lobby draws from the list it
    // builds.
    C().peerList.Reset();
    // The private slot flag goes to the first `invited` players, counted from P0.
    for (uint32_t p = 0; p < c.players; ++p) AddPlayer(p + 1, names[p])->privateSlot = p < c.invited ? 1 : 0;
    ListRoster();
    C().maxPublicSlots = c.slots_a;
    C().maxPrivateSlots = c.slots_b;
    S().lobbyCursor = 7;  // beyond the six rows: not placed
    DrawFrame([] { DrawOnlineLobbyScreen(S()); });
    // Rows start out empty, so a row for which nothing is found below reads as open.
    std::vector<std::string> rows(6);
    for (const JournalText& t : journal().texts) {
      // This turns the row formula round to get the row number from a text's position. Only texts
      // in the name column that fall exactly on one of the six rows count; other texts give
      // another x or a fraction.
      const float r = (t.y - kRowY - Net().rowTextY) / kPitch;
      if (t.x != kRowX + Net().rowNameX || r < 0 || r > 5 || r != static_cast<int>(r)) continue;
      rows[static_cast<size_t>(r)] = t.text;
    }
    for (const JournalQuad* q : Quads(JournalQuad::kRect)) {
      const float r = (q->y + Net().barInsetTop - kRowY) / kPitch;
      // A negative number would turn into a huge index in the cast below, so the test stops here
      // first.
      ASSERT_GE(r, 0.0f);
      rows[static_cast<size_t>(r)] = "bar";
      EXPECT_EQ(q->rgba[3], 128);
      EXPECT_FLOAT_EQ(q->x, kRowX - Net().barInsetLeft);
    }
    EXPECT_EQ(rows, c.rows) << journal().Table();
    // Six rows are the limit, so a seventh player stays on the roster without being drawn.
    EXPECT_FALSE(Has("P6"));
    EXPECT_EQ(S().lobbyWindows[kWindowLobbyList].cursorPlaced, 0);
  }
}

TEST_F(OnlineScreensTest, LobbyCountdownSettingsAndDetails) {
  AddPlayer(1, u"ME");
  ListRoster();
  C().maxPublicSlots = 2;
  OpenFully(kWindowLobbyList, 33);
  OpenFully(kWindowListDetails, 9);
  struct Countdown {
    uint32_t frames;
    std::string shown;
  };
  // 60 frames make a second and the fraction is dropped: 59 / 60 gives 0 and 3599 / 60 gives 59.
  for (const Countdown& c : {Countdown{59, "0 s"}, Countdown{60, "1 s"}, Countdown{3599, "59 s"}}) {
    C().lobbyCountdown = c.frames;
    DrawFrame([] { DrawOnlineLobbyScreen(S()); });
    const JournalText* t = journal().Find(c.shown);
    ASSERT_NE(t, nullptr) << c.frames << journal().Table();
  }
  S().startArmed = 1;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_TRUE(Has(M(160) + " " + M(390))) << journal().Table();
  // The countdown still stands at 3599 from the last case, so its absence shows that the armed
  // start replaces it.
  EXPECT_FALSE(Has("59 s"));
  S().startArmed = 0;

  // The values: label + 1 + the configuration byte; a 3 in row 2 is message 250.
  C().sessionSettings.options[1] = 0;
  C().sessionSettings.options[2] = 3;
  C().sessionSettings.options[3] = 1;
  C().sessionSettings.options[4] = 2;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  // The first four are the labels, the last four their values: 223 + 1 + 0 = 224, 246 + 1 + 3 =
  // 250, 271 + 1 + 1 = 273 and 371 + 1 + 2 = 374.
  for (const int32_t id : {223, 246, 271, 371, 224, 250, 273, 374}) EXPECT_TRUE(Has(M(id))) << id;

  struct Details {
    uint32_t step, listed;
    int32_t message;
  };
  // Steps 5 and 17 show 115, while their neighbours 4 and 18 do not. Message 114 needs step 4 and
  // more than one listed player; step 3 with two listed still gives 113.
  for (const Details c : {Details{4, 1, 113}, Details{4, 2, 114}, Details{5, 1, 115}, Details{17, 1, 115},
                          Details{3, 2, 113}, Details{18, 1, 113}}) {
    C().matchStep = c.step;
    S().lobbyListA.count = c.listed;
    DrawFrame([] { DrawOnlineLobbyScreen(S()); });
    // All three messages are checked in every case, so that exactly one of them may be shown.
    for (const int32_t other : {113, 114, 115}) EXPECT_EQ(Has(M(other)), other == c.message) << c.step << " " << other;
  }
}

TEST_F(OnlineScreensTest, LobbyInvitationLineAlternatesEvery180Frames) {
  AddPlayer(1, u"ME");
  ListRoster();
  C().maxPublicSlots = 2;
  C().sessionSettings.gameMode = 1;
  C().matchStep = 4;
  OpenFully(kWindowLobbyList, 33);
  struct Case {
    uint32_t frame;
    uint32_t listed, count;
    uint8_t start_prompt;
    std::vector<std::string> second_line;
  };
  // Back names the button settings alone: the lead that names the other prompts' buttons stays out.
  const std::vector<std::string> actions = {M(512) + " " + M(420) + "   "};
  // The frame count divided by 180 picks the line: even blocks show the invitation line, odd ones
  // the actions. Frames 0 to 179 are block 0, 180 to 359 block 1, and 460 falls in block 2, which
  // shows the invitation again. The cases at 179, 180 and 359 sit on the edges.
  const Case cases[] = {
      {0, 0, 0, 0, {M(160) + " ", M(392)}},  // not listed: 392
      {179, 1, 1, 0, {M(160) + " ", M(392)}},  // a block of one: 392
      {360 + 100, 1, 0, 0, {M(160) + " ", M(391)}},
      {100, 1, 2, 0, {M(160) + " ", M(391)}},
      {180, 1, 2, 0, actions},
      {359, 1, 2, 1, {actions[0], M(160) + " " + M(388)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    services_.can_view_profile = c.listed;
    services_.profiles_shown = c.count;
    S().lobbyWindows[kWindowStartPrompt].shown = c.start_prompt;
    DrawFrame([&] {
      // The counter is set inside the draw, right before the screen reads it, so that whatever the
      // frame does to it beforehand has no effect.
      base::GlobalFrameTiming().frame_count = c.frame;
      DrawOnlineLobbyScreen(S());
    });
    std::vector<std::string> line = Slot(12);
    // The first line is read and erased below, which needs at least one entry.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0], M(378) + " " + M(14));
    line.erase(line.begin());
    EXPECT_EQ(line, c.second_line) << journal().Table();
  }
  // A full list shows the other actions in every frame; linking shows no second line.
  S().lobbyWindows[kWindowStartPrompt].shown = 0;
  // One player in one slot makes the list full. Frame 10 belongs to an invitation block, so the
  // actions line shown there does not come from the alternation.
  C().maxPublicSlots = 1;
  DrawFrame([] {
    base::GlobalFrameTiming().frame_count = 10;
    DrawOnlineLobbyScreen(S());
  });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(378) + " " + M(14), actions[0]}));
  // From step 4 to 5 the first line also changes its second part, from message 14 to 12.
  C().matchStep = 5;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(378) + " " + M(12)}));
  DrawFrame([] { DrawOnlineLobbyScreen(S()); }, 1);
  EXPECT_TRUE(Slot(12).empty());
  EXPECT_TRUE(Has(M(344)));
}

TEST_F(OnlineScreensTest, LobbyMessageLayoutPrompts) {
  AddPlayer(1, u"ME");
  ListRoster();
  C().maxPublicSlots = 1;
  C().maxPrivateSlots = 1;
  C().sessionSettings.gameMode = 1;
  // Kind 38 opens the same window in the message layout; the other lobby tests use the list
  // layout, kind 33.
  OpenFully(kWindowLobbyList, 38);
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(12), M(160) + " ", M(392)})) << journal().Table();
  EXPECT_TRUE(Has(M(116)));
  S().matchCardAvailable = 1;
  // The second player fills the two slots, so the invitation line goes as well.
  AddPlayer(2, u"YOU");
  ListRoster();
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(379) + " " + M(12)}));
  // Waiting after a match for the other players' answer: confirm does nothing there.
  C().matchStep = 18;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(379) + " " + M(6)}));
  C().matchStep = 0;
}

TEST_F(OnlineScreensTest, LobbyLatencyIconsOnHostAndClient) {
  const uint32_t near_icon = SelectOnlineMenuGlyph(20);
  const uint32_t far_icon = SelectOnlineMenuGlyph(400);
  // If both latencies gave the same icon, the cases below could not tell whose value was used.
  ASSERT_NE(near_icon, far_icon);
  OpenFully(kWindowLobbyList, 33);
  C().maxPublicSlots = 3;
  AddPlayer(1, u"ME", 20);
  AddPlayer(2, u"HOST", 400);
  AddPlayer(3, u"OTHER", 0xFFFF);
  ListRoster();
  struct Case {
    uint32_t is_host;
    std::vector<uint32_t> icons;  // rows 1 and 2; row 0 is this console's own
  };
  // A host shows each player's own latency, so row 1 has the icon for 400. On a joining console
  // row 1 takes the 20 from this console's own entry instead. The unmeasured player keeps the
  // 0x20121 icon on both.
  for (const Case& c : {Case{1, {far_icon, 0x20121}}, Case{0, {near_icon, 0x20121}}}) {
    C().isHost = c.is_host;
    DrawFrame([] { DrawOnlineLobbyScreen(S()); });
    EXPECT_EQ(SpriteIds(), c.icons) << journal().Table();
    const std::vector<const JournalQuad*> s = Quads(JournalQuad::kSprite);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_FLOAT_EQ(s[0]->y, kRowY + kPitch + Net().rowIconOffset);
  }
}

TEST_F(OnlineScreensTest, LobbyRowMarksAndStatusLabels) {
  OpenFully(kWindowLobbyList, 33);
  C().maxPublicSlots = 3;
  AddPlayer(1, u"A")->team = 1;
  AddPlayer(2, u"B")->team = 2;
  AddPlayer(3, u"C")->team = 0;
  ListRoster();
  MakeRowObjects({kFirstRowObject, kFirstRowObject + 1, kFirstRowObject + 2});
  // The mark is at index 3 while player B is on row 1, so showing the second row object proves
  // that marks are matched by key and not by position.
  S().rowMarks[3].key = 0x9002;  // player B
  S().rowMarks[3].timer = 10;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_TRUE(frontend::IsSceneObjectHidden(S().lobbySceneObjects[kFirstRowObject]));
  EXPECT_FALSE(frontend::IsSceneObjectHidden(S().lobbySceneObjects[kFirstRowObject + 1]));
  const JournalText* red = journal().Find(Net().firstStatusLabel);
  const JournalText* blue = journal().Find(Net().secondStatusLabel);
  ASSERT_TRUE(red != nullptr && blue != nullptr) << journal().Table();
  // Team 1 gets the first label in red and team 2 the second in blue, both opaque.
  EXPECT_EQ(std::vector<int>(red->rgba, red->rgba + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(std::vector<int>(blue->rgba, blue->rgba + 4), (std::vector<int>{0, 0, 255, 255}));
  // While linking the labels follow the peer table: player A is peer 1, C peer 2, B none.
  C().matchStep = 10;
  // The ids are those given to AddPlayer. The teams stay as they were, so the status label's
  // absence below shows that the peer table has taken over from them.
  C().peerTable.count = 2;
  C().peerTable.ids[0] = 1;
  C().peerTable.ids[1] = 3;
  DrawFrame([] { DrawOnlineLobbyScreen(S()); });
  EXPECT_TRUE(Has(Net().firstLinkedLabel));
  EXPECT_TRUE(Has(Net().secondLinkedLabel));
  EXPECT_FALSE(Has(Net().firstStatusLabel));
}

// --- the session search screen ---------------------------------------------------------------------------------

SessionAdvert SearchAdvert(const char16_t* name, uint32_t players, uint32_t capacity, uint16_t latency, uint8_t ready) {
  SessionAdvert a = OnlineScreensTest::Advert(name, players, capacity, latency, ready);
  a.options[2] = 3;  // the host's settings byte 6: message 250
  return a;
}

TEST_F(OnlineScreensTest, SearchScreenOnLanOnlineHostingAndWithoutSelection) {
  OpenFully(kWindowSearchList, 33);
  OpenFully(kWindowSearchDetails, 9);
  struct Case {
    const char* what;
    uint8_t lan;
    uint32_t is_host, pending;
    int32_t cursor;
    std::vector<std::string> prompts;
    bool rows;
    size_t icons;
  };
  // The selected advert decides the prompt: the first has a latency of 20 and offers message 3,
  // the second is unmeasured and gets 6. Message 382 is left out on LAN and while a search is
  // pending. Without a selection, or when hosting, neither rows nor icons are drawn.
  const Case cases[] = {
      {"lan", 1, 0, 0, 0, {M(3)}, true, 0},
      {"online, measured", 0, 0, 0, 0, {M(378) + " " + M(3), M(382)}, true, 2},
      {"online, not measured", 0, 0, 0, 1, {M(378) + " " + M(6), M(382)}, true, 2},
      {"online, searching", 0, 0, 1, 0, {M(378) + " " + M(3)}, true, 2},
      {"no selection", 0, 0, 0, -1, {M(6), M(382)}, false, 0},
      {"hosting", 0, 1, 0, 0, {M(378) + " " + M(3), M(382)}, false, 0},
  };
  C().searchResults = {SearchAdvert(u"ONE", 1, 2, 20, 1), SearchAdvert(u"TWO", 3, 4, 0xFFFF, 1)};
  // Private slots count towards the capacity shown: 4 + 2 gives "3/6" online, while the LAN advert
  // without them shows "3/4".
  C().searchResults[1].privateSlots = 2;
  // LAN results are a separate list. They are drawn without latency icons, which is why the lan
  // case expects none.
  C().lanBeacon.results = {SearchAdvert(u"ONE", 1, 2, 0, 1), SearchAdvert(u"TWO", 3, 4, 0, 1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    C().matchSettings[kMsLan] = c.lan;
    C().isHost = c.is_host;
    C().searchPending = c.pending;
    C().searchCursor = c.cursor;
    DrawFrame([] { DrawSessionSearchScreen(S()); });
    EXPECT_EQ(Slot(12), c.prompts) << journal().Table();
    EXPECT_TRUE(Has(M(344)));
    EXPECT_EQ(Has(M(374) + " " + M(375)), c.is_host == 0);
    EXPECT_EQ(Has(M(223)), c.is_host == 0);
    EXPECT_EQ(Has("ONE"), c.rows);
    EXPECT_EQ(Has(M(110)), c.rows);
    EXPECT_EQ(Has(M(250)), c.rows);
    EXPECT_EQ(Has("1/2"), c.rows);
    EXPECT_EQ(Has(c.lan != 0 ? "3/4" : "3/6"), c.rows);
    EXPECT_EQ(Quads(JournalQuad::kSprite).size(), c.icons);
    if (c.icons != 0) {
      // The icons come in row order: the measured advert first, then the unmeasured one.
      EXPECT_EQ(SpriteIds(), (std::vector<uint32_t>{SelectOnlineMenuGlyph(20), 0x20121}));
    }
  }
  C().matchSettings[25] = 1;
  // isHost is still 1 from the last case, so the line that this setting changes from 375 to 376
  // only appears once hosting is cleared below.
  DrawFrame([] { DrawSessionSearchScreen(S()); }, 1);
  EXPECT_TRUE(Slot(12).empty());
  EXPECT_EQ(S().promptDrawn, 1);
  EXPECT_FALSE(Has(M(374) + " " + M(376)));  // still hosting
  C().isHost = 0;
  DrawFrame([] { DrawSessionSearchScreen(S()); });
  EXPECT_TRUE(Has(M(374) + " " + M(376)));
}

TEST_F(OnlineScreensTest, SearchScreenNoResultsAndACursorPastTheEnd) {
  OpenFully(kWindowSearchList, 33);
  OpenFully(kWindowSearchDetails, 9);
  C().matchSettings[kMsLan] = 1;
  C().searchCursor = 0;
  DrawFrame([] { DrawSessionSearchScreen(S()); });
  EXPECT_TRUE(Has(M(679))) << journal().Table();
  // A LAN result expired under the cursor: no details, rows, values or cursor for it.
  C().lanBeacon.results = {SearchAdvert(u"ONE", 1, 2, 0, 1)};
  // With one result, index 1 is just past the end. The list is not empty, so message 679 must stay
  // away too.
  C().searchCursor = 1;
  DrawFrame([] { DrawSessionSearchScreen(S()); });
  EXPECT_EQ(Slot(12), (std::vector<std::string>{M(6)})) << journal().Table();
  EXPECT_FALSE(Has(M(110)));
  EXPECT_FALSE(Has(M(679)));
  EXPECT_FALSE(Has("ONE"));
  EXPECT_FALSE(Has(M(250)));
  // The settings' labels stay; only the values, such as 250 above, depend on a selected result.
  EXPECT_TRUE(Has(M(223)));
  EXPECT_EQ(S().lobbyWindows[kWindowSearchList].cursorPlaced, 0);
}

// --- the match screen ---------------------------------------------------------------------------------------------

const sound::SoundCommandEntry kReadyTable[] = {{0x00AE1302, 2, "ready"}};

TEST_F(OnlineScreensTest, MatchScreenPanelsPromptsAndFooter) {
  OpenFully(kWindowMatch, 34);
  PeerDescription* me = AddPlayer(1, u"ME", 20);
  PeerDescription* host = AddPlayer(2, u"HOST", 400);
  // The match screen draws from lobbyListB, whose entries point at the players. The position in
  // the list decides the panel, and count limits how many entries are read.
  S().lobbyListB.count = 2;
  S().lobbyListB.storage = {me, host};
  struct Case {
    const char* what;
    uint32_t step;
    uint8_t committed, lobby_open, prompt_drawn;
    std::vector<std::string> prompt;
    bool footer;
    bool countdown = true;
  };
  // After a match (step 18) this console waits for the others' answer: no wait time of its own
  // runs and A does nothing, so neither is shown; B still leaves.
  const Case cases[] = {
      {"not active", 4, 0, 0, 0, {M(379) + " " + M(12)}, true},
      {"active", 10, 0, 0, 0, {M(379) + " " + M(13)}, true},
      {"active, committed", 10, 1, 0, 0, {M(379)}, false},
      {"active, committed, lobby open", 10, 1, 1, 0, {M(379)}, true},
      {"prompt drawn", 4, 0, 0, 1, {}, false},
      {"waiting after a match", 18, 0, 0, 0, {M(379) + " " + M(6)}, true, false},
  };
  // 1800 frames at 60 a second give the "30 s" expected below.
  C().lobbyCountdown = 1800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    C().matchStep = c.step;
    C().lobbyCommitted = c.committed;
    // The lobby itself is not drawn here; the match screen only looks at its window's state. It is
    // hidden again after the draw, so that it does not carry over.
    S().lobbyWindows[kWindowLobbyList].state = c.lobby_open != 0 ? frontend::kWindowOpen : frontend::kWindowHidden;
    DrawFrame([] { DrawOnlineMatchScreen(S()); }, c.prompt_drawn);
    S().lobbyWindows[kWindowLobbyList].state = frontend::kWindowHidden;
    EXPECT_EQ(Slot(12), c.prompt) << journal().Table();
    // The footer has the same text as the lobby's actions line but is queued outside slot 12, so
    // the prompt comparison above does not contain it.
    EXPECT_EQ(Has(M(512) + " " + M(420) + "   "), c.footer);
    EXPECT_EQ(Has("30 s"), c.countdown);  // the countdown's seconds with their unit
    EXPECT_TRUE(Has(M(344)));
    EXPECT_TRUE(Has("ME"));
    EXPECT_TRUE(Has("HOST"));
    EXPECT_FALSE(Has(M(383) + " " + M(384)));
  }
  // Ranked: the statistics and the quality icon; the latency icon only on the other side, from
  // this console's own value on a joining console.
  C().matchSettings[kMsRanked] = 1;
  host->counters.rankValue = 7;
  // The text is rankValue / total, here "7 / 20", and the quality icon follows firstCount as a
  // percentage of total. This console's entry has no counts and gets the icon for 0.
  host->counters.total = 20;
  host->counters.firstCount = 10;  // 50 %
  C().isHost = 0;
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  EXPECT_TRUE(Has(M(343)));
  EXPECT_TRUE(Has("7 / 20")) << journal().Table();
  // Both quality icons come first, then the latency icon, which uses this console's 20 and not the
  // other side's 400.
  EXPECT_EQ(SpriteIds(), (std::vector<uint32_t>{frontend::SelectOnlineStatusIcon(0), frontend::SelectOnlineStatusIcon(50),
                                                SelectOnlineMenuGlyph(20)}));
  C().isHost = 1;
  // A hosting console reads the other side's own value, so the unmeasured icon appears although
  // this console still has 20.
  host->rttMedian = 0xFFFF;
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  EXPECT_EQ(SpriteIds().back(), 0x20121u);
  // One side, and an empty pointer, draw panel 0 only.
  S().lobbyListB.storage = {nullptr, host};
  S().lobbyListB.count = 2;
  // The empty entry is skipped without ending the list, so the player after it is still drawn.
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  EXPECT_FALSE(Has("ME"));
  EXPECT_TRUE(Has("HOST"));
  S().lobbyListB.storage = {host, me};
  S().lobbyListB.count = 1;
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  // HOST moves to the first panel, which starts at 200, because it is now first in the list. ME is
  // still in storage but lies beyond the count.
  EXPECT_EQ(journal().Find("HOST")->x, 200.0f + Net().matchNameX);
  EXPECT_FALSE(Has("ME"));
}

TEST_F(OnlineScreensTest, MatchScreenReadyMarksPlayTheirSoundOncePerShowing) {
  // The scope object below is given the address of this copy, so the copy is declared first and
  // outlives it.
  sound::SoundTitleValues values = test::archive::StandardSoundValues();
  values.command_table = kReadyTable;
  sound::ScopedSoundValues scoped(&values);
  OpenFully(kWindowMatch, 34);
  PeerDescription* me = AddPlayer(1, u"ME");
  PeerDescription* other = AddPlayer(2, u"YOU");
  S().lobbyListB.count = 2;
  S().lobbyListB.storage = {me, other};
  // Object 18 is the mark of the first side and 19 that of the second.
  MakeRowObjects({18, 19});
  C().matchStep = 4;  // not active: no marks
  // Both sides would be marked if the match were active, so the silence below is due to the step
  // alone.
  C().lobbyCommitted = 1;
  other->peerFlags = kPeerInformed;
  // Drops the sounds made so far, so that the counts below start from nothing.
  ClearSounds();
  // A cue queued in a frame's draw is taken in by the next frame's sound update.
  const auto draw = [&] {
    DrawFrame([] { DrawOnlineMatchScreen(S()); });
    Frame();
  };
  draw();
  EXPECT_TRUE(sounds().empty());
  C().matchStep = 10;
  // With this console's own commitment cleared, only the other side qualifies for a mark.
  C().lobbyCommitted = 0;
  draw();
  EXPECT_EQ(sounds(), (std::vector<std::string>{"2:ready"}));  // the other side's mark
  EXPECT_TRUE(frontend::IsSceneObjectHidden(S().lobbySceneObjects[18]));
  EXPECT_FALSE(frontend::IsSceneObjectHidden(S().lobbySceneObjects[19]));
  draw();
  EXPECT_EQ(sounds().size(), 1u);  // shown already: not again
  C().lobbyCommitted = 1;
  draw();
  // This console's mark adds the second sound; the other side's mark, still showing, adds none.
  EXPECT_EQ(sounds().size(), 2u);
  EXPECT_FALSE(frontend::IsSceneObjectHidden(S().lobbySceneObjects[18]));
}

TEST_F(OnlineScreensTest, AReadyMarkShownAfterBeingHiddenStartsFromItsFirstFrame) {
  // The lobby makes the side objects and hides them; they wait on their first frame.
  OpenMatchWindow(S());
  frontend::MenuWindow& window = S().lobbyWindows[kWindowMatch];
  // The window opens over several updates. The limit of 8 keeps a window that never opens from
  // hanging the test; the assertion after the loop reports it.
  for (int i = 0; i < 8 && !frontend::IsWindowOpen(window); ++i) {
    frontend::UpdateWindow(window);
    Frame();
  }
  ASSERT_TRUE(frontend::IsWindowOpen(window));
  // Zero means that no object was made, so this and the timer are checked before they are used.
  const uint32_t mark = S().lobbySceneObjects[19];
  ASSERT_NE(mark, 0u);
  ASSERT_NE(frontend::GetSceneObjectTimer(mark), nullptr);
  const float first = *frontend::GetSceneObjectTimer(mark);
  PeerDescription* me = AddPlayer(1, u"ME");
  PeerDescription* other = AddPlayer(2, u"YOU");
  S().lobbyListB.count = 2;
  S().lobbyListB.storage = {me, other};
  C().matchStep = 10;
  // Nobody is ready yet, so the mark stays hidden. Its timer must stand still for all 20 frames,
  // or the mark would later start part way through.
  Frames(20);
  EXPECT_TRUE(frontend::IsSceneObjectHidden(mark));
  EXPECT_EQ(*frontend::GetSceneObjectTimer(mark), first);
  // The other side turns ready: its mark shows and plays on from its first frame.
  other->peerFlags = kPeerInformed;
  DrawFrame([] { DrawOnlineMatchScreen(S()); });
  EXPECT_FALSE(frontend::IsSceneObjectHidden(mark));
  const float after_one = *frontend::GetSceneObjectTimer(mark);
  // The mark is shown during the draw and its timer already moves on within the same frame.
  EXPECT_GT(after_one, first);
  Frames(2);
  EXPECT_GT(*frontend::GetSceneObjectTimer(mark), after_one);
}

TEST_F(OnlineScreensTest, ClosedWindowsDrawNothing) {
  AddPlayer(1, u"ME");
  ListRoster();
  // Both lists are filled, so the empty journal can only come from the windows being closed.
  S().lobbyListB.count = 1;
  S().lobbyListB.storage[0] = S().lobbyListA.storage[0];
  DrawFrame([] {
    DrawOnlineStatusBox(S());
    DrawSessionSearchScreen(S());
    DrawOnlineLobbyScreen(S());
    DrawOnlineMatchScreen(S());
  });
  EXPECT_TRUE(journal().texts.empty()) << journal().Table();
  EXPECT_TRUE(journal().quads.empty());
  // A closed screen must not claim the prompt either, or an open one drawn after it would lose its
  // own.
  EXPECT_EQ(S().promptDrawn, 0);
}

}  // namespace
}  // namespace title::net
