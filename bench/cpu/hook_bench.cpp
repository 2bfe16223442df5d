// Cost of the hook traps: a loop in which every tenth instruction is a hook trap whose handler
// does nothing (HookTraps), against the same loop with a plain instruction in those places
// (NoTraps), in the same run. Both count emulated instructions; the ratio of their times per
// item is the traps' cost. The traps go through the hook layer's real dispatch (RunHook).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/hooks/hooks.h"

namespace {

using namespace title::board;

constexpr uint32_t kGroups = 8;        // groups of ten instructions per pass
constexpr uint64_t kPasses = 200000;   // 16.4 million emulated instructions per run
constexpr uint32_t kEmptyRow = 1;
constexpr uint32_t kStopRow = 75;

// Nine integer instructions and a tenth that is a trap or a plain instruction, eight times,
// then the count-down branch and the stop.
std::string LoopSource(bool traps) {
  std::string s = "loop:\n";
  for (uint32_t g = 0; g < kGroups; ++g) {
    s += R"(        addo    r4, r5, r6
        subo    3, r6, r7
        mulo    r7, r5, r8
        xor     r8, r4, r9
        and     r9, r7, r10
        or      r10, r6, r11
        shlo    3, r11, r12
        shro    5, r12, r13
        addo    r13, r12, r4
)";
    s += traps ? "        hook    1\n" : "        addo    1, r14, r14\n";
  }
  s += R"(        subo    1, g5, g5
        cmpobne 0, g5, loop
        hook    75
)";
  return s;
}

const HookTable& BenchTable() {
  static const HookTable table = [] {
    HookTable t{};
    for (HookEntry& e : t) e = {0, [](uint32_t) { return 4; }};
    t[kEmptyRow].handler = [](uint32_t) { return 4; };  // changes nothing, goes on behind the trap
    t[kStopRow].handler = [](uint32_t) {
      RequestCpuStop(MainCpu());
      return 4;
    };
    return t;
  }();
  return table;
}

void RunLoop(benchmark::State& st, bool traps) {
  const test::i960::Program program = test::i960::Assemble(LoopSource(traps), 0x1000);
  uint64_t emulated = 0;
  for (auto _ : st) {
    MainCpuState& cpu = MainCpu();
    test::i960::SetUpBareCpu(cpu);
    test::i960::LoadIntoProgramImage(program);
    SetIp(cpu, program.origin);
    cpu.registers.slots[kSlotG0 + 5] = static_cast<uint32_t>(kPasses);
    SetHookTable(&BenchTable());
    RegisterHookRunner();
    const CpuRunEnd end = RunMainCpuLoop(cpu, ~uint64_t{0});
    SetHookRunner(nullptr, nullptr);
    SetHookTable(nullptr);
    if (end != CpuRunEnd::kStop || cpu.registers.slots[kSlotG0 + 5] != 0) st.SkipWithError("the loop did not run to its end");
    emulated += kPasses * (kGroups * 10 + 2) + 1;
  }
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
}

void BM_NoTraps(benchmark::State& st) { RunLoop(st, false); }
void BM_HookTraps(benchmark::State& st) { RunLoop(st, true); }
BENCHMARK(BM_NoTraps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookTraps)->Unit(benchmark::kMillisecond);

}  // namespace
