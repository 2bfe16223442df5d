// The hub's draws as journal tables: the hub's seven rows and the match-type screen's two, the
// play-start panels' labels and values (the reference value highlighted), and the versus panel
// while side 1 has no controller.
#include <gtest/gtest.h>

#include <optional>

#include "testing/frontend_widgets/frontend_scene_set.h"
#include "testing/xam/fake_services.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

// The set's window kinds, with a cursor on the hub's and the play-start panels' list windows.
const WindowKindRow* KindsWithListCursors() {
  static const auto rows = [] {
    std::array<WindowKindRow, kWindowKindCount> r{};
    const WindowKindRow* set = test::frontend_widgets::FrontEndWindowKinds();
    for (size_t k = 0; k < r.size(); ++k) r[k] = set[k];
    for (int32_t kind : {kHubWindowKind, kSinglePlayWindowKind, kVersusPlayWindowKind})
      r[static_cast<size_t>(kind)].cursorStyle = 0;
    return r;
  }();
  return rows.data();
}

class HubDrawTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    test::frontend_widgets::UseWindowKinds(KindsWithListCursors());
    ConstructOnlineMenu(test::frontend::ScriptedOnlineMenuServices());
    InstallBoardFrontendServices();
    ConstructHubScreen();
    ConstructHubDialogScreen();
    core::ResetGameFlow();
    board::ResetPlayMode();
  }
  void TearDown() override {
    for (base::Task* t : {static_cast<base::Task*>(HubScreenObject()), static_cast<base::Task*>(&hub().panelA),
                          static_cast<base::Task*>(&hub().panelB), static_cast<base::Task*>(HubDialogScreenObject())}) {
      if (base::IsTaskListed(*t)) base::EndTask(*t);
      UntilEnded(*t);
    }
    MainMenuTest::TearDown();
    DestroyHubDialogScreen();
    DestroyHubScreen();
    DestroyOnlineMenu();
    board::ResetPlayMode();
  }
  HubScreen& hub() { return *HubScreenObject(); }
  static test::frontend_widgets::FrontEndPart P(uint32_t id) { return test::frontend_widgets::Part(id); }
  static float Pitch() { return CurrentScreenLayout().menuListTextHeight + CurrentScreenLayout().menuListLineGap; }
  // The list's texts in the slot: the title at part 32, then each row centred between parts 91
  // and 92, one pitch apart, all white and opaque.
  void ExpectList(int32_t slot, const std::vector<int32_t>& ids) {
    std::vector<std::string> expected;
    for (int32_t id : ids) expected.push_back(T(id));
    ASSERT_EQ(SlotTexts(slot), expected) << journal().Table();
    const auto texts = journal().InSlot(slot);
    const float x = (P(91).x + P(92).x) * 0.5f;
    for (size_t i = 1; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]->text);
      EXPECT_FLOAT_EQ(texts[i]->y, P(91).y + static_cast<float>(i - 1) * Pitch());
      EXPECT_FLOAT_EQ(texts[i]->x + BodyWidth(texts[i]->text) * 0.5f, x);
      EXPECT_EQ(texts[i]->rgba[3], 255);
    }
  }
};

// The hub: the title and all seven rows (the last one included) in slot 12, the cursor on the
// selected row; nothing while its window opens.
TEST_F(HubDrawTest, TheHubsSevenRows) {
  ASSERT_TRUE(StartHubScreen());
  Frame();
  EXPECT_TRUE(SlotTexts(kHubDrawSlot).empty());
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(hub().menuWindow); }, 40));
  Frame();
  ExpectList(kHubDrawSlot, {178, 179, 180, 181, 183, 185, 186, 189});
  EXPECT_EQ(hub().menuWindow.cursorPlaced, 1);
}

// The match-type screen: its title and two rows in slot 16.
TEST_F(HubDrawTest, TheMatchTypeScreensTwoRows) {
  test::xam::FakeServices xam(test::xam::FakeServices::DefaultConfig(), false);
  xam.SignIn(0, 0x0009000000000001ull, "P0", platform::xam::kSigninLocal, true);
  xam.logon_state = platform::xam::kLogonStateOnline;
  SetActiveUser(0, true);
  HubDialogScreen& screen = *HubDialogScreenObject();
  Open(screen, screen.menuWindow, kHubDialogTaskName);
  ExpectList(kHubDialogDrawSlot, {338, 340, 341});
  base::EndTask(screen);
  ASSERT_TRUE(UntilEnded(screen));
}

// The single panel: label left at part 91, value ending at part 93, a value equal to its
// reference green at the row's alpha (its label white), another value white.
TEST_F(HubDrawTest, TheSinglePanelHighlightsReferenceValues) {
  Open(hub().panelA, hub().panelA.listWindow, kSinglePlayStartTaskName);
  Tap(0, pad::kRight);  // row 0 leaves its reference value
  Frame();
  const auto texts = journal().InSlot(kPlayStartDrawSlot);
  ASSERT_EQ(texts.size(), 1u + 2u * kSinglePlayRows) << journal().Table();
  EXPECT_EQ(texts[0]->text, T(kSinglePlayTitleText));
  for (size_t r = 0; r < kSinglePlayRows; ++r) {
    const auto* label = texts[1 + 2 * r];
    const auto* value = texts[2 + 2 * r];
    SCOPED_TRACE(label->text);
    const int32_t v = hub().panelA.values[r];
    EXPECT_EQ(label->text, T(kSinglePlayLabelTexts[r]));
    EXPECT_EQ(value->text, T(kSinglePlayLabelTexts[r] + 1 + v));
    EXPECT_FLOAT_EQ(label->x, P(91).x);
    EXPECT_FLOAT_EQ(label->y, P(91).y + static_cast<float>(r) * Pitch());
    EXPECT_FLOAT_EQ(value->x + BodyWidth(value->text), P(93).x);
    EXPECT_EQ(std::vector<uint8_t>(label->rgba, label->rgba + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    const std::vector<uint8_t> colour(value->rgba, value->rgba + 4);
    if (r == 0) {
      EXPECT_EQ(colour, (std::vector<uint8_t>{255, 255, 255, 255}));
    } else {
      EXPECT_EQ(colour, (std::vector<uint8_t>{0, 240, 64, 255}));
    }
  }
  EXPECT_EQ(hub().panelA.listWindow.cursorPlaced, 1);
  EXPECT_NE(hub().panelA.arrows.arrowHandle0, 0u);
}

// The versus panel while side 1 has no controller: every row dimmed, no cursor and no arrows,
// frame after frame.
TEST_F(HubDrawTest, TheVersusPanelWithoutASecondController) {
  SetActiveUser(0, false);
  SetSidePad(0, 0);
  SetSidePad(1, -1);
  Open(hub().panelB, hub().panelB.listWindow, kVersusPlayStartTaskName);
  for (int frame = 0; frame < 2; ++frame) {
    const auto texts = journal().InSlot(kPlayStartDrawSlot);
    ASSERT_EQ(texts.size(), 1u + 2u * kVersusPlayRows) << journal().Table();
    EXPECT_EQ(texts[0]->rgba[3], 255);  // the title is not dimmed
    for (size_t i = 1; i < texts.size(); ++i) EXPECT_EQ(texts[i]->rgba[3], 127) << texts[i]->text;
    EXPECT_EQ(hub().panelB.listWindow.cursorPlaced, 0);
    EXPECT_EQ(hub().panelB.arrows.arrowHandle0, 0u);
    EXPECT_EQ(hub().panelB.arrows.arrowHandle1, 0u);
    Frame();
  }
}

}  // namespace
}  // namespace title::frontend
