#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

#include "testing/board/input_fixture.h"
#include "title/board/input/board_input.h"

namespace title::board {
namespace {

using namespace rex::hid;

using PlayerUnitsTest = test::board::BoardInputTest;

// Frames of a scripted run in which a unit set contains the input.
using FrameLists = std::map<uint32_t, std::vector<int>>;

TEST_F(PlayerUnitsTest, SixtyFrameRunThroughTheInputStage) {
  // Preset 0: A is input 7, B input 8, X input 9.
  // A held on frames 0-52; B on 0-2, 18-19 and from 36; X on 0-5 and from 7.
  auto buttons = [](int f) {
    uint16_t b = 0;
    if (f <= 52) b |= kButtonA;
    if (f <= 2 || (f >= 18 && f <= 19) || f >= 36) b |= kButtonB;
    if (f <= 5 || f >= 7) b |= kButtonX;
    return b;
  };
  FrameLists repeated, long_held, tapped, toggled_on, pressed, released;
  for (int f = 0; f < 60; ++f) {
    Hold(0, buttons(f));
    Frame();
    const PlayerInputUnit& u = Unit(0);
    for (uint32_t i : {7u, 8u, 9u}) {
      if (u.repeated.Test(i)) repeated[i].push_back(f);
      if (u.longHeld.Test(i)) long_held[i].push_back(f);
      if (u.doubleTapped.Test(i)) tapped[i].push_back(f);
      if (u.toggled.Test(i)) toggled_on[i].push_back(f);
      if (u.pressed.Test(i)) pressed[i].push_back(f);
      if (u.released.Test(i)) released[i].push_back(f);
    }
    EXPECT_EQ(u.held.words[1] & ~kInputWord1Mask, 0u);
  }
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int f = from; f <= to; ++f) v.push_back(f);
    return v;
  };
  // Auto-repeat: the press, then 41 frames later, then every fourth frame.
  EXPECT_EQ(repeated[7], (std::vector<int>{0, 41, 45, 49}));
  EXPECT_EQ(repeated[9], (std::vector<int>{0, 7, 48, 52, 56}));
  // Long hold from the 12th held frame and on the release frame (53).
  EXPECT_EQ(long_held[7], range(11, 53));
  // X released on frame 6 and pressed again on 7: the count goes on, 12 by frame 12.
  EXPECT_EQ(long_held[9], range(12, 59));
  // B released on frame 3, pressed 15 frames later (18): a double tap; released on 20 and
  // pressed 16 frames later (36): none.
  EXPECT_EQ(tapped[8], (std::vector<int>{18}));
  EXPECT_TRUE(tapped[7].empty());
  // Toggled flips once per press (frames 0, 18 and 36).
  std::vector<int> expected_toggle = range(0, 17);
  for (int f : range(36, 59)) expected_toggle.push_back(f);
  EXPECT_EQ(toggled_on[8], expected_toggle);
  EXPECT_EQ(pressed[8], (std::vector<int>{0, 18, 36}));
  EXPECT_EQ(released[8], (std::vector<int>{3, 20}));
  EXPECT_EQ(released[7], (std::vector<int>{53}));
  // The unit's analogue words follow the side's block.
  EXPECT_EQ(GetUnitWord(&Unit(0), 0), 0x7FFFu);
}

TEST_F(PlayerUnitsTest, DoubleTapWindowEndsOnItsSixteenthFrame) {
  for (int gap : {1, 15, 16}) {
    ResetBoardInput();
    InitArcadeInputState();
    std::vector<int> taps;
    // Held on frame 0, released on frame 1, pressed again on frame 1 + gap.
    for (int f = 0; f <= 1 + gap; ++f) {
      Hold(0, f == 0 || f == 1 + gap ? kButtonA : 0);
      Frame();
      if (Unit(0).doubleTapped.Test(7)) taps.push_back(f);
    }
    EXPECT_EQ(taps, gap <= 15 ? std::vector<int>{1 + gap} : std::vector<int>{}) << gap;
  }
}

TEST_F(PlayerUnitsTest, SideWithoutSlotReadsAsReleased) {
  Hold(1, kButtonA | kButtonB);
  Frame();
  EXPECT_EQ(Unit(1).held, Bits({7, 8}));
  EXPECT_EQ(Unit(1).blockCopied, 1);
  Unit(1).channelWords[2] = 77;  // what the next frame must leave alone
  SetSideSlotMap(0, -1);
  Frame();
  EXPECT_EQ(Unit(1).blockCopied, 0);
  EXPECT_TRUE(Unit(1).held.Empty());
  EXPECT_TRUE(Unit(1).pressed.Empty());
  EXPECT_TRUE(Unit(1).released.Empty());  // the block's released set did not arrive either
  EXPECT_EQ(Unit(1).previousHeld, Bits({7, 8}));
  EXPECT_EQ(GetUnitWord(&Unit(1), 2), 77u);
  // The passes still ran: the fall armed the double tap and kept the hold count.
  EXPECT_EQ(Unit(1).tapArmed[7], 1);
  EXPECT_EQ(Unit(1).holdTimer[7], 1);
  // Side 0 still follows slot 0.
  EXPECT_EQ(Unit(0).blockCopied, 1);
}

TEST_F(PlayerUnitsTest, UnitsCopyOnlyTheFirstEightChannelWords) {
  SideInputBlock* block = GetSideUserRecord(0);
  for (size_t w = 0; w < block->channelWords.size(); ++w) block->channelWords[w] = 100 + static_cast<uint32_t>(w);
  UpdatePlayerUnit(&Unit(0), 0);
  for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(GetUnitWord(&Unit(0), w), 100 + w);
  for (uint32_t w = 8; w < 18; ++w) EXPECT_EQ(GetUnitWord(&Unit(0), w), 0u);
  EXPECT_EQ(GetUnitWord(&Unit(0), 18), 0u);
  EXPECT_EQ(GetUnitWord(&Unit(0), 0xFFFFFFFF), 0u);
}

TEST_F(PlayerUnitsTest, BitAccessorsAndResets) {
  PlayerInputUnit& u = Unit(0);
  u.held = Bits({0, 109});
  EXPECT_TRUE(TestUnitInputBit(&u, 109));
  EXPECT_FALSE(TestUnitInputBit(&u, 108));
  EXPECT_THROW(TestUnitInputBit(&u, 110), std::out_of_range);
  EXPECT_THROW(TestUnitInputBit(&u, 0xFFFFFFFF), std::out_of_range);
  SetUnitFlagBit(&u, 21, 1);
  SetUnitFlagBit(&u, 2, 5);
  EXPECT_EQ(u.outputFlags, (1u << 21) | (1u << 2));
  SetUnitFlagBit(&u, 21, 0);
  EXPECT_EQ(u.outputFlags, 1u << 2);
  EXPECT_THROW(SetUnitFlagBit(&u, 22, 1), std::out_of_range);
  EXPECT_EQ(u.outputFlags, 1u << 2);

  EXPECT_EQ(GetPlayerUnit(0), &BoardPlayerUnits().units[0]);
  EXPECT_EQ(GetPlayerUnit(1), &BoardPlayerUnits().units[1]);
  EXPECT_EQ(GetPlayerUnit(2), &BoardPlayerUnits().units[0]);
  EXPECT_EQ(GetPlayerUnit(-1), &BoardPlayerUnits().units[0]);

  // Reset of the whole set: units and masks empty, timings and the reset flag kept.
  PlayerInputUnitSet& set = BoardPlayerUnits();
  set.units[1].tapTimer[5] = 3;
  EXPECT_EQ(ResetAllPlayerUnits(&set), &set);
  EXPECT_TRUE(set.units[0].held.Empty());
  EXPECT_EQ(set.units[0].outputFlags, 0u);
  EXPECT_EQ(set.units[1].tapTimer[5], 0);
  EXPECT_TRUE(set.repeatMask.Empty());
  EXPECT_TRUE(set.longHoldMask.Empty());
  EXPECT_EQ(set.repeatDelay, 40);
  EXPECT_EQ(set.sidesReset, 1);
}

TEST_F(PlayerUnitsTest, MasksLimitRepeatAndLongHold) {
  PlayerInputUnitSet& set = BoardPlayerUnits();
  set.repeatMask = Bits({8});
  set.longHoldMask = Bits({8});
  set.longHoldFrames = 2;
  Hold(0, kButtonA | kButtonB);
  Frame();
  Frame();
  EXPECT_EQ(Unit(0).held, Bits({7, 8}));
  EXPECT_EQ(Unit(0).longHeld, Bits({8}));
  EXPECT_EQ(Unit(0).repeatPhase[7], 0);
  EXPECT_EQ(Unit(0).repeatPhase[8], 1);
}

}  // namespace
}  // namespace title::board
