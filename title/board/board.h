// Public header of the arcade board and its inputs: what the rest of the title calls. Each name
// is defined by the board module that owns it (bus, CPU, coprocessor, devices, display,
// machine, hooks, input, link).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"

namespace title::board {

void InitMachineSettings();

// ================================================================================================
// Machine control and the emulation task (the boot's board steps, the game flow's suspend and
// resume, the restart)
// ================================================================================================

// Boot step 16: the ROM-load state, the machine-running and board-ready bytes to 0.
void ClearBoardFlags();
// Boot step 16: the board's devices, display tables and coprocessor set up.
void InitBoardMemory();
// Boot step 17, every frame until it gives non-zero: one step of the region loads; once they
// are done, the status block, the hooks and the cold reset. A region file that is missing,
// unreadable or too large ends the title with one error line naming it.
uint32_t PrepareBoardRun();
// The board-ready byte (the program's boot hook sets it).
uint32_t IsBoardReady();
void SetBoardReady();
// Enters the emulation task into the task list (no parent).
void StartEmulationTask();
// Only the low byte counts: non-zero suspends the task and its descendants, zero resumes them.
uint32_t SuspendOrResumeEmulationTask(uint32_t suspend);
// 1 while the task is listed and new or suspended; 0 before it is started.
uint32_t QueryEmulationTask();
inline uint32_t IsEmulationTaskSuspended() { return QueryEmulationTask(); }
// Microseconds since the current board frame began (the low 32 bits, signed).
int32_t GetEmulationTaskTime();
// The cold reset: page table with every window, work RAM, CPU from the boot record, ports,
// coprocessor link, sound-board link, geometry RAM, the frame counter; then the CPU may run.
void ResetMachine();

// Rows of the initialiser table: the region set-up's file requests and allocator (with their
// exit function), the board frame's stopwatch, the board's control record and the emulation
// task (with its exit function).
void ConstructRegionFileRequests();
void DestroyRegionFileRequests();
void StartBoardFrameStopwatch();
// The board state record to its start, with the frame budget's once-a-run report.
void ClearBoardStateRecord();
void ConstructEmulationTask();
void DestroyEmulationTask();

// The board's machine as the boot and the game flow drive it: the boot steps, the emulation
// task's start, suspend and resume, the warm restart and the backup RAM page. The board's own
// machine runs the functions of the same names below; the boot, the game flow and the front
// end call them through Machine(), so that in a test a machine without a board program can take
// their place (testing/board/recording_machine.h records the calls).
class MachineCalls {
 public:
  virtual ~MachineCalls() = default;
  virtual void ClearBoardFlags() = 0;
  virtual void InitBoardMemory() = 0;
  virtual uint32_t PrepareBoardRun() = 0;
  virtual uint32_t IsBoardReady() = 0;
  virtual void StartEmulationTask() = 0;
  virtual uint32_t SuspendOrResumeEmulationTask(uint32_t suspend) = 0;
  virtual void RestartMachine() = 0;
  virtual void StoreBackupRamPage() = 0;
  virtual void RestoreBackupRamPage() = 0;
};
// The machine the boot and the game flow drive: the board's own. Machine() stands alone in
// title/board/machine/machine_calls.cpp, so that a test program can link its own
// (testing/board/machine_calls.h).
MachineCalls& Machine();
MachineCalls& BoardsOwnMachine();

// ================================================================================================
// The work RAM: 1 MiB at emulated 0x500000, in the i960's little-endian byte order, where the
// screens, the game flow and the match read and write the game's state (the rest of the plain
// board memory is the bus's: title/board/bus/board_memory.h). Static, it lives for the whole run.
// ================================================================================================

inline constexpr uint32_t kWorkRamSize = 0x100000;
inline constexpr uint32_t kWorkRamStart = 0x500000;  // emulated address of the work RAM
rex::MutableByteView GetWorkRamBase();
// Accessors without the bus, by emulated address. Defined for 0x500000-0x5FFFFF; other
// addresses read 0 and writes to them are dropped.
uint32_t ReadEmulatedByte(uint32_t a);
uint32_t ReadEmulatedWord(uint32_t a);
void WriteEmulatedByte(uint32_t a, uint8_t value);
void WriteEmulatedHalf(uint32_t a, uint16_t value);
void WriteEmulatedWord(uint32_t a, uint32_t value);

// ================================================================================================
// Inputs: the two player sides, the play mode, the pad-to-arcade mapping, the input stage, the
// menu helpers and the two player input units.
//
// Sides are 0 and 1, controllers 0-3; -1 means none. Action codes and arcade inputs are numbers
// 0-109; 110 stands for no input.
// ================================================================================================

inline constexpr uint32_t kInputBitCount = 110;
inline constexpr uint16_t kNoActionCode = 110;
// Word 1 of an input set holds inputs 64-109 in its bits 0-45.
inline constexpr uint64_t kInputWord1Mask = 0x3FFFFFFFFFFFull;

// 110 arcade inputs: word 0 holds inputs 0-63 (input n at bit n), word 1 inputs 64-109 at bits
// 0-45; bits 46-63 of word 1 are 0 in every set the operations below produce.
struct InputBitSet {
  std::array<uint64_t, 2> words;

  // Inputs 110 and above are not members: Test gives false, Set and Clear do nothing.
  bool Test(uint32_t input) const {
    return input < kInputBitCount && ((words[input >> 6] >> (input & 63)) & 1) != 0;
  }
  void Set(uint32_t input) {
    if (input < kInputBitCount) words[input >> 6] |= uint64_t{1} << (input & 63);
  }
  void Clear(uint32_t input) {
    if (input < kInputBitCount) words[input >> 6] &= ~(uint64_t{1} << (input & 63));
  }
  bool Empty() const { return (words[0] | words[1]) == 0; }
  bool operator==(const InputBitSet&) const = default;
};

inline constexpr InputBitSet kAllInputBits{{~uint64_t{0}, kInputWord1Mask}};

// result = the complement of source within inputs 0-109. The destination may be an operand.
void NotInputBits(InputBitSet& result, const InputBitSet& source);
// result = a AND b, word by word.
void AndInputBits(InputBitSet& result, const InputBitSet& a, const InputBitSet& b);
// result = a XOR b, word by word.
void XorInputBits(InputBitSet& result, const InputBitSet& a, const InputBitSet& b);

// One side's inputs of the frame, as the mapping writes them.
struct SideInputBlock {
  InputBitSet pressedSet;   // set this frame and not the frame before
  InputBitSet releasedSet;  // set the frame before and not this frame
  InputBitSet currentSet;   // this frame's inputs
  // Analogue channel words: the mapping rewrites 0-17 (word 0 = 0x7FFF) every frame; the
  // player unit takes 0-7.
  std::array<uint32_t, 20> channelWords;
};

// Constructor of a block: the three sets empty, channel words 0-18 zero (word 19 unchanged).
void ConstructPlayerUnit(SideInputBlock* block);
inline void ConstructSideInputBlock(SideInputBlock* block) { ConstructPlayerUnit(block); }
// The same clearing.
void ClearSideInputBlock(SideInputBlock* block);

// A pad-bit mask of the pad reader and the action code it feeds.
struct ButtonBinding {
  uint32_t buttonMask;
  uint16_t actionCode;
};

inline constexpr int32_t kPresetCount = 6;
inline constexpr size_t kBindingCount = 16;
// Bindings 0-7 are the player's configurable ones; 8-15 come with the preset.
inline constexpr size_t kConfigurableBindings = 8;

struct SideUserRecord {
  std::array<ButtonBinding, kBindingCount> bindings;
  SideInputBlock inputBlock;
  int32_t pad;             // controller 0-3 driving the side, -1 none
  int32_t forcedInputBit;  // an input set every frame; 110 none
  int32_t preset;          // 0-5
  uint8_t optionByte;      // kept and saved with the button configuration
};

// --- play mode ---------------------------------------------------------------------------------

inline constexpr int32_t kPlayModeSideZero = 0;  // begun from the panel that uses side 0
inline constexpr int32_t kPlayModeJoin = 1;      // controllers join by pressing confirm or START
inline constexpr int32_t kPlayModeOnline = 2;    // online match
inline constexpr int32_t kPlayModeNone = 3;      // no game

// The eight option bytes the starting screen prepares; the game-RAM preparation reads them.
struct PlayModeRecord {
  std::array<uint8_t, 8> options;
};

int32_t GetPlayMode();
PlayModeRecord* GetPlayModeRecord();
// Mode 3 and a zero record.
void ResetPlayMode();
// Stores the mode and a copy of the record, prepares the game RAM for the mode (with the
// caller's record) and, except in mode 2, asks the game flow for flow mode 1.
void BeginPlayMode(int32_t mode, const PlayModeRecord& options);

// The program hooks' game-RAM preparations of a play mode: the values the record's option bytes
// choose into the game's record block (in the backup RAM and the game's copy of it) and into
// the word at 0x50A424. Mode 0 also sets the block's bytes 0, 2 and 3.
void PrepareGameRamForModeZero(const PlayModeRecord& options);
void PrepareGameRamForOtherModes(const PlayModeRecord& options);
// The type byte of the arcade program's first player object for side 0, of the second for any
// other value (0 when the object lies outside the work RAM).
uint8_t ReadPlayerObjectByte(int32_t side);

// --- sides -------------------------------------------------------------------------------------

// Mode 2: both sides active; else side 0 exactly in mode 0 and side 1 exactly in mode 1.
void SetActiveSides(uint32_t mode);
// The side-active byte of side 0 or 1, else 0.
uint8_t IsSideActive(uint32_t side);
// The slot (side record) side 0 or 1 stands for; -1 for other sides.
int32_t ReadSideSlot(int32_t side);
// Low byte of side 0's slot.
uint8_t GetSideZeroSlot();
uint32_t IsSideZeroOnSlotZero();
// The controller of side record 0 as a byte (255 without one), and whether it is controller 0:
// the play-event hooks compare the game's bytes with it.
uint8_t GetSideZeroPad();
uint32_t IsSideZeroOnPadZero();
// The first side whose slot is the argument, or -1.
int32_t FindSideOfSlot(int32_t slot);
// The pad of side record 0 or 1 (not through the slot map); -1 otherwise.
int32_t GetSidePadIndex(uint32_t side);
// The connected flag of the side's controller; 0 without one, or for a side other than 0 or 1.
uint8_t IsSidePadConnected(int32_t side);
// Takes the active user's controller off both side records.
void ReleasePadFromSides();
// Copies the input block of the side's slot; 1 when copied, 0 for a null destination, a side
// other than 0 or 1 or a slot other than 0 or 1.
int32_t CopySideUserBlock(SideInputBlock* destination, int32_t side);
// The input block of side record 0 or 1, for the match logic to write; null otherwise.
SideInputBlock* GetSideUserRecord(uint32_t side);
// Both sides active, the records reset from preset 0, side s on controller s, slots 0 and 1.
void InitSideRecords();
// Stops one motor (0 or 1) of the side's controller, or both for any other motor value.
void StopSideVibration(uint32_t side, int32_t motor);

// --- button configuration -----------------------------------------------------------------------

// For side 0 or 1, each non-null output gets the preset, the codes of bindings 0-7 (8 values)
// or the option byte.
void GetSideButtonConfig(uint32_t side, int32_t* presetOut, uint16_t* codesOut, uint8_t* optionOut);
// For side 0 or 1: the preset clamped to 0-5; with codes, bindings 0-7 take them and 8-15 the
// clamped preset's; then the preset; with an option, the option byte. Masks never change.
void SetSideButtonConfig(uint32_t side, int32_t preset, const uint16_t* codes, const uint8_t* option);
// The codes of bindings 0-7 of the preset (clamped to 0-5) into eight elements.
void ApplyButtonPreset(uint16_t* codesOut, int32_t preset);
void SetFlagByte(uint8_t* p);
// 1 when the byte differs from the low byte of value.
uint32_t IsFlagByteDifferent(const uint8_t* p, uint32_t value);
// Sets all 8 bytes to 0 (the play-mode record the callers hand to BeginPlayMode).
void ClearEightBytes(uint8_t* record);

// --- pad assignment ------------------------------------------------------------------------------

// Puts the signed-in player's controller on the side (the other side gets none), or controllers
// 0 and 1 on sides 0 and 1 when nobody is signed in; every other user leaves the Live layer's set
// of additional users.
void AssignActivePadToSide(int32_t side);
// Gives each side without a controller the first other connected controller that newly
// pressed confirm or START (controllers 0 and 1 when nobody is signed in).
void AssignPadsByButtonPress();

// --- the input stage and the menu helpers ----------------------------------------------------------

// The first timed stage of every frame: pads, side 0, side 1, the match frame logic, unit 0,
// unit 1.
void RunInputStage();
// At machine start: the units' timings and masks, then the side records.
void InitArcadeInputState();
// Refreshes the player unit of the side whose slot is the argument (after the match logic
// wrote that block).
void ReloadSidePlayerData(int32_t slot);
// The first active side whose controller shows a bit of the mask in its pressed word (repeat
// word when useRepeat is non-zero), or -1.
int32_t FindSidePressingButtons(uint32_t mask, uint8_t useRepeat);
int32_t FindSidePressingConfirm();
int32_t FindSidePressingCancel();
// The first active side holding any button of the mask, or -1.
int32_t FindSideHoldingButtons(uint32_t mask);
// The controller that newly pressed confirm or START: only the active user's when one is
// signed in, else the first connected one; -1 for none.
int32_t FindPadPressingConfirmOrStart();
// Move a menu index by one along the repeat bits of the active sides' controllers (up or left
// first); 1 when it changed. A null index gives 0.
uint8_t StepMenuIndexVertical(int32_t* index, int32_t limit, uint8_t wrap);
uint8_t StepMenuIndexHorizontal(int32_t* index, int32_t limit, uint8_t wrap);
// The decide, cancel and cursor sounds.
void PlayUiSoundA();
void PlayUiSoundB();
void PlayUiSoundSecondChannel();

// --- the player input units ---------------------------------------------------------------------------

inline constexpr uint32_t kUnitChannelWords = 18;
inline constexpr uint32_t kUnitOutputFlagBits = 22;

struct PlayerInputUnit {
  InputBitSet pressed;
  InputBitSet released;  // went up this frame and are not held
  InputBitSet held;
  InputBitSet previousHeld;
  InputBitSet doubleTapped;
  InputBitSet longHeld;  // held for the long-hold time, and on their release frame
  InputBitSet repeated;  // auto-repeat pulses
  InputBitSet toggled;   // flips on each press
  std::array<uint32_t, kUnitChannelWords> channelWords;  // 0-7 from the side's block
  uint32_t outputFlags;  // 22 bits written by the port update
  uint32_t spareFlags;
  uint8_t blockCopied;  // 1 when the last update obtained the side's block
  uint8_t spareByte;
  std::array<int32_t, kInputBitCount> tapTimer;
  std::array<int32_t, kInputBitCount> tapArmed;
  std::array<int32_t, kInputBitCount> holdTimer;
  std::array<int32_t, kInputBitCount> repeatTimer;
  std::array<int32_t, kInputBitCount> repeatPhase;  // 0 idle, 1 initial delay, 2 repeating
  std::array<InputBitSet, 3> spareSets;
};

// Unit 0 or 1 for side 0 or 1; unit 0 for any other value.
PlayerInputUnit* GetPlayerUnit(int32_t side);
// Whether the unit holds the input; an input of 110 or more throws std::out_of_range.
bool TestUnitInputBit(const PlayerInputUnit* unit, uint32_t code);
// Sets or clears bit `bit` of the unit's output flags; a bit of 22 or more throws
// std::out_of_range.
void SetUnitFlagBit(PlayerInputUnit* unit, uint32_t bit, uint8_t value);
// Channel word 0-17 of the unit; 0 for an index past them.
uint32_t GetUnitWord(const PlayerInputUnit* unit, uint32_t index);
// The game-stop step of the inputs; returns 1.
uint32_t StartBoardInput();

// ================================================================================================
// Devices
// ================================================================================================

// The change counter of a texture block (index AND 0x17FF): it grows with every texel written
// into the block, so the display-list processing can tell whether a decoded page is stale.
uint32_t ReadGeometryTable(uint32_t index);

// The list memory the display-list descriptor's list word names: the bytes from a board address
// of the coprocessor's geometry RAM view (0x900000 onward) to the end of the list memory;
// empty for an address outside the list memory.
rex::ByteView ResolveDisplayListAddress(uint32_t address);

// ================================================================================================
// Memory regions: the locations the display-list processing reads
// ================================================================================================

// Each returns the rest of its region from the location, empty beyond it or when the region has
// no memory there. A word address of region 4 counts from 0x800000; a halfword address of
// region 5 at 0x400000 or above stands for the one 0x200000 lower.
rex::MutableByteView WordAddressToRegionFour(uint32_t word_address);
rex::MutableByteView HalfwordAddressToRegionFive(uint32_t halfword_address);
// The boot's job table: its entries after the count word at 0x20E0000 of region 3, and that
// count (0 when region 3 has no memory there).
rex::MutableByteView GetRegionPointerAt20E0000();
uint32_t ReadRegionWordAt20E0000();

// ================================================================================================
// Display state: the snapshot the tile renderer draws from
// ================================================================================================

// The 2D video state handed over at each emulated frame end, as one byte image. The CPU writes
// the line tables and the pattern RAM straight into it; the frame end copies the rest from the
// live display state. Layout (offsets from its first byte):
//   0x00000  displayRamCopy     36 KB; 0x0000-0x7FFF in i960 order, 0x8000-0x8FFF big-endian
//   0x09000  layerRegisterSets  2 sets of R0-R7, u16 big-endian
//   0x09020  writeIndex u8, 0x09021 readIndex u8, 0x09022 setCount u16 (big-endian)
//   0x09024  lineTableA         3 KB, big-endian
//   0x09C24  lineTableB         3 KB, big-endian
//   0x0A824  patternRam         512 KB of 16-bit units in pattern form: V (fields P Q R S from
//                               the top) stands as the bytes (Q << 4 | P), (S << 4 | R)
//   0x8A824  tileTableCopy      8 KB, i960 order
//   0x8C824  rampSideTableCopy  96 bytes
// Readers go through the accessors below; a set index of 2 or more has no set and reads 0.
class DisplaySnapshot {
 public:
  static constexpr uint32_t kDisplayRamCopyOffset = 0x00000;
  static constexpr uint32_t kDisplayRamSize = 0x9000;
  static constexpr uint32_t kLayerRegisterSetsOffset = 0x09000;
  static constexpr uint32_t kWriteIndexOffset = 0x09020;
  static constexpr uint32_t kReadIndexOffset = 0x09021;
  static constexpr uint32_t kSetCountOffset = 0x09022;
  static constexpr uint32_t kLineTableAOffset = 0x09024;
  static constexpr uint32_t kLineTableBOffset = 0x09C24;
  static constexpr uint32_t kLineTableSize = 0xC00;
  static constexpr uint32_t kPatternRamOffset = 0x0A824;
  static constexpr uint32_t kPatternRamSize = 0x80000;
  static constexpr uint32_t kTileTableCopyOffset = 0x8A824;
  static constexpr uint32_t kTileTableSize = 0x2000;
  static constexpr uint32_t kRampSideTableCopyOffset = 0x8C824;
  static constexpr uint32_t kRampSideTableSize = 96;
  static constexpr uint32_t kSize = 0x8C884;

  rex::ByteView Bytes() const { return {bytes_.data(), kSize}; }
  rex::MutableByteView Bytes() { return {bytes_.data(), kSize}; }

  uint8_t WriteIndex() const { return bytes_[kWriteIndexOffset]; }
  uint8_t ReadIndex() const { return bytes_[kReadIndexOffset]; }
  uint16_t SetCount() const { return Bytes().Be16(kSetCountOffset); }
  void SetWriteIndex(uint8_t v) { bytes_[kWriteIndexOffset] = v; }
  void SetReadIndex(uint8_t v) { bytes_[kReadIndexOffset] = v; }
  void SetSetCount(uint16_t v) { Bytes().SetBe16(kSetCountOffset, v); }
  // Register R0-R7 of set 0 or 1; 0 for another set or register.
  uint16_t LayerRegister(uint32_t set, uint32_t reg) const {
    return set < 2 && reg < 8 ? Bytes().Be16(kLayerRegisterSetsOffset + 16 * set + 2 * reg) : 0;
  }
  void SetLayerRegister(uint32_t set, uint32_t reg, uint16_t value) {
    if (set < 2 && reg < 8) Bytes().SetBe16(kLayerRegisterSetsOffset + 16 * set + 2 * reg, value);
  }

  rex::ByteView DisplayRamCopy() const { return Bytes().Sub(kDisplayRamCopyOffset, kDisplayRamSize); }
  rex::ByteView LineTableA() const { return Bytes().Sub(kLineTableAOffset, kLineTableSize); }
  rex::ByteView LineTableB() const { return Bytes().Sub(kLineTableBOffset, kLineTableSize); }
  rex::ByteView PatternRam() const { return Bytes().Sub(kPatternRamOffset, kPatternRamSize); }
  rex::ByteView TileTableCopy() const { return Bytes().Sub(kTileTableCopyOffset, kTileTableSize); }
  rex::ByteView RampSideTableCopy() const { return Bytes().Sub(kRampSideTableCopyOffset, kRampSideTableSize); }

 private:
  std::array<uint8_t, kSize> bytes_;
};

// Readers of the set at readIndex, for layer 0-3 (a layer above 3 reads 0). Layer L uses the
// registers R(m) (value) and R(4 + m) (mode) with m = 0, 2, 1, 3 for L = 0, 1, 2, 3. The
// readers without a snapshot read the board's own (GetDisplaySnapshot).
// The drawing mode from the mode word: 3 with bit 15 (not drawn), else 1 with bit 13, else 2
// with bit 14, else 0.
uint32_t ReadSnapshotLayerValue(uint32_t layer);
uint32_t ReadSnapshotLayerValue(const DisplaySnapshot& snapshot, uint32_t layer);
// The signed value of the value word: 0 with bit 15 (the layer reads a line table); else its
// low 10 bits (layers 0 and 1 with bit 14 of the mode word) or 9 bits as two's complement.
int32_t ReadSnapshotLayerValueB(uint32_t layer);
// Minus the signed 9-bit field of the mode word (10-bit when its bit 13 is set): the base of
// the layer's line table.
int32_t ReadSnapshotLayerValueC(uint32_t layer);
// With bit 15 of the value word: `count` halfwords table[(base + k) AND 0x1FF] from the line
// table (512 entries of 2 bytes) into the destination, copied as stored, and 1; else 0.
uint32_t ReadSnapshotLayerValueD(uint32_t layer, rex::ByteView table, rex::MutableByteView destination, uint32_t count);
uint32_t ReadSnapshotLayerValueD(const DisplaySnapshot& snapshot, uint32_t layer, rex::ByteView table,
                                 rex::MutableByteView destination, uint32_t count);
// Bit 15 of R0 (layers 0 and 2) or R2 (layers 1 and 3).
uint32_t ReadSnapshotLayerValueE(uint32_t layer);

// --- static initialisers of the input objects (rows of the title's initialiser table) ------------

void ConstructStandaloneInputBlockPair();
void ConstructStandaloneInputBlockA();
void ConstructStandaloneInputBlockB();
void ClearPlayModeRecord();
void InitBoardPadReader();
void InitBoardPadCodeTable();
void InitBoardPadSlot();
void ConstructSideRecordBlocks();
void ConstructPlayerInputUnits();

// --- machine control and the backup RAM page (what the game flow calls) -----------------------------

// The warm restart: the sound channels and the music stop, the machine state block starts
// over, board-ready 0, every tile layer shown, then the cold reset. The ROMs, the hooks, the
// status block and the machine-running byte stay.
void RestartMachine();
// Hands the 4096 bytes at offset 0x3000 of the backup RAM to the save layer, which keeps a copy
// and marks it held.
void StoreBackupRamPage();
// When the save layer holds a page, it is copied back to offset 0x3000 of the backup RAM.
void RestoreBackupRamPage();

// ================================================================================================
// What the board asks of the areas above it: one table per area, which that area installs at
// its start (the caller keeps the table alive; null takes it off again). While a table, or one
// of its entries, is missing, the queries answer 0 and the requests do nothing.
// ================================================================================================

// The display area: the tile renderer and the display-list processing that the board's display
// state, its draw and its frame hand-over drive (title/display/display.h says what each does).
// Installed by the display area when it creates the board display.
struct BoardDisplayServices {
  void (*initDisplayLists)() = nullptr;
  uint32_t (*tileBufferSize)() = nullptr;
  uint32_t (*initTileRenderer)(uint32_t buffer, uint32_t size) = nullptr;
  void (*updateTileTextures)(uint8_t patternsChanged, uint8_t tablesChanged, const DisplaySnapshot& snapshot) = nullptr;
  void (*queueTileUpload)(DisplaySnapshot& snapshot) = nullptr;
  // The board's draw: the first takes a use of the board display and sets its viewport from the
  // board picture's size, the last gives the use up.
  void (*beginBoardDraw)(float sourceWidth, float sourceHeight) = nullptr;
  void (*setFrameParameterWord)(uint32_t index, uint32_t value) = nullptr;
  void (*renderTileLayers)() = nullptr;
  void (*endBoardDraw)() = nullptr;
  // The frame hand-over: the texture RAM for the texture decoding, then the frame's list.
  void (*setListTextureRam)(rex::ByteView textureRam) = nullptr;
  void (*processDisplayList)(rex::MutableByteView descriptor, rex::ByteView colourBlock, rex::ByteView parameterBlock,
                             uint8_t coloursChanged, uint8_t parametersChanged) = nullptr;
};
void SetBoardDisplayServices(const BoardDisplayServices* services);

// The front end: the hub's pending-save flag a new play event raises, the top menu's decisions
// the play-mode hooks read, and the scene object that stands for the board's screen (a handle,
// 0 for none). Installed by the front end when it builds the hub screen.
struct BoardFrontendServices {
  void (*setHubPendingSave)(uint8_t value) = nullptr;
  uint8_t (*topMenuCode6Decided)() = nullptr;
  uint8_t (*topMenuCode7Decided)() = nullptr;
  uint32_t (*createScreenNode)(uint32_t itemId, uint32_t trackId, uint32_t startMarker, uint32_t endMarker,
                               uint32_t flags, int32_t drawSlot, int32_t drawLayer) = nullptr;
  void (*releaseScreenNode)(uint32_t handle) = nullptr;
  void (*setScreenNodeHidden)(uint32_t handle, bool hidden) = nullptr;
};
void SetBoardFrontendServices(const BoardFrontendServices* services);

// The network game: the per-frame match logic of the input stage, the online match's state the
// hooks and the port update read, the board session's resume and sync, and the notice overlay.
// Installed by the network game when it builds its match state.
struct BoardNetServices {
  void (*runMatchFrameLogic)() = nullptr;
  // Whether the match's inputs are live: the hooks ask the first, the port update the second
  // (the network game answers both alike, under two names).
  uint32_t (*matchInputsLive)() = nullptr;
  uint32_t (*portInputsLive)() = nullptr;
  uint32_t (*matchBrokenOff)() = nullptr;
  uint32_t (*matchFrameRunning)() = nullptr;
  void (*enableMatchInputs)() = nullptr;
  uint32_t (*netGameRunning)() = nullptr;
  uint32_t (*netGameFlagBit6)() = nullptr;
  // The value both consoles of the match hold.
  uint32_t (*sharedMatchValue)() = nullptr;
  void (*resumeBoardSession)() = nullptr;
  void (*syncBoardSession)() = nullptr;
  uint8_t (*noticeOverlayIdle)() = nullptr;
  void (*hideNotice)() = nullptr;
};
void SetBoardNetServices(const BoardNetServices* services);

// The game flow: the mode change a local play mode's start asks for. Installed by the game flow
// when it starts.
struct BoardFlowServices {
  void (*requestFlowMode)(int32_t mode) = nullptr;
};
void SetBoardFlowServices(const BoardFlowServices* services);

// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
// Fills the board's slots of the tables of the areas below it (the Live layer's); the title's
// start calls it once, before the global objects are built.
void InstallBoardUpperCalls();

}  // namespace title::board
