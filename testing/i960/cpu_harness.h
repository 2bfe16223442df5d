// Test harness of the interpreter: a bare processor over the board's plain memory, a
// program runner that stops at hook 0, and a recording bus that stands in for every page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/i960/assembler.h"
#include "testing/i960/cpu_log.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_state.h"

namespace test::i960 {

// Clears board memory, the page table and the processor, gives it its memory bases and sets
// PC to 0 (priority 0): a processor that runs from the IP it is given.
void SetUpBareCpu(title::board::MainCpuState& cpu);

// Loads the program, sets the IP to `entry` (the origin when absent), registers a hook
// runner on which hook 0 stops the processor (other hooks continue with the next
// instruction) and runs until the stop or `max_instructions`; says why the run ended.
title::board::CpuRunEnd RunUntilHookZero(title::board::MainCpuState& cpu, const Program& program, uint64_t max_instructions = 1000000);

// Runs from the current IP with hook 0 stopping the processor.
title::board::CpuRunEnd RunUntilStop(title::board::MainCpuState& cpu, uint64_t max_instructions = 1000000);

// Parses "r4=5 g1=0x10 ac=2" into register writes (ac and pc name the controls).
void ApplyRegisters(title::board::MainCpuState& cpu, std::string_view assignments);
// Describes every register of `assignments` whose value differs in the processor; empty
// when all match.
std::string MismatchedRegisters(const title::board::MainCpuState& cpu, std::string_view assignments);

// Executes one assembled instruction (first 8 bytes of its program) at the current IP and
// returns its increment.
uint32_t ExecuteOne(title::board::MainCpuState& cpu, std::string_view instruction);

// Installs handlers on all 64 pages that record every access. Reads answer with the
// configured values: byte reads `read8`, 16-bit reads `read16`, word reads read_words[k].
struct BusAccess {
  uint32_t slot;  // page-table slot: 0 read8, 1 write8, ... 11 write128
  uint32_t address;
  std::vector<uint32_t> values;  // written values (writes only)
};
class RecordingBus {
 public:
  RecordingBus();
  ~RecordingBus();
  std::vector<BusAccess>& accesses();
  uint8_t read8 = 0x85;
  uint16_t read16 = 0x8586;
  uint32_t read_words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
};

}  // namespace test::i960
