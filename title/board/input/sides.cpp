// The two player sides, the play mode, the button configuration, the pad assignment, and the
// single input objects with their start-up values.
#include <algorithm>
#include <cstring>

#include "rex/base/log.h"
#include "title/board/board_constants.h"
#include "title/board/input/board_input.h"
#include "title/board/upper/upper_services.h"
#include "title/live/live.h"

namespace title::board {
namespace {

constexpr rex::log::LogCategory kBoardInputLog{"board.input", "The arcade board's inputs: sides, pads and player units"};

// The single input objects. Zero until their initialisers run, as in the title's data.
constinit PadReaderState g_pad_reader{};
// Objects marked constinit have their values before any code runs, so other start-up code may take
// references to them in whatever order the program's files are initialised.
constinit PlayerInputUnitSet g_units{};
constinit std::array<SideUserRecord, 2> g_side_records{};
constinit SideActiveFlags g_side_active{};
// Only the slot lookups and CopySideUserBlock go through this map. The pad, button and vibration
// calls index g_side_records with the side number itself, so remapping a side does not move its
// pad or its bindings.
constinit SideSlotMap g_slot_map{};
constinit int32_t g_play_mode = kPlayModeNone;
constinit PlayModeRecord g_play_mode_record{};
constinit std::array<SideInputBlock, kStandaloneInputBlocks> g_standalone_blocks{};
constinit PadCodeTable g_pad_code_table{};
constinit PadSlotRecord g_pad_slot{};

// Value initialisation alone would leave every action code at 0. The fill sets kNoActionCode
// instead, so an empty binding cannot be taken for action 0.
constexpr InputTitleValues NeutralInputValues() {
  InputTitleValues v{};
  for (auto& preset : v.buttonPresets) preset.fill(ButtonBinding{0, kNoActionCode});
  return v;
}
constexpr InputTitleValues kNeutralInputValues = NeutralInputValues();
// Not owned, and read again on every lookup, so the installed table must outlive its use here.
// Null selects the neutral values.
const InputTitleValues* g_input_values = nullptr;

// The index must already have passed through ClampPreset: there is no check here, and a negative
// number would turn into a huge size_t.
const std::array<ButtonBinding, kBindingCount>& Preset(int32_t clamped) {
  return CurrentInputTitleValues().buttonPresets[static_cast<size_t>(clamped)];
}

// The parameter is unsigned, so a caller's -1 arrives as 0xFFFFFFFF and the single comparison
// rejects it too.
bool IsSide(uint32_t side) { return side < 2; }
// A side's pad may hold -1 for no controller or some other number outside 0-3, so this test comes
// before the pad array is indexed.
bool IsController(int32_t pad) { return pad >= 0 && pad <= 3; }
int32_t ClampPreset(int32_t preset) { return std::clamp(preset, 0, kPresetCount - 1); }

// The swap setting is asked on each call, so a change counts from the next query on. CancelMask
// reads it the opposite way, which keeps the two buttons distinct.
uint32_t ConfirmMask() { return title::live::IsButtonSwapEnabled() ? kPadB : kPadA; }
uint32_t CancelMask() { return title::live::IsButtonSwapEnabled() ? kPadA : kPadB; }

}  // namespace

// The pointer is stored first because the next line reads the play mode through it. The side
// records keep their old bindings until InitSideRecords copies the new preset 0.
void SetInputTitleValues(const InputTitleValues* values) {
  g_input_values = values;
  g_play_mode = CurrentInputTitleValues().initialPlayMode;
}
const InputTitleValues& CurrentInputTitleValues() { return g_input_values ? *g_input_values : kNeutralInputValues; }

// --- the objects -------------------------------------------------------------------------------

PadReaderState& BoardPadReader() { return g_pad_reader; }
PlayerInputUnitSet& BoardPlayerUnits() { return g_units; }
// A slot above 1 is answered with record 1, because a reference cannot say "none".
// GetSideUserRecord returns null in that case.
SideUserRecord& BoardSideRecord(uint32_t slot) { return g_side_records[std::min<uint32_t>(slot, 1)]; }
SideActiveFlags& BoardSideActiveFlags() { return g_side_active; }
const PadCodeTable& BoardPadCodeTable() { return g_pad_code_table; }
const PadSlotRecord& BoardPadSlot() { return g_pad_slot; }
SideInputBlock* GetStandaloneInputBlock(uint32_t index) {
  return index < kStandaloneInputBlocks ? &g_standalone_blocks[index] : nullptr;
}

void InitPadCodeTable(PadCodeTable* table, uint16_t code) { table->codes.fill(code); }

// The pads start at -1 rather than 0, so this initialiser has to run after the record has been
// zeroed.
void InitPadSlot(PadSlotRecord* record) {
  record->flag = 0;
  record->pads = {-1, -1};
  record->words = {0, 0};
}

// This constructs blocks 0 and 1. The A and B functions below take blocks 2 and 3, so all three
// are needed to cover the four.
void ConstructStandaloneInputBlockPair() {
  ConstructPlayerUnit(&g_standalone_blocks[0]);
  ConstructPlayerUnit(&g_standalone_blocks[1]);
}
void ConstructStandaloneInputBlockA() { ConstructPlayerUnit(&g_standalone_blocks[2]); }
void ConstructStandaloneInputBlockB() { ConstructPlayerUnit(&g_standalone_blocks[3]); }
void ClearPlayModeRecord() { g_play_mode_record = PlayModeRecord{}; }
void InitBoardPadReader() { InitPadReader(&g_pad_reader); }
void InitBoardPadCodeTable() { InitPadCodeTable(&g_pad_code_table, kPadCodeTableFill); }
void InitBoardPadSlot() { InitPadSlot(&g_pad_slot); }
// Only the input block inside each record is constructed. Pad, bindings, preset and option byte
// get their working values in InitSideRecords.
void ConstructSideRecordBlocks() {
  for (SideUserRecord& r : g_side_records) ConstructPlayerUnit(&r.inputBlock);
}
void ConstructPlayerInputUnits() { ResetAllPlayerUnits(&g_units); }

// Values are stored unchecked, and -1 stands for no slot. CopySideUserBlock, which uses the slot
// as an index, therefore tests the range itself.
void SetSideSlotMap(int32_t side0, int32_t side1) { g_slot_map.slots = {side0, side1}; }

// Everything is cleared first and the initialisers run afterwards, since they write values other
// than zero and a later clear would wipe them. The clear is also needed for fields a constructor
// leaves alone. Bindings, pads and the active sides still have to be set up by InitSideRecords.
void ResetBoardInput() {
  g_pad_reader = PadReaderState{};
  g_units = PlayerInputUnitSet{};
  g_side_records = {};
  g_side_active = SideActiveFlags{};
  g_slot_map = SideSlotMap{};
  // This returns to the title's own first play mode, while ResetPlayMode goes to kPlayModeNone.
  // The installed title values themselves survive the reset.
  g_play_mode = CurrentInputTitleValues().initialPlayMode;
  g_standalone_blocks = {};
  ConstructStandaloneInputBlockPair();
  ConstructStandaloneInputBlockA();
  ConstructStandaloneInputBlockB();
  ClearPlayModeRecord();
  InitBoardPadReader();
  InitBoardPadCodeTable();
  InitBoardPadSlot();
  ConstructSideRecordBlocks();
  ConstructPlayerInputUnits();
}

// --- play mode ---------------------------------------------------------------------------------

int32_t GetPlayMode() { return g_play_mode; }
PlayModeRecord* GetPlayModeRecord() { return &g_play_mode_record; }

void ResetPlayMode() {
  g_play_mode = kPlayModeNone;
  g_play_mode_record = PlayModeRecord{};
}

// Mode and options are stored before the game RAM is prepared and the flow request goes out, so
// code reached from those calls already sees the new play mode.
void BeginPlayMode(int32_t mode, const PlayModeRecord& options) {
  rex::log::Info(kBoardInputLog, "play mode {} begins", mode);
  g_play_mode = mode;
  g_play_mode_record = options;
  if (mode == kPlayModeSideZero) {
    PrepareGameRamForModeZero(options);
  } else {
    PrepareGameRamForOtherModes(options);
  }
  // In an online match the online flow starts play itself.
  if (mode != kPlayModeOnline) CallUpper(FlowServices().requestFlowMode, 1);
}

// --- sides -------------------------------------------------------------------------------------

void SetActiveSides(uint32_t mode) {
  // Mode 2 activates both sides, and 0 or 1 only the side of that number. Other values activate
  // none: mode 3 fails both comparisons and gives {0, 0}.
  if (mode == 2) {
    g_side_active.active = {1, 1};
  } else {
    g_side_active.active = {static_cast<uint8_t>(mode == 0), static_cast<uint8_t>(mode == 1)};
  }
}

uint8_t IsSideActive(uint32_t side) { return IsSide(side) ? g_side_active.active[side] : 0; }

// A result of -1 means either a side outside 0-1 or a side mapped to no slot, and the caller
// cannot tell which.
int32_t ReadSideSlot(int32_t side) {
  return side >= 0 && side <= 1 ? g_slot_map.slots[static_cast<size_t>(side)] : -1;
}

// Only the low byte is returned, so a slot of -1 comes out as 255.
uint8_t GetSideZeroSlot() { return static_cast<uint8_t>(ReadSideSlot(0) & 0xFF); }

uint32_t IsSideZeroOnSlotZero() { return ReadSideSlot(0) == 0 ? 1 : 0; }

// Narrowed in the same way: a side without a controller gives 255, not -1.
uint8_t GetSideZeroPad() { return static_cast<uint8_t>(GetSidePadIndex(0) & 0xFF); }

uint32_t IsSideZeroOnPadZero() { return GetSidePadIndex(0) == 0 ? 1 : 0; }

// The lower side wins when both sides are mapped to the same slot.
int32_t FindSideOfSlot(int32_t slot) {
  for (int32_t side = 0; side < 2; ++side)
    if (g_slot_map.slots[static_cast<size_t>(side)] == slot) return side;
  return -1;
}

int32_t GetSidePadIndex(uint32_t side) { return IsSide(side) ? g_side_records[side].pad : -1; }

uint8_t IsSidePadConnected(int32_t side) {
  if (side < 0 || side > 1) return 0;
  const int32_t pad = g_side_records[static_cast<size_t>(side)].pad;
  return IsController(pad) ? g_pad_reader.pads[static_cast<size_t>(pad)].connected : 0;
}

// Without an active user nothing is released. Otherwise each side holding that user's controller
// loses it, which can be both sides at once.
void ReleasePadFromSides() {
  const int32_t user = title::live::GetActiveUserIndex();
  if (user < 0) return;
  for (SideUserRecord& r : g_side_records)
    if (r.pad == user) r.pad = -1;
}

// The record is chosen by the side's slot, not by the side: with the map {1, 0}, side 0 copies
// record 1. On a 0 result the destination is left as it was.
int32_t CopySideUserBlock(SideInputBlock* destination, int32_t side) {
  if (destination == nullptr || side < 0 || side > 1) return 0;
  const int32_t slot = g_slot_map.slots[static_cast<size_t>(side)];
  if (slot < 0 || slot > 1) return 0;
  *destination = g_side_records[static_cast<size_t>(slot)].inputBlock;
  return 1;
}

SideInputBlock* GetSideUserRecord(uint32_t side) {
  return IsSide(side) ? &g_side_records[side].inputBlock : nullptr;
}

// Side 0 starts on controller 0 and side 1 on controller 1, both active and with preset 0.
// Settings changed earlier through SetSideButtonConfig are overwritten.
void InitSideRecords() {
  StartPadInput();
  g_side_active.active = {1, 1};
  for (uint32_t slot = 0; slot < 2; ++slot) {
    SideUserRecord& r = g_side_records[slot];
    // This copies button masks as well as action codes. SetSideButtonConfig later replaces only
    // the codes, so the masks set here stay in force.
    r.bindings = Preset(0);
    r.pad = static_cast<int32_t>(slot);
    r.forcedInputBit = kNoActionCode;
    r.preset = 0;
    r.optionByte = 1;
  }
  g_slot_map.slots = {0, 1};
}

void StopSideVibration(uint32_t side, int32_t motor) {
  if (!IsSide(side)) return;
  const int32_t pad = g_side_records[side].pad;
  // Motors 0 and 1 are stopped singly, and every other number, such as -1, stops the whole pad.
  if (motor == 0 || motor == 1) {
    ResetPadVibrationSlot(&g_pad_reader, pad, motor);
  } else {
    ResetPadVibration(&g_pad_reader, pad);
  }
}

// --- button configuration -----------------------------------------------------------------------

void GetSideButtonConfig(uint32_t side, int32_t* presetOut, uint16_t* codesOut, uint8_t* optionOut) {
  // For an invalid side no output is written, so the caller's old values remain. Each output may
  // be null, but a codes buffer needs room for kConfigurableBindings entries.
  if (!IsSide(side)) return;
  const SideUserRecord& r = g_side_records[side];
  if (presetOut) *presetOut = r.preset;
  if (codesOut)
    for (size_t i = 0; i < kConfigurableBindings; ++i) codesOut[i] = r.bindings[i].actionCode;
  if (optionOut) *optionOut = r.optionByte;
}

void SetSideButtonConfig(uint32_t side, int32_t preset, const uint16_t* codes, const uint8_t* option) {
  if (!IsSide(side)) return;
  SideUserRecord& r = g_side_records[side];
  // Out-of-range presets are pulled to the nearest end. With six presets, 9 is stored as 5 and -4
  // as 0.
  const int32_t clamped = ClampPreset(preset);
  // Without codes only the preset number changes and all bindings stay. With codes, the first
  // kConfigurableBindings come from the caller and the rest from the clamped preset.
  if (codes) {
    for (size_t i = 0; i < kConfigurableBindings; ++i) r.bindings[i].actionCode = codes[i];
    const auto& fixed = Preset(clamped);
    for (size_t i = kConfigurableBindings; i < kBindingCount; ++i) r.bindings[i].actionCode = fixed[i].actionCode;
  }
  r.preset = clamped;
  if (option) r.optionByte = *option;
}

// Only the caller's buffer is filled. A side takes these codes once they are passed to
// SetSideButtonConfig.
void ApplyButtonPreset(uint16_t* codesOut, int32_t preset) {
  if (codesOut == nullptr) return;
  const auto& p = Preset(ClampPreset(preset));
  for (size_t i = 0; i < kConfigurableBindings; ++i) codesOut[i] = p[i].actionCode;
}

void SetFlagByte(uint8_t* p) {
  if (p) *p = 1;
}

// Only the low byte of the value counts: a stored 5 is equal to 0x105. A null pointer is reported
// as not different.
uint32_t IsFlagByteDifferent(const uint8_t* p, uint32_t value) {
  if (p == nullptr) return 0;
  return *p != static_cast<uint8_t>(value & 0xFF) ? 1 : 0;
}

void ClearEightBytes(uint8_t* record) {
  if (record) std::memset(record, 0, 8);
}

// --- pad assignment ------------------------------------------------------------------------------

void AssignActivePadToSide(int32_t side) {
  // With an active user the other side is left without a controller, and a side other than 0 or 1
  // leaves both without one. With nobody active, the sides get controllers 0 and 1.
  const int32_t user = title::live::GetActiveUserIndex();
  if (user >= 0) {
    g_side_records[0].pad = side == 0 ? user : -1;
    g_side_records[1].pad = side == 1 ? user : -1;
  } else {
    g_side_records[0].pad = 0;
    g_side_records[1].pad = 1;
  }
  // A negative user matches none of the four indices, so everyone is then taken out. With user 2,
  // only index 2 keeps its state.
  for (int32_t other = 0; other < 4; ++other)
    if (other != user) title::live::SetOtherUserParticipating(other, 0);
  rex::log::Debug(kBoardInputLog, "side pads: {} {} (active user {})", g_side_records[0].pad, g_side_records[1].pad,
                  user);
}

void AssignPadsByButtonPress() {
  const int32_t user = title::live::GetActiveUserIndex();
  if (user < 0) {
    g_side_records[0].pad = 0;
    g_side_records[1].pad = 1;
    return;
  }
  const uint32_t join = kPadStart | ConfirmMask();
  for (SideUserRecord& r : g_side_records) {
    // A side that already has a controller keeps it. Only a side at a negative pad looks for one,
    // and it takes the lowest-numbered controller that qualifies.
    if (r.pad >= 0) continue;
    for (int32_t c = 0; c < 4; ++c) {
      // The active user's own button press must not fill the free side.
      if (c == user) continue;
      const PadInputRecord& p = g_pad_reader.pads[static_cast<size_t>(c)];
      if (p.connected && (p.pressed & join) != 0) {
        r.pad = c;
        rex::log::Debug(kBoardInputLog, "controller {} joins", c);
        break;
      }
    }
  }
}

// --- side queries of the menus -------------------------------------------------------------------

namespace {
// The pad word of the side's controller (0 for no controller).
template <class Field>
uint32_t SidePadBits(size_t side, Field field) {
  const int32_t pad = g_side_records[side].pad;
  return IsController(pad) ? g_pad_reader.pads[static_cast<size_t>(pad)].*field : 0;
}
}  // namespace

int32_t FindSidePressingButtons(uint32_t mask, uint8_t useRepeat) {
  for (size_t side = 0; side < 2; ++side) {
    // Inactive sides are passed over even while their controller sends input. Side 0 is tested
    // first and wins when both press, and one matching bit of the mask is enough.
    if (!g_side_active.active[side]) continue;
    const uint32_t bits = useRepeat ? SidePadBits(side, &PadInputRecord::repeat) : SidePadBits(side, &PadInputRecord::pressed);
    if (bits & mask) return static_cast<int32_t>(side);
  }
  return -1;
}

// The press word is used rather than the repeat word, so keeping the button down does not confirm
// again.
int32_t FindSidePressingConfirm() { return FindSidePressingButtons(ConfirmMask(), 0); }
int32_t FindSidePressingCancel() { return FindSidePressingButtons(CancelMask(), 0); }

int32_t FindSideHoldingButtons(uint32_t mask) {
  for (size_t side = 0; side < 2; ++side) {
    if (!g_side_active.active[side]) continue;
    if (SidePadBits(side, &PadInputRecord::held) & mask) return static_cast<int32_t>(side);
  }
  return -1;
}

int32_t FindPadPressingConfirmOrStart() {
  const uint32_t mask = ConfirmMask() | kPadStart;
  const int32_t user = title::live::GetActiveUserIndex();
  if (user >= 0) {
    // Only the active user's controller counts; its connected flag is not asked.
    return IsController(user) && (g_pad_reader.pads[static_cast<size_t>(user)].pressed & mask) != 0 ? user : -1;
  }
  // With nobody active, the lowest-numbered connected controller that presses wins.
  for (int32_t c = 0; c < 4; ++c) {
    const PadInputRecord& p = g_pad_reader.pads[static_cast<size_t>(c)];
    if (p.connected && (p.pressed & mask) != 0) return c;
  }
  return -1;
}

namespace {
// The limit is the highest valid index, not the number of entries: a menu of five entries passes
// 4.
uint8_t StepMenuIndex(int32_t* index, int32_t limit, uint8_t wrap, uint32_t decrement, uint32_t increment) {
  if (index == nullptr) return 0;
  const int32_t old = *index;
  uint32_t bits = 0;
  // Both active sides steer the same index, so their bits are merged. If opposite directions meet,
  // the decrement is tested first and wins.
  for (size_t side = 0; side < 2; ++side)
    if (g_side_active.active[side]) bits |= SidePadBits(side, &PadInputRecord::repeat);
  // The step is taken in 64 bits, so an index at the ends of the 32-bit range is out of the
  // menu's range instead of overflowing.
  if (bits & decrement) {
    // From 0 the step gives -1, which becomes the limit with wrap and 0 without.
    const int64_t v = int64_t{old} - 1;
    *index = v < 0 ? (wrap ? limit : 0) : static_cast<int32_t>(v);
  } else if (bits & increment) {
    // An index already above the limit is brought back here: 7 with limit 4 steps to 8 and ends at
    // 4, or at 0 with wrap. The decrement has no such check and gives 6.
    const int64_t v = int64_t{old} + 1;
    *index = v > limit ? (wrap ? 0 : limit) : static_cast<int32_t>(v);
  }
  // The result reports a changed index, not a pressed button, so pushing against an end without
  // wrap returns 0.
  return *index != old ? 1 : 0;
}
}  // namespace

// The limit and wrap rules are those of StepMenuIndex. Only the D-pad and the left stick steer,
// and the right stick is not in the masks.
uint8_t StepMenuIndexVertical(int32_t* index, int32_t limit, uint8_t wrap) {
  return StepMenuIndex(index, limit, wrap, kPadDpadUp | kPadLeftStickUp, kPadDpadDown | kPadLeftStickDown);
}

uint8_t StepMenuIndexHorizontal(int32_t* index, int32_t limit, uint8_t wrap) {
  return StepMenuIndex(index, limit, wrap, kPadDpadLeft | kPadLeftStickLeft, kPadDpadRight | kPadLeftStickRight);
}

// What the Live layer asks of the board: the play mode (presence), the sides' pads (the save
// requests) and their button settings (the stored slots).
void InstallBoardUpperCalls() {
  // The entries are functions rather than copied values, so each answer reflects the board's
  // objects at the time of the call.
  live::InstallLiveUpperServices({
      .playMode = GetPlayMode,
      .sidePadIndex = GetSidePadIndex,
      .setActiveSides = SetActiveSides,
      .getSideButtons = GetSideButtonConfig,
      .setSideButtons = SetSideButtonConfig,
      .applyButtonPreset = ApplyButtonPreset,
      .setFlagByte = SetFlagByte,
      .isFlagByteDifferent = IsFlagByteDifferent,
  });
}

}  // namespace title::board
