// Runs arbitrary bytes as an i960 program: every instruction word, addressing form and bus
// access must stay defined and inside the board's memory.
#include <cstddef>
#include <cstdint>

#include "testing/i960/cpu_harness.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/cpu_log.h"

namespace {

void Quiet(zqr::board::CpuLogLevel, std::string_view) {}

uint32_t StopHook(zqr::board::MainCpuState& cpu, uint32_t index, void*) {
  if (index & 1) zqr::board::RequestCpuStop(cpu);
  return index & 2 ? 0u - 8u : 4u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zqr::board;
  static bool initialised = false;
  if (!initialised) {
    SetCpuLogSink(&Quiet);
    initialised = true;
  }
  MainCpuState& cpu = MainCpu();
  zqr::testing::i960::SetUpBareCpu(cpu);
  // The first 32 bytes seed the registers; the rest is the program at 0, repeated at the top
  // of the image so that mirrors and the image's end are reached too.
  const size_t seed = size < 32 ? size : 32;
  for (size_t k = 0; k + 4 <= seed; k += 4) cpu.registers.slots[16 + k / 4] = rex::LoadLe32(data + k);
  auto image = GetProgramImageBase();
  image.Write(0, data + seed, size - seed);
  if (size - seed <= kProgramImageSize) image.Write(kProgramImageSize - (size - seed), data + seed, size - seed);
  SetHookRunner(&StopHook, nullptr);
  RunMainCpuLoop(cpu, 20000);
  SetHookRunner(nullptr, nullptr);
  for (uint32_t n = 0; n < 32; ++n) {
    if (cpu.registers.slots[32 + n] != n) __builtin_trap();
  }
  return 0;
}
