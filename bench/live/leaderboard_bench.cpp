// BuildFriendsLeaderboard over the statistics of 100 friends with random ratings (the pairs
// collected, sorted and the 100 entries filled) against std::sort of the same negated ratings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/xam/online_reads.h"
#include "rex/memory/guest_arena.h"
#include "title/memory/memory.h"
#include "title/live/live.h"

namespace {

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "bench.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "bench.gpu"},
    {6, 8u << 20, 32, "bench.main"},
};

// The library may call a benchmark function several times while it settles the iteration count, so
// the static's initializer does the setup on the first call only. The arena must be current before
// the heaps are initialized, and it is never deleted, so later calls still find it.
void SetUpHeaps() {
  static bool ready = [] {
    rex::memory::SetCurrentArena(new rex::memory::GuestArena());
    title::memory::SetHeapDescriptors(kHeaps);
    title::memory::InitMemoryManager();
    return true;
  }();
  (void)ready;
}

// The fixed seed gives both benchmarks the same ratings, spread over the whole signed 64-bit
// range, negatives included.
std::vector<int64_t> Ratings() {
  std::mt19937_64 random(0x5EED);
  std::vector<int64_t> r(100);
  for (int64_t& v : r) v = static_cast<int64_t>(random());
  return r;
}

void Ours(benchmark::State& state) {
  SetUpHeaps();
  platform::xam::StatsViewRows view{1, 100, {}};
  const std::vector<int64_t> ratings = Ratings();
  for (uint32_t i = 0; i < ratings.size(); ++i) {
    view.rows.push_back({0x0009000000000000ull + i, i + 1, ratings[i], "Friend", {{2, 1}, {3, 2}, {4, 3}}});
  }
  auto task = std::make_unique<title::live::LeaderboardTask>();
  task->queries[0].view_id = 1;
  // The size is computed from the same view that is then written, so the buffer fits the results
  // exactly.
  task->rows_buffer_size = platform::xam::StatsResultsSize({view});
  task->rows_buffer = title::memory::OperatorNew(task->rows_buffer_size);
  platform::xam::WriteStatsResults({view}, title::memory::HostPointer(task->rows_buffer), task->rows_buffer_size);
  for (auto _ : state) {
    title::live::BuildFriendsLeaderboard(*task);
    benchmark::DoNotOptimize(task->results.entries[0].rating);
  }
  title::live::LeaderboardTaskEnd(*task);
}

void StdSort(benchmark::State& state) {
  const std::vector<int64_t> ratings = Ratings();
  std::vector<int64_t> keys(ratings.size());
  for (auto _ : state) {
    // Ascending order of negated ratings puts the highest first: 5, -3, 9 become -5, 3, -9 and
    // sort to -9, -5, 3. Unsigned subtraction wraps where negating the smallest int64_t would
    // overflow. The refill is timed too, since the previous sort left the keys ordered.
    for (size_t i = 0; i < ratings.size(); ++i) keys[i] = static_cast<int64_t>(0u - static_cast<uint64_t>(ratings[i]));
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
}

}  // namespace

BENCHMARK(Ours)->Name("BuildFriendsLeaderboard_100");
BENCHMARK(StdSort)->Name("std_sort_negated_ratings_100");
