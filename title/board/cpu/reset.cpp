#include "title/board/cpu/reset.h"

#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reg_format.h"
#include "title/board/cpu/regions.h"

namespace title::board {

void ResetMainCpu(MainCpuState& cpu) {
  int32_t countdowns[4];
  for (uint32_t i = 0; i < 4; ++i) countdowns[i] = cpu.timers[i].TimerCountdown;
  ClearMainCpuState(cpu);
  for (uint32_t i = 0; i < 4; ++i) cpu.timers[i].TimerCountdown = countdowns[i];
  cpu.FetchBase = GetProgramImageBase();
  cpu.WorkRamBase = GetWorkRamBase();
  cpu.LowRamBase = GetLowRamBase();
  const rex::ByteView image = cpu.FetchBase;
  InitializeProcessor(cpu, image.Le32(0), image.Le32(4), image.Le32(12));
}

void InitializeProcessor(MainCpuState& cpu, uint32_t system_address_table, uint32_t prcb,
                         uint32_t first_instruction) {
  auto& r = cpu.registers.slots;
  // The first frame goes on the supervisor stack: the processor leaves this initialisation in
  // supervisor mode (PC bit 1 below), and the stack of that mode is the word the system
  // procedure table holds at +12 (its two low bits are flags, not address). The boot
  // structures of the board's programs give the first frame there: they fill in that word and
  // leave the PRCB's word at +12 unset (the demo title's board program has 0 in it), so the
  // PRCB gives only the interrupt table and the interrupt stack.
  uint32_t procedure_table = 0;
  BusRead32(&procedure_table, system_address_table + 120u);
  uint32_t supervisor_stack = 0;
  BusRead32(&supervisor_stack, procedure_table + 12u);
  cpu.SupervisorStack = supervisor_stack & ~3u;

  uint32_t table_address = 0;
  BusRead32(&table_address, prcb + 20u);
  if (table_address >= 0x2000000u) {
    cpu.InterruptTablePointer = TranslateRegionAddress(table_address);
  } else {
    BusRead32(&table_address, prcb + 20u);
    cpu.InterruptTablePointer = TranslateFetchAddress(cpu, table_address);
  }
  if (!cpu.InterruptTablePointer.Has(0, 36)) {
    LogCpuF(CpuLogLevel::kWarning, "interrupt table at 0x{:08X} lies outside the memory windows", table_address);
  }
  uint32_t interrupt_stack = 0;
  BusRead32(&interrupt_stack, prcb + 24u);
  cpu.InterruptStackAddress = interrupt_stack;

  cpu.registers.PC |= 0x001F0002u;
  r[kSlotFp] = ((cpu.SupervisorStack + 63u) & ~63u) | (r[kSlotFp] & 63u);
  r[kSlotSp] = (r[kSlotFp] & ~63u) + 64u;
  cpu.IpPointer = first_instruction;
  cpu.registers.IpRecord = first_instruction;
  cpu.InterruptTablePointer.Fill(0, 0, 36);
}

uint32_t HandleIacMessage(MainCpuState& cpu, uint32_t address) {
  const rex::ByteView message = TranslateFetchAddress(cpu, address);
  if (!message.Has(0, 16)) {
    HaltMainCpu(cpu, "interagent message outside the memory windows", address);
    return 0;
  }
  if ((message.Le32(0) >> 24) != 0x93u) return 0;
  InitializeProcessor(cpu, message.Le32(4), message.Le32(8), message.Le32(12));
  return 1;
}

uint32_t ExecuteSynmovq(MainCpuState& cpu, uint32_t w, uint32_t) {
  const uint32_t handled = HandleIacMessage(cpu, cpu.registers.slots[Src2Slot(w)]);
  return (handled & 0xFF) ? 0 : 4;
}

void InstallCpuBusWindows() {
  InstallInterruptWindows();
  InstallRegionWindows();
}

}  // namespace title::board
