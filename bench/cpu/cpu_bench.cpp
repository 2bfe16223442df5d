// Emulated instructions per second of the interpreter on an integer-heavy loop, against a
// native baseline of the same arithmetic measured in the same run. The headline rate is the
// loop closed by a compare-and-branch (BM_BranchLoop): 30 integer instructions, the count-down
// and the branch per pass, all emulated. BM_HookLoop closes each pass with a hook instead, whose native call
// into the test's hook runner is part of what it measures.
//
// Host instructions per emulated instruction: run a one-shot benchmark (BranchLoopOnce or
// HookLoopOnce) under callgrind, collecting inside the run loop only, and divide the
// collected instructions by the "emulated" counter:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='title::board::RunMainCpuLoop(*'
//     bench_cpu --benchmark_filter=BranchLoopOnce
// (one command line). The same for TimerLoopOnce (the branch-closed loop while a timer runs),
// MixOnce (a pass of integer work with a running timer, a call and its return, a read of the
// timer's register and two compare-and-branches), MixNoCallOnce (the same pass with the call
// and the return replaced by plain instructions) and MixPlainOnce (the read too): over the
// passes, (MixOnce - MixNoCallOnce) is what the call and the return cost beyond two plain
// instructions, (MixNoCallOnce - MixPlainOnce) what the read costs beyond one.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include <cstdint>

#include "testing/i960/assembler.h"
#include "testing/i960/cpu_harness.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/reset.h"

namespace {

using namespace title::board;

// The integer work of both loops, from the set-up to the last arithmetic step.
constexpr std::string_view kLoopWork = R"(
        lda     0x500000, g0
        lda     0x500100, g1
loop:   addo    r4, r5, r6
        subo    3, r6, r7
        mulo    r7, r5, r8
        xor     r8, r4, r9
        and     r9, r7, r10
        or      r10, r6, r11
        shlo    3, r11, r12
        shro    5, r12, r13
        addc    r13, r12, r14
        cmpo    r14, r13
        notbit  7, r14, r15
        rotate  11, r15, r4
        ld      (g0), r5
        addo    r5, r4, r5
        st      r5, (g0)
        divo    7, r5, r6
        remo    7, r5, r7
        shri    2, r6, r8
        addo    1, r8, r8
        setbit  9, r8, r9
        clrbit  2, r9, r10
        ornot   r10, r9, r11
        modify  r11, r10, r12
        extract 3, 8, r12
        scanbit r12, r13
        cmpinco r13, r14, r14
        ld      4(g1), r15
        addo    r15, r14, r15
        st      r15, 4(g1)
        emul    r4, r5, r6
)";

// 32 integer instructions per pass (two loads and two stores among them), then a hook
// that loops back: 33 emulated instructions per pass.
const std::string kLoopBody = std::string(kLoopWork) + R"(        subo    r6, r7, r5
        addo    r5, 1, r5
        hook    1
)";

struct LoopState {
  uint64_t passes_left;
  uint32_t back;  // bytes from the hook back to the loop label
};

uint32_t LoopHook(MainCpuState& cpu, uint32_t, void* context) {
  auto* state = static_cast<LoopState*>(context);
  if (--state->passes_left == 0) {
    RequestCpuStop(cpu);
    return 4;
  }
  return 0u - state->back;
}

// Runs `passes` passes of the loop; returns the emulated instruction count.
uint64_t RunLoop(uint64_t passes) {
  static const auto program = test::i960::Assemble(kLoopBody, 0x1000);
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  test::i960::LoadIntoProgramImage(program);
  SetIp(cpu, program.origin);
  LoopState state{passes, static_cast<uint32_t>(program.origin + program.bytes.size() - 4 - program.Label("loop"))};
  SetHookRunner(&LoopHook, &state);
  RunMainCpuLoop(cpu, ~uint64_t{0});
  SetHookRunner(nullptr, nullptr);
  return cpu.Halted || state.passes_left != 0 ? 0 : 2 + passes * 33;
}

constexpr uint64_t kPasses = 400000;  // 13.2 million emulated instructions per run

// The loop closed by a compare-and-branch instead of a hook: the 30 instructions of the work,
// the count-down in g5 and the branch, 32 per pass.
const std::string kBranchLoop = std::string(kLoopWork) + R"(        subo    1, g5, g5
        cmpobne 0, g5, loop
        hook    0
)";

uint32_t StopHook(MainCpuState& cpu, uint32_t, void*) {
  RequestCpuStop(cpu);
  return 4;
}

using RunLoopFn = CpuRunEnd (*)(MainCpuState&, uint64_t);

// Runs the branch-closed loop on `run` (the pre-decoded loop unless told otherwise); returns
// the emulated instruction count (0 when it failed). The board's set-up is not timed.
uint64_t RunBranchLoop(benchmark::State& st, RunLoopFn run = &RunMainCpuLoop) {
  static const auto program = test::i960::Assemble(kBranchLoop, 0x1000);
  st.PauseTiming();
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  test::i960::LoadIntoProgramImage(program);
  SetIp(cpu, program.origin);
  cpu.registers.slots[kSlotG0 + 5] = static_cast<uint32_t>(kPasses);
  SetHookRunner(&StopHook, nullptr);
  st.ResumeTiming();
  run(cpu, ~uint64_t{0});
  SetHookRunner(nullptr, nullptr);
  if (cpu.Halted || cpu.registers.slots[kSlotG0 + 5] != 0) return 0;
  return 2 + kPasses * 32 + 1;
}

void BM_BranchLoop(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) {
    const uint64_t n = RunBranchLoop(st);
    if (n == 0) st.SkipWithError("the loop did not run to its end");
    emulated += n;
  }
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
  st.counters["emulated_per_s"] = benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BranchLoop)->Unit(benchmark::kMillisecond);

void BM_BranchLoopOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunBranchLoop(st);
  if (emulated == 0) st.SkipWithError("the loop did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
}
BENCHMARK(BM_BranchLoopOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same loop on the plain step loop that the pre-decoded loop replaced (kept as its test
// reference): the rate before, in the same run. Its callgrind count takes
// --toggle-collect='title::board::RunMainCpuLoopStepwise*' with BranchLoopStepwiseOnce.
void BM_BranchLoopStepwise(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) {
    const uint64_t n = RunBranchLoop(st, &RunMainCpuLoopStepwise);
    if (n == 0) st.SkipWithError("the loop did not run to its end");
    emulated += n;
  }
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
  st.counters["emulated_per_s"] = benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BranchLoopStepwise)->Unit(benchmark::kMillisecond);

void BM_BranchLoopStepwiseOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunBranchLoop(st, &RunMainCpuLoopStepwise);
  if (emulated == 0) st.SkipWithError("the loop did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
}
BENCHMARK(BM_BranchLoopStepwiseOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// The branch-closed loop while timer 1 runs (started with a countdown longer than the run, so
// it never expires): every slice's end falls inside the loop's blocks.
uint64_t RunTimerLoop(benchmark::State& st) {
  static const auto program = test::i960::Assemble(kBranchLoop, 0x1000);
  st.PauseTiming();
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  test::i960::LoadIntoProgramImage(program);
  SetIp(cpu, program.origin);
  cpu.registers.slots[kSlotG0 + 5] = static_cast<uint32_t>(kPasses);
  cpu.timers[1] = {1, INT32_MAX};
  SetHookRunner(&StopHook, nullptr);
  st.ResumeTiming();
  RunMainCpuLoop(cpu, ~uint64_t{0});
  SetHookRunner(nullptr, nullptr);
  if (cpu.Halted || cpu.registers.slots[kSlotG0 + 5] != 0 || !cpu.timers[1].TimerActive) return 0;
  return 2 + kPasses * 32 + 1;
}

void BM_TimerLoopOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunTimerLoop(st);
  if (emulated == 0) st.SkipWithError("the loop did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
}
BENCHMARK(BM_TimerLoopOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// A pass of 24 instructions as a program's inner loops run them, while timer 1 runs: integer
// work, a compare-and-branch that goes either way (both ways three instructions), loads and a
// store in work RAM, a read of the running timer's register, a call of a procedure that loads,
// adds and stores in its own frame and returns, and the count-down branch.
constexpr std::string_view kMixHead = R"(
        lda     0x500000, g0
        lda     0xF00000, g1
loop:   addo    r4, r5, r6
        subo    3, r6, r7
        mulo    r7, r5, r8
        xor     r8, r4, r9
        and     r9, r7, r10
        or      r10, r6, r11
        shlo    3, r11, r12
        cmpobl  r12, r11, low
        shro    5, r12, r13
        b       joined
low:    shro    4, r12, r13
        mov     r13, r13
joined: ld      (g0), r5
        addo    r5, r13, r5
        st      r5, (g0)
)";
const std::string kMix = std::string(kMixHead) + R"(        ld      4(g1), g6
        call    sub
        addo    g6, g7, g7
        notbit  7, r5, r4
        subo    1, g5, g5
        cmpobne 0, g5, loop
        hook    0
sub:    ld      4(g0), r4
        addo    r4, g7, r4
        st      r4, 4(g0)
        ret
)";
// The same pass with the call and the return as plain instructions and the procedure's body
// in line, and that with the read as a plain instruction too.
const std::string kMixNoCall = std::string(kMixHead) + R"(        ld      4(g1), g6
        mov     r4, r4
        ld      4(g0), r14
        addo    r14, g7, r14
        st      r14, 4(g0)
        mov     r14, r14
        addo    g6, g7, g7
        notbit  7, r5, r4
        subo    1, g5, g5
        cmpobne 0, g5, loop
        hook    0
)";
const std::string kMixPlain = std::string(kMixHead) + R"(        addo    1, g6, g6
        mov     r4, r4
        ld      4(g0), r14
        addo    r14, g7, r14
        st      r14, 4(g0)
        mov     r14, r14
        addo    g6, g7, g7
        notbit  7, r5, r4
        subo    1, g5, g5
        cmpobne 0, g5, loop
        hook    0
)";
constexpr uint64_t kMixPerPass = 24;

uint64_t RunMix(benchmark::State& st, const std::string& text, RunLoopFn run = &RunMainCpuLoop) {
  const auto program = test::i960::Assemble(text, 0x1000);
  st.PauseTiming();
  MainCpuState& cpu = MainCpu();
  test::i960::SetUpBareCpu(cpu);
  InstallCpuBusWindows();
  test::i960::LoadIntoProgramImage(program);
  SetIp(cpu, program.origin);
  cpu.registers.slots[kSlotFp] = 0x540000;
  cpu.registers.slots[kSlotSp] = 0x540040;
  cpu.registers.slots[kSlotG0 + 5] = static_cast<uint32_t>(kPasses);
  cpu.timers[1] = {1, INT32_MAX};
  SetHookRunner(&StopHook, nullptr);
  st.ResumeTiming();
  run(cpu, ~uint64_t{0});
  SetHookRunner(nullptr, nullptr);
  if (cpu.Halted || cpu.registers.slots[kSlotG0 + 5] != 0 || cpu.registers.slots[kSlotFp] != 0x540000) return 0;
  return 2 + kPasses * kMixPerPass + 1;
}

void BM_Mix(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) {
    const uint64_t n = RunMix(st, kMix);
    if (n == 0) st.SkipWithError("the mix did not run to its end");
    emulated += n;
  }
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
  st.counters["emulated_per_s"] = benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix)->Unit(benchmark::kMillisecond);

void BM_MixStepwise(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) {
    const uint64_t n = RunMix(st, kMix, &RunMainCpuLoopStepwise);
    if (n == 0) st.SkipWithError("the mix did not run to its end");
    emulated += n;
  }
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
  st.counters["emulated_per_s"] = benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixStepwise)->Unit(benchmark::kMillisecond);

void BM_MixOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunMix(st, kMix);
  if (emulated == 0) st.SkipWithError("the mix did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
  st.counters["passes"] = static_cast<double>(kPasses);
}
BENCHMARK(BM_MixOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MixNoCallOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunMix(st, kMixNoCall);
  if (emulated == 0) st.SkipWithError("the mix did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
  st.counters["passes"] = static_cast<double>(kPasses);
}
BENCHMARK(BM_MixNoCallOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MixPlainOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunMix(st, kMixPlain);
  if (emulated == 0) st.SkipWithError("the mix did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
  st.counters["passes"] = static_cast<double>(kPasses);
}
BENCHMARK(BM_MixPlainOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HookLoop(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunLoop(kPasses);
  if (emulated == 0) st.SkipWithError("the loop did not run to its end");
  st.SetItemsProcessed(static_cast<int64_t>(emulated));
  st.counters["emulated_per_s"] = benchmark::Counter(static_cast<double>(emulated), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HookLoop)->Unit(benchmark::kMillisecond);

// One pass of the hook-closed loop, for callgrind (as BranchLoopOnce).
void BM_HookLoopOnce(benchmark::State& st) {
  uint64_t emulated = 0;
  for (auto _ : st) emulated += RunLoop(kPasses);
  if (emulated == 0) st.SkipWithError("the loop did not run to its end");
  st.counters["emulated"] = static_cast<double>(emulated);
}
BENCHMARK(BM_HookLoopOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same arithmetic in native code: the baseline the interpreter's rate compares with.
void BM_NativeBaseline(benchmark::State& st) {
  uint64_t items = 0;
  for (auto _ : st) {
    uint32_t r[16] = {};
    uint32_t m0 = 0, m1 = 0;
    for (uint64_t p = 0; p < kPasses; ++p) {
      r[6] = r[4] + r[5]; r[7] = r[6] - 3; r[8] = r[7] * r[5]; r[9] = r[8] ^ r[4];
      r[10] = r[9] & r[7]; r[11] = r[10] | r[6]; r[12] = r[11] << 3; r[13] = r[12] >> 5;
      r[14] = r[13] + r[12]; r[15] = r[14] ^ 0x80; r[4] = (r[15] << 11) | (r[15] >> 21);
      r[5] = m0; r[5] += r[4]; m0 = r[5]; r[6] = r[5] / 7; r[7] = r[5] % 7;
      r[8] = static_cast<uint32_t>(static_cast<int32_t>(r[6]) >> 2) + 1;
      r[9] = r[8] | 0x200; r[10] = r[9] & ~4u; r[11] = r[10] | ~r[9];
      r[12] = (r[10] & r[11]) | (r[12] & ~r[11]); r[12] = (r[12] >> 3) & 0xFF;
      r[13] = r[12] ? 31u - static_cast<uint32_t>(__builtin_clz(r[12])) : ~0u; r[14] += 1;
      r[15] = m1; r[15] += r[14]; m1 = r[15];
      const uint64_t prod = uint64_t{r[4]} * r[5]; r[6] = static_cast<uint32_t>(prod);
      r[5] = r[7] - r[6] + 1;
      benchmark::DoNotOptimize(r);
    }
    items += 2 + kPasses * 33;
  }
  st.SetItemsProcessed(static_cast<int64_t>(items));
}
BENCHMARK(BM_NativeBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
