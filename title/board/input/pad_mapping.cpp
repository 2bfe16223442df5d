// The per-frame input stage: pads to the sides' arcade inputs through their bindings, the match
// frame logic, then the player units; the input sets and the menu sounds.
#include <algorithm>

#include "title/board/board_constants.h"
#include "title/board/input/board_input.h"
#include "title/board/upper/upper_services.h"
#include "title/sound/sound.h"

namespace title::board {
namespace {


// Applies one action code to a held set: the direction pairs 3/4 and 5/6 exclude each other,
// 111-114 press several buttons, 110 and 115 up press nothing.
void ApplyActionCode(InputBitSet& held, uint16_t code) {
  // Each direction clears its opposite as it is set, so the last one applied wins: 3 then 4 leaves
  // only 4. The group codes only set inputs, so they never undo another code.
  switch (code) {
    case 3: held.Set(3); held.Clear(4); break;
    case 4: held.Set(4); held.Clear(3); break;
    case 5: held.Set(5); held.Clear(6); break;
    case 6: held.Set(6); held.Clear(5); break;
    case 111: held.Set(7); held.Set(9); break;
    case 112: held.Set(8); held.Set(9); break;
    case 113: held.Set(7); held.Set(8); break;
    case 114: held.Set(7); held.Set(8); held.Set(9); break;
    default:
      if (code < kInputBitCount) held.Set(code);
      break;
  }
}

}  // namespace

// --- input sets ----------------------------------------------------------------------------------

void NotInputBits(InputBitSet& result, const InputBitSet& source) {
  // The copy lets result be the operand itself; AndInputBits and XorInputBits copy theirs for the
  // same reason.
  const InputBitSet copy = source;
  result.words[0] = ~copy.words[0];
  // Word 1 holds inputs 64 to 109 only. Without the mask the complement would also set the unused
  // bits above them.
  result.words[1] = ~copy.words[1] & kInputWord1Mask;
}

void AndInputBits(InputBitSet& result, const InputBitSet& a, const InputBitSet& b) {
  const InputBitSet x = a, y = b;
  result.words[0] = x.words[0] & y.words[0];
  result.words[1] = x.words[1] & y.words[1];
}

void XorInputBits(InputBitSet& result, const InputBitSet& a, const InputBitSet& b) {
  const InputBitSet x = a, y = b;
  result.words[0] = x.words[0] ^ y.words[0];
  result.words[1] = x.words[1] ^ y.words[1];
}

// Clears channel words 0 to 18, including word 18, which the per-frame mapping leaves alone; word
// 19 keeps its value. A null block is ignored.
void ClearSideInputBlock(SideInputBlock* block) {
  if (block == nullptr) return;
  block->pressedSet = {};
  block->releasedSet = {};
  block->currentSet = {};
  std::fill_n(block->channelWords.begin(), 19, 0u);
}

void ConstructPlayerUnit(SideInputBlock* block) { ClearSideInputBlock(block); }

// --- the mapping -----------------------------------------------------------------------------------

void AddBindingCode(BindingCodeList& list, uint16_t code) {
  if (list.count < list.codes.size()) list.codes[list.count++] = code;
}

// Rebuilds the held set and derives the edges from the set it replaces. Run it once a frame: a
// second run on unchanged input would empty both pressedSet and releasedSet.
void MapPadToArcadeInputs(int32_t side) {
  if (side < 0 || side > 1) return;
  SideUserRecord& r = BoardSideRecord(static_cast<uint32_t>(side));
  SideInputBlock& block = r.inputBlock;
  const InputBitSet previous = block.currentSet;
  block.currentSet = {};
  block.channelWords[0] = 0x7FFF;
  std::fill(block.channelWords.begin() + 1, block.channelWords.begin() + 18, 0u);
  // Applied before the controller check, so a forced input stays held with no pad connected. A
  // bound opposite direction can still clear it.
  if (r.forcedInputBit >= 0 && r.forcedInputBit != kNoActionCode)
    block.currentSet.Set(static_cast<uint32_t>(r.forcedInputBit));

  // With no usable controller only the forced input stays held, and everything else held before
  // shows up as released.
  const int32_t pad = r.pad;
  if (pad >= 0 && pad <= 3 && BoardPadReader().pads[static_cast<size_t>(pad)].connected) {
    const uint32_t held = BoardPadReader().pads[static_cast<size_t>(pad)].held;
    BindingCodeList list{};
    for (const ButtonBinding& b : r.bindings)
      if (held & b.buttonMask) AddBindingCode(list, b.actionCode);
    // Ascending: of two opposite directions the later, higher code wins.
    std::sort(list.codes.begin(), list.codes.begin() + list.count);
    // Only the first count entries are real codes; the rest are 0, which would press input 0.
    for (uint32_t i = 0; i < list.count; ++i) ApplyActionCode(block.currentSet, list.codes[i]);
  }

  // With 7 held before and 7 and 8 held now, pressedSet becomes 8 alone and releasedSet is empty.
  InputBitSet not_previous, not_current;
  NotInputBits(not_previous, previous);
  NotInputBits(not_current, block.currentSet);
  AndInputBits(block.pressedSet, block.currentSet, not_previous);
  AndInputBits(block.releasedSet, previous, not_current);
}

void UpdateArcadeInputs() {
  ReadAllPads(&BoardPadReader());
  MapPadToArcadeInputs(0);
  MapPadToArcadeInputs(1);
}

void RunInputStage() {
  UpdateArcadeInputs();
  // The online layer's match logic (title::board::BoardNetServices), between the mapping and the
  // units.
  CallUpper(NetServices().runMatchFrameLogic);
  // The units come last so that blocks rewritten by the match logic still reach them in this
  // frame.
  UpdatePlayerUnit(GetPlayerUnit(0), 0);
  UpdatePlayerUnit(GetPlayerUnit(1), 1);
}

void InitArcadeInputState() {
  PlayerInputUnitSet& set = BoardPlayerUnits();
  set.repeatDelay = 40;
  set.repeatInterval = 3;
  set.doubleTapWindow = 15;
  set.longHoldFrames = 12;
  set.repeatMask = kAllInputBits;
  set.longHoldMask = kAllInputBits;
  set.sidesReset = 0;
  InitSideRecords();
  set.sidesReset = 1;
}

// Lets the match logic refresh a unit right after rewriting its slot's block. A slot that no side
// stands for is ignored.
void ReloadSidePlayerData(int32_t slot) {
  const int32_t side = FindSideOfSlot(slot);
  if (side == 0 || side == 1) UpdatePlayerUnit(GetPlayerUnit(side), side);
}

// --- menu sounds -----------------------------------------------------------------------------------

void PlayUiSoundA() {
  // A null cue, as when no title values are set, plays nothing.
  if (const char* cue = CurrentInputTitleValues().cueDecide) title::sound::PlayCueNoFlags(0, cue);
}
void PlayUiSoundB() {
  if (const char* cue = CurrentInputTitleValues().cueCancel) title::sound::PlayCueNoFlags(0, cue);
}
void PlayUiSoundSecondChannel() {
  if (const char* cue = CurrentInputTitleValues().cueCursor) title::sound::PlayCueCategoryOne(cue);
}

}  // namespace title::board
