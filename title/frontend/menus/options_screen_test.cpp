// The options: each value between 0 and its limit with its arrows, the rows of mode 1, the
// volumes applied at once (as the sound manager sees them), what the end writes back and saves,
// hostile stored values, and the draw as a journal table.
#include <gtest/gtest.h>

#include "title/core/app/app.h"
#include "testing/frontend/item_screens_fixture.h"
#include "title/frontend/menus/screen_values.h"
#include "title/live/storage/storage_constants.h"
#include "title/sound/manager/sound_manager.h"
#include "testing/title_values/game_values.h"

namespace title::frontend {
namespace {

namespace pad = test::frontend::pad;

class OptionsTest : public ItemScreensTest {
 protected:
  void SetUp() override {
    title::core::InstallUpperCalls();  // every area's tables of calls up, as the title's process entry installs them
    ItemScreensTest::SetUp();
    live::InitStorageSlot(live::GetStorageState().slots[0]);
  }
  void TearDown() override {
    ItemScreensTest::TearDown();
    live::InitStorageSlot(live::GetStorageState().slots[0]);
  }
  void OpenOptions(int32_t mode = 0) {
    s_.side = 0;
    s_.mode = mode;
    Open(s_, s_.listWindow, kOptionsTaskName);
  }
  void Press(uint16_t button) {
    Tap(0, button);
    Frame();
  }
  void Leave() {
    Press(pad::kA);
    ASSERT_TRUE(UntilEnded(s_));
  }
  // The gain the sound manager applies to the category's channels.
  static float Gain(int32_t category) {
    return sound::GetSoundState()->categoryVolumes[static_cast<size_t>(category)];
  }

  OptionsScreen s_;
};

// Every row stops at 0 and at its limit, its left arrow off at 0 and its right arrow off at the
// limit; mode 1's cursor stops on row 3.
TEST_F(OptionsTest, ValuesStopAtTheirEndsWithTheirArrows) {
  OpenOptions();
  for (int32_t r = 0; r < kOptionRows; ++r) {
    SCOPED_TRACE(r);
    ASSERT_EQ(s_.row, r);
    const int32_t limit = test::title_values::StandardScreenValues().optionLimits[static_cast<size_t>(r)];
    for (int i = 0; i <= limit; ++i) Press(pad::kLeft);
    EXPECT_EQ(s_.values[static_cast<size_t>(r)], 0);
    EXPECT_EQ(s_.arrows.arrowEnabled0, 0);
    EXPECT_EQ(s_.arrows.arrowEnabled1, 1);
    for (int i = 0; i <= limit; ++i) Press(pad::kRight);
    EXPECT_EQ(s_.values[static_cast<size_t>(r)], limit);
    EXPECT_EQ(s_.arrows.arrowEnabled0, 1);
    EXPECT_EQ(s_.arrows.arrowEnabled1, 0);
    EXPECT_EQ(s_.line1TextId, kOptionHelpTexts[static_cast<size_t>(r)]);
    Press(pad::kDown);
  }
  EXPECT_EQ(s_.row, 4);  // no wrap past the last row
  Leave();

  OpenOptions(1);
  EXPECT_EQ(s_.listWindow.kind, kOptionsOverGameWindowKind);
  for (int i = 0; i < 6; ++i) Press(pad::kDown);
  EXPECT_EQ(s_.row, 3);
  EXPECT_EQ(journal().Find(T(473)), nullptr);  // the auto-save row is neither drawn
  Leave();
}

// The volumes reach the sound categories as they move (music on category 4, effects on the
// others); the auto-save flag only at the end.
TEST_F(OptionsTest, VolumesApplyAtOnceAndAutoSaveAtTheEnd) {
  live::SetVolumeSettings({5, 5});
  OpenOptions();
  const float step = test::title_values::StandardLiveValues().volumeStep;
  Press(pad::kRight);                 // music 6
  EXPECT_FLOAT_EQ(Gain(4), 6.0f * step);
  EXPECT_FLOAT_EQ(Gain(1), 5.0f * step);
  EXPECT_EQ(live::GetVolumeSettings().Music(), 6);
  Press(pad::kDown);
  Press(pad::kLeft);
  Press(pad::kLeft);  // effects 3
  EXPECT_FLOAT_EQ(Gain(1), 3.0f * step);
  EXPECT_FLOAT_EQ(Gain(0), 3.0f * step);
  EXPECT_FLOAT_EQ(Gain(4), 6.0f * step);
  Press(pad::kDown);
  Press(pad::kDown);
  Press(pad::kDown);
  Press(pad::kLeft);  // auto-save off, not yet stored
  EXPECT_EQ(live::GetAutoSaveSetting().Value(), 1);
  Leave();
  EXPECT_EQ(live::GetAutoSaveSetting().Value(), 0);
  EXPECT_EQ(live::GetVolumeSettings().Effects(), 3);
}

// A change (also of a volume, which the slot already holds) saves or marks the hub by mode; a
// volume changed and changed back is no change.
TEST_F(OptionsTest, TheEndSavesOrMarksTheHubOnlyAfterAChange) {
  struct Case {
    int32_t mode;
    std::vector<uint16_t> presses;
    bool save;
    size_t hub;
  };
  GiveSideZeroStorage();
  const std::vector<Case> cases = {
      {0, {pad::kRight}, true, 0},
      {0, {pad::kRight, pad::kLeft}, false, 0},
      {0, {}, false, 0},
      {1, {pad::kDown, pad::kDown, pad::kRight}, false, 1},
      {2, {pad::kDown, pad::kDown, pad::kDown, pad::kDown, pad::kLeft}, false, 1},
      {2, {pad::kDown, pad::kLeft, pad::kRight}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " presses " << c.presses.size());
    live::InitStorageSlot(live::GetStorageState().slots[0]);
    test::journal::ClearJournal();
    OpenOptions(c.mode);
    for (uint16_t b : c.presses) Press(b);
    Leave();
    EXPECT_EQ(SaveRequested(), c.save);
    EXPECT_EQ(HubByteCalls(), c.hub);
    EndSaveTask();
  }
}

// Stored values outside their rows' ranges are taken at the nearest end at the start.
TEST_F(OptionsTest, HostileStoredValuesAreClampedAtTheStart) {
  live::StorageSlot& slot = live::GetStorageState().slots[0];
  slot.SetVolumes({-7, 99});
  slot.SetOption(0, 0x7FFFFFFF);
  slot.SetOption(1, -1);
  slot.SetAutoSave(5);
  OpenOptions();
  EXPECT_EQ(s_.values, (std::array<int32_t, kOptionRows>{10, 0, 2, 0, 1}));
  EXPECT_EQ(s_.column, 10);
  EXPECT_EQ(s_.arrows.arrowEnabled1, 0);
  EXPECT_NE(Line(451 + 10 + 1), nullptr) << journal().Table();
  Leave();
}

// The draw: title, then label and value per shown row; value ids label + value + 1, the default
// in green; a disabled row takes no space; the arrows end at part 93's x; ids outside the table
// draw as empty; nothing while the window opens or closes.
TEST_F(OptionsTest, TheDrawAsAJournalTable) {
  live::StorageSlot& slot = live::GetStorageState().slots[0];
  slot.SetVolumes({0, 3});  // effects 0, music 3
  s_.side = 0;
  ASSERT_TRUE(base::StartTask(s_, kOptionsTaskName));
  for (int i = 0; i < 8 && !IsWindowOpen(s_.listWindow); ++i) {
    Frame();
    if (!IsWindowOpen(s_.listWindow)) {
      EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
    }
  }
  Frame();
  EXPECT_EQ(SlotTexts(), (std::vector<std::string>{T(426), T(451), T(455), T(429), T(430), T(476), T(477),
                                                         T(480), T(486), T(473), T(475)}))
      << journal().Table();
  struct Colour {
    int32_t id;
    uint8_t green;
  };
  for (const Colour& c : {Colour{455, 255}, Colour{430, 255}, Colour{477, 240}, Colour{486, 240},
                          Colour{475, 240}, Colour{451, 255}, Colour{476, 255}}) {
    SCOPED_TRACE(c.id);
    const auto* line = Line(c.id);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->rgba[1], c.green);
    EXPECT_EQ(line->rgba[0], c.green == 240 ? 0 : 255);
  }
  const float step = CurrentScreenLayout().itemBodyTextHeight + CurrentScreenLayout().itemBodyLineGap;
  const auto part91 = test::frontend_widgets::Part(91);
  const auto part93 = test::frontend_widgets::Part(93);
  EXPECT_FLOAT_EQ(Line(480)->y, part91.y + 3.0f * step);
  EXPECT_FLOAT_EQ(Line(455)->x + BodyWidth(T(455)), part93.x);
  EXPECT_FLOAT_EQ(s_.arrows.centreX, part93.x - BodyWidth(T(455)) * 0.5f);
  EXPECT_EQ(s_.listWindow.cursorPlaced, 1);
  // Row 1 disabled: row 2 takes its place; with the cursor on it the arrows are released.
  s_.rowDisabled[1] = 1;
  s_.row = 1;
  Frame();
  EXPECT_EQ(journal().Find(T(429)), nullptr);
  EXPECT_FLOAT_EQ(Line(476)->y, part91.y + step);
  EXPECT_EQ(s_.arrows.arrowHandle0, 0u);
  EXPECT_EQ(s_.arrows.arrowHandle1, 0u);
  // A value whose text id lies past the table (or past the id range) draws as empty: no text.
  s_.rowDisabled[1] = 0;
  s_.row = 0;
  for (int32_t value : {5273 - 451 - 1, 0x7FFFFFF0}) {
    SCOPED_TRACE(value);
    s_.values[0] = value;
    Frame();
    EXPECT_EQ(SlotTexts().size(), 10u) << journal().Table();
    EXPECT_NE(Line(451), nullptr);
  }
  s_.values[0] = 3;
  Press(pad::kA);
  Frame();
  EXPECT_TRUE(SlotTexts().empty()) << journal().Table();
  EXPECT_TRUE(UntilEnded(s_));
}

// A window layout without part 32 puts the title at (0, 0) with alpha 0; the rows still draw.
class OptionsWithoutTitlePartTest : public OptionsTest {
 protected:
  void SetUp() override {
    omitted_parts_ = {kItemTitlePart};
    OptionsTest::SetUp();
  }
};

TEST_F(OptionsWithoutTitlePartTest, TheTitleFallsBackToTheOriginUnseen) {
  OpenOptions();
  const auto* title = Line(kOptionsTitleText);
  ASSERT_NE(title, nullptr) << journal().Table();
  EXPECT_FLOAT_EQ(title->y, 0.0f);
  EXPECT_LT(title->x, 0.0f);  // centred on x 0
  EXPECT_EQ(title->rgba[3], 0);
  ASSERT_NE(Line(451), nullptr);
  EXPECT_EQ(Line(451)->rgba[3], 255);
  Leave();
}

}  // namespace
}  // namespace title::frontend
