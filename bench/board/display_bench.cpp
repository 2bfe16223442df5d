// Cost of the display side of the board, against baselines in the same run: the frame-end
// hand-over against a plain copy of the same 44 KB, and a 512 KB pattern upload by 32-bit
// stores through the bus against the same stores to work RAM. Divide the times per item.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "title/board/bus/memory_bus.h"
#include "title/board/display/display_ram.h"
#include "title/display/display.h"

namespace {

using namespace title::board;

// displayRam, tileTable and rampSideTable: what the hand-over copies.
constexpr size_t kHandOverBytes = DisplayDeviceState::kDisplayRamSize + DisplayDeviceState::kTileTableSize +
                                  DisplayDeviceState::kRampSideTableSize;

void BM_HandOverBaselineMemcpy(benchmark::State& st) {
  std::vector<uint8_t> from(kHandOverBytes, 0x5A), to(kHandOverBytes);
  for (auto _ : st) {
    std::memcpy(to.data(), from.data(), kHandOverBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kHandOverBytes));
}
BENCHMARK(BM_HandOverBaselineMemcpy);

void BM_SnapshotDisplayState(benchmark::State& st) {
  title::display::InstallBoardDisplayServices();  // the register ring moves as the tile renderer moves it
  ClearDisplayRecords();
  for (auto _ : st) {
    SnapshotDisplayState();
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kHandOverBytes));
}
BENCHMARK(BM_SnapshotDisplayState);

void Upload32(benchmark::State& st, uint32_t base, uint32_t bytes) {
  ResetMemoryPageTable();
  InstallBoardWindows();
  for (auto _ : st) {
    for (uint32_t off = 0; off < bytes; off += 4) {
      const uint32_t v = off * 0x9E3779B9u;
      BusWrite32(base + off, &v);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * (bytes / 4));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * bytes);
}
// The work RAM holds 1 MB: the baseline makes the same 131072 stores into its first half.
void BM_WorkRamUpload32(benchmark::State& st) { Upload32(st, 0x500000, 0x80000); }
void BM_PatternUpload32(benchmark::State& st) { Upload32(st, 0x1080000, 0x80000); }
BENCHMARK(BM_WorkRamUpload32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatternUpload32)->Unit(benchmark::kMicrosecond);

}  // namespace
