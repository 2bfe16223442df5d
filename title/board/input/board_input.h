// What the board's own libraries use of the inputs: the single input objects, the mapping and
// unit steps, and the seams tests use. What the rest of the title calls is in
// title/board/board.h.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board.h"
#include "title/board/board_values.h"
#include "title/board/input/pad_reader.h"

namespace title::board {

// Which side is active (side 0, side 1).
struct SideActiveFlags {
  std::array<uint8_t, 2> active;
};

// The slot (side record) each side stands for: the record whose input block feeds the side's
// unit, and the arcade player the program hooks treat as that side.
struct SideSlotMap {
  std::array<int32_t, 2> slots;
};

// The two units and the timings and masks they share.
struct PlayerInputUnitSet {
  std::array<PlayerInputUnit, 2> units;
  uint8_t sidesReset;  // 0 while InitArcadeInputState resets the side records, then 1
  int32_t repeatDelay;
  int32_t repeatInterval;
  int32_t doubleTapWindow;
  int32_t longHoldFrames;
  InputBitSet repeatMask;
  InputBitSet longHoldMask;
};

// The action codes one side's bindings collect in one frame (at most one per binding).
struct BindingCodeList {
  std::array<uint16_t, kBindingCount> codes;
  uint32_t count;
};

// A table of 64 pad codes and a pad slot record, built at start-up and kept for the run.
struct PadCodeTable {
  std::array<uint16_t, 64> codes;
};
struct PadSlotRecord {
  uint8_t flag;
  std::array<int32_t, 2> pads;
  std::array<uint32_t, 2> words;
};

inline constexpr uint32_t kStandaloneInputBlocks = 4;

// The single objects.
PadReaderState& BoardPadReader();
PlayerInputUnitSet& BoardPlayerUnits();
// Side record 0 or 1 (other values are clamped).
SideUserRecord& BoardSideRecord(uint32_t slot);
SideActiveFlags& BoardSideActiveFlags();
const PadCodeTable& BoardPadCodeTable();
const PadSlotRecord& BoardPadSlot();
// The four stand-alone input blocks (the pair, then the two single ones); null past them.
SideInputBlock* GetStandaloneInputBlock(uint32_t index);

// The per-frame input step: all four pads, then side 0 and side 1.
void UpdateArcadeInputs();
// Rebuilds the input block of side record 0 or 1 from its controller; other sides do nothing.
void MapPadToArcadeInputs(int32_t side);
// Appends one code; a full list keeps its 16 codes.
void AddBindingCode(BindingCodeList& list, uint16_t code);

// Rebuilds the unit from the block of its side's slot.
void UpdatePlayerUnit(PlayerInputUnit* unit, int32_t side);
// Every field 0; returns the unit.
PlayerInputUnit* ResetPlayerUnit(PlayerInputUnit* unit);
// Both units reset and both masks emptied (timings and sidesReset untouched); returns the set.
PlayerInputUnitSet* ResetAllPlayerUnits(PlayerInputUnitSet* set);

// The pad-code table filled with one code; the pad slot record's start values.
void InitPadCodeTable(PadCodeTable* table, uint16_t code);
void InitPadSlot(PadSlotRecord* record);

// --- seams --------------------------------------------------------------------------------------

// Makes side 0 and side 1 stand for other slots (InitSideRecords sets the map the title runs
// with).
void SetSideSlotMap(int32_t side0, int32_t side1);
// Every input object back to its start-up contents (each row's initialiser), the play mode to
// its first value and the match logic to the online layer's.
void ResetBoardInput();

}  // namespace title::board
