// The two player input units: each frame a side's input block becomes the unit's edges, held
// sets, double taps, long holds, auto-repeat pulses and toggles.
#include <stdexcept>

#include "title/board/input/board_input.h"

namespace title::board {

// Any side other than 1, negative ones included, gives unit 0.
PlayerInputUnit* GetPlayerUnit(int32_t side) {
  PlayerInputUnitSet& set = BoardPlayerUnits();
  return &set.units[side == 1 ? 1 : 0];
}

PlayerInputUnit* ResetPlayerUnit(PlayerInputUnit* unit) {
  *unit = PlayerInputUnit{};
  return unit;
}

// Clears the units and both masks but leaves the timing settings of the set as they are.
PlayerInputUnitSet* ResetAllPlayerUnits(PlayerInputUnitSet* set) {
  ResetPlayerUnit(&set->units[0]);
  ResetPlayerUnit(&set->units[1]);
  set->repeatMask = {};
  set->longHoldMask = {};
  return set;
}

bool TestUnitInputBit(const PlayerInputUnit* unit, uint32_t code) {
  if (code >= kInputBitCount) throw std::out_of_range("TestUnitInputBit: input out of range");
  return unit->held.Test(code);
}

void SetUnitFlagBit(PlayerInputUnit* unit, uint32_t bit, uint8_t value) {
  if (bit >= kUnitOutputFlagBits) throw std::out_of_range("SetUnitFlagBit: bit out of range");
  // Any non-zero value sets the bit; 5 works like 1.
  if (value) {
    unit->outputFlags |= 1u << bit;
  } else {
    unit->outputFlags &= ~(1u << bit);
  }
}

// An index past the end reads as 0, where the bit accessors above throw.
uint32_t GetUnitWord(const PlayerInputUnit* unit, uint32_t index) {
  return index < kUnitChannelWords ? unit->channelWords[index] : 0;
}

uint32_t StartBoardInput() { return StartPadInput(); }

void UpdatePlayerUnit(PlayerInputUnit* unit, int32_t side) {
  const PlayerInputUnitSet& set = BoardPlayerUnits();
  // Saved before held is cleared below, as rise and fall compare the two.
  unit->previousHeld = unit->held;
  unit->pressed = {};
  unit->released = {};
  unit->held = {};

  SideInputBlock block{};
  unit->blockCopied = static_cast<uint8_t>(CopySideUserBlock(&block, side) & 0xFF);
  for (size_t w = 0; w < 2; ++w) {
    unit->held.words[w] |= block.currentSet.words[w];
    unit->pressed.words[w] |= block.pressedSet.words[w];
    unit->released.words[w] |= block.releasedSet.words[w];
  }
  if (unit->blockCopied) {
    // Without a copied block the words of the last frame stay.
    for (size_t i = 0; i < 8; ++i) unit->channelWords[i] = block.channelWords[i];
  }

  InputBitSet not_held, not_previous, rise, fall;
  NotInputBits(not_held, unit->held);
  AndInputBits(unit->released, unit->released, not_held);
  // Flips once per press, since pressed holds an input only on its press frame.
  XorInputBits(unit->toggled, unit->toggled, unit->pressed);
  NotInputBits(not_previous, unit->previousHeld);
  // Rise and fall come from the held sets, not the block's edges, so a side that loses its block
  // still produces falls.
  AndInputBits(rise, unit->held, not_previous);
  AndInputBits(fall, unit->previousHeld, not_held);

  InputBitSet tapped{}, long_held{}, repeated{};
  for (uint32_t i = 0; i < kInputBitCount; ++i) {
    // Double tap: a release arms the wait; a new press within the window counts.
    if (unit->tapArmed[i] == 1) {
      // Added as unsigned, because signed overflow would be undefined.
      unit->tapTimer[i] = static_cast<int32_t>(static_cast<uint32_t>(unit->tapTimer[i]) + 1u);
      // With a window of 15, a press 15 frames after the release counts; at 16 the wait ends
      // first, even if the press comes on that frame.
      if (unit->tapTimer[i] > set.doubleTapWindow) {
        unit->tapArmed[i] = 0;
      } else if (rise.Test(i)) {
        tapped.Set(i);
        unit->tapArmed[i] = 0;
      }
    } else if (fall.Test(i)) {
      unit->tapArmed[i] = 1;
      unit->tapTimer[i] = 0;
    }
  }
  for (uint32_t i = 0; i < kInputBitCount; ++i) {
    // Long hold: the count survives the release frame, so the release still counts.
    if (unit->held.Test(i) && set.longHoldMask.Test(i)) {
      unit->holdTimer[i] = static_cast<int32_t>(static_cast<uint32_t>(unit->holdTimer[i]) + 1u);
    } else if (!fall.Test(i)) {
      // Cleared one frame after the release, so a press on that very frame continues the old
      // count.
      unit->holdTimer[i] = 0;
    }
    // The press frame counts as 1, so a threshold of 12 is met 11 frames after the press.
    if (unit->holdTimer[i] >= set.longHoldFrames) long_held.Set(i);
  }
  for (uint32_t i = 0; i < kInputBitCount; ++i) {
    if (unit->held.Test(i) && set.repeatMask.Test(i)) {
      int32_t& timer = unit->repeatTimer[i];
      switch (unit->repeatPhase[i]) {
        case 1:
          timer = static_cast<int32_t>(static_cast<uint32_t>(timer) + 1u);
          // With a delay of 40 the second pulse comes 41 frames after the press, as the test is
          // strict.
          if (timer > set.repeatDelay) {
            unit->repeatPhase[i] = 2;
            timer = 0;
            repeated.Set(i);
          }
          break;
        case 2:
          timer = static_cast<int32_t>(static_cast<uint32_t>(timer) + 1u);
          // Strict as well: an interval of 3 pulses every fourth frame.
          if (timer > set.repeatInterval) {
            timer = 0;
            repeated.Set(i);
          }
          break;
        default:
          // Phase 0 is a fresh press: it pulses at once and starts the delay.
          unit->repeatPhase[i] = 1;
          timer = 0;
          repeated.Set(i);
          break;
      }
    } else {
      // The timer may keep its old value, since the next press zeroes it.
      unit->repeatPhase[i] = 0;
    }
  }
  unit->doubleTapped = tapped;
  unit->longHeld = long_held;
  unit->repeated = repeated;
}

}  // namespace title::board
