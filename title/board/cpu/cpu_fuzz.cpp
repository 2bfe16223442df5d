// Runs arbitrary bytes as an i960 program: every instruction word, addressing form, frame,
// interrupt and bus access must stay defined and inside the board's memory. The first byte
// chooses between a bare processor and one reset from the bytes' own boot record.
#include <cstddef>
#include <cstdint>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/cpu/reset.h"

namespace {

void Quiet(title::board::CpuLogLevel, std::string_view) {}

uint32_t FuzzHook(title::board::MainCpuState& cpu, uint32_t index, void*) {
  if (index & 1) title::board::RequestCpuStop(cpu);
  if (index & 4) title::board::RaiseInterruptZero(cpu);
  return index & 2 ? 0u - 8u : 4u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::board;
  static bool initialised = false;
  if (!initialised) {
    SetCpuLogSink(&Quiet);
    initialised = true;
  }
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  InstallCpuBusWindows();
  // 32 bytes seed g0-g7 (or, booted, the work RAM); the rest is the program image from 0 and
  // again at the top of the image, so that mirrors and the image's end are reached too.
  const size_t seed = size < 32 ? size : 32;
  auto image = GetProgramImageBase();
  image.Write(0, data + seed, size - seed);
  if (size - seed <= kProgramImageSize) image.Write(kProgramImageSize - (size - seed), data + seed, size - seed);
  if (mode & 1) {
    GetWorkRamBase().Write(0, data, seed);
    ResetMainCpu(cpu);
    cpu.registers.PC = (mode & 2) ? 0 : cpu.registers.PC;  // sometimes let interrupts in
    cpu.IMSK = mode;
  } else {
    for (size_t k = 0; k + 4 <= seed; k += 4) cpu.registers.slots[16 + k / 4] = rex::LoadLe32(data + k);
  }
  SetHookRunner(&FuzzHook, nullptr);
  RunMainCpuLoop(cpu, 20000);
  SetHookRunner(nullptr, nullptr);
  for (uint32_t n = 0; n < 32; ++n) {
    if (cpu.registers.slots[32 + n] != n) __builtin_trap();
  }
  return 0;
}
