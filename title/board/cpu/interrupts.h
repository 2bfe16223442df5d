// Interrupt inputs, process and arithmetic controls, the interrupt-controller and timer
// windows, and the board timers' tick.
#pragma once

#include <cmath>
#include <cstdint>

#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_state.h"
#include "title/board/board_values.h"

namespace title::board {

// PC = (PC & ~mask) | (value & mask); returns the previous PC. A zero mask only reads.
uint32_t ModifyProcessControls(MainCpuState& cpu, uint32_t value, uint32_t mask);
// AC = (AC & ~mask) | (value & mask); returns the previous AC.
uint32_t ModifyArithmeticControls(MainCpuState& cpu, uint32_t value, uint32_t mask);
// The interrupt control word: bytes 0-3 (least significant first) become the vectors of
// interrupt sources 0-3.
void SetInterruptControlBytes(MainCpuState& cpu, uint32_t value);

// Interrupt input k (0-3) asks for its vector: dropped when it is in service, entered when
// nothing is in service and its priority is above the processor's, else posted.
void CheckPendingInterrupt(MainCpuState& cpu, uint32_t input);
// Writes the interrupt record and the handler's frame on the interrupt stack and continues
// at the handler.
void EnterInterruptHandler(MainCpuState& cpu, uint32_t handler, uint8_t vector);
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

// Window operations on runs of 32-bit values; accesses shorter than a word do nothing.
void ReadInterruptRegisters(MainCpuState& cpu, uint32_t address, uint32_t* dst, uint32_t length);
void WriteInterruptRegisters(MainCpuState& cpu, uint32_t address, const uint32_t* src, uint32_t length);
// Timers past timer 3 (0xF00010 on, or a run that passes timer 3) are not touched: reads
// give 0xFFFFF, writes are dropped.
void ReadTimerRegisters(MainCpuState& cpu, uint32_t address, uint32_t* dst, uint32_t length);
void WriteTimerRegisters(MainCpuState& cpu, uint32_t address, const uint32_t* src, uint32_t length);

// The read scale in force, which follows SetTimerScales.
const float& TimerReadScale();
// The first timer register's address; timers 0-3 follow it a word apart.
inline constexpr uint32_t kTimerRegistersAddress = 0xF00000u;

// Installs the interrupt-controller, timer and latch window on pages 14 and 15.
void InstallInterruptWindows();
// The window's word-read handler (what pages 14 and 15 hold while the window is installed),
// and the word it reads at `address`: a read that changes nothing, which the run loop makes
// itself.
BusReadWordsFn InterruptWindowRead32();
uint32_t ReadInterruptWindowWord(uint32_t address);

// Float-to-integer conversions of emulated values, defined for every input: truncation
// toward zero, saturating; a NaN gives the smallest value.
int32_t SaturateToInt32(double v);
inline int64_t SaturateToInt64(double v) {
  if (std::isnan(v)) return INT64_MIN;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The word the register of a running timer reads with `countdown` instructions left: the
// count times the read scale in single precision, truncated and saturated, its low 32 bits.
inline uint32_t RunningTimerWord(int32_t countdown, float read_scale) {
  const float product = static_cast<float>(countdown) * read_scale;
  return static_cast<uint32_t>(static_cast<uint64_t>(SaturateToInt64(product)));
}

}  // namespace title::board
