// The hooks that end a board frame, report the board's boot, raise interrupt 0, load registers
// with constants, game bytes, a random number or the frame's time answer, substitute codes by
// table, steer execution, and load the side values.
#include <bit>

#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/display/display_ram.h"
#include "title/board/hooks/hooks.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/board/upper/upper_services.h"
#include "title/memory/memory.h"

namespace title::board {
namespace {

constexpr uint32_t kWorkRamByteAddress = 0x500000;
constexpr uint32_t kSettingByteAddress = 0x500064;
constexpr uint32_t kMatchFlagByteAddress = 0x50006A;
constexpr uint32_t kHookRandomSlot = 1;

uint32_t Reg(uint32_t n) { return GetCpuRegisterBlock(MainCpu()).slots[n]; }
void SetReg(uint32_t n, uint32_t value) { SetCpuRegister(MainCpu(), n, value); }

// A handler returns how many bytes the IP moves on from its site. This helper executes the
// program's own instruction that the trap word displaced, so a register it should see must be set
// before the call.
int32_t Run(uint32_t index) { return ExecuteDisplacedInstruction(index); }
// Passes over the displaced instruction without running it: 8 bytes when it carries a displacement
// word, otherwise 4, so the IP does not land on that word.
int32_t Skip(uint32_t index) { return DisplacedInstructionLength(index); }

int32_t SetG0On15Or41(uint32_t index, uint32_t value) {
  const uint32_t r3 = Reg(kR3);
  if (r3 != 15 && r3 != 41) return Run(index);
  SetReg(kG0, value);
  return Skip(index);
}

// The remap table's code for r3, 0 for none.
uint32_t RemappedCode() {
  const uint32_t r3 = Reg(kR3);
  // r3 is unsigned and is compared with the table size first, so 0xFFFFFFFF yields 0 instead of a
  // read past the end.
  return r3 < CurrentHookDataTables().codeRemap.size() ? CurrentHookDataTables().codeRemap[r3] : 0;
}

}  // namespace

// --- frame end and board life -----------------------------------------------------------------------

int32_t HookFrameEndA(uint32_t index) {
  SetReg(kR3, 0);
  RequestCpuStop(MainCpu());
  SnapshotDisplayState();
  return Skip(index);
}

int32_t HookFrameEndB(uint32_t) {
  SnapshotDisplayState();
  RequestCpuStop(MainCpu());
  // The fixed 8 moves two words on from the site, whatever the length of the displaced
  // instruction.
  return 8;
}

int32_t HookBoardBooted(uint32_t index) {
  SetBoardReady();
  ClearColourTables(0);
  return Run(index);
}

int32_t HookRaiseInterrupt(uint32_t index) {
  RaiseInterruptZero(MainCpu());
  return Skip(index);
}

int32_t HookLoadWorkRamByteAndInterrupt(uint32_t index) {
  SetReg(kG0, ReadEmulatedByte(kWorkRamByteAddress));
  RaiseInterruptZero(MainCpu());
  return Skip(index);
}

// --- registers ------------------------------------------------------------------------------------------

int32_t HookReturnZero(uint32_t index) {
  SetReg(kG0, 0);
  return Skip(index);
}

int32_t HookSetR3One(uint32_t index) {
  SetReg(kR3, 1);
  return Skip(index);
}

int32_t HookSetR3OneAndRun(uint32_t index) {
  // r3 is written before the displaced instruction runs, so that instruction can read the 1 or
  // overwrite it.
  SetReg(kR3, 1);
  return Run(index);
}

int32_t HookSetG0To28800(uint32_t index) {
  SetReg(kG0, 28800);
  return Run(index);
}

int32_t HookLoadWorkRamByte(uint32_t index) {
  SetReg(kR3, ReadEmulatedByte(kWorkRamByteAddress));
  return Skip(index);
}

int32_t HookClampSettingByte(uint32_t index) {
  const uint32_t v = ReadEmulatedByte(kSettingByteAddress);
  // The byte is unsigned, so only the top needs a limit: with a limit of 11, both 12 and 255 load
  // 11, while 0 stays 0.
  SetReg(kR4, v > kSettingByteLimit ? kSettingByteLimit : v);
  return Skip(index);
}

int32_t HookReturnRandom(uint32_t) {
  // The mask keeps the draw within 0 to 65535. g0 is a global register, so the value survives the
  // return that follows.
  SetReg(kG0, memory::DrawRandomStream(kHookRandomSlot) & 0xFFFF);
  // Returning here replaces the whole body of the hooked procedure, and the IP ends up in its
  // caller.
  return static_cast<int32_t>(ReturnFromHookedProcedure(MainCpu()));
}

int32_t HookTaskTimeReached(uint32_t index) {
  // In an online match whose task is active, counting and ready, the game's own flag decides:
  // the time has not run out while bit 0 of 0x50006A is set.
  if (GetPlayMode() == kPlayModeOnline && CallUpper(NetServices().matchInputsLive) != 0 &&
      (ReadEmulatedByte(kMatchFlagByteAddress) & 1) != 0) {
    SetReg(kG0, 0);
  } else {
    // Reaching the budget exactly counts as run out: with a budget of 9000 microseconds, 8999
    // gives 0 and 9000 gives 1.
    SetReg(kG0, GetEmulationTaskTime() >= kBoardTimeBudgetMicros ? 1 : 0);
  }
  return Skip(index);
}

// --- control ---------------------------------------------------------------------------------------------

int32_t HookSkipBlock(uint32_t) { return 40; }

// While the registers are equal the IP goes back to 8 bytes before the site, so the code there
// runs again; once they differ, the displaced instruction is passed over.
int32_t HookWaitWhileEqual(uint32_t index) { return Reg(kR3) == Reg(kG0) ? -8 : Skip(index); }

// --- code substitution -----------------------------------------------------------------------------------

int32_t HookSetG0On15Or41A(uint32_t index) { return SetG0On15Or41(index, 150); }
int32_t HookSetG0On15Or41B(uint32_t index) { return SetG0On15Or41(index, 152); }
int32_t HookSetG0On15Or41C(uint32_t index) { return SetG0On15Or41(index, 410); }
int32_t HookSetG0On15Or41D(uint32_t index) { return SetG0On15Or41(index, 412); }

int32_t HookRemapR3Code(uint32_t index) {
  switch (Reg(kR3)) {
    case 15: SetReg(kR3, 3517); return Skip(index);
    case 16: SetReg(kR3, 3753); return Skip(index);
    default: return Run(index);
  }
}

int32_t HookMapR3ToG0(uint32_t index) {
  const uint32_t v = RemappedCode();
  // Zero stands both for an empty entry and for a code beyond the table, and either way the
  // program's instruction runs with g0 untouched.
  if (v == 0) return Run(index);
  SetReg(kG0, v);
  return Skip(index);
}

int32_t HookMapR3InPlace(uint32_t index) {
  const uint32_t v = RemappedCode();
  if (v == 0) return Run(index);
  SetReg(kR3, v);
  return Skip(index);
}

int32_t HookSubstituteTableWord(uint32_t index) {
  const std::array<uint32_t, 16>& words = CurrentHookDataTables().romWordReplacements;
  // Unsigned subtraction folds both bounds into one test. With the table at 0xC49C4, 0xC49C3 wraps
  // to a huge offset and fails, 0xC4A03 gives 63 and so word 15, and 0xC4A04 gives 64, just past
  // the 16 words.
  const uint32_t k = Reg(kR14) - kRomWordTableStart;
  if (k >= 4 * words.size()) return Run(index);
  SetReg(kR15, words[k >> 2]);
  return Skip(index);
}

int32_t HookSetR11Float(uint32_t index) {
  // Holds for r12 from 7 to 9 only, since smaller values wrap around. r11 gets the float's bit
  // pattern, not a converted integer.
  if (Reg(kR12) - 7 <= 2) SetReg(kR11, std::bit_cast<uint32_t>(CurrentHookDataTables().floatConstant));
  return Run(index);
}

// --- side values ------------------------------------------------------------------------------------------

uint8_t LookUpModeTableByte(uint32_t index) {
  // An index out of range gives 0, which LoadSideTableByte treats like an empty entry.
  if (index >= 8) return 0;
  const HookDataTables& tables = CurrentHookDataTables();
  return GetPlayMode() == kPlayModeSideZero ? tables.sideValuesModeZero[index] : tables.sideValuesOtherModes[index];
}

void LoadSideTableByte(uint32_t side) {
  const uint32_t i = Reg(kR4);
  // The two tables treat zero differently: a zero in the default table is written to r15, while
  // one from the mode table leaves r15 as it was.
  if (SideToggleFlags()[side & 1] == 0) {
    const std::array<uint8_t, 8>& values = CurrentHookDataTables().sideValuesDefault;
    if (i < values.size()) SetReg(kR15, values[i]);
    return;
  }
  if (const uint8_t v = LookUpModeTableByte(i)) SetReg(kR15, v);
}

int32_t HookLoadSideTableByte0(uint32_t index) {
  LoadSideTableByte(0);
  return Skip(index);
}

int32_t HookLoadSideTableByte1(uint32_t index) {
  LoadSideTableByte(1);
  return Skip(index);
}

int32_t HookClearSideToggleFlags(uint32_t index) {
  SideToggleFlags().fill(0);
  return Run(index);
}

// Changes no register or memory; the row number it was given comes straight back as the increment.
int32_t HookEmpty(uint32_t index) { return static_cast<int32_t>(index); }

}  // namespace title::board
