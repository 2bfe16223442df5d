// Decode, step and run loop of the interpreter, and the hook-trap seam.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_state.h"

namespace title::board {

inline constexpr uint32_t kHandlerTableSize = 4096;
extern const std::array<CpuHandler, kHandlerTableSize> CpuHandlerTable;

// Handler-table index of an instruction word: opcode x 16 + sub, where sub is 0 for CTRL
// and COBR, the opcode extension (bits 10-7) for REG, the MEMB mode (bits 13-10) when bit 12
// is set and bit 13 x 8 (MEMA) when it is clear.
constexpr uint32_t HandlerIndex(uint32_t word) {
  const uint32_t op = word >> 24;
  if (op < 0x40) return op << 4;
  if (op < 0x80) return (op << 4) | ((word >> 7) & 15);
  if (word & 0x1000) return (op << 4) | ((word >> 10) & 15);
  return (op << 4) | ((word >> 10) & 8);
}

inline CpuHandler DecodeInstruction(uint32_t word) { return CpuHandlerTable[HandlerIndex(word)]; }

// Executes the instruction whose word (and displacement word, where present) lies at the
// start of `instruction`, as if it stood at the current IP; returns its increment without
// applying it. Bytes missing from the view read as 0.
uint32_t DecodeAndExecuteAt(MainCpuState& cpu, rex::ByteView instruction);

// One instruction at the IP, then the IP folds of the program image's mirrors.
void StepMainCpu(MainCpuState& cpu);
// The same step for a processor the caller knows is not halted (the run loops' own).
void StepMainCpuUnchecked(MainCpuState& cpu);
// Why a run of the processor returned.
enum class CpuRunEnd : uint8_t {
  kStop,    // a stop was requested (and has been cleared)
  kHalt,    // the processor is halted (logged when it halted)
  kBudget,  // the instruction budget ran out without a stop request
};
// Runs slices of 12 instructions, ticking the timers after each full slice, until a stop is
// requested, the CPU halts or `max_instructions` have run. Runs over pre-decoded instructions
// (predecoded_loop.cpp) with the same effect as the stepwise loop. Logs nothing: a caller that
// cares about the budget reports it.
CpuRunEnd RunMainCpuLoop(MainCpuState& cpu, uint64_t max_instructions = kMaxInstructionsPerRun);
// The run loop keeps decoded instructions of the program image until the bytes they were made
// from change. Bus writes into the low RAM and the processor's own frames, records and
// interrupt table are seen; any other write into the image while the processor keeps its
// state (a host patch between runs) names the host bytes it wrote here. Clearing or resetting
// the processor forgets every decoded instruction.
void ForgetDecodedInstructions(const void* host_address, size_t size);
void ForgetAllDecodedInstructions();
// The plain loop of StepMainCpu calls: the reference the pre-decoded loop is tested against.
CpuRunEnd RunMainCpuLoopStepwise(MainCpuState& cpu, uint64_t max_instructions = kMaxInstructionsPerRun);
CpuRunEnd RunMainCpu(MainCpuState& cpu);

// Completes an instruction inside which interrupt source 0 may have been raised.
uint32_t FinishInstruction(MainCpuState& cpu, uint32_t increment);

// The hook trap (opcode 0x04): the trap word 0x04000000 + 4 x i runs the native handler that
// the hook layer registered, with hook index i, and continues by the increment it returns.
// Without a registered handler the trap continues with the next instruction.
using HookRunner = uint32_t (*)(MainCpuState& cpu, uint32_t hook_index, void* context);
void SetHookRunner(HookRunner runner, void* context);
uint32_t ExecuteHookTrap(MainCpuState& cpu, uint32_t word, uint32_t next_word);

// Handler of encodings that no instruction uses: logs and halts the processor.
uint32_t ExecuteUndefined(MainCpuState& cpu, uint32_t word, uint32_t next_word);
// The no-operation handler.
uint32_t ExecuteNoOperation(MainCpuState& cpu, uint32_t word, uint32_t next_word);

}  // namespace title::board
