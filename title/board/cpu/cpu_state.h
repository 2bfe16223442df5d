// The i960 processor state of the arcade board's main CPU, the register block inside it,
// the instruction-handler contract and the small operations through which the rest of the
// title reaches the processor.
#pragma once

#include <array>
#include <cstdint>

#include "rex/base/byte_order.h"

namespace title::board {

// Operand slots of the register block: an operand field plus 32 times its mode bit.
inline constexpr uint32_t kSlotPfp = 0;   // r0, previous frame pointer and return status
inline constexpr uint32_t kSlotSp = 1;    // r1
inline constexpr uint32_t kSlotRip = 2;   // r2, return instruction pointer
inline constexpr uint32_t kSlotG0 = 16;
inline constexpr uint32_t kSlotG14 = 30;  // return address of bal and balx
inline constexpr uint32_t kSlotFp = 31;   // g15, current frame pointer
inline constexpr uint32_t kRegisterSlots = 32;
inline constexpr uint32_t kOperandSlots = 64;

struct CpuRegisterBlock {
  // 0-15 r0-r15, 16-31 g0-g15, 32-63 the LiteralTable (slot 32 + n holds n).
  std::array<uint32_t, kOperandSlots> slots;
  std::array<double, 4> fp;  // fp0-fp3
  uint32_t AC;               // arithmetic controls; condition code in bits 2-0
  uint32_t PC;               // process controls; bit 13 interrupted, bits 20-16 priority
  uint32_t IpRecord;         // emulated IP of the next instruction
};

struct CpuTimer {
  uint8_t TimerActive;
  int32_t TimerCountdown;  // instructions left before the timer expires
};

struct MainCpuState;

// Instruction handler: given the instruction word and the word after it (the displacement
// of the memory forms that have one), returns the IP increment added to the fetch
// position modulo 2^32; 0 means the handler has placed the IP itself.
using CpuHandler = uint32_t (*)(MainCpuState& cpu, uint32_t word, uint32_t next_word);

struct MainCpuState {
  std::array<CpuTimer, 4> timers;
  uint8_t StopRequest;
  uint8_t InterruptCheckRequest;  // interrupt source 0 raised during the current instruction
  uint8_t Halted;                 // the CPU met a state it cannot continue from (logged)
  CpuRegisterBlock registers;
  uint32_t IPND;
  uint32_t IMSK;
  rex::MutableByteView FetchBase;    // the program image: emulated address 0 onward
  rex::MutableByteView WorkRamBase;  // emulated 0x500000 onward
  rex::MutableByteView LowRamBase;   // emulated 0x200000 onward
  uint32_t SupervisorStack;
  rex::MutableByteView InterruptTablePointer;
  uint32_t InterruptStackAddress;
  uint32_t CallDepth;           // calls outstanding outside the interrupted state
  uint32_t InterruptCallDepth;  // interrupt entries and calls inside the interrupted state
  uint8_t ActiveVector;         // vector in service, 0 = none
  std::array<uint8_t, 4> InterruptControlBytes;  // vectors of interrupt sources 0-3
  // Where the current instruction lies, as an offset into FetchBase (the emulated IP of
  // the instruction being executed).
  uint32_t IpPointer;
  CpuRegisterBlock* RegisterBlockPointer;
};

// The board's one processor.
MainCpuState& MainCpu();

inline CpuRegisterBlock& GetCpuRegisterBlock(MainCpuState& cpu) { return *cpu.RegisterBlockPointer; }
inline uint32_t GetIp(const MainCpuState& cpu) { return cpu.IpPointer; }
// No range check and no folding: the step folds after the handler returns.
inline void SetIp(MainCpuState& cpu, uint32_t address) { cpu.IpPointer = address; }
inline void AdvanceIp(MainCpuState& cpu, uint32_t n) { cpu.IpPointer += n; }
inline uint32_t GetCallDepth(const MainCpuState& cpu) { return cpu.CallDepth; }
inline void RequestCpuStop(MainCpuState& cpu) { cpu.StopRequest = 1; }

// Writes register slot i (0-31); any other slot is left alone.
inline void SetCpuRegister(MainCpuState& cpu, uint32_t i, uint32_t value) {
  if (i < kRegisterSlots) cpu.registers.slots[i] = value;
}
// The one write path of instruction results: slots 32 and above are the literal table,
// which keeps its values, so a destination or a register group that reaches them is cut.
inline void WriteSlot(MainCpuState& cpu, uint32_t slot, uint32_t value) {
  if (slot < kRegisterSlots) cpu.registers.slots[slot] = value;
}
inline void WriteSlots(MainCpuState& cpu, uint32_t slot, const uint32_t* values, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) WriteSlot(cpu, slot + k, values[k]);
}

// Stops the processor for good (until the next reset) with a log line; the run loop
// returns and further steps do nothing.
void HaltMainCpu(MainCpuState& cpu, const char* reason, uint32_t value);

// Location of an emulated frame, stack or table address: the rest of the window from the
// address on (program image below 0x200000, low RAM 0x200000-0x21FFFF, work RAM
// 0x500000-0x5FFFFF), or an empty view where no window holds it.
rex::MutableByteView TranslateFetchAddress(const MainCpuState& cpu, uint32_t address);

// Clears the state and the register block and fills the literal table: the processor as it
// is before ResetMainCpu gives it its bases and boot record.
void ClearMainCpuState(MainCpuState& cpu);

}  // namespace title::board
