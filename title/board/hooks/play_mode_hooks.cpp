// The hooks that fit the arcade game to the console's play modes: one-player play that side 1
// may join, local versus and the online match, whose two consoles must take the same decisions
// on the same frame; and the sound codes the game sends.
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/control_transfer.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/hooks/hooks.h"
#include "title/board/upper/upper_services.h"
#include "title/memory/memory.h"
#include "title/sound/sound.h"

namespace title::board {
namespace {

// Each hook stands in for one instruction of the emulated game: it checks the play mode, the
// game's flag byte or the upper services, then adjusts registers or work RAM. It ends by running
// the displaced instruction, by skipping it and returning only its length, or by leaving the
// emulated procedure. Where a hook's mode or flag condition fails, it runs the instruction and
// changes nothing, so the game keeps its own behaviour. Register changes are made before that run,
// except in the pad hook.
constexpr uint32_t kReseedWordAddress = 0x500020;
constexpr uint32_t kVersusCountAddress = 0x500024;
constexpr uint32_t kMenuByteAddress = 0x50002A;
constexpr uint32_t kGameFlagsAddress = 0x500068;
constexpr uint32_t kGameFlagsHighAddress = 0x500069;
constexpr uint32_t kLocalVersusWordA = 0x500248;
constexpr uint32_t kLocalVersusWordB = 0x50024C;
constexpr uint32_t kVersusWordAddress = 0x500704;
constexpr uint32_t kLocalVersusTarget = 0xF524;
constexpr uint32_t kVersusWordValue = 48;
constexpr uint32_t kVersusSyncCount = 60;
constexpr uint32_t kLocalDrawSlot = 0;
constexpr uint32_t kMatchStreamA = 1;
constexpr uint32_t kMatchStreamB = 3;

uint32_t Reg(uint32_t n) { return GetCpuRegisterBlock(MainCpu()).slots[n]; }
void SetReg(uint32_t n, uint32_t value) { SetCpuRegister(MainCpu(), n, value); }
int32_t Run(uint32_t index) { return ExecuteDisplacedInstruction(index); }
int32_t Skip(uint32_t index) { return DisplacedInstructionLength(index); }
int32_t ReturnFromProcedure() { return static_cast<int32_t>(ReturnFromHookedProcedure(MainCpu())); }

bool Mode(int32_t mode) { return GetPlayMode() == mode; }
bool VersusOrOnline() { return Mode(kPlayModeJoin) || Mode(kPlayModeOnline); }
// Bit 1 of the game's flag byte at 0x500068.
bool MatchPointsEnabled() { return (ReadEmulatedByte(kGameFlagsAddress) & 0x02) != 0; }

}  // namespace

// The displaced instruction is not run in any play mode: the code in g0 goes to the sound side and
// the emulated procedure ends here.
int32_t HookPlaySoundCodeFromG0(uint32_t) {
  sound::PlayMenuMusic(Reg(kG0));
  return ReturnFromProcedure();
}

int32_t HookJoinWaitingPads(uint32_t index) {
  // Runs first, so that bit 5 is added to whatever the instruction leaves in r9: 0x101 becomes
  // 0x121.
  const int32_t increment = Run(index);
  if (Mode(kPlayModeSideZero) && GetSidePadIndex(1) < 0) {
    AssignPadsByButtonPress();
    // Reached only on the pass in which side 1 gains a pad, since the outer test fails once it has
    // one.
    if (GetSidePadIndex(1) >= 0) SetReg(kR9, Reg(kR9) | 0x20);
  }
  return increment;
}

int32_t HookSetVersusWord(uint32_t index) {
  if (VersusOrOnline()) {
    // 48 is 0x30, so bits 4 and 5 are set: the two bits UpdateSideToggle tests in this same word
    // for sides 0 and 1.
    WriteEmulatedWord(kVersusWordAddress, kVersusWordValue);
    if (Mode(kPlayModeOnline)) CallUpper(NetServices().resumeBoardSession);
  }
  return Run(index);
}

int32_t HookOnlineMatchStep(uint32_t index) {
  // The online start holds the procedure here until the match task is active and ready.
  const BoardNetServices& net = NetServices();
  // All four conditions must hold. A session that ends or is broken off therefore releases the
  // procedure instead of leaving it held.
  const bool online_hold = Mode(kPlayModeOnline) && CallUpper(net.netGameRunning) != 0 &&
                           CallUpper(net.matchBrokenOff) == 0 && CallUpper(net.matchInputsLive) == 0;
  if (!online_hold) {
    CallUpper(net.hideNotice);
    return Run(index);
  }
  if (CallUpper(net.matchFrameRunning) != 0) {
    CallUpper(net.enableMatchInputs);
    // Both streams start from the one value the consoles share, so each console draws the same
    // sequence. Seeding only one console, or using a local value, would let the match drift apart.
    const uint32_t shared = CallUpper(net.sharedMatchValue);
    memory::CreateRandomStream(shared, kMatchStreamA);
    memory::CreateRandomStream(shared, kMatchStreamB);
    WriteEmulatedWord(kReseedWordAddress, 0);
  }
  // Even after seeding the procedure returns; the displaced instruction waits for a later pass
  // that finds the inputs live.
  return ReturnFromProcedure();
}

int32_t HookSkipInModeTwo(uint32_t index) { return Mode(kPlayModeOnline) ? Skip(index) : Run(index); }

int32_t HookRandomOfNine(uint32_t index) {
  if (VersusOrOnline()) {
    // Both consoles of an online match hold the same value, so both pick the same number.
    const uint32_t value =
        Mode(kPlayModeOnline) ? CallUpper(NetServices().sharedMatchValue) : memory::DrawRandomStream(kLocalDrawSlot);
    // Only the low byte of r3 is replaced, with 0 to 8. A value of 17 turns 0xABCDEF55 into
    // 0xABCDEF08.
    SetReg(kR3, (Reg(kR3) & 0xFFFFFF00u) | (value % 9));
  }
  return Run(index);
}

int32_t HookRaiseMatchEventInModeTwo(uint32_t index) {
  // The parameter is the emulated address of the work RAM, not a host pointer, so a subscriber has
  // to read through the board's accessors.
  if (MatchPointsEnabled() && Mode(kPlayModeOnline)) memory::RaiseEvent(kMatchEventChannel, kWorkRamStart);
  return Run(index);
}

// Complements HookVersusSyncPoint: this site syncs while the net flag is clear, that one while it
// is set.
int32_t HookSyncSessionInModeTwo(uint32_t index) {
  if (MatchPointsEnabled() && Mode(kPlayModeOnline) && CallUpper(NetServices().netGameFlagBit6) == 0)
    CallUpper(NetServices().syncBoardSession);
  return Run(index);
}

int32_t HookVersusSyncPoint(uint32_t index) {
  if (!MatchPointsEnabled() || !VersusOrOnline()) return Run(index);
  // The count must be exactly 60; at 59 no sync takes place, yet r8 is still cleared and the
  // instruction skipped.
  if (CallUpper(NetServices().netGameFlagBit6) != 0 && ReadEmulatedWord(kVersusCountAddress) == kVersusSyncCount)
    CallUpper(NetServices().syncBoardSession);
  SetReg(kR8, 0);
  return Skip(index);
}

int32_t HookGateOnTopMenuChoice(uint32_t index) {
  if (!MatchPointsEnabled()) return Run(index);
  if (Mode(kPlayModeJoin)) {
    const BoardFrontendServices& frontend = FrontendServices();
    if (CallUpper(frontend.topMenuCode6Decided) != 0 || CallUpper(frontend.topMenuCode7Decided) != 0) {
      // r14 is cleared only when one of the two menu choices was made; with neither, the
      // instruction is skipped and r14 stays as it was.
      SetReg(kR14, 0);
      return Run(index);
    }
    return Skip(index);
  }
  if (Mode(kPlayModeOnline)) return Skip(index);
  return Run(index);
}

int32_t HookRedirectInLocalVersus(uint32_t index) {
  if (!Mode(kPlayModeJoin)) return Run(index);
  // The hook sets the instruction pointer itself and returns an increment of 0, so execution
  // continues at the target and not past it.
  SetIp(MainCpu(), kLocalVersusTarget);
  if (CallUpper(FrontendServices().topMenuCode7Decided) != 0) {
    // Sets bits 0 and 2 and keeps the others: 0x10 becomes 0x15.
    WriteEmulatedWord(kLocalVersusWordA, ReadEmulatedWord(kLocalVersusWordA) | 5);
    WriteEmulatedWord(kLocalVersusWordB, ReadEmulatedWord(kLocalVersusWordB) | 5);
  }
  return 0;
}

int32_t HookApplyTopMenuItemSix(uint32_t index) {
  if (!Mode(kPlayModeJoin) || CallUpper(FrontendServices().topMenuCode6Decided) == 0) return Run(index);
  WriteEmulatedByte(kMenuByteAddress, 8);
  // This is the second byte of the little-endian word at 0x500068, so its bit 7 is bit 15 of the
  // word: 0x01020304 becomes 0x01028304. The low byte, which MatchPointsEnabled reads, is
  // untouched.
  WriteEmulatedByte(kGameFlagsHighAddress, static_cast<uint8_t>(ReadEmulatedByte(kGameFlagsHighAddress) | 0x80));
  return ReturnFromProcedure();
}

}  // namespace title::board
