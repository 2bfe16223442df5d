// Allocate/free throughput of the two heap classes against the C library's malloc/free on
// the same seeded trace: about 10,000 live blocks of 16 bytes to 64 KB. Compare the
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

// A trace that first fills 10,000 slots and then replaces random ones.
const std::vector<Op>& Trace() {
  static const std::vector<Op> trace = [] {
    std::vector<Op> ops;
    std::mt19937 rng(1234);
    constexpr uint32_t kLive = 10000;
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
  }();
  return trace;
}

void BM_Malloc(benchmark::State& state) {
  const auto& trace = Trace();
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
  const auto& trace = Trace();
  std::vector<uint32_t> slots(10000);
  for (auto _ : state) {
    for (const Op& op : trace) {
      if (op.allocate) {
        slots[op.slot] = heap->AllocateBlock(op.size, kind, 1, 32);
        if (slots[op.slot] == 0) state.SkipWithError("heap full");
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

BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassB)->Unit(benchmark::kMillisecond);

}  // namespace
