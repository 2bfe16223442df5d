// The play-start panels: values at either end of a row, the help line of the last row, cancel and
// confirm (the play mode begun once after the window closed, the options stored at the end), the
// versus panel's wait for a second controller, side 0 alone driving the list, and a damaged
// stored record held to the rows' ranges.
#include <gtest/gtest.h>

#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/frontend/hub/hub.h"
#include "testing/frontend/item_screens_fixture.h"
#include "testing/title_values/game_values.h"

namespace title::frontend {
namespace {

// The standard title values' last values of the single-play rows.
constexpr const auto& kSinglePlayLastValues = test::title_values::kStandardScreenValues.singlePlayLastValues;

namespace pad = test::frontend::pad;

class PlayStartTest : public MainMenuTest {
 protected:
  void SetUp() override {
    MainMenuTest::SetUp();
    InstallBoardFrontendServices();
    ConstructHubScreen();
    core::InstallBoardFlowServices();  // the play's start asks the flow for its mode
    core::ResetGameFlow();
    board::ResetPlayMode();
    SetSidePad(0, 0);
    SetSidePad(1, -1);
  }
  void TearDown() override {
    for (base::Task* t : {static_cast<base::Task*>(&single()), static_cast<base::Task*>(&versus())}) {
      if (base::IsTaskListed(*t)) base::EndTask(*t);
      UntilEnded(*t);
    }
    MainMenuTest::TearDown();
    DestroyHubScreen();
    board::ResetPlayMode();
    live::InitStorageSlot(live::GetStorageState().slots[0]);
  }
  SinglePlayStartPanel& single() { return HubScreenObject()->panelA; }
  VersusPlayStartPanel& versus() { return HubScreenObject()->panelB; }
  void OpenSingle() { Open(single(), single().listWindow, kSinglePlayStartTaskName); }
  void OpenVersus() { Open(versus(), versus().listWindow, kVersusPlayStartTaskName); }
  void Press(uint16_t button, int side_pad = 0) {
    Tap(side_pad, button);
    Frame();
  }
  static live::StoredOptions Stored() { return live::GetStoredOptions().Copy(); }
  size_t CursorSounds() const {
    size_t n = 0;
    for (const std::string& s : sounds()) n += s.rfind("1:", 0) == 0 ? 1 : 0;
    return n;
  }
};

// At either end of a row a move changes nothing and sounds nothing, and that side's arrow is
// off; moving to another row brings its value, its arrows and its range.
TEST_F(PlayStartTest, ValuesStopAtTheirEndsWithoutSound) {
  live::StoredOptions options = Stored();
  options[2] = 0;                           // row 0 at its first value
  options[3] = kSinglePlayLastValues[1];    // row 1 at its last
  live::SetStoredOptions(options);
  OpenSingle();
  PlayStartPanel& p = single();
  EXPECT_EQ(p.arrows.arrowEnabled0, 0);
  EXPECT_EQ(p.arrows.arrowEnabled1, 1);
  ClearSounds();
  Press(pad::kLeft);
  EXPECT_EQ(p.values[0], 0);
  EXPECT_EQ(CursorSounds(), 0u);
  Press(pad::kDown);
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.column, kSinglePlayLastValues[1]);
  EXPECT_EQ(p.lastColumn, kSinglePlayLastValues[1]);
  EXPECT_EQ(p.arrows.arrowEnabled0, 1);
  EXPECT_EQ(p.arrows.arrowEnabled1, 0);
  ClearSounds();
  Press(pad::kRight);
  EXPECT_EQ(p.values[1], kSinglePlayLastValues[1]);
  EXPECT_EQ(CursorSounds(), 0u);
  Press(pad::kLeft);
  EXPECT_EQ(p.values[1], kSinglePlayLastValues[1] - 1);
  EXPECT_EQ(CursorSounds(), 1u);
  EXPECT_EQ(p.arrows.arrowEnabled1, 1);
}

// Row 0 keeps to its own range from the start on, before any row change.
TEST_F(PlayStartTest, TheFirstRowKeepsToItsRangeFromTheStart) {
  static_assert(kSinglePlayLastValues[0] < 3, "the fault shows only with a range below the old fixed 3");
  live::StoredOptions options = Stored();
  options[2] = kSinglePlayLastValues[0];
  live::SetStoredOptions(options);
  OpenSingle();
  EXPECT_EQ(single().lastColumn, kSinglePlayLastValues[0]);
  Press(pad::kRight);
  EXPECT_EQ(single().values[0], kSinglePlayLastValues[0]);
  EXPECT_EQ(single().arrows.arrowEnabled1, 0);
}

// The last row's help is 85 + its value, following the value; other rows have fixed help.
TEST_F(PlayStartTest, TheLastRowsHelpFollowsItsValue) {
  OpenSingle();
  Frame();
  EXPECT_EQ(single().line1TextId, kSinglePlayHelpTexts[0]);
  EXPECT_EQ(single().line2TextId, kPlayStartLine2Text);
  for (int i = 0; i < 5; ++i) Press(pad::kDown);
  ASSERT_EQ(single().row, 5);
  EXPECT_EQ(single().line1TextId, kPlayStartLastRowHelp + single().values[5]);
  Press(pad::kRight);
  EXPECT_EQ(single().values[5], 1);
  EXPECT_EQ(single().line1TextId, kPlayStartLastRowHelp + 1);
}

// Cancel begins no play and leaves the stored options as they were; the panel's decided byte
// stays 0 and both lines are empty while it closes.
TEST_F(PlayStartTest, CancelLeavesTheRecordAlone) {
  const live::StoredOptions before = Stored();
  OpenSingle();
  Press(pad::kRight);
  Press(pad::kB);
  EXPECT_EQ(single().closing, 1);
  Frame();
  EXPECT_EQ(single().line1TextId, kHubNoTextId);
  EXPECT_EQ(single().line2TextId, kHubNoTextId);
  ASSERT_TRUE(UntilEnded(single()));
  EXPECT_EQ(single().decided, 0);
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
  EXPECT_EQ(Stored(), before);
}

// Confirm begins play once, in the frame the window has closed, with the record the rows give;
// the end stores the options.
TEST_F(PlayStartTest, ConfirmBeginsPlayOnceAndStoresInTheEnd) {
  struct Case {
    bool versus;
    std::array<uint8_t, 8> record;
    uint32_t firstWord;
  };
  // Stored defaults, then the second row's value raised by one.
  const Case cases[] = {
      {false, {1, 1, 0, 1, 1, 1, 4, 0}, kSinglePlayFirstWord},
      {true, {0, 1, 0, 2, 1, 1, 4, 0}, kVersusPlayFirstWord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versus ? "versus" : "single");
    live::InitStorageSlot(live::GetStorageState().slots[0]);
    board::ResetPlayMode();
    core::ResetGameFlow();
    SetSidePad(1, c.versus ? 1 : -1);
    PlayStartPanel& p = c.versus ? static_cast<PlayStartPanel&>(versus()) : single();
    if (c.versus) {
      OpenVersus();
    } else {
      OpenSingle();
    }
    Press(pad::kDown);
    Press(pad::kRight);
    const live::StoredOptions before = Stored();
    Press(pad::kA);
    ASSERT_EQ(p.closing, 1);
    int begun_in = -1;
    for (int frame = 0; frame < 40 && base::IsTaskListed(p); ++frame) {
      Frame();
      if (begun_in < 0 && board::GetPlayMode() != board::kPlayModeNone) {
        begun_in = frame;
        EXPECT_TRUE(IsWindowHidden(p.listWindow));
        EXPECT_EQ(board::GetPlayModeRecord()->options, c.record);
        EXPECT_EQ(board::GetPlayMode(), c.versus ? 1 : 0);
        EXPECT_EQ(core::GetGameFlow().requested_mode, 1);
        board::ResetPlayMode();  // a second call would show
      }
    }
    ASSERT_GE(begun_in, 0);
    EXPECT_FALSE(base::IsTaskListed(p));
    EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
    EXPECT_EQ(p.decided, 1);
    const live::StoredOptions after = Stored();
    for (size_t r = 0; r < p.layout().rows; ++r) EXPECT_EQ(after[c.firstWord + r], p.values[r]) << r;
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
  }
}

// With nobody signed in the first frame gives side 0 controller 0 and side 1 controller 1; the
// list answers from the next one.
TEST_F(PlayStartTest, VersusWithoutAUserTakesPadsZeroAndOneAtOnce) {
  SetActiveUser(-1, false);
  ASSERT_TRUE(base::StartTask(versus(), kVersusPlayStartTaskName));
  ASSERT_TRUE(FramesUntil([] { return board::GetSidePadIndex(1) == 1; }, 2));
  EXPECT_EQ(board::GetSidePadIndex(0), 0);
  EXPECT_FALSE(IsWindowOpen(versus().listWindow));
  ASSERT_TRUE(FramesUntil([&] { return IsWindowOpen(versus().listWindow); }, 40));
  Frame();
  EXPECT_EQ(versus().padReady, 1);
  Press(pad::kDown);
  EXPECT_EQ(versus().row, 1);
}

// With a user: the list waits (texts 92 and 6, rows, values and confirm locked) until another
// controller presses start or confirm; the user's own controller never joins side 1, and the
// frame of the join still waits. Cancel then takes the joined controller away again.
TEST_F(PlayStartTest, VersusWithAUserWaitsForAnotherController) {
  SetActiveUser(0, false);
  SetSidePad(0, 0);
  SetSidePad(1, 2);  // left over from earlier play: the start takes it off
  OpenVersus();
  EXPECT_EQ(board::GetSidePadIndex(1), -1);
  EXPECT_EQ(versus().line1TextId, kVersusWaitLine1Text);
  EXPECT_EQ(versus().line2TextId, kVersusWaitLine2Text);
  ClearSounds();
  Press(pad::kDown);
  Press(pad::kRight);
  Press(pad::kA);
  Press(pad::kStart);
  EXPECT_EQ(versus().row, 0);
  EXPECT_EQ(versus().values[0], kVersusPlayReferenceValues[0]);
  EXPECT_EQ(versus().closing, 0);
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(board::GetSidePadIndex(1), -1);
  Hold(1, 0);
  Press(pad::kStart, 1);
  EXPECT_EQ(board::GetSidePadIndex(1), 1);
  EXPECT_EQ(versus().padReady, 0);  // the frame of the join still waits
  EXPECT_EQ(versus().line1TextId, kVersusWaitLine1Text);
  Frame();
  EXPECT_EQ(versus().padReady, 1);
  EXPECT_EQ(versus().line1TextId, kVersusPlayHelpTexts[0]);
  EXPECT_EQ(versus().line2TextId, kPlayStartLine2Text);
  // Side 1's presses do not reach the list.
  Press(pad::kDown, 1);
  Press(pad::kA, 1);
  EXPECT_EQ(versus().row, 0);
  EXPECT_EQ(versus().closing, 0);
  Press(pad::kB);
  ASSERT_TRUE(UntilEnded(versus()));
  EXPECT_EQ(board::GetSidePadIndex(0), 0);
  EXPECT_EQ(board::GetSidePadIndex(1), -1);
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeNone);
}

// A stored record out of every range is held to the rows' ranges before the draw, the record and
// the game RAM see it.
TEST_F(PlayStartTest, AHostileStoredRecordIsClamped) {
  live::StoredOptions options = Stored();
  for (size_t w = 2; w < options.size(); ++w) options[w] = w % 2 == 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
  live::SetStoredOptions(options);
  OpenSingle();
  for (size_t r = 0; r < kSinglePlayRows; ++r) {
    const int32_t expected = options[kSinglePlayFirstWord + r] < 0 ? 0 : kSinglePlayLastValues[r];
    EXPECT_EQ(single().values[r], expected) << r;
  }
  EXPECT_EQ(single().arrows.arrowEnabled1, 0);  // row 0 at its last value
  Press(pad::kA);
  ASSERT_TRUE(UntilEnded(single()));
  const std::array<uint8_t, 8> record = {2, 1, 0, 3, 0, 0, 9, 0};
  static_assert(kSinglePlayLastValues == std::array<int32_t, kSinglePlayRows>{2, 3, 3, 4, 9, 3});
  EXPECT_EQ(board::GetPlayModeRecord()->options, record);
  EXPECT_EQ(Stored()[kSinglePlayFirstWord], kSinglePlayLastValues[0]);
}

}  // namespace
}  // namespace title::frontend
