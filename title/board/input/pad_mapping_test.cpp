/*
 * Checks the path from held controller buttons, through a side's bindings, to the side's input
 * block and then to the player unit. The mapping tests set a pad with Hold and run either
 * UpdateArcadeInputs, which stops at the side blocks, or Frame, which also runs the match logic
 * and the units. Pressed and released sets depend on the update before, so the order of frames
 * within a test matters. Further tests cover the bit-set operations, the start values and the menu
 * sounds.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/base/settings.h"
#include "testing/board/input_fixture.h"
#include "testing/board/upper_services.h"
#include "testing/sound/scoped_sound_manager.h"
#include "title/board/board_constants.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/board/upper/upper_services.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using namespace rex::hid;
const InputTitleValues& kStandard = test::title_values::kStandardInputValues;

class PadMappingTest : public test::board::BoardInputTest {
 protected:
  // Side 0's bindings become exactly these (the rest bind nothing).
  static void Bind(const std::vector<ButtonBinding>& bindings) {
    // Clears every binding before writing the new ones, so nothing of the default preset remains.
    // The list must not exceed kBindingCount entries, as the index is not checked.
    SideUserRecord& r = Side(0);
    for (ButtonBinding& b : r.bindings) b = {0, kNoActionCode};
    size_t i = 0;
    for (const ButtonBinding& b : bindings) r.bindings[i++] = b;
  }
};

TEST_F(PadMappingTest, InputSetOperationsStayWithinTheHundredAndTenInputs) {
  InputBitSet s{};
  NotInputBits(s, s);  // the destination may be the operand
  EXPECT_EQ(s.words[0], ~uint64_t{0});
  // 46 bits, for inputs 64 to 109: 64 + 46 = 110.
  EXPECT_EQ(s.words[1], 0x3FFFFFFFFFFFu);
  EXPECT_EQ(s, kAllInputBits);
  NotInputBits(s, s);
  EXPECT_TRUE(s.Empty());

  // The members sit at the edges of the two words: 0 and 63 end word 0, 64 begins word 1 and 109
  // is the last input. The sets share 63 and 100, so the XOR that follows leaves only 5.
  InputBitSet a = Bits({0, 63, 64, 100, 109}), b = Bits({63, 100, 5});
  AndInputBits(a, a, b);
  EXPECT_EQ(a, Bits({63, 100}));
  XorInputBits(b, a, b);
  EXPECT_EQ(b, Bits({5}));
  XorInputBits(b, b, b);
  EXPECT_TRUE(b.Empty());
  // Numbers past the set are never members.
  s.Set(110);
  // Bits 110 and 127 would still fit in word 1, so it is Set that has to refuse them.
  s.Set(127);
  EXPECT_TRUE(s.Empty());
  EXPECT_FALSE(kAllInputBits.Test(110));
}

TEST_F(PadMappingTest, BindingsMapHeldButtonsToArcadeInputs) {
  struct Frame {
    uint16_t buttons;
    InputBitSet held, pressed, released;
  };
  // A case's frames run in sequence, each taking its edges from the one before. A forced value of
  // 110 forces nothing, so such a case tests the bindings alone.
  struct Case {
    const char* what;
    std::vector<ButtonBinding> bindings;
    int32_t forced;
    std::vector<Frame> frames;
  };
  // The first two cases bind the higher code first, so the result must come from the sorting and
  // not from binding order. In the second, letting go of X presses 5 and releases 6 in one frame.
  // In the third, 112 already holds 8 and 9, so adding 7 presses 7 alone.
  const Case cases[] = {
      {"3 then 4: the higher code wins",
       {{kPadA, 4}, {kPadB, 3}}, 110,
       {{kButtonA | kButtonB, Bits({4}), Bits({4}), {}}}},
      {"5 with 6",
       {{kPadX, 6}, {kPadY, 5}}, 110,
       {{kButtonX | kButtonY, Bits({6}), Bits({6}), {}}, {kButtonY, Bits({5}), Bits({5}), Bits({6})}}},
      {"112 alone and with 7",
       {{kPadA, 112}, {kPadB, 7}}, 110,
       {{kButtonA, Bits({8, 9}), Bits({8, 9}), {}}, {kButtonA | kButtonB, Bits({7, 8, 9}), Bits({7}), {}}}},
      {"a group code never clears",
       {{kPadA, 7}, {kPadB, 113}, {kPadX, 114}}, 110,
       {{kButtonA | kButtonB | kButtonX, Bits({7, 8, 9}), Bits({7, 8, 9}), {}}}},
      {"two bindings of one code, one released",
       {{kPadA, 9}, {kPadB, 9}}, 110,
       {{kButtonA | kButtonB, Bits({9}), Bits({9}), {}}, {kButtonB, Bits({9}), {}, {}}, {0, {}, {}, Bits({9})}}},
      {"110 and 115 set nothing",
       {{kPadA, 110}, {kPadB, 115}, {kPadX, 0xFFFF}}, 110,
       {{kButtonA | kButtonB | kButtonX, {}, {}, {}}}},
      {"one pad bit feeds several bindings; a mask matches on any bit",
       {{kPadDpadUp | kPadLeftStickUp, 3}, {kPadDpadUp, 100}}, 110,
       {{kButtonDpadUp, Bits({3, 100}), Bits({3, 100}), {}}, {0, {}, {}, Bits({3, 100})}}},
      {"codes 0-2 and 7-109 set their own input",
       {{kPadA, 0}, {kPadB, 1}, {kPadX, 2}, {kPadY, 10}, {kPadBack, 64}, {kPadStart, 109}}, 110,
       {{kButtonA | kButtonB | kButtonX | kButtonY | kButtonBack | kButtonStart, Bits({0, 1, 2, 10, 64, 109}),
         Bits({0, 1, 2, 10, 64, 109}), {}}}},
      {"the forced code is held whatever the pad does",
       {{kPadA, 7}}, 18,
       {{0, Bits({18}), Bits({18}), {}}, {kButtonA, Bits({7, 18}), Bits({7}), {}}}},
      {"a forced code past the inputs sets nothing",
       {}, 200,
       {{0, {}, {}, {}}}},
  };
  for (const Case& c : cases) {
    // The reset drops the sets held by the last case, which would otherwise show up as edges in
    // the first frame. InitArcadeInputState then loads preset 0, so Bind and the forced code have
    // to come after it.
    ResetBoardInput();
    InitArcadeInputState();
    Bind(c.bindings);
    Side(0).forcedInputBit = c.forced;
    int n = 0;
    for (const Frame& f : c.frames) {
      Hold(0, f.buttons);
      UpdateArcadeInputs();
      const SideInputBlock& b = Side(0).inputBlock;
      EXPECT_EQ(b.currentSet, f.held) << c.what << " frame " << n;
      EXPECT_EQ(b.pressedSet, f.pressed) << c.what << " frame " << n;
      EXPECT_EQ(b.releasedSet, f.released) << c.what << " frame " << n;
      EXPECT_EQ(b.currentSet.words[1] & ~kInputWord1Mask, 0u);
      ++n;
    }
  }
}

TEST_F(PadMappingTest, UnpluggedOrMissingControllerReleasesEverything) {
  // Markers in the two words the mapping must not write; they are checked at the end.
  Side(0).inputBlock.channelWords[18] = 0x1234;
  Side(0).inputBlock.channelWords[19] = 0x5678;
  Hold(0, kButtonA);  // preset 0: A is input 7
  Hold(1, kButtonDpadUp | kButtonA);
  UpdateArcadeInputs();
  EXPECT_EQ(Side(0).inputBlock.currentSet, Bits({7}));
  EXPECT_EQ(Side(1).inputBlock.currentSet, Bits({3, 7}));
  // The sides lose their input in different ways: side 0's pad is disconnected, while side 1 is
  // pointed away from pad 1, whose buttons are still down.
  Unplug(0);
  Side(1).pad = 4;  // outside 0-3: no controller
  UpdateArcadeInputs();
  for (uint32_t s = 0; s < 2; ++s) {
    const SideInputBlock& b = Side(s).inputBlock;
    EXPECT_TRUE(b.currentSet.Empty()) << s;
    EXPECT_TRUE(b.pressedSet.Empty()) << s;
    EXPECT_EQ(b.releasedSet, s == 0 ? Bits({7}) : Bits({3, 7}));
    // Word 0 is 32767 and 1-17 are 0 after every mapping; 18 and 19 are left alone.
    EXPECT_EQ(b.channelWords[0], 0x7FFFu);
    for (size_t w = 1; w < 18; ++w) EXPECT_EQ(b.channelWords[w], 0u);
  }
  EXPECT_EQ(Side(0).inputBlock.channelWords[18], 0x1234u);
  EXPECT_EQ(Side(0).inputBlock.channelWords[19], 0x5678u);
}

TEST_F(PadMappingTest, DefaultPresetFeedsDirectionsButtonsAndStart) {
  // The shoulders feed 9 and 10, which two face buttons feed as well; stick and d-pad share the
  // directions 3 to 6.
  struct Case {
    uint16_t buttons;
    int16_t lx, ly;
    InputBitSet held;
  } cases[] = {
      {kButtonDpadUp, 0, 0, Bits({3})},
      {0, 0, -20000, Bits({4})},
      {kButtonDpadLeft, 0, 0, Bits({5})},
      {0, 20000, 0, Bits({6})},
      {kButtonDpadUp | kButtonDpadDown, 0, 0, Bits({4})},  // both ways: the higher code
      {kButtonA | kButtonB | kButtonX | kButtonY, 0, 0, Bits({7, 8, 9, 10})},
      {kButtonLeftShoulder | kButtonRightShoulder, 0, 0, Bits({9, 10})},
      {kButtonStart | kButtonBack, 0, 0, Bits({2})},
  };
  // No reset is needed between rows, because each update rebuilds the held set; the edges, which
  // would depend on the row before, are not checked.
  for (const auto& c : cases) {
    Hold(0, c.buttons, c.lx, c.ly);
    UpdateArcadeInputs();
    EXPECT_EQ(Side(0).inputBlock.currentSet, c.held) << c.buttons;
  }
}

TEST_F(PadMappingTest, InputStageRunsItsStepsInOrder) {
  // The match logic sees this frame's side blocks and last frame's units; after it, the units
  // follow the blocks, including one the match logic rewrote and reloaded.
  static std::vector<std::string> trace;
  // The callback captures nothing, so the trace has to be static for it to reach. A static
  // outlives the test body, hence the clear for a repeated run.
  trace.clear();
  BoardNetServices match = NetServices();
  match.runMatchFrameLogic = [] {
    trace.push_back("match");
    trace.push_back(Pad(0).held == kPadA ? "pads read" : "pads not read");
    trace.push_back(Side(0).inputBlock.currentSet == Bits({7}) ? "side 0 mapped" : "side 0 not mapped");
    trace.push_back(Side(1).inputBlock.currentSet == Bits({8}) ? "side 1 mapped" : "side 1 not mapped");
    // Still empty, although side 0 is already mapped, because the units are updated after this
    // callback.
    trace.push_back(Unit(0).held.Empty() ? "unit 0 old" : "unit 0 new");
    // Inputs received for slot 1: input 50 and a channel word.
    SideInputBlock* block = GetSideUserRecord(1);
    // Both sets are written by hand, as the mapping that would derive pressedSet has already run
    // this frame.
    block->currentSet = Bits({50});
    block->pressedSet = Bits({50});
    block->channelWords[3] = 0x4000;
    ReloadSidePlayerData(1);
    trace.push_back(Unit(1).held == Bits({50}) ? "unit 1 reloaded" : "unit 1 not reloaded");
  };
  SetBoardNetServices(&match);
  Hold(0, kButtonA);
  Hold(1, kButtonB);
  Frame();
  EXPECT_EQ(trace, (std::vector<std::string>{"match", "pads read", "side 0 mapped", "side 1 mapped", "unit 0 old",
                                             "unit 1 reloaded"}));
  // Unit 0 now follows its block. Unit 1 holds 50 and not 8, the input B was mapped to, since the
  // callback replaced the block's contents.
  EXPECT_EQ(Unit(0).held, Bits({7}));
  EXPECT_EQ(Unit(1).held, Bits({50}));  // the unit update after the match logic keeps it
  EXPECT_EQ(Unit(1).pressed, Bits({50}));
  EXPECT_EQ(GetUnitWord(&Unit(1), 3), 0x4000u);
  // Reloading a slot no side stands for does nothing.
  ReloadSidePlayerData(2);
  ReloadSidePlayerData(-1);
  EXPECT_EQ(Unit(1).held, Bits({50}));
  test::board::InstallUpperServices();
}

TEST_F(PadMappingTest, InputStageRunsTheOnlineLayersMatchLogic) {
  Frame();
  Frame();
  EXPECT_EQ(test::journal::CallCount("RunMatchFrameLogic"), 2u);
}

TEST_F(PadMappingTest, InitArcadeInputStateSetsTimingsMasksAndSideRecords) {
  // Zeroes the set first, so the values checked below can only come from InitArcadeInputState.
  ResetBoardInput();
  const PlayerInputUnitSet& set = BoardPlayerUnits();
  EXPECT_EQ(set.repeatDelay, 0);
  EXPECT_TRUE(set.repeatMask.Empty());
  EXPECT_EQ(set.sidesReset, 0);
  InitArcadeInputState();
  EXPECT_EQ(set.repeatDelay, 40);
  EXPECT_EQ(set.repeatInterval, 3);
  EXPECT_EQ(set.doubleTapWindow, 15);
  EXPECT_EQ(set.longHoldFrames, 12);
  EXPECT_EQ(set.repeatMask, kAllInputBits);
  EXPECT_EQ(set.longHoldMask, kAllInputBits);
  EXPECT_EQ(set.sidesReset, 1);
  for (uint32_t s = 0; s < 2; ++s) {
    EXPECT_EQ(Side(s).pad, static_cast<int32_t>(s));
    EXPECT_EQ(Side(s).forcedInputBit, 110);
    EXPECT_EQ(Side(s).preset, 0);
    EXPECT_EQ(Side(s).optionByte, 1);
    EXPECT_EQ(IsSideActive(s), 1);
    for (size_t i = 0; i < kBindingCount; ++i) {
      EXPECT_EQ(Side(s).bindings[i].buttonMask, kStandard.buttonPresets[0][i].buttonMask);
      EXPECT_EQ(Side(s).bindings[i].actionCode, kStandard.buttonPresets[0][i].actionCode);
    }
  }
}

TEST_F(PadMappingTest, MenuSoundsPlayTheTitlesCues) {
  test::sound::ScopedSoundManager sound;
  PlayUiSoundA();
  PlayUiSoundB();
  PlayUiSoundSecondChannel();
  EXPECT_EQ(sound.Pending(), (std::vector<std::string>{std::string("0:") + kStandard.cueDecide,
                                                       std::string("0:") + kStandard.cueCancel,
                                                       std::string("1:") + kStandard.cueCursor}));
  // Other cues of another title; without the title's values the three play nothing.
  InputTitleValues other = kStandard;
  other.cueDecide = "ok";
  other.cueCancel = "back";
  other.cueCursor = "move";
  SetInputTitleValues(&other);
  PlayUiSoundA();
  PlayUiSoundB();
  PlayUiSoundSecondChannel();
  SetInputTitleValues(nullptr);
  PlayUiSoundA();
  PlayUiSoundB();
  PlayUiSoundSecondChannel();
  // Pending still lists the first three cues, so the new ones follow them; the three calls made
  // without title values add nothing.
  EXPECT_EQ(sound.Pending(), (std::vector<std::string>{"0:" + std::string(kStandard.cueDecide),
                                                       "0:" + std::string(kStandard.cueCancel),
                                                       "1:" + std::string(kStandard.cueCursor), "0:ok", "0:back",
                                                       "1:move"}));
}

TEST_F(PadMappingTest, BoundKeyReachesSideZeroAndUnitZeroInTheSameFrame) {
  // The real path: the keyboard in mouse-and-keyboard mode drives user 0, a scripted pad user 1.
  rex::SettingsRegistry settings;
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kProgram, "hid.mnk_mode", "true"));
  // Space is the second key of the list, so the press below also shows that later keys in a
  // binding work.
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kProgram, "hid.keybind_a", "K, Space"));
  ASSERT_TRUE(settings.SetText(rex::SettingLayer::kProgram, "hid.keybind_dpad_up", "Up"));
  input_->Configure(settings);
  Hold(1, kButtonB);
  Frame();
  EXPECT_TRUE(Side(0).inputBlock.currentSet.Empty());
  input_->keyboard().KeyDown(SDLK_SPACE);
  input_->keyboard().KeyDown(SDLK_UP);
  Frame();
  EXPECT_EQ(Side(0).inputBlock.currentSet, Bits({3, 7}));
  EXPECT_TRUE(TestUnitInputBit(&Unit(0), 7));
  EXPECT_TRUE(TestUnitInputBit(&Unit(0), 3));
  EXPECT_EQ(Unit(0).pressed, Bits({3, 7}));
  EXPECT_EQ(Unit(1).held, Bits({8}));
  input_->keyboard().KeyUp(SDLK_SPACE);
  // Only Space was let go. Up stays down, so released holds 7 alone and not 3.
  Frame();
  EXPECT_FALSE(TestUnitInputBit(&Unit(0), 7));
  EXPECT_EQ(Unit(0).released, Bits({7}));
}

}  // namespace
}  // namespace title::board
