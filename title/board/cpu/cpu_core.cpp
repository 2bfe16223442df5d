/*
 * Runs the interpreter one instruction at a time: fetch a word and the one after it, call the
 * handler from the table, add the increment it returns to the IP and fold the result out of the
 * image mirrors. Handlers that set the IP themselves return 0. Halting and stopping are flags in
 * the state, which the stepwise loop tests after each instruction, while timers advance per slice.
 * Hook traps leave the interpreter through one registered runner.
 */
#include "title/board/cpu/cpu_core.h"

#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"

namespace title::board {
namespace {

MainCpuState g_main_cpu;

// Kept outside MainCpuState, so clearing the processor leaves the runner registered.
HookRunner g_hook_runner = nullptr;
void* g_hook_context = nullptr;

// The mirrors of the program image: 0x200000-0x23FFFF shows its first 256 KiB and the top
// 256 MiB of the address space its first 1 MiB.
inline uint32_t FoldIp(uint32_t off) {
  // The unsigned subtraction wraps for smaller offsets, so one comparison checks both ends:
  // 0x1FFFFF becomes 0xFFFFFFFF and fails.
  if (off - 0x200000u < 0x40000u) return off - 0x200000u;
  if (off >= 0xF0000000u) return off & 0xFFFFFu;
  return off;
}

// Fetch near or beyond the end of the image. A target that SetIp placed in a mirror is
// folded before the fetch; an IP outside the image halts the processor.
bool FetchSlow(MainCpuState& cpu, uint32_t& word, uint32_t& next_word) {
  const uint32_t ip = FoldIp(cpu.IpPointer);
  cpu.IpPointer = ip;
  const rex::ByteView image = cpu.FetchBase;
  if (!image.Has(ip, 4)) {
    HaltMainCpu(cpu, "instruction pointer left the program image", ip);
    return false;
  }
  word = image.Le32(ip);
  // The last word of the image has no successor; it still executes, with 0 as its displacement
  // word.
  next_word = image.Has(ip + size_t{4}, 4) ? image.Le32(ip + size_t{4}) : 0;
  return true;
}

}  // namespace

MainCpuState& MainCpu() { return g_main_cpu; }

void ClearMainCpuState(MainCpuState& cpu) {
  ForgetAllDecodedInstructions();
  cpu = MainCpuState{};
  // Slots from kRegisterSlots on hold the literals 0 to 31, so a handler reads a literal operand
  // like a register. This must follow the assignment above, which resets the slots.
  for (uint32_t n = 0; n < 32; ++n) cpu.registers.slots[kRegisterSlots + n] = n;
  cpu.RegisterBlockPointer = &cpu.registers;
}

// Only the first halt is logged, so the line names the original cause even if more failures
// follow.
void HaltMainCpu(MainCpuState& cpu, const char* reason, uint32_t value) {
  if (!cpu.Halted) {
    LogCpuF(CpuLogLevel::kError, "main CPU halted at IP 0x{:08X}: {} (0x{:08X})", cpu.IpPointer,
            reason, value);
  }
  cpu.Halted = 1;
}

// The view runs to the end of its window: 0x21FFFF gives 1 byte. Unlike FoldIp, this maps 0x200000
// to the low RAM, not to the image mirror.
rex::MutableByteView TranslateFetchAddress(const MainCpuState& cpu, uint32_t a) {
  if (a < 0x200000u) return cpu.FetchBase.Sub(a, 0x200000u - a);
  if (a < 0x220000u) return cpu.LowRamBase.Sub(a - 0x200000u, 0x220000u - a);
  if (a - 0x500000u < 0x100000u) return cpu.WorkRamBase.Sub(a - 0x500000u, 0x600000u - a);
  return {};
}

uint32_t DecodeAndExecuteAt(MainCpuState& cpu, rex::ByteView instruction) {
  const uint32_t word = instruction.Has(0, 4) ? instruction.Le32(0) : 0;
  const uint32_t next_word = instruction.Has(4, 4) ? instruction.Le32(4) : 0;
  return DecodeInstruction(word)(cpu, word, next_word);
}

namespace {

// One instruction; the caller has checked that the processor is not halted.
inline void Step(MainCpuState& cpu) {
  uint32_t word;
  uint32_t next_word;
  const uint32_t ip = cpu.IpPointer;
  const size_t size = cpu.FetchBase.size();
  // Testing the size first keeps size - 8 from wrapping on a small or empty image. IPs that fail
  // here, mirrors included, go to FetchSlow.
  if (size >= 8 && ip <= size - 8) {
    const uint8_t* p = cpu.FetchBase.data() + ip;
    word = rex::LoadLe32(p);
    next_word = rex::LoadLe32(p + 4);
  } else if (!FetchSlow(cpu, word, next_word)) {
    return;
  }
  const uint32_t n = CpuHandlerTable[HandlerIndex(word)](cpu, word, next_word);
  // The IP is read again because the handler may have changed it; adding to the value fetched from
  // would undo a call. Backward increments rely on wrapping: 0x100 + 0xFFFFFFF8 is 0xF8.
  const uint32_t off = FoldIp(cpu.IpPointer + n);
  cpu.IpPointer = off;
  cpu.registers.IpRecord = off;
}

}  // namespace

void StepMainCpu(MainCpuState& cpu) {
  if (!cpu.Halted) Step(cpu);
}

void StepMainCpuUnchecked(MainCpuState& cpu) { Step(cpu); }

CpuRunEnd RunMainCpuLoopStepwise(MainCpuState& cpu, uint64_t max_instructions) {
  uint64_t executed = 0;
  while (!cpu.Halted) {
    for (uint32_t i = 0; i < kInstructionsPerSlice; ++i) {
      Step(cpu);
      // A halt takes precedence over a stop. Either one leaves before TickTimers, so a cut-short
      // slice ticks nothing.
      if (cpu.StopRequest | cpu.Halted) {
        if (cpu.Halted) return CpuRunEnd::kHalt;
        cpu.StopRequest = 0;
        return CpuRunEnd::kStop;
      }
    }
    TickTimers(cpu, kInstructionsPerSlice);
    executed += kInstructionsPerSlice;
    // The budget is tested only between slices, so it is rounded up to a multiple of 12: 1000
    // allows 1008 instructions.
    if (executed >= max_instructions) return CpuRunEnd::kBudget;
  }
  return CpuRunEnd::kHalt;
}

CpuRunEnd RunMainCpu(MainCpuState& cpu) { return RunMainCpuLoop(cpu); }

uint32_t FinishInstruction(MainCpuState& cpu, uint32_t increment) {
  if (!cpu.InterruptCheckRequest) return increment;
  // The IP must point to the next instruction before interrupts are checked. The increment is then
  // used up, and returning 0 keeps Step from adding it twice.
  cpu.IpPointer += increment;
  cpu.InterruptCheckRequest = 0;
  CheckPendingInterrupt(cpu, 0);
  return 0;
}

void SetHookRunner(HookRunner runner, void* context) {
  g_hook_runner = runner;
  g_hook_context = context;
}

uint32_t ExecuteHookTrap(MainCpuState& cpu, uint32_t word, uint32_t) {
  // Sign-extend the 24-bit field, then shift right as an unsigned number.
  const uint32_t field = (word & 0x00800000u) ? (word | 0xFF000000u) : (word & 0x00FFFFFFu);
  // The word 0x04000008 gives index 2, and 0x04FFFFFC gives 0x3FFFFFFF, because the shift brings
  // in zeros.
  const uint32_t index = field >> 2;
  const uint32_t increment = g_hook_runner ? g_hook_runner(cpu, index, g_hook_context) : 4;
  return FinishInstruction(cpu, increment);
}

uint32_t ExecuteUndefined(MainCpuState& cpu, uint32_t word, uint32_t) {
  HaltMainCpu(cpu, "undefined instruction", word);
  // The increment 0 leaves the IP on the undefined word.
  return 0;
}

uint32_t ExecuteNoOperation(MainCpuState&, uint32_t, uint32_t) { return 4; }

}  // namespace title::board
