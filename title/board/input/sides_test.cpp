/*
 * Tests the side, pad, button and play mode functions against simulated controllers. Most tests
 * walk a table of cases: they bring the controllers and the side records into a state, call one
 * function, and compare its result and what it left behind. Input takes effect only when a frame
 * is run, so a press is made by a frame with the button up followed by one with it down. The
 * objects under test are global, so in several tables a case starts from what the one before it
 * left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/board/input_fixture.h"
#include "testing/title_values/title_values_builder.h"
#include "testing/core/game_flow.h"
#include "title/board/board_constants.h"
#include "title/board/bus/board_memory.h"
#include "title/board/devices/devices.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/input/board_input.h"
#include "title/core/flow/flow.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::board {
namespace {

using namespace rex::hid;
using test::journal::JournalOf;

using SidesTest = test::board::BoardInputTest;
const HookDataTables& Tables() { return test::title_values::StandardHookDataTables(); }
// The expected codes are read from the same standard table the tests count on being installed, so
// they follow the table if its contents change.
const auto& kPresets = test::title_values::kStandardInputValues.buttonPresets;

// Gives the expected codes of a preset, while Codes below reads the actual ones from a side's
// record. Both return the same kind of vector, so the two can be compared directly.
std::vector<uint16_t> PresetCodes(int32_t preset, size_t first, size_t count) {
  std::vector<uint16_t> v;
  for (size_t i = first; i < first + count; ++i) v.push_back(kPresets[static_cast<size_t>(preset)][i].actionCode);
  return v;
}
std::vector<uint16_t> Codes(const SideUserRecord& r, size_t first, size_t count) {
  std::vector<uint16_t> v;
  for (size_t i = first; i < first + count; ++i) v.push_back(r.bindings[i].actionCode);
  return v;
}

TEST_F(SidesTest, PresetTableUsesPadMasksAndMappingCodes) {
  for (const auto& preset : kPresets) {
    for (size_t i = 0; i < kBindingCount; ++i) {
      // The masks have to agree across presets because SetSideButtonConfig changes only action
      // codes. A side keeps the masks of preset 0 whichever preset it stores.
      EXPECT_EQ(preset[i].buttonMask, kPresets[0][i].buttonMask);
      // No binding may use the top eight bits of the mask.
      EXPECT_EQ(preset[i].buttonMask & 0xFF000000u, 0u);
      EXPECT_TRUE(preset[i].actionCode <= 114) << preset[i].actionCode;
    }
  }
  // Six presets with distinct configurable codes.
  for (int32_t a = 0; a < kPresetCount; ++a)
    for (int32_t b = a + 1; b < kPresetCount; ++b) EXPECT_NE(PresetCodes(a, 0, 16), PresetCodes(b, 0, 16));
}

TEST_F(SidesTest, PresetsAndFirstPlayModeAreTheTitles) {
  // Another title's table: the side records take its preset 0, the configuration its codes 8-15,
  // and installing it sets its play mode before the first game.
  InputTitleValues other = test::title_values::kStandardInputValues;
  // Both the mask and the code differ from the standard entry, so a record filled from the wrong
  // table shows up in either field.
  other.buttonPresets[0][0] = {kPadY, 10};
  // Entry 12 lies in the range 8-15, which comes from the preset and not from the caller's codes.
  other.buttonPresets[4][12] = {kPadStart, 18};
  other.initialPlayMode = kPlayModeJoin;
  // Only the address of this local is kept. The later call with nullptr therefore also drops the
  // pointer before the local goes out of scope.
  SetInputTitleValues(&other);
  EXPECT_EQ(GetPlayMode(), kPlayModeJoin);
  // Installing the values does not touch the side records, so they have to be set up again to take
  // the new preset 0.
  InitSideRecords();
  EXPECT_EQ(Side(1).bindings[0].buttonMask, kPadY);
  EXPECT_EQ(Side(1).bindings[0].actionCode, 10);
  // The codes must be given: without them SetSideButtonConfig would store the preset number and
  // leave binding 12 as it was.
  const uint16_t mine[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  SetSideButtonConfig(0, 4, mine, nullptr);
  EXPECT_EQ(Side(0).bindings[12].actionCode, 18);
  // The reset goes back to the installed title's play mode, which shows that it keeps the values
  // pointer.
  ResetBoardInput();
  EXPECT_EQ(GetPlayMode(), kPlayModeJoin);
  // Without the title's values no binding has a button or an action, and no game is played.
  SetInputTitleValues(nullptr);
  EXPECT_EQ(GetPlayMode(), kPlayModeNone);
  InitSideRecords();
  for (const ButtonBinding& b : Side(0).bindings) {
    EXPECT_EQ(b.buttonMask, 0u);
    EXPECT_EQ(b.actionCode, kNoActionCode);
  }
}

TEST_F(SidesTest, ActiveSidesSlotsAndPads) {
  struct ModeCase {
    uint32_t mode;
    uint8_t side0, side1;
  } modes[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {3, 0, 0}, {5, 0, 0}, {0xFFFFFFFF, 0, 0}};
  // Modes 0, 1 and 2 choose the sides. Every other value must switch both off, including
  // 0xFFFFFFFF, which is what -1 becomes as an unsigned mode.
  for (const auto& c : modes) {
    SetActiveSides(c.mode);
    EXPECT_EQ(IsSideActive(0), c.side0) << c.mode;
    EXPECT_EQ(IsSideActive(1), c.side1) << c.mode;
  }
  EXPECT_EQ(IsSideActive(2), 0);
  // As an unsigned side, -1 is the largest number and fails the same range test as 2.
  EXPECT_EQ(IsSideActive(static_cast<uint32_t>(-1)), 0);

  struct SlotCase {
    int32_t side;
    int32_t slot;
  } slots[] = {{0, 0}, {1, 1}, {-1, -1}, {2, -1}, {3, -1}, {INT32_MIN, -1}};
  // The side is signed here, so the cases cover numbers below the range as well as above it.
  for (const auto& c : slots) EXPECT_EQ(ReadSideSlot(c.side), c.slot) << c.side;
  EXPECT_EQ(GetSideZeroSlot(), 0);
  EXPECT_EQ(IsSideZeroOnSlotZero(), 1u);
  EXPECT_EQ(FindSideOfSlot(0), 0);
  EXPECT_EQ(FindSideOfSlot(1), 1);
  EXPECT_EQ(FindSideOfSlot(3), -1);
  EXPECT_EQ(FindSideOfSlot(-1), -1);
  // Side 0 standing for slot 1, or for none (-1, whose low byte is 255).
  SetSideSlotMap(1, 0);
  EXPECT_EQ(GetSideZeroSlot(), 1);
  EXPECT_EQ(IsSideZeroOnSlotZero(), 0u);
  // With the map {1, 0} slot 0 belongs to side 1, so the search has to follow the map rather than
  // return the slot number.
  EXPECT_EQ(FindSideOfSlot(0), 1);
  SetSideSlotMap(-1, 1);
  EXPECT_EQ(GetSideZeroSlot(), 255);
  EXPECT_EQ(IsSideZeroOnSlotZero(), 0u);

  // The map is still {-1, 1} at this point, yet side 0 has its pad and its record: these queries
  // index by side and do not use the map.
  EXPECT_EQ(GetSidePadIndex(0), 0);
  EXPECT_EQ(GetSidePadIndex(1), 1);
  EXPECT_EQ(GetSidePadIndex(static_cast<uint32_t>(-1)), -1);
  EXPECT_EQ(GetSidePadIndex(2), -1);
  EXPECT_EQ(GetSideUserRecord(0), &Side(0).inputBlock);
  EXPECT_EQ(GetSideUserRecord(1), &Side(1).inputBlock);
  EXPECT_EQ(GetSideUserRecord(2), nullptr);
}

TEST_F(SidesTest, PadConnectedFollowsTheSidesController) {
  // Only controller 1 is plugged in, with no button down. Side 0 stands on controller 0 and must
  // therefore report no connection.
  Hold(1, 0);
  Frame();
  EXPECT_EQ(IsSidePadConnected(0), 0);
  EXPECT_EQ(IsSidePadConnected(1), 1);
  Side(1).pad = -1;
  EXPECT_EQ(IsSidePadConnected(1), 0);
  // Pad 7 is outside the four controllers and has to be refused before the pad array is indexed.
  Side(1).pad = 7;
  EXPECT_EQ(IsSidePadConnected(1), 0);
  // Sides other than 0 and 1 have no controller (they are not read out of the records).
  EXPECT_EQ(IsSidePadConnected(2), 0);
  EXPECT_EQ(IsSidePadConnected(-1), 0);
}

TEST_F(SidesTest, CopySideUserBlockCopiesTheBlockOfTheSidesSlot) {
  // Each record gets its own bit, so the copied set tells which record it came from.
  Side(0).inputBlock.currentSet = Bits({1});
  Side(1).inputBlock.currentSet = Bits({2});
  SideInputBlock out{};
  // Bit 99 marks a destination that has not been written yet.
  out.currentSet = Bits({99});
  // The destination is shared by all cases. Where the result is 0, the expected set is the one
  // left by the last successful copy, for instance bit 2 after side 0 was read through slot 1.
  struct Case {
    int32_t side0_slot;
    SideInputBlock* dst;
    int32_t side;
    int32_t result;
    InputBitSet seen;
  } cases[] = {
      {0, nullptr, 0, 0, Bits({99})}, {0, &out, 0, 1, Bits({1})}, {0, &out, 1, 1, Bits({2})},
      {1, &out, 0, 1, Bits({2})},      {-1, &out, 0, 0, Bits({2})}, {2, &out, 0, 0, Bits({2})},
      {0, &out, 2, 0, Bits({2})},      {0, &out, -1, 0, Bits({2})},
  };
  for (const auto& c : cases) {
    // Only side 0 is moved between slots, and side 1 stays on slot 1 throughout.
    SetSideSlotMap(c.side0_slot, 1);
    EXPECT_EQ(CopySideUserBlock(c.dst, c.side), c.result) << c.side0_slot << " " << c.side;
    EXPECT_EQ(out.currentSet, c.seen) << c.side0_slot << " " << c.side;
  }
}

TEST_F(SidesTest, ButtonConfiguration) {
  const uint16_t mine[8] = {10, 9, 8, 7, 111, 112, 113, 114};
  const uint8_t option = 7;
  struct Case {
    int32_t preset;
    bool codes, with_option;
    int32_t stored_preset;
    std::vector<uint16_t> first8, last8;
    uint8_t stored_option;
  } cases[] = {
      // Above 5: preset 5, the given codes and 5's codes 8-15; the option byte stays.
      {9, true, false, 5, {10, 9, 8, 7, 111, 112, 113, 114}, PresetCodes(5, 8, 8), 1},
      // Below 0 without codes: preset 0 and the option byte; no code changes, even 8-15.
      {-4, false, true, 0, {10, 9, 8, 7, 111, 112, 113, 114}, PresetCodes(5, 8, 8), 7},
      {2, true, true, 2, {10, 9, 8, 7, 111, 112, 113, 114}, PresetCodes(2, 8, 8), 7},
  };
  // The cases build on each other because the record is not reset between them. The second gives
  // no codes, so it still expects the codes 8-15 that the first took from preset 5, although the
  // stored preset is now 0.
  for (const auto& c : cases) {
    SetSideButtonConfig(0, c.preset, c.codes ? mine : nullptr, c.with_option ? &option : nullptr);
    EXPECT_EQ(Side(0).preset, c.stored_preset) << c.preset;
    EXPECT_EQ(Codes(Side(0), 0, 8), c.first8) << c.preset;
    EXPECT_EQ(Codes(Side(0), 8, 8), c.last8) << c.preset;
    EXPECT_EQ(Side(0).optionByte, c.stored_option) << c.preset;
    // The button masks must stay those of preset 0 whatever preset or codes are stored.
    for (size_t i = 0; i < kBindingCount; ++i) EXPECT_EQ(Side(0).bindings[i].buttonMask, kPresets[0][i].buttonMask);
  }
  // Side 1 untouched; side 2 does nothing.
  EXPECT_EQ(Codes(Side(1), 0, 16), PresetCodes(0, 0, 16));
  // Side 2 is out of range, and the check on side 1 makes sure the write does not land in the last
  // record instead.
  SetSideButtonConfig(2, 3, mine, &option);
  EXPECT_EQ(Codes(Side(1), 0, 16), PresetCodes(0, 0, 16));

  int32_t preset = -1;
  uint16_t codes[8] = {};
  uint8_t opt = 0;
  GetSideButtonConfig(0, &preset, codes, &opt);
  // These are the values the third case left behind: preset 2, the given codes and option 7.
  EXPECT_EQ(preset, 2);
  EXPECT_EQ(std::vector<uint16_t>(codes, codes + 8), (std::vector<uint16_t>{10, 9, 8, 7, 111, 112, 113, 114}));
  EXPECT_EQ(opt, 7);
  GetSideButtonConfig(0, nullptr, nullptr, nullptr);  // null outputs are skipped
  // The marker 42 shows that an invalid side leaves the caller's variable unwritten.
  preset = 42;
  GetSideButtonConfig(2, &preset, codes, &opt);
  EXPECT_EQ(preset, 42);

  // Presets are clamped to 0-5, so 7 must give the codes of preset 5 and -1 those of preset 0.
  for (int32_t p : {7, 5, 0, -1}) {
    uint16_t out[8] = {};
    ApplyButtonPreset(out, p);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 8), PresetCodes(p < 0 ? 0 : (p > 5 ? 5 : p), 0, 8)) << p;
  }
}

TEST_F(SidesTest, FlagBytesAndEightByteRecords) {
  uint8_t b = 5;
  // Only the low byte of 0x105 is compared, which is 5 and equals the stored byte.
  EXPECT_EQ(IsFlagByteDifferent(&b, 0x105), 0u);
  b = 6;
  EXPECT_EQ(IsFlagByteDifferent(&b, 0x105), 1u);
  SetFlagByte(&b);
  EXPECT_EQ(b, 1);
  // Two bytes more than the record holds: 9 and 10 must survive, which shows that exactly eight
  // are cleared.
  uint8_t record[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ClearEightBytes(record);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 10), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 9, 10}));
}

TEST_F(SidesTest, BeginAndResetPlayMode) {
  EXPECT_EQ(GetPlayMode(), kPlayModeNone);
  // The play mode's record goes to the program hooks' game-RAM preparation: the game's record
  // block (at P + 0x3340, P the word at 0x50016C) takes the values the option bytes choose, mode
  // 0 also its bytes 0, 2 and 3, and the word at 0x50A424 the sixth byte's entry.
  const PlayModeRecord options{{1, 2, 3, 0, 1, 2, 3, 1}};
  constexpr uint32_t kP = 0x510000, kBlock = kP + 0x3340;
  // The table pointer is global, so it is set back to null at the end of the test.
  SetHookDataTables(&Tables());
  struct Case {
    int32_t mode;
    uint8_t byte0;  // byte 0 of the game's block afterwards
    uint8_t asks_flow_mode_1;
  } cases[] = {
      {0, Tables().modeTableByte4[1], 1},
      {1, 0xEE, 1},
      {2, 0xEE, 0},
  };
  for (const auto& c : cases) {
    test::journal::ClearJournal();
    // Without this reset, a request still pending from the previous case would be mistaken for one
    // made by the case under test.
    title::core::ResetGameFlow();
    ClearWorkRam();
    // The pointer word is written after the work RAM has been cleared, since the clear would wipe
    // it and the block could not be found.
    WriteEmulatedWord(0x50016C, kP);
    // The block is filled with 0xEE so that a byte the preparation does not write can be
    // recognised afterwards.
    for (uint32_t k = 0; k < 66; ++k) WriteEmulatedByte(kBlock + k, 0xEE);
    BeginPlayMode(c.mode, options);
    EXPECT_EQ(GetPlayMode(), c.mode);
    EXPECT_EQ(GetPlayModeRecord()->options, options.options);
    EXPECT_EQ(ReadEmulatedByte(0x599000 + 0x3340), c.byte0) << c.mode;   // the game's copy of the backup RAM
    // In contrast to byte 0, the byte after it has to be written in every mode.
    EXPECT_EQ(ReadEmulatedByte(0x599000 + 0x3341), Tables().modeTableByte4[1]) << c.mode;
    EXPECT_EQ(GetBackupRamBase().U8(0x3340 + 17), Tables().modeTableByte3[0]) << c.mode;
    EXPECT_EQ(ReadEmulatedWord(0x50A424), Tables().modeTableByte6[3]) << c.mode;
    EXPECT_EQ(title::core::GetGameFlow().mode_change_pending, c.asks_flow_mode_1) << c.mode;
    EXPECT_EQ(title::core::GetGameFlow().requested_mode, c.asks_flow_mode_1 ? 1 : 0) << c.mode;
  }
  title::core::ResetGameFlow();
  // The options of the last case are still stored here, so the zero record checked below must come
  // from this call.
  ResetPlayMode();
  EXPECT_EQ(GetPlayMode(), 3);
  EXPECT_EQ(GetPlayModeRecord()->options, (std::array<uint8_t, 8>{}));
  SetHookDataTables(nullptr);
}

TEST_F(SidesTest, ReleasePadFromSides) {
  ReleasePadFromSides();  // nobody signed in: nothing changes
  EXPECT_EQ(Side(0).pad, 0);
  EXPECT_EQ(Side(1).pad, 1);
  // Both sides are put on the active user's controller, because the release must not stop at the
  // first match.
  Side(0).pad = 2;
  Side(1).pad = 2;
  SetActiveUser(2);
  ReleasePadFromSides();
  EXPECT_EQ(Side(0).pad, -1);
  EXPECT_EQ(Side(1).pad, -1);
  // Pad 1 is not the active user's, so a second release has to leave it alone.
  Side(0).pad = 1;
  ReleasePadFromSides();
  EXPECT_EQ(Side(0).pad, 1);
}

TEST_F(SidesTest, AssignActivePadToSide) {
  struct Case {
    int32_t user;
    int32_t side;
    int32_t pad0, pad1;
    uint32_t participating;  // what is left of all four users taking part
  } cases[] = {
      {2, 1, -1, 2, 0b0100},
      {2, 0, 2, -1, 0b0100},
      {0, 5, -1, -1, 0b0001},
      // Nobody signed in: controllers 0 and 1, and all four users leave the game.
      {-1, 1, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // Both pads start at 3, a value no case expects, so an assignment that skips a side would be
    // noticed.
    Side(0).pad = 3;
    Side(1).pad = 3;
    SetActiveUser(c.user);
    // All four users start as taking part, a mask of 0b1111. For user 2 the call must clear the
    // other three bits and leave 0b0100.
    for (int32_t u = 0; u < 4; ++u) title::live::SetUserParticipating(u, 1);
    AssignActivePadToSide(c.side);
    EXPECT_EQ(Side(0).pad, c.pad0) << c.user << " " << c.side;
    EXPECT_EQ(Side(1).pad, c.pad1) << c.user << " " << c.side;
    EXPECT_EQ(title::live::GetSigninState().participating_mask, c.participating) << c.user << " " << c.side;
  }
}

TEST_F(SidesTest, AssignPadsByButtonPress) {
  struct Case {
    int32_t user;
    uint32_t swap;
    int32_t pad0, pad1;
    int controller;
    uint16_t buttons;
    int32_t after0, after1;
  } cases[] = {
      // The active user's own controller pressing START changes nothing.
      {0, 0, 0, -1, 0, kButtonStart, 0, -1},
      {0, 0, 0, -1, 3, kButtonA, 0, 3},
      {0, 0, 0, -1, 3, kButtonB, 0, -1},  // B is not confirm without the swap
      {0, 1, 0, -1, 3, kButtonB, 0, 3},
      {0, 1, 0, -1, 3, kButtonA, 0, -1},
      {0, 0, 0, -1, 2, kButtonStart, 0, 2},
      // Both free: each side takes the first joining controller, the same one.
      {1, 0, -1, -1, 2, kButtonStart, 2, 2},
      // A side with a controller keeps it.
      {0, 0, 0, 1, 3, kButtonA, 0, 1},
      // Nobody signed in: controllers 0 and 1.
      {-1, 0, -1, 3, 2, kButtonA, 0, 1},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh input state, so buttons and pads of the previous one cannot
    // count as a join.
    ResetBoardInput();
    InitArcadeInputState();
    for (int u = 0; u < 4; ++u) Unplug(u);
    SetActiveUser(c.user);
    SetButtonSwap(c.swap);
    // All four controllers go through one frame with nothing held. The button in the next frame is
    // then a new press, which is what joining requires.
    for (int u = 0; u < 4; ++u) Hold(u, 0);
    Frame();
    Hold(c.controller, c.buttons);
    Frame();
    // The pads are set after the frames, so the call sees exactly the values of the case.
    Side(0).pad = c.pad0;
    Side(1).pad = c.pad1;
    AssignPadsByButtonPress();
    EXPECT_EQ(Side(0).pad, c.after0) << c.user << " " << c.controller << " " << c.buttons;
    EXPECT_EQ(Side(1).pad, c.after1) << c.user << " " << c.controller << " " << c.buttons;
  }
}

TEST_F(SidesTest, FindSidePressingOrHolding) {
  struct Case {
    uint8_t active0, active1;
    uint32_t swap;
    uint16_t buttons0, buttons1;
    int32_t confirm, cancel, start, holding_a;
  } cases[] = {
      {1, 1, 0, kButtonA, 0, 0, -1, -1, 0},
      {1, 1, 0, kButtonB, kButtonA, 1, 0, -1, 1},
      {1, 1, 1, kButtonB, kButtonA, 0, 1, -1, 1},  // swapped: B confirms, A cancels
      {1, 1, 0, kButtonA, kButtonA, 0, -1, -1, 0},  // both: side 0 wins
      {1, 0, 0, 0, kButtonStart, -1, -1, -1, -1},   // START on the inactive side 1
      {0, 1, 0, kButtonA, kButtonStart, -1, -1, 1, -1},
  };
  for (const auto& c : cases) {
    SetButtonSwap(c.swap);
    // A frame with nothing held separates the cases. Without it a button used in two cases running
    // would count as held rather than newly pressed.
    Hold(0, 0);
    Hold(1, 0);
    Frame();
    Hold(0, c.buttons0);
    Hold(1, c.buttons1);
    Frame();
    // Only the queries look at the active flags here, so they can be set once the frames have run.
    BoardSideActiveFlags().active = {c.active0, c.active1};
    EXPECT_EQ(FindSidePressingConfirm(), c.confirm) << c.buttons0 << " " << c.buttons1;
    EXPECT_EQ(FindSidePressingCancel(), c.cancel) << c.buttons0 << " " << c.buttons1;
    EXPECT_EQ(FindSidePressingButtons(kPadStart, 0), c.start) << c.buttons0 << " " << c.buttons1;
    EXPECT_EQ(FindSideHoldingButtons(kPadA), c.holding_a) << c.buttons0 << " " << c.buttons1;
    // The press is gone next frame, the hold is not.
    Frame();
    // The buttons are still down, but the press word covers only the frame in which they went
    // down.
    EXPECT_EQ(FindSidePressingButtons(kPadA | kPadB | kPadStart, 0), -1);
    EXPECT_EQ(FindSideHoldingButtons(kPadA), c.holding_a);
  }
  // A side whose pad is outside 0-3 counts as holding nothing.
  BoardSideActiveFlags().active = {1, 1};
  Hold(0, kButtonA);
  Frame();
  // Controller 0 does hold A, but side 0 no longer points to it. Side 1 still holds START from the
  // last case, which is not in the mask, so no side is found.
  Side(0).pad = 9;
  EXPECT_EQ(FindSideHoldingButtons(kPadA), -1);
}

TEST_F(SidesTest, HeldMenuDirectionRepeatsOnlyWithUseRepeat) {
  std::vector<int> with, without;
  Hold(0, 0);
  Frame();
  Hold(0, kButtonDpadDown);
  // The button stays down for 34 frames, and f counts from the frame of the press.
  for (int f = 0; f <= 33; ++f) {
    Frame();
    if (FindSidePressingButtons(0x55000, 1) == 0) with.push_back(f);
    if (FindSidePressingButtons(0x55000, 0) == 0) without.push_back(f);
  }
  // The repeat word fires at the press, again 27 frames later, and from then on every third frame:
  // 27, 30, 33.
  EXPECT_EQ(with, (std::vector<int>{0, 27, 30, 33}));
  EXPECT_EQ(without, (std::vector<int>{0}));
}

TEST_F(SidesTest, PadPressingConfirmOrStart) {
  struct Case {
    int32_t user;
    uint32_t swap;
    int controller;
    uint16_t buttons;
    int32_t found;
  } cases[] = {
      {1, 0, 0, kButtonStart, -1},  // only the active user's controller counts
      {1, 0, 1, kButtonStart, 1},
      {1, 0, 1, kButtonA, 1},
      {1, 1, 1, kButtonA, -1},
      {1, 1, 1, kButtonB, 1},
      {-1, 0, 0, kButtonStart, 0},
      {-1, 0, 2, kButtonA, 2},
      {-1, 1, 2, kButtonB, 2},
      {-1, 0, 2, kButtonB, -1},
      {5, 0, 1, kButtonStart, 1},  // a stored index past the controllers counts as nobody
  };
  for (const auto& c : cases) {
    // One frame with every button up makes the button in the following frame a new press.
    for (int u = 0; u < 4; ++u) Hold(u, 0);
    Frame();
    Hold(c.controller, c.buttons);
    Frame();
    // User and swap are set after the frames, so they affect only how the recorded press is
    // judged.
    SetActiveUser(c.user);
    SetButtonSwap(c.swap);
    EXPECT_EQ(FindPadPressingConfirmOrStart(), c.found) << c.user << " " << c.controller << " " << c.buttons;
  }
  // The active user's controller is not asked whether it is connected.
  SetActiveUser(3);
  // The pad record is written directly to combine a fresh press with a cleared connected flag,
  // without running a frame that would fill the record again.
  Pad(3).connected = 0;
  Pad(3).pressed = kPadStart;
  EXPECT_EQ(FindPadPressingConfirmOrStart(), 3);
}

TEST_F(SidesTest, MenuIndexSteps) {
  struct Case {
    const char* what;
    uint16_t buttons;
    int16_t rx;
    uint8_t active0;
    // The limit is the last valid index, so 4 describes a menu of five entries. An index of 7 lies
    // above it and shows the difference between the directions: down brings it to 4, up only to 6.
    int32_t index, limit;
    uint8_t wrap;
    bool vertical;
    int32_t after;
    uint8_t changed;
  } cases[] = {
      {"up at 0", kButtonDpadUp, 0, 1, 0, 4, 0, true, 0, 0},
      {"up at 0 wrapping", kButtonDpadUp, 0, 1, 0, 4, 1, true, 4, 1},
      {"down at 4", kButtonDpadDown, 0, 1, 4, 4, 0, true, 4, 0},
      {"down at 4 wrapping", kButtonDpadDown, 0, 1, 4, 4, 1, true, 0, 1},
      {"down at 7 over limit 4", kButtonDpadDown, 0, 1, 7, 4, 0, true, 4, 1},
      {"up at 7 over limit 4", kButtonDpadUp, 0, 1, 7, 4, 0, true, 6, 1},
      {"both directions go up", kButtonDpadUp | kButtonDpadDown, 0, 1, 2, 4, 0, true, 1, 1},
      {"inactive side", kButtonDpadDown, 0, 0, 2, 4, 0, true, 2, 0},
      {"right stick", 0, 30000, 1, 2, 4, 0, false, 2, 0},
      {"left", kButtonDpadLeft, 0, 1, 2, 4, 0, false, 1, 1},
      {"right", kButtonDpadRight, 0, 1, 2, 4, 0, false, 3, 1},
      {"left and right go left", kButtonDpadLeft | kButtonDpadRight, 0, 1, 2, 4, 0, false, 1, 1},
      {"down on the horizontal step", kButtonDpadDown, 0, 1, 2, 4, 0, false, 2, 0},
      {"up from the lowest index", kButtonDpadUp, 0, 1, INT32_MIN, 4, 0, true, 0, 1},
      {"down from the highest index", kButtonDpadDown, 0, 1, INT32_MAX, INT32_MAX, 1, true, 0, 1},
  };
  for (const auto& c : cases) {
    Hold(0, 0);
    Frame();
    // The gamepad state is built by hand because the right stick case needs an axis value as well
    // as buttons.
    XInputGamepad g;
    g.buttons = c.buttons;
    g.thumb_rx = c.rx;
    HoldPad(0, g);
    Frame();
    // Side 1 is switched off so that only controller 0 can move the index. In the inactive case
    // neither side is left and the index must stay.
    BoardSideActiveFlags().active = {c.active0, 0};
    int32_t index = c.index;
    const uint8_t changed = c.vertical ? StepMenuIndexVertical(&index, c.limit, c.wrap)
                                       : StepMenuIndexHorizontal(&index, c.limit, c.wrap);
    EXPECT_EQ(index, c.after) << c.what;
    // The flag follows the index and not the button: up at 0 without wrap is a press that reports
    // 0.
    EXPECT_EQ(changed, c.changed) << c.what;
    BoardSideActiveFlags().active = {1, 1};
  }
  // A null index is refused and counts as unchanged.
  EXPECT_EQ(StepMenuIndexVertical(nullptr, 4, 1), 0);
}

TEST_F(SidesTest, StopSideVibration) {
  auto& pad = BoardPadReader().pads[2];
  // Both motors get a running time again before each case, so a framesLeft of 0 can only come from
  // the call under test.
  auto arm = [&] {
    for (auto& slot : pad.vibration) slot = {0.5f, 10, 3};
  };
  // Side 1 is moved to controller 2, the one being watched. Side 0 stays on another controller, so
  // stopping its motors must leave this one running.
  Side(1).pad = 2;
  struct Case {
    uint32_t side;
    int32_t motor;
    // A motor of -1 or 7 names no single motor and must stop both. Side 2 is out of range and must
    // stop nothing.
    bool reset0, reset1;
  } cases[] = {{1, 0, true, false}, {1, 1, false, true}, {1, -1, true, true}, {1, 7, true, true},
               {0, -1, false, false}, {2, -1, false, false}};
  for (const auto& c : cases) {
    arm();
    StopSideVibration(c.side, c.motor);
    EXPECT_EQ(pad.vibration[0].framesLeft == 0, c.reset0) << c.side << " " << c.motor;
    EXPECT_EQ(pad.vibration[1].framesLeft == 0, c.reset1) << c.side << " " << c.motor;
  }
}

TEST_F(SidesTest, StartUpObjects) {
  // The reset runs every initialiser, so the checks below see the start-up values and not what the
  // fixture has set since.
  ResetBoardInput();
  for (uint16_t c : BoardPadCodeTable().codes) EXPECT_EQ(c, kPadCodeTableFill);
  EXPECT_EQ(BoardPadSlot().flag, 0);
  EXPECT_EQ(BoardPadSlot().pads, (std::array<int32_t, 2>{-1, -1}));
  EXPECT_EQ(BoardPadSlot().words, (std::array<uint32_t, 2>{0, 0}));
  for (uint32_t i = 0; i < kStandaloneInputBlocks; ++i) {
    ASSERT_NE(GetStandaloneInputBlock(i), nullptr);
    EXPECT_TRUE(GetStandaloneInputBlock(i)->currentSet.Empty());
  }
  // The first index past the end must give null, not a pointer beyond the array.
  EXPECT_EQ(GetStandaloneInputBlock(kStandaloneInputBlocks), nullptr);
  EXPECT_EQ(BoardPadReader().padRepeatMask, 0xFF0C9u);
  EXPECT_EQ(GetPlayMode(), test::title_values::kStandardInputValues.initialPlayMode);
  // The constructor clears channel words 0-18 and leaves word 19.
  SideInputBlock block{};
  block.currentSet = Bits({4});
  // Every word gets a value other than zero, so the ones the constructor clears can be told from
  // the one it leaves.
  block.channelWords.fill(9);
  ConstructPlayerUnit(&block);
  EXPECT_TRUE(block.currentSet.Empty());
  EXPECT_EQ(block.channelWords[18], 0u);
  EXPECT_EQ(block.channelWords[19], 9u);
  EXPECT_EQ(StartBoardInput(), 1u);
}

}  // namespace
}  // namespace title::board
