// Cost of the board's device windows per bus access, against the same access to plain work
// RAM through the bus, measured in the same run: divide a window's time per item by the
// baseline's. Each iteration makes 4096 accesses (a 1 MB upload: 524288 16-bit stores).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "title/board/bus/board_memory.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/devices/devices.h"

namespace {

using namespace title::board;

constexpr uint32_t kAccesses = 4096;

void SetUpWindows() {
  ResetMemoryPageTable();
  InstallDeviceWindows();
  ResetIoPorts();
  ResetSoundBoardLink();
  ResetGeometryRam();
}

// 32-bit reads at `base` + 4 i (wrapped inside `span` bytes).
void Reads32(benchmark::State& st, uint32_t base, uint32_t span) {
  SetUpWindows();
  uint32_t sum = 0;
  for (auto _ : st) {
    for (uint32_t i = 0; i < kAccesses; ++i) {
      uint32_t v = 0;
      BusRead32(&v, base + ((4 * i) & (span - 1)));
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kAccesses);
}

void Writes32(benchmark::State& st, uint32_t base, uint32_t span) {
  SetUpWindows();
  for (auto _ : st) {
    for (uint32_t i = 0; i < kAccesses; ++i) {
      const uint32_t v = i * 0x01010101u;
      BusWrite32(base + ((4 * i) & (span - 1)), &v);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kAccesses);
}

void BM_WorkRamRead32(benchmark::State& st) { Reads32(st, 0x500000, 0x10000); }
void BM_WorkRamWrite32(benchmark::State& st) { Writes32(st, 0x500000, 0x10000); }
void BM_IoRegisterRead32(benchmark::State& st) { Reads32(st, 0x1C00000, 0x40); }
void BM_IoRegisterWrite32(benchmark::State& st) { Writes32(st, 0x1C00000, 0x40); }
void BM_BackupRamRead32(benchmark::State& st) { Reads32(st, 0x1D00000, 0x4000); }
void BM_BackupRamWrite32(benchmark::State& st) { Writes32(st, 0x1D00000, 0x4000); }
void BM_BankedRamRead32(benchmark::State& st) { Reads32(st, 0x1A10000, 0x4000); }
void BM_BankedRamWrite32(benchmark::State& st) { Writes32(st, 0x1A10000, 0x4000); }
void BM_GeometryStatusRead32(benchmark::State& st) { Reads32(st, 0x10000000, 4); }
void BM_TextureWrite32(benchmark::State& st) { Writes32(st, 0x11100000, 0x10000); }
void BM_ParameterWrite32(benchmark::State& st) { Writes32(st, 0x11400000, 0x10000); }
BENCHMARK(BM_WorkRamRead32);
BENCHMARK(BM_WorkRamWrite32);
BENCHMARK(BM_IoRegisterRead32);
BENCHMARK(BM_IoRegisterWrite32);
BENCHMARK(BM_BackupRamRead32);
BENCHMARK(BM_BackupRamWrite32);
BENCHMARK(BM_BankedRamRead32);
BENCHMARK(BM_BankedRamWrite32);
BENCHMARK(BM_GeometryStatusRead32);
BENCHMARK(BM_TextureWrite32);
BENCHMARK(BM_ParameterWrite32);

// A 1 MB upload by 16-bit stores: into a texture window, and the baseline into work RAM.
void Upload16(benchmark::State& st, uint32_t base) {
  SetUpWindows();
  for (auto _ : st) {
    for (uint32_t off = 0; off < 0x100000; off += 2) {
      const uint32_t v = (off * 0x9E37u) & 0xFFFF;
      BusWrite16(base + off, &v);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * 0x80000);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * 0x100000);
}
void BM_WorkRamUpload16(benchmark::State& st) { Upload16(st, 0x500000); }
void BM_TextureUpload16(benchmark::State& st) { Upload16(st, 0x11100000); }
BENCHMARK(BM_WorkRamUpload16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureUpload16)->Unit(benchmark::kMillisecond);

}  // namespace
