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
#include <string_view>

#include "title/board/board.h"
#include "title/board/board_values.h"

namespace title::board {

inline constexpr uint32_t kDisplacedSlotCount = 1000;
inline constexpr uint32_t kHookTrapOpcode = 0x04000000;

// Register numbers of the register block.
inline constexpr uint32_t kR3 = 3, kR4 = 4, kR8 = 8, kR9 = 9, kR11 = 11, kR12 = 12, kR14 = 14, kR15 = 15;
inline constexpr uint32_t kG0 = 16, kG1 = 17, kG2 = 18, kG7 = 23, kG8 = 24, kG13 = 29;

struct DisplacedInstructionTable {
  std::array<std::array<uint8_t, 8>, kDisplacedSlotCount> slots;
};

inline constexpr uint32_t HookTrapWord(uint32_t index) { return kHookTrapOpcode | (index << 2); }


// 76 while a table is set, 0 without one.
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

// The displaced-instruction table, the install guard, the toggles and the once-only log lines
// to their start, our table back (the state at program start).
void ResetHooks();
void ResetRecordHooks();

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

// r15 from the side's table by r4: the default table while the side's toggle is 0, else the
// play mode's table unless its entry is 0. An index of 8 or more leaves r15 unchanged.
void LoadSideTableByte(uint32_t side);
// The entry of the play mode's side table (mode 0's in play mode 0, the other modes' table
// otherwise); 0 for an index of 8 or more.
uint8_t LookUpModeTableByte(uint32_t index);

// --- records and the game RAM's preparation ---------------------------------------------------------
//
// The backup RAM (16 KB, i960 order): the page the save layer keeps at 0x3000 (4 KB), holding
// RecordBlock32 at 0x3320 and RecordBlock66 at 0x3340. The game keeps a copy of the whole backup
// RAM in work RAM, BackupRamMirror at 0x599000 (backup offset X at 0x599000 + X). The
// GameRecordArea is the 130 bytes at P + 0x3300, P the word at 0x50016C, laid out like the
// backup RAM from 0x3300 (RecordBlock32 at +0x20, RecordBlock66 at +0x40). The arcade program's
// pointer is used only while the whole area lies in the work RAM; otherwise the preparations and
// the record hook change nothing (logged once).

inline constexpr uint32_t kBackupPageOffset = 0x3000;
inline constexpr uint32_t kBackupPageSize = 0x1000;
inline constexpr uint32_t kRecordBlock32Offset = 0x3320;
inline constexpr uint32_t kRecordBlock66Offset = 0x3340;
inline constexpr uint32_t kRecordBlock32Size = 32;
inline constexpr uint32_t kRecordBlock66Size = 66;
inline constexpr uint32_t kBackupRamMirrorAddress = 0x599000;
inline constexpr uint32_t kGamePointerAddress = 0x50016C;
inline constexpr uint32_t kGameRecordAreaOffset = 0x3300;
inline constexpr uint32_t kGameRecordAreaSize = 0x82;

// The emulated address of the GameRecordArea (P + 0x3300, wrapping).
uint32_t ResolveGamePointer();
// Whether the area at that address lies wholly in the work RAM.
bool IsGameRecordAreaInWorkRam(uint32_t area);
void CopyBackupRamToWorkRam();
// 32 bytes to RecordBlock32 and 66 bytes to RecordBlock66, each in the backup RAM and its
// mirror.
void CopyGameRecordWords(const uint8_t* words);
void WriteRecordBlock66(const uint8_t* block);

int32_t HookLoadRecordsIntoGame(uint32_t index);
int32_t HookStoreGameByte(uint32_t index);
int32_t HookWriteScaledRecordByte(uint32_t index);

// --- play modes and the online match -----------------------------------------------------------------

// The parameter of event channel 15 (the online match's results): the work RAM's emulated
// address, through which the game flow reads the game's bytes with the checked accessors.
inline constexpr uint32_t kMatchEventChannel = 15;

int32_t HookPlaySoundCodeFromG0(uint32_t index);
int32_t HookJoinWaitingPads(uint32_t index);
int32_t HookSetVersusWord(uint32_t index);
int32_t HookOnlineMatchStep(uint32_t index);
int32_t HookSkipInModeTwo(uint32_t index);
int32_t HookRandomOfNine(uint32_t index);
int32_t HookRaiseMatchEventInModeTwo(uint32_t index);
int32_t HookSyncSessionInModeTwo(uint32_t index);
int32_t HookVersusSyncPoint(uint32_t index);
int32_t HookGateOnTopMenuChoice(uint32_t index);
int32_t HookRedirectInLocalVersus(uint32_t index);
int32_t HookApplyTopMenuItemSix(uint32_t index);

// --- play events ---------------------------------------------------------------------------------------

// Records the event (0-11) for the active user when the play mode is `mode`; a new one raises
// the hub screen's pending flag.
void ReportPlayEvent(uint32_t event, int32_t mode);
// Event v - 1 in play mode 0 for v = 1-7; nothing otherwise.
void ReportIndexedEvent(uint32_t value);
// Side 0's slot stands for its pad (the local player object is the first one while side 0
// stands for slot 0).
uint32_t IsIndexedEventCondition();
uint32_t IsEvent7Condition();
uint32_t IsEvent8Condition(uint32_t a, uint32_t b);
uint32_t IsEvent9Condition();
uint32_t IsEvent11Condition();

int32_t HookReportIndexedEvent(uint32_t index);
int32_t HookReportEvent7(uint32_t index);
int32_t HookReportEvent8A(uint32_t index);
int32_t HookReportEvent8B(uint32_t index);
int32_t HookReportEvent9(uint32_t index);
int32_t HookReportEvent10(uint32_t index);
int32_t HookReportEvent11(uint32_t index);

// --- player objects and game state ---------------------------------------------------------------------
//
// The words at 0x500804 and 0x500808 hold the addresses of the first and second player object;
// +432 is an object's type byte, +433 an index into the program ROM's table at 0xDC0E4. A type v
// and v + 26 count as the same type. Bytes outside the work RAM read 0 and are not written.

inline constexpr uint32_t kFirstPlayerObjectWord = 0x500804;
inline constexpr uint32_t kSecondPlayerObjectWord = 0x500808;

// The byte at g13 + 92 for side 0, at g13 + 120 for any other value.
uint8_t ReadSideGameByte(uint32_t side);
uint32_t IsOtherSideTypeExcluded(uint32_t side);
// 1 when it flipped the side's toggle.
uint32_t UpdateSideToggle(uint32_t side);

int32_t HookClearG1G2OnType15(uint32_t index);
int32_t HookSetR14BelowEight(uint32_t index);
int32_t HookWriteTypeUnlessP2Has(uint32_t index);
int32_t HookWriteTypeUnlessP1Has(uint32_t index);
int32_t HookSelectR15FromRomTable(uint32_t index);
int32_t HookSideZeroToggle(uint32_t index);
int32_t HookSideOneToggle(uint32_t index);
int32_t HookClearR3Bit4ForP1Type(uint32_t index);
int32_t HookClearR3Bit4ForP2Type(uint32_t index);

}  // namespace title::board
