// The button configuration: the preset and choice rows, each preset's own choices, what the end
// stores and saves by the main menu's mode, the guide line and the save-data task, a hostile
// stored preset, the sub-view, and the draw as a journal table.
#include <gtest/gtest.h>

#include "title/core/app/app.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/screen_values.h"
#include "title/frontend/scene/scene_object.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/title_values/game_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class SettingsTest : public ItemScreensTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    ItemScreensTest::SetUp();
    ConstructSettingsScreen();
    live::InitStorageSlot(live::GetStorageState().slots[0]);  // auto-save on
    StoreButtons(live::DefaultSideButtonSettings());
  }
  void TearDown() override {
    ItemScreensTest::TearDown();
    DestroySettingsScreen();
  }
  SettingsScreen& screen() { return *SettingsScreenObject(); }
  static void StoreButtons(const live::SideButtonSettings& b) { live::GetStorageState().slots[0].SetButtons(b); }
  void OpenSettings(int32_t mode = 0) {
    screen().side = 0;
    screen().mode = mode;
    Open(screen(), screen().listWindow, kSettingsTaskName);
  }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  void Leave() {
    Press(pad::kA);
    ASSERT_TRUE(UntilEnded(screen()));
  }
};

TEST_F(SettingsTest, PresetsStopAtTheirEndsAndChoicesWrap) {
  OpenSettings();
  SettingsScreen& s = screen();
  EXPECT_EQ(s.preset, 0);
  EXPECT_EQ(s.arrows.arrowEnabled0, 0);
  EXPECT_EQ(s.arrows.arrowEnabled1, 1);
  Press(pad::kLeft);
  EXPECT_EQ(s.preset, 0);
  for (int i = 0; i < 6; ++i) Press(pad::kRight);
  EXPECT_EQ(s.preset, 5);
  EXPECT_EQ(s.arrows.arrowEnabled0, 1);
  EXPECT_EQ(s.arrows.arrowEnabled1, 0);
  // A button row of preset 5: both arrows, and its choice wraps both ways.
  Press(pad::kDown);
  ASSERT_EQ(s.row, 1);
  EXPECT_EQ(s.arrows.arrowEnabled0, 1);
  EXPECT_EQ(s.arrows.arrowEnabled1, 1);
  s.choices[5][0] = 7;
  s.column = 7;
  Press(pad::kRight);
  EXPECT_EQ(s.choices[5][0], 0);
  Press(pad::kLeft);
  EXPECT_EQ(s.choices[5][0], 7);
  EXPECT_EQ(s.preset, 5);
}

// Moving between presets keeps each one's choices; leaving stores only the preset shown last.
TEST_F(SettingsTest, EachPresetKeepsItsChoicesAndOnlyTheLastShownIsStored) {
  OpenSettings();
  SettingsScreen& s = screen();
  const int32_t first0 = s.choices[0][0];
  Press(pad::kDown);
  Press(pad::kRight);  // preset 0, button 0: one step
  EXPECT_EQ(s.choices[0][0], (first0 + 1) % 8);
  Press(pad::kUp);
  Press(pad::kRight);  // preset 1
  const int32_t first1 = s.choices[1][0];
  Press(pad::kDown);
  Press(pad::kRight);
  Press(pad::kRight);  // preset 1, button 0: two steps
  EXPECT_EQ(s.choices[1][0], (first1 + 2) % 8);
  Press(pad::kUp);
  Press(pad::kLeft);  // back to preset 0: its own choice is still there
  EXPECT_EQ(s.preset, 0);
  EXPECT_EQ(s.choices[0][0], (first0 + 1) % 8);
  EXPECT_EQ(s.choices[1][0], (first1 + 2) % 8);
  // The draw changes the preset name and the action names in the same frame.
  EXPECT_NE(Line(546), nullptr) << journal().Table();
  Press(pad::kRight);
  EXPECT_NE(Line(547), nullptr) << journal().Table();
  EXPECT_NE(Line(kSettingsActionNames[static_cast<size_t>((first1 + 2) % 8)]), nullptr);
  const std::array<int32_t, kSettingsButtons> stored_choices = s.choices[1];
  Leave();
  const live::SideButtonSettings b = live::GetSideButtonSettings(0);
  EXPECT_EQ(b.preset, 1);
  for (size_t k = 0; k < kSettingsButtons; ++k)
    EXPECT_EQ(b.codes[k], test::title_values::StandardScreenValues().actionCodes[static_cast<size_t>(stored_choices[k])]) << k;
}

// The end, by mode and change: mode 0 asks for one save of the side's slot, modes 1 and 2 mark the
// save for the hub once; without a change neither happens.
TEST_F(SettingsTest, TheEndSavesOrMarksTheHubOnlyAfterAChange) {
  struct Case {
    int32_t mode;
    bool change;
    bool save;
    size_t hub;
  };
  GiveSideZeroStorage();
  for (const Case& c : {Case{0, true, true, 0}, Case{0, false, false, 0}, Case{1, true, false, 1},
                        Case{1, false, false, 0}, Case{2, true, false, 1}, Case{2, false, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " change " << c.change);
    StoreButtons(live::DefaultSideButtonSettings());
    test::journal::ClearJournal();
    OpenSettings(c.mode);
    if (c.change) {
      Press(pad::kDown);
      Press(pad::kRight);
    }
    ASSERT_FALSE(SaveRequested());
    Leave();
    EXPECT_EQ(SaveRequested(), c.save);
    if (c.save) {
      EXPECT_EQ(live::SaveContextObject()->payload, live::GetStorageState().slots[0].bytes);
    }
    EXPECT_EQ(HubByteCalls(), c.hub);
    EndSaveTask();
  }
}

// The save is asked for the player whose pad drives the side: side 0 on pad 2.
TEST_F(SettingsTest, TheSaveIsForThePadOfTheSide) {
  SetActiveUser(2, false);
  SetSidePad(0, 2);
  live::GetStorageState().slot_user[0] = 2;
  OpenSettings(0);
  for (uint16_t button : {pad::kDown, pad::kRight, pad::kA}) {
    Tap(2, button);
    Frame();
  }
  ASSERT_TRUE(UntilEnded(screen()));
  ASSERT_TRUE(SaveRequested());
  EXPECT_EQ(live::SaveContextObject()->user, 2);
  EXPECT_EQ(live::SaveContextObject()->payload, live::GetStorageState().slots[0].bytes);
}

// Line 2 shows text 0 only while no save-data task runs; meanwhile the screen cannot be left.
TEST_F(SettingsTest, TheGuideLineAndTheConfirmFollowTheSaveTask) {
  OpenSettings();
  EXPECT_EQ(screen().line2TextId, kItemConfirmGuideText);
  StartSaveTask();
  Frame();
  EXPECT_EQ(screen().line2TextId, kNoTextId);
  Press(pad::kA);
  Press(pad::kB);
  EXPECT_EQ(screen().closing, 0);
  EndSaveTask();
  Frame();
  EXPECT_EQ(screen().line2TextId, kItemConfirmGuideText);
  Press(pad::kB);  // cancel leaves as confirm does
  EXPECT_EQ(screen().closing, 1);
  EXPECT_TRUE(UntilEnded(screen()));
}

// A stored preset outside 0..5 is taken at the nearest end, and a code outside the action table
// shows as choice 0.
TEST_F(SettingsTest, AHostileStoredPresetIsClampedAtTheStart) {
  struct Case {
    int32_t stored;
    int32_t preset;
  };
  for (const Case& c : {Case{42, 5}, Case{-3, 0}, Case{0x7FFFFFFF, 5}}) {
    SCOPED_TRACE(c.stored);
    live::SideButtonSettings b = live::DefaultSideButtonSettings();
    b.preset = c.stored;
    b.codes[2] = 999;
    b.codes[3] = test::title_values::StandardScreenValues().actionCodes[6];
    StoreButtons(b);
    OpenSettings();
    EXPECT_EQ(screen().preset, c.preset);
    EXPECT_EQ(screen().column, c.preset);
    EXPECT_EQ(screen().choices[static_cast<size_t>(c.preset)][2], 0);
    EXPECT_EQ(screen().choices[static_cast<size_t>(c.preset)][3], 6);
    EXPECT_NE(Line(kSettingsPresetNameBase + c.preset), nullptr) << journal().Table();
    Leave();
    EXPECT_EQ(live::GetSideButtonSettings(0).preset, c.preset);
  }
}

// In the sub-view only Back acts: it closes the sub-view and opens the list window again.
TEST_F(SettingsTest, OnlyBackActsInTheSubView) {
  OpenSettings();
  SettingsScreen& s = screen();
  s.subView = 1;
  CloseWindow(s.listWindow);
  OpenWindow(s.subViewWindow, kSettingsWindowKind);
  Press(pad::kDown);
  Press(pad::kA);
  EXPECT_EQ(s.row, 0);
  EXPECT_EQ(s.closing, 0);
  EXPECT_EQ(s.subView, 1);
  ClearSounds();
  Press(pad::kBack);
  EXPECT_EQ(s.subView, 0);
  EXPECT_EQ(s.listWindow.kind, kSettingsWindowKind);
  EXPECT_EQ(sounds().size(), 1u);
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(s.listWindow) && IsWindowHidden(s.subViewWindow); }));
  Press(pad::kDown);
  EXPECT_EQ(s.row, 1);
}

// The draw: title, captions, preset name, then label and action of rows 1..8; the marker and the
// centred arrows on row 0, the window cursor and right-anchored arrows on a button row; a disabled
// row at half alpha; nothing while the window opens or closes.
TEST_F(SettingsTest, TheDrawAsAJournalTable) {
  screen().side = 0;
  ASSERT_TRUE(base::StartTask(screen(), kSettingsTaskName));
  for (int i = 0; i < 8 && !IsWindowOpen(screen().listWindow); ++i) {
    Frame();
    if (!IsWindowOpen(screen().listWindow)) {
      EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
    }
  }
  Frame();
  SettingsScreen& s = screen();
  std::vector<std::string> expected = {T(425), T(539), T(541), T(546)};
  for (int32_t r = 1; r <= 8; ++r) {
    expected.push_back(T(kSettingsButtonLabels[static_cast<size_t>(r - 1)]));
    expected.push_back(T(kSettingsActionNames[static_cast<size_t>(s.choices[0][static_cast<size_t>(r - 1)])]));
  }
  EXPECT_EQ(SlotTexts(), expected) << journal().Table();
  const auto part = [](uint32_t id) {
    for (const auto& p : test::frontend::kHarnessScreenParts)
      if (p.id == id) return p;
    return test::frontend_widgets::Part(id);
  };
  const auto caption = *Line(539);
  EXPECT_FLOAT_EQ(caption.x + BodyWidth(T(539)) * 0.5f, part(284).x);
  EXPECT_EQ(caption.slot, kItemTextSlot);
  const auto name = *Line(546);
  EXPECT_FLOAT_EQ(name.x + BodyWidth(T(546)) * 0.5f, part(535).x);
  EXPECT_FLOAT_EQ(name.y, part(535).y);
  // Row 0: the marker stands at part 534's x on part 535's y; the arrows flank the name; no cursor.
  ASSERT_NE(s.presetMarker, 0u);
  EXPECT_FALSE(IsSceneObjectHidden(s.presetMarker));
  const auto* marker = dynamic_cast<SceneObject*>(LookupSceneObject(s.presetMarker))->GetPosition();
  EXPECT_FLOAT_EQ(marker->x, part(534).x);
  EXPECT_FLOAT_EQ(marker->y, part(535).y);
  EXPECT_FLOAT_EQ(s.arrows.centreX, part(535).x);
  EXPECT_EQ(s.listWindow.cursorPlaced, 0);
  // Row 1: the marker left to the update (hidden), the cursor placed, the arrows centred half the
  // action name's width left of part 93's x; rows evenly spaced from part 91's y.
  s.rowDisabled[3] = 1;
  Press(pad::kDown);
  EXPECT_TRUE(IsSceneObjectHidden(s.presetMarker));
  EXPECT_EQ(s.listWindow.cursorPlaced, 1);
  const std::string action = T(kSettingsActionNames[static_cast<size_t>(s.choices[0][0])]);
  EXPECT_FLOAT_EQ(s.arrows.centreX, part(93).x - BodyWidth(action) * 0.5f);
  const auto label1 = *Line(kSettingsButtonLabels[0]);
  const auto label8 = *Line(kSettingsButtonLabels[7]);
  EXPECT_FLOAT_EQ(label1.x, part(91).x);
  EXPECT_FLOAT_EQ(label1.y, part(91).y);
  EXPECT_FLOAT_EQ(label8.y, part(91).y + 7.0f * (CurrentScreenLayout().itemBodyTextHeight + CurrentScreenLayout().itemBodyLineGap));
  EXPECT_EQ(label1.rgba[3], 255);
  EXPECT_EQ(Line(kSettingsButtonLabels[2])->rgba[3], 127);  // row 3, disabled
  // The cursor skips the disabled row.
  Press(pad::kDown);
  Press(pad::kDown);
  EXPECT_EQ(s.row, 4);
  // Closing: nothing drawn.
  Press(pad::kA);
  Frame();
  EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
  EXPECT_TRUE(UntilEnded(s));
}

}  // namespace
}  // namespace title::frontend
