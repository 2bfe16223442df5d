/*
 * Runs assembled programs or single instructions on the emulated processor, and sets and checks
 * registers from short text lists. A RecordingBus can take over every bus page to log accesses and
 * answer reads with preset values. The hook runner, the page table and the recording pointers are
 * global, so tests that use them cannot overlap.
 */
#include "testing/board/board_records.h"
#include "testing/i960/cpu_harness.h"

#include <fmt/format.h>

#include <cstring>
#include <stdexcept>

#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"

namespace test::i960 {
namespace {

// Hook 0 ends a run; other hooks do nothing here and return the same 4.
uint32_t StopAtHookZero(title::board::MainCpuState& cpu, uint32_t index, void*) {
  if (index == 0) title::board::RequestCpuStop(cpu);
  return 4;
}

// Both pointers are set only while a RecordingBus exists. The page handlers get no context
// argument, so they reach the bus through these, which allows one bus at a time.
std::vector<BusAccess>* g_accesses = nullptr;
RecordingBus* g_bus = nullptr;

// Reads pass no values, so their entry holds just slot and address. Even slots are reads and odd
// slots are writes.
void Record(uint32_t slot, uint32_t address, const uint32_t* values, uint32_t n) {
  BusAccess access{slot, address, {}};
  for (uint32_t k = 0; k < n; ++k) access.values.push_back(values[k]);
  g_accesses->push_back(std::move(access));
}
void Read8(uint8_t* dst, uint32_t a) { Record(0, a, nullptr, 0); *dst = g_bus->read8; }
void Write8(uint32_t a, const uint8_t* src) { const uint32_t v = *src; Record(1, a, &v, 1); }
void Read16(uint16_t* dst, uint32_t a) { Record(2, a, nullptr, 0); *dst = g_bus->read16; }
// A 16-bit write carries the whole source register; the recorded value is its halfword.
void Write16(uint32_t a, const uint32_t* src) { const uint32_t v = *src & 0xFFFF; Record(3, a, &v, 1); }
// Slot is 4 + 2 * (N - 1), so a three-word read is slot 8 and the matching write slot 9. The
// address does not affect the data returned.
template <uint32_t Slot, uint32_t N>
void ReadWords(uint32_t* dst, uint32_t a) {
  Record(Slot, a, nullptr, 0);
  for (uint32_t k = 0; k < N; ++k) dst[k] = g_bus->read_words[k];
}
template <uint32_t Slot, uint32_t N>
void WriteWords(uint32_t a, const uint32_t* src) { Record(Slot, a, src, N); }

std::vector<BusAccess> g_access_store;

// "r4=5 g1=0x10" -> (slot or 64 for AC, 65 for PC, value) pairs.
std::vector<std::pair<uint32_t, uint32_t>> ParseAssignments(std::string_view s) {
  // Pairs keep their text order, and repeats are kept too, so "g1=0x10" gives {17, 16} and the
  // last of two settings wins when applied.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view item = s.substr(i, j - i);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) throw std::runtime_error(fmt::format("bad assignment '{}'", item));
    const std::string_view name = item.substr(0, eq);
    // Base 0 accepts 0x for hex, but a leading 0 means octal: "010" is 8. Only the low 32 bits are
    // kept, so "-1" becomes 0xFFFFFFFF.
    const uint32_t value = static_cast<uint32_t>(std::stoull(std::string(item.substr(eq + 1)), nullptr, 0));
    uint32_t slot;
    if (name == "ac") slot = 64;
    else if (name == "pc") slot = 65;
    else if (const auto r = RegisterNumber(name)) slot = *r;
    else throw std::runtime_error(fmt::format("bad register '{}'", name));
    out.push_back({slot, value});
    i = j;
  }
  return out;
}

// Slots 16-31 are the g registers, so 17 prints as g1. Aliases come back under their plain name.
std::string SlotName(uint32_t slot) {
  if (slot == 64) return "ac";
  if (slot == 65) return "pc";
  return fmt::format("{}{}", slot < 16 ? 'r' : 'g', slot % 16);
}

}  // namespace

void SetUpBareCpu(title::board::MainCpuState& cpu) {
  test::board::ClearBoardMemory();
  title::board::ResetMemoryPageTable();
  title::board::ClearMainCpuState(cpu);
  // The base pointers go in after the state is cleared, so the clear cannot wipe them.
  cpu.FetchBase = title::board::GetProgramImageBase();
  cpu.LowRamBase = title::board::GetLowRamBase();
  cpu.WorkRamBase = title::board::GetWorkRamBase();
  title::board::SetHookRunner(nullptr, nullptr);
}

// Starts at the program's origin, not at a label, and expects a processor already set up.
title::board::CpuRunEnd RunUntilHookZero(title::board::MainCpuState& cpu, const Program& program, uint64_t max_instructions) {
  LoadIntoProgramImage(program);
  title::board::SetIp(cpu, program.origin);
  return RunUntilStop(cpu, max_instructions);
}

// Continues from the current IP. Afterwards no hook runner is installed, even if there was one
// before; max_instructions bounds a program that never reaches hook 0.
title::board::CpuRunEnd RunUntilStop(title::board::MainCpuState& cpu, uint64_t max_instructions) {
  title::board::SetHookRunner(&StopAtHookZero, nullptr);
  const title::board::CpuRunEnd end = title::board::RunMainCpuLoop(cpu, max_instructions);
  title::board::SetHookRunner(nullptr, nullptr);
  return end;
}

void ApplyRegisters(title::board::MainCpuState& cpu, std::string_view assignments) {
  for (auto [slot, value] : ParseAssignments(assignments)) {
    if (slot == 64) cpu.registers.AC = value;
    else if (slot == 65) cpu.registers.PC = value;
    else cpu.registers.slots[slot] = value;
  }
}

// Empty when everything matches. If r4 holds 6 and 5 is wanted, the text is "r4=0x6 (want 0x5) ".
std::string MismatchedRegisters(const title::board::MainCpuState& cpu, std::string_view assignments) {
  std::string out;
  for (auto [slot, value] : ParseAssignments(assignments)) {
    const uint32_t actual = slot == 64 ? cpu.registers.AC : slot == 65 ? cpu.registers.PC : cpu.registers.slots[slot];
    if (actual != value) out += fmt::format("{}=0x{:X} (want 0x{:X}) ", SlotName(slot), actual, value);
  }
  return out;
}

uint32_t ExecuteOne(title::board::MainCpuState& cpu, std::string_view instruction) {
  // Assembling at the current IP makes IP-relative targets come out right, though the bytes go
  // straight to the decoder and not into memory.
  const Program program = Assemble(instruction, title::board::GetIp(cpu));
  uint8_t bytes[8] = {};
  // A 4-byte instruction leaves the second word zero; anything past 8 bytes is dropped.
  std::memcpy(bytes, program.bytes.data(), program.bytes.size() < 8 ? program.bytes.size() : 8);
  return title::board::DecodeAndExecuteAt(cpu, rex::ByteView(bytes, sizeof bytes));
}

RecordingBus::RecordingBus() {
  g_bus = this;
  g_access_store.clear();
  g_accesses = &g_access_store;
  // The order of the handlers here is what the slot numbers 0 to 11 stand for.
  const title::board::BusPage page{&Read8, &Write8, &Read16, &Write16,
                            &ReadWords<4, 1>, &WriteWords<5, 1>, &ReadWords<6, 2>, &WriteWords<7, 2>,
                            &ReadWords<8, 3>, &WriteWords<9, 3>, &ReadWords<10, 4>, &WriteWords<11, 4>};
  for (uint32_t p = 0; p < title::board::kBusPageCount; ++p) title::board::SetBusPage(p, page);
}
RecordingBus::~RecordingBus() {
  // The pages go first, so no handler stays reachable once the pointers are null. Earlier page
  // settings are not restored.
  title::board::ResetMemoryPageTable();
  g_bus = nullptr;
  g_accesses = nullptr;
}
// Valid only while the bus exists; the next RecordingBus empties the same vector.
std::vector<BusAccess>& RecordingBus::accesses() { return *g_accesses; }

}  // namespace test::i960
