#include "title/board/cpu/interrupts.h"

namespace zqr::board {

uint32_t ModifyProcessControls(MainCpuState& cpu, uint32_t value, uint32_t mask) {
  const uint32_t old = cpu.registers.PC;
  cpu.registers.PC = (old & ~mask) | (value & mask);
  return old;
}

uint32_t ModifyArithmeticControls(MainCpuState& cpu, uint32_t value, uint32_t mask) {
  const uint32_t old = cpu.registers.AC;
  cpu.registers.AC = (old & ~mask) | (value & mask);
  return old;
}

void SetInterruptControlBytes(MainCpuState& cpu, uint32_t value) {
  for (uint32_t k = 0; k < 4; ++k) cpu.InterruptControlBytes[k] = static_cast<uint8_t>(value >> (8 * k));
}

// Until the processor has been initialised from its boot record there is no interrupt
// table, and an interrupt has nowhere to go.
void CheckPendingInterrupt(MainCpuState& cpu, uint32_t) {
  if (cpu.InterruptTablePointer.size() == 0) return;
}

uint32_t ServicePendingInterrupts(MainCpuState& cpu) {
  if (cpu.InterruptTablePointer.size() == 0) return 0;
  return 0;
}

uint32_t CheckInterruptsAfterPriorityChange(MainCpuState& cpu, uint32_t old_priority) {
  const uint32_t priority = (cpu.registers.PC >> 16) & 31;
  if (priority < old_priority) return ServicePendingInterrupts(cpu);
  return 0;
}

void RaiseInterruptZero(MainCpuState& cpu) {
  if (cpu.IMSK & 1) {
    cpu.IPND |= 1;
    cpu.InterruptCheckRequest = 1;
  }
}

void TickTimers(MainCpuState& cpu, uint32_t instructions) {
  const uint32_t mask = cpu.IMSK;
  for (uint32_t i = 0; i < 4; ++i) {
    CpuTimer& timer = cpu.timers[i];
    if (!timer.TimerActive) continue;
    // Countdowns come from saturated conversions; subtract without signed overflow.
    const int64_t left = int64_t{timer.TimerCountdown} - int64_t{instructions};
    timer.TimerCountdown = left < INT32_MIN ? INT32_MIN : static_cast<int32_t>(left);
    if (timer.TimerCountdown <= 0) {
      timer.TimerActive = 0;
      if (mask & (4u << i)) {
        cpu.IPND |= 4u << i;
        CheckPendingInterrupt(cpu, 2);
      }
    }
  }
}

}  // namespace zqr::board
