// Cost of the coprocessor link per data-port word: a recorded command mix (the scalar and
// accumulator mix of bench_copro) written word by word through the bus into the board's real
// coprocessor, against the same words handed to WriteCoproFifo directly in the same run.
// Divide DataPortWrite32's time per item by FifoDirect's for the link's ratio.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "title/board/bus/memory_bus.h"
#include "title/board/copro/copro.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"

namespace {

using namespace test::copro;

using namespace title::board;

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

// Interpolations, conversions, roots and the accumulator, command word first, as a frame's
// arithmetic sends them.
std::vector<uint32_t> CommandMix() {
  std::vector<uint32_t> w;
  auto command = [&w](uint8_t number, std::initializer_list<uint32_t> parameters) {
    w.push_back(number);
    w.insert(w.end(), parameters);
  };
  for (int i = 0; i < 64; ++i) {
    const float f = 1.0f + static_cast<float>(i) * 0.125f;
    command(kCoproAddCommand, {F(f), F(2.5f)});
    command(kCoproMulCommand, {F(f), F(-0.75f)});
    command(kCoproDivCommand, {F(3.0f), F(f)});
    command(kCoproLinearInterpolateCommand, {F(0), F(f), F(0.5f), F(2)});
    command(kCoproHermiteInterpolateCommand, {F(2), F(0.5f), F(f), F(4), F(1), F(-1)});
    command(kCoproFloatToIntCommand, {F(f * 100.0f)});
    command(kCoproIntToFloatCommand, {static_cast<uint32_t>(i * 37)});
    command(kCoproInverseSqrtCommand, {F(f)});
    command(kCoproSetAccumulatorCommand, {F(f)});
    command(kCoproAccumulateMulCommand, {F(1.5f)});
    command(kCoproPushAccumulatorCommand, {});
  }
  return w;
}

void SetUpLink() {
  SetUpCoprocessor();
  ResetMemoryPageTable();
  InstallDeviceWindows();
  InstallCoproLinkWindows();
  ResetGeometryRam();
  ResetCoproLink();
}

void DataPortWrite32(benchmark::State& st) {
  SetUpLink();
  const std::vector<uint32_t> words = CommandMix();
  for (auto _ : st) {
    for (const uint32_t& w : words) BusWrite32(0x884000, &w);
    benchmark::DoNotOptimize(CoproLink().resultCount);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * words.size()));
}

void FifoDirect(benchmark::State& st) {
  SetUpLink();
  const std::vector<uint32_t> words = CommandMix();
  for (auto _ : st) {
    int32_t sum = 0;
    for (const uint32_t w : words) sum += WriteCoproFifo(w);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * words.size()));
}

BENCHMARK(FifoDirect);
BENCHMARK(DataPortWrite32);

}  // namespace
