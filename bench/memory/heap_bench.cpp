// Allocate/free throughput of the two heap classes against the C library's malloc/free on
// the same seeded trace: about 10,000 live blocks of 16 bytes to 64 KB (4,000 for class B,
// whose record pool is 10,000). Compare the
// per-operation times of the three benchmarks of one run (malloc is the baseline).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "rex/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "title/core/memory/heap.h"

namespace {

struct Op {
  bool allocate;
  uint32_t slot;
  uint32_t size;
};

// A trace that first fills kLive slots and then replaces random ones.
std::vector<Op> MakeTrace(uint32_t kLive) {
  {
    std::vector<Op> ops;
    std::mt19937 rng(1234);
    auto size = [&] {
      // Mostly small, with a long tail up to 64 KB.
      uint32_t bits = 4 + rng() % 13;  // 16 B .. 64 KB
      return std::max<uint32_t>(16, rng() % (1u << bits));
    };
    for (uint32_t i = 0; i < kLive; ++i) ops.push_back({true, i, size()});
    for (int i = 0; i < 40000; ++i) {
      uint32_t slot = rng() % kLive;
      ops.push_back({false, slot, 0});
      ops.push_back({true, slot, size()});
    }
    for (uint32_t i = 0; i < kLive; ++i) ops.push_back({false, i, 0});
    return ops;
  }
}

// Class B keeps at most 10,000 block records (live and free), so its trace holds fewer live
// blocks; each heap is compared with malloc on its own trace.
const std::vector<Op>& Trace(int64_t live) {
  static const std::vector<Op> big = MakeTrace(10000);
  static const std::vector<Op> small = MakeTrace(4000);
  return live == 10000 ? big : small;
}

void BM_Malloc(benchmark::State& state) {
  const auto& trace = Trace(state.range(0));
  std::vector<void*> slots(10000);
  for (auto _ : state) {
    for (const Op& op : trace) {
      if (op.allocate) {
        slots[op.slot] = std::malloc(op.size);
        benchmark::DoNotOptimize(slots[op.slot]);
      } else {
        std::free(slots[op.slot]);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
}

template <class MakeHeap>
void RunHeap(benchmark::State& state, MakeHeap make, uint32_t kind) {
  rex::memory::ScopedGuestArena arena;
  rex::kernel::ResetKernelForTest();
  auto heap = make();
  const auto& trace = Trace(state.range(0));
  std::vector<uint32_t> slots(10000);
  for (auto _ : state) {
    for (const Op& op : trace) {
      if (op.allocate) {
        slots[op.slot] = heap->AllocateBlock(op.size, kind, 1, 32);
        if (slots[op.slot] == 0) {
          state.SkipWithError("heap full");
          return;
        }
      } else {
        heap->ReleaseBlock(slots[op.slot]);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
}

void BM_HeapClassA(benchmark::State& state) {
  RunHeap(state, [] { return title::core::HeapClassA::Create({6, 512u << 20, 32, "bench.a"}); }, 6);
}

void BM_HeapClassB(benchmark::State& state) {
  RunHeap(state, [] { return title::core::HeapClassB::Create({2, 512u << 20, 32, "bench.b"}); }, 2);
}

BENCHMARK(BM_Malloc)->Arg(10000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassA)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassB)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
