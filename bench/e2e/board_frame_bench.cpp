// The demo title folder's board frame on the real board, booted from the folder's own region
// files, during a round of local versus (both shapes moving, both placed and turned by the
// geometry coprocessor every frame). Measured in the same run:
//   BoardFrame              the whole board frame: the CPU's frame run with its port update and
//                           coprocessor commands, then the display list's hand-over
//   BoardFrameCpu           the CPU's frame run alone
//   BoardFrameCpuNoCopro    the same with the coprocessor's command and data ports closed (the
//                           link drops their words), so (Cpu - CpuNoCopro) is the coprocessor's
//   DisplayListHandOver     the display list's hand-over and interpretation alone
// Shares of the whole frame: CpuNoCopro / BoardFrame, (Cpu - CpuNoCopro) / BoardFrame and
// HandOver / BoardFrame. The aim is a whole frame of at most 2 ms on one core.
//
// BoardProgramSecondOnce runs a second of the round's frames (60) once, for the host
// instructions per emulated instruction inside the CPU's run loop:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='title::board::RunMainCpuLoop(*'
//     bench_e2e --benchmark_filter=BoardProgramSecondOnce
// (one command line). The second's frames are dumped on their own (the run's part 1,
// callgrind.out.<pid>.1, leaving out the boot's frames); its total over the "emulated" counter.
// The emulated instructions are counted by a second world that runs the same frames from the
// same boot on single steps; both worlds must end in the same state.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/byte_order.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/board/machine_fixture.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/board_constants.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/cpu/interrupts.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "title/board/machine/machine.h"
#include "title/core/app/app.h"
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

namespace {

using namespace tools::demo_title;

// The board test's world, booted with the demo folder's region files, in local versus.
class DemoBoardWorld : public test::board::BoardMachineTest {
 public:
  void TestBody() override {}
  bool Start() {
    SetUp();
    for (const auto& row : title::core::TitleInitializers())
      if (std::string_view(row.name) == "BootSequenceTask") row.init();
    if (title::core::BootTask() == nullptr) return false;
    title::core::BootTask()->set_state(16);  // the board's steps of the boot
    const auto files = BuildDemoTitleFolder();
    // The fixture's data regions are 4 KB: what lies beyond (the display list's preload table)
    // is left out.
    for (size_t i = 0; i < std::size(title::board::kRegionDescriptors); ++i) {
      const auto& region = title::board::kRegionDescriptors[i];
      const std::string path = test::archive::BootBoardFile(region.name);
      for (const auto& [file, bytes] : files) {
        if (file != path) continue;
        const size_t n = std::min<size_t>(bytes.size(), test::board::kTestRegions[i].size);
        AddFile(region.name, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      }
    }
    for (int frames = 0; title::core::BootTask()->state() < 19u && frames < 600; ++frames) {
      title::core::BootTask()->Update();
      Frame();
    }
    if (title::core::BootTask()->state() != 19u) return false;
    title::board::BeginPlayMode(title::board::kPlayModeJoin, title::board::PlayModeRecord{});
    // Side 0 moves right, side 1 up: their shapes run into the picture's edges and stay there.
    title::board::GetPlayerUnit(0)->held.Set(6);
    title::board::GetPlayerUnit(1)->held.Set(3);
    return true;
  }
  void Stop() {
    title::board::ResetPlayMode();
    rex::app::RunExitFunctions();
    TearDown();
  }
  // Keeps the round running however many frames a benchmark takes.
  static void HoldRound() {
    title::board::WriteEmulatedWord(kStateBlockAddress + kStateFramesLeft, kRoundFrames);
  }
  static void SetCoproPortsClosed(bool closed) {
    rex::StoreBe32(title::board::CoproLink().statusWords.data() + title::board::kFifoControlOffset,
                   closed ? 0x80000000u : 0u);
  }
};

template <typename Step>
void RunFrames(benchmark::State& st, bool copro_closed, Step step) {
  DemoBoardWorld world;
  if (!world.Start()) {
    st.SkipWithError("the demo board program did not boot");
    world.Stop();
    return;
  }
  title::board::RunBoardFrame();  // the round starts in the first frame of versus
  DemoBoardWorld::SetCoproPortsClosed(copro_closed);
  for (auto _ : st) {
    DemoBoardWorld::HoldRound();
    step();
  }
  if (title::board::ReadEmulatedWord(kStateBlockAddress + kStateRound) != kRoundRunning)
    st.SkipWithError("the round did not run");
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()));
  DemoBoardWorld::SetCoproPortsClosed(false);
  world.Stop();
}

void BM_BoardFrame(benchmark::State& st) {
  RunFrames(st, false, [] {
    title::board::RunBoardFrame();
    title::board::HandDisplayListToWorker();
  });
}
void BM_BoardFrameCpu(benchmark::State& st) { RunFrames(st, false, [] { title::board::RunBoardFrame(); }); }
void BM_BoardFrameCpuNoCopro(benchmark::State& st) { RunFrames(st, true, [] { title::board::RunBoardFrame(); }); }
void BM_DisplayListHandOver(benchmark::State& st) {
  RunFrames(st, false, [] { title::board::HandDisplayListToWorker(); });
}

// The CPU's part of a board frame as RunBoardFrame makes it, on single steps in slices of the
// run loop's length with the timers' tick after each, counting them.
uint64_t SteppedBoardFrame() {
  title::board::BoardState& board = title::board::GetBoardState();
  if (board.machineRunning == 0) return 0;
  board.frameCounter = static_cast<int32_t>(static_cast<uint32_t>(board.frameCounter) + 1);
  title::board::UpdateBoardInputPorts();
  title::board::MainCpuState& cpu = title::board::MainCpu();
  uint64_t steps = 0;
  while (!cpu.Halted && steps < title::board::kBoardFrameInstructionBudget) {
    for (uint32_t i = 0; i < title::board::kInstructionsPerSlice; ++i) {
      title::board::StepMainCpu(cpu);
      ++steps;
      if (cpu.StopRequest | cpu.Halted) {
        cpu.StopRequest = 0;
        return steps;
      }
    }
    title::board::TickTimers(cpu, title::board::kInstructionsPerSlice);
  }
  return steps;
}

// The processor's registers and IP and the work RAM, folded into one number.
uint64_t BoardDigest() {
  const title::board::MainCpuState& cpu = title::board::MainCpu();
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (uint32_t v : cpu.registers.slots) mix(v);
  mix(cpu.registers.AC);
  mix(cpu.registers.PC);
  mix(cpu.IpPointer);
  const auto work = title::board::GetWorkRamBase();
  for (size_t i = 0; i + 8 <= work.size(); i += 8) mix(rex::LoadLe64(work.data() + i));
  return h;
}

constexpr int kSecondOfFrames = 60;

void BM_BoardProgramSecondOnce(benchmark::State& st) {
  uint64_t emulated = 0, stepped_digest = 0;
  {
    DemoBoardWorld world;
    if (!world.Start()) {
      st.SkipWithError("the demo board program did not boot");
      world.Stop();
      return;
    }
    title::board::RunBoardFrame();
    for (int f = 0; f < kSecondOfFrames; ++f) {
      DemoBoardWorld::HoldRound();
      emulated += SteppedBoardFrame();
    }
    stepped_digest = BoardDigest();
    world.Stop();
  }
  DemoBoardWorld world;
  if (!world.Start()) {
    st.SkipWithError("the demo board program did not boot");
    world.Stop();
    return;
  }
  title::board::RunBoardFrame();
  for (auto _ : st) {
    CALLGRIND_ZERO_STATS;
    for (int f = 0; f < kSecondOfFrames; ++f) {
      DemoBoardWorld::HoldRound();
      title::board::RunBoardFrame();
    }
    CALLGRIND_DUMP_STATS;
  }
  if (BoardDigest() != stepped_digest) st.SkipWithError("the stepped frames ended elsewhere than the run loop's");
  if (title::board::ReadEmulatedWord(kStateBlockAddress + kStateRound) != kRoundRunning)
    st.SkipWithError("the round did not run");
  st.counters["emulated"] = static_cast<double>(emulated);
  world.Stop();
}

BENCHMARK(BM_BoardFrame);
BENCHMARK(BM_BoardFrameCpu);
BENCHMARK(BM_BoardFrameCpuNoCopro);
BENCHMARK(BM_DisplayListHandOver);
BENCHMARK(BM_BoardProgramSecondOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
