// The arcade program's hooks: 76 sites of the program image whose instruction is replaced by a
// hook trap once the image is loaded, and the native handlers the traps reach. What other
// areas call is in title/board/board.h; this header is for the board's own libraries.
//
// The trap word of hook i is 0x04000000 | (i << 2) (opcode 0x04, the index in bits 2-23),
// stored least significant byte first like every instruction word: hook 0 is 00 00 00 04, hook
// 75 is 2C 01 00 04. The 8 bytes that stood at the site (a MEM-format instruction may carry its
// displacement word) are kept in the displaced-instruction table; only the first 4 are
// overwritten, so a displacement word also stays in the image behind the trap.
//
// A handler takes its hook index and returns the IP increment counted from the site: it
// "runs the displaced instruction" (ExecuteDisplacedInstruction: the saved instruction runs on
// the live state as if it stood at the site, and its increment is returned), "skips" it
// (DisplacedInstructionLength), "returns from the hooked procedure"
// (ReturnFromHookedProcedure, increment 0) or returns a fixed increment (8, 40, -8 ...).
// Handlers reach the registers through the main CPU's register block (r0-r15 are numbers 0-15,
// g0-g15 16-31) and the game's RAM at emulated addresses only through the checked work-RAM
// accessors.
#pragma once

#include <array>
#include <cstdint>

namespace title::board {

inline constexpr uint32_t kHookCount = 76;
inline constexpr uint32_t kHookTableRows = 77;  // row 76 is never installed or dispatched
inline constexpr uint32_t kDisplacedSlotCount = 1000;
inline constexpr uint32_t kHookTrapOpcode = 0x04000000;
// The program ROM the sites lie in (emulated 0x000000-0x0FFFFF).
inline constexpr uint32_t kProgramRomSize = 0x100000;

// Register numbers of the register block.
inline constexpr uint32_t kR3 = 3, kR4 = 4, kR8 = 8, kR9 = 9, kR11 = 11, kR12 = 12, kR14 = 14, kR15 = 15;
inline constexpr uint32_t kG0 = 16, kG1 = 17, kG2 = 18, kG7 = 23, kG8 = 24, kG13 = 29;

using HookHandler = int32_t (*)(uint32_t index);

struct HookEntry {
  uint32_t site;  // emulated address in the program ROM
  HookHandler handler;
};
using HookTable = std::array<HookEntry, kHookTableRows>;

struct DisplacedInstructionTable {
  std::array<std::array<uint8_t, 8>, kDisplacedSlotCount> slots;
};

inline constexpr uint32_t HookTrapWord(uint32_t index) { return kHookTrapOpcode | (index << 2); }

// The table the hooks use: ours (kHookTable) unless a test or a synthetic image installs its
// own; null puts ours back.
void SetHookTable(const HookTable* table);
const HookTable& CurrentHookTable();
uint32_t GetHookCount();
// Row `index`; 77 or more gives row 0.
const HookEntry& GetHookEntry(uint32_t index);
DisplacedInstructionTable& GetDisplacedInstructionTable();

// Saves the 8 bytes at every site and writes the trap words, then registers RunHook as the
// CPU's hook runner. Once per load of the program image: a second call over the patched image
// is refused with a log line. A row whose site does not hold its 8 bytes inside the program
// ROM is skipped with a log line.
void InstallHooks();
// The program image has been loaded again: the next InstallHooks patches it.
void NoteProgramImageLoaded();
// Registers RunHook as the CPU's hook runner (InstallHooks does it too).
void RegisterHookRunner();

// The increment of hook `index`; 4 (the trap as a 4-byte instruction without effect) for an
// index of 76 or more.
int32_t RunHook(uint32_t index);
// Runs the saved instruction of the hook on the live state; 4 and nothing for 1000 or more.
int32_t ExecuteDisplacedInstruction(uint32_t index);
// 4 or 8: 8 for the MEM-format modes that carry a displacement word (5, 12-15); 4 for 1000
// or more.
int32_t DisplacedInstructionLength(uint32_t index);

// The side toggles (one byte per side, zero at start).
std::array<uint8_t, 2>& SideToggleFlags();

// The displaced-instruction table, the install guard and the toggles to their start, our table
// back (tests).
void ResetHooksForTest();

// --- board-life, frame-end and CPU-register hooks ---------------------------------------------------

int32_t HookFrameEndA(uint32_t index);
int32_t HookFrameEndB(uint32_t index);
int32_t HookBoardBooted(uint32_t index);
int32_t HookRaiseInterrupt(uint32_t index);
int32_t HookLoadWorkRamByteAndInterrupt(uint32_t index);
int32_t HookReturnZero(uint32_t index);
int32_t HookSetR3One(uint32_t index);
int32_t HookSetR3OneAndRun(uint32_t index);
int32_t HookSetG0To28800(uint32_t index);
int32_t HookLoadWorkRamByte(uint32_t index);
int32_t HookClampSettingByte(uint32_t index);
int32_t HookReturnRandom(uint32_t index);
int32_t HookTaskTimeReached(uint32_t index);
int32_t HookSkipBlock(uint32_t index);
int32_t HookWaitWhileEqual(uint32_t index);
int32_t HookSetG0On15Or41A(uint32_t index);
int32_t HookSetG0On15Or41B(uint32_t index);
int32_t HookSetG0On15Or41C(uint32_t index);
int32_t HookSetG0On15Or41D(uint32_t index);
int32_t HookRemapR3Code(uint32_t index);
int32_t HookMapR3ToG0(uint32_t index);
int32_t HookMapR3InPlace(uint32_t index);
int32_t HookSubstituteTableWord(uint32_t index);
int32_t HookSetR11Float(uint32_t index);
int32_t HookLoadSideTableByte0(uint32_t index);
int32_t HookLoadSideTableByte1(uint32_t index);
int32_t HookClearSideToggleFlags(uint32_t index);
// Changes nothing and returns its index as the increment.
int32_t HookEmpty(uint32_t index);

// r15 from the side's table by r4: the default table while the side's toggle is 0, else the
// play mode's table unless its entry is 0. An index of 8 or more leaves r15 unchanged.
void LoadSideTableByte(uint32_t side);
// The entry of the play mode's side table (mode 0's in play mode 0, the other modes' table
// otherwise); 0 for an index of 8 or more.
uint8_t LookUpModeTableByte(uint32_t index);

}  // namespace title::board
