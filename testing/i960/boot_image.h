// Builds the boot structures of an i960 program in the board's memory: the boot record at
// emulated 0, the system address table, the system procedure table with the supervisor
// stack, the PRCB and the interrupt table with its handler entries.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "testing/i960/assembler.h"
#include "title/board/cpu/cpu_state.h"

namespace test::i960 {

struct BootImage {
  uint32_t system_address_table = 0x100;  // word at +120: the system procedure table
  uint32_t procedure_table = 0x180;       // word at +12: the supervisor stack
  uint32_t prcb = 0x200;                  // +20 interrupt table, +24 interrupt stack
  uint32_t supervisor_stack = 0x500000;
  uint32_t interrupt_table = 0x200000;    // in low RAM: the pending area is written
  uint32_t interrupt_stack = 0x508000;
  uint32_t first_instruction = 0x1000;
  std::map<uint8_t, uint32_t> handlers;   // vector -> handler address
};

// Writes the structures (the program image, low RAM and work RAM must hold their addresses).
void WriteBootImage(const BootImage& image);
// Writes them into the bytes of a program image file (emulated 0 onward, i960 order); every
// structure must lie inside it.
void WriteBootImage(const BootImage& image, std::vector<uint8_t>& image_file);

// A board with the program loaded, the boot structures written, the processor's bus windows
// installed and the processor reset from the boot record.
void BootBoard(title::board::MainCpuState& cpu, const BootImage& image, const Program& program);

}  // namespace test::i960
