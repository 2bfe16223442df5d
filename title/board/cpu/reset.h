// Processor reset and initialisation from the boot record, and the interagent message that
// reinitialises the processor.
#pragma once

#include <cstdint>

#include "title/board/cpu/cpu_state.h"

namespace title::board {

// Full reset: clears the state (the timer countdown words keep their values), gives the
// processor the board's memory and initialises it from the boot record at emulated 0.
void ResetMainCpu(MainCpuState& cpu);

// Reads the system procedure table (through the system address table) for the supervisor
// stack, the PRCB for the interrupt table and stack, sets PC, fp, sp and the IP, and clears
// the pending area of the interrupt table.
void InitializeProcessor(MainCpuState& cpu, uint32_t system_address_table, uint32_t prcb,
                         uint32_t first_instruction);

// The 16-byte message at the emulated address: type 0x93 reinitialises the processor (1);
// any other type is ignored (0). A message outside the memory windows halts the processor.
uint32_t HandleIacMessage(MainCpuState& cpu, uint32_t address);

// synmovq: the message at src2 goes to HandleIacMessage.
uint32_t ExecuteSynmovq(MainCpuState& cpu, uint32_t w, uint32_t next_word);

// Installs the windows of this subsystem into the board's page table: the interrupt
// controller, timers and latch (pages 14, 15) and the data regions (pages 32-48).
void InstallCpuBusWindows();

}  // namespace title::board
