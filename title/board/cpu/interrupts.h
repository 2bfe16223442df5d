// Interrupt inputs, process and arithmetic controls, and the board timers' tick.
#pragma once

#include <cstdint>

#include "title/board/cpu/cpu_state.h"

namespace zqr::board {

// PC = (PC & ~mask) | (value & mask); returns the previous PC. A zero mask only reads.
uint32_t ModifyProcessControls(MainCpuState& cpu, uint32_t value, uint32_t mask);
// AC = (AC & ~mask) | (value & mask); returns the previous AC.
uint32_t ModifyArithmeticControls(MainCpuState& cpu, uint32_t value, uint32_t mask);
// The interrupt control word: bytes 0-3 (least significant first) become the vectors of
// interrupt sources 0-3.
void SetInterruptControlBytes(MainCpuState& cpu, uint32_t value);

// Interrupt input k (0-3) asks for its vector: entered, dropped or posted.
void CheckPendingInterrupt(MainCpuState& cpu, uint32_t input);
// Enters the first posted interrupt of priority 1 when nothing is in service and the
// processor priority is 0; 1 when a handler was entered.
uint32_t ServicePendingInterrupts(MainCpuState& cpu);
// After a change of the processor priority: services posted interrupts when the priority
// fell below `old_priority`; 1 when a handler was entered.
uint32_t CheckInterruptsAfterPriorityChange(MainCpuState& cpu, uint32_t old_priority);

// Raises interrupt source 0 (from a hook), examined when the current instruction finishes.
void RaiseInterruptZero(MainCpuState& cpu);
// The timers' tick after a full slice of the run loop.
void TickTimers(MainCpuState& cpu, uint32_t instructions);

}  // namespace zqr::board
