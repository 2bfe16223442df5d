// Cost of the boot table job and of vertex welding, against baselines in the same run:
// - BootJob: the job body over a synthetic preload list of 2,000 objects (strips of 24 quads
//   with shared corners), with the peak resident size it reached reported as a counter;
// - WeldHashMap against WeldOrderedMap: the welder's position numbering with its hash map, and
//   the same numbering with std::map over the same keys. Divide the times per item.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <bit>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/display/strip_builder.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/cpu/regions.h"
#include "title/memory/memory_constants.h"
#include "title/memory/memory.h"
#include "title/display/display_list/display_list.h"

namespace {

using namespace title::display;
using test::display::StripRecord;

constexpr uint32_t kObjects = 2000;
constexpr uint32_t kQuadsPerObject = 24;
constexpr uint32_t kObjectWords = 6 + 10 * (kQuadsPerObject + 1);
constexpr title::board::RegionDescriptor kRegions[7] = {
    {nullptr, 0, 0x10},         {nullptr, 0, 0x11},    {nullptr, 0, 0x12}, {nullptr, 0x100000, 0x13},
    {nullptr, 0x400000, 0x14}, {nullptr, 0x1000, 0x15}, {nullptr, 0, 0x16},
};
constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 64u << 20, 32, "bench.main"},
};

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct World {
  rex::memory::ScopedGuestArena arena;
  World() {
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    title::memory::ResetMemoryManager();
    title::memory::SetHeapDescriptors(kHeaps);
    title::memory::InitMemoryManager();
    title::board::SetRegionDescriptors(kRegions);
    title::board::SetRegionServices(nullptr, nullptr);
    title::board::AllocateMemoryRegions();
    InitDisplayListSystem();
    // Each object: a strip of quads whose corners repeat along a grid, so welding has work.
    test::display::WriteRegionFiveHalfwords(0, {0, 0, 0, 0});
    const rex::MutableByteView list = title::board::GetRegionBase(3);
    list.SetLe32(0xE0000, kObjects);
    for (uint32_t o = 0; o < kObjects; ++o) {
      std::vector<StripRecord> quads;
      for (uint32_t q = 0; q < kQuadsPerObject; ++q) {
        const float x = static_cast<float>(q % 6), y = static_cast<float>(q / 6);
        quads.push_back(StripRecord{.mode = 1, .link = 1, .first = {x, y, 0}, .second = {x + 1, y, 0}});
      }
      test::display::WriteRegionFourWords(o * kObjectWords, test::display::StripWords({0, 0, 0, 1, 0, 0}, quads));
      list.SetLe32(0xE0004 + 16 * o, 0);
      list.SetLe32(0xE0008 + 16 * o, 0);
      list.SetLe32(0xE000C + 16 * o, 0x800000 + o * kObjectWords);
    }
  }
  ~World() {
    DestroyDisplayListSystem();
    title::board::SetRegionDescriptors(title::board::kRegionDescriptors);
    title::memory::ResetMemoryManager();
  }
};

void BM_BootJob(benchmark::State& st) {
  World world;
  const long before = PeakResidentKilobytes();
  for (auto _ : st) {
    DisplayListJobMain();
    benchmark::DoNotOptimize(DisplayListWork()->preparedEntries.data());
  }
  st.counters["peak_rss_growth_kb"] = static_cast<double>(PeakResidentKilobytes() - before);
  st.counters["entries"] = static_cast<double>(DisplayListWork()->preparedEntries.size());
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kObjects);
}
BENCHMARK(BM_BootJob)->Unit(benchmark::kMillisecond);

// Positions of a welder: many repeats among 20,000 vertices.
std::vector<Vec3> WeldPositions() {
  std::mt19937 rng(7);
  std::vector<Vec3> p(20000);
  for (Vec3& v : p) {
    v = {static_cast<float>(rng() % 64), static_cast<float>(rng() % 64), static_cast<float>(rng() % 4)};
  }
  return p;
}

void BM_WeldHashMap(benchmark::State& st) {
  const std::vector<Vec3> positions = WeldPositions();
  for (auto _ : st) {
    VertexWelder w(static_cast<uint32_t>(positions.size()));
    w.positions = positions;
    std::fill(w.useCounts.begin(), w.useCounts.end(), 1u);
    WeldVertexPositions(w);
    benchmark::DoNotOptimize(w.uniqueVertexCount);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_WeldHashMap);

// The same numbering through std::map over the same keys (bit patterns with -0.0 folded).
void BM_WeldOrderedMap(benchmark::State& st) {
  const std::vector<Vec3> positions = WeldPositions();
  for (auto _ : st) {
    VertexWelder w(static_cast<uint32_t>(positions.size()));
    w.positions = positions;
    std::fill(w.useCounts.begin(), w.useCounts.end(), 1u);
    std::map<std::array<uint32_t, 3>, uint32_t> map;
    for (size_t i = 0; i < w.useCounts.size(); ++i) {
      const auto [it, inserted] = map.try_emplace(KeyOfPosition(w.positions[i]).bits, w.uniqueVertexCount);
      if (inserted) {
        w.firstOccurrence[i] = w.uniqueVertexCount++;
        w.remap[i] = w.firstOccurrence[i];
      } else {
        w.remap[i] = it->second;
      }
    }
    benchmark::DoNotOptimize(w.uniqueVertexCount);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(positions.size()));
}
BENCHMARK(BM_WeldOrderedMap);

}  // namespace
