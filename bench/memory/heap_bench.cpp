// Allocate/free throughput of the two heap classes against the C library's malloc/free on the
// same seeded trace (testing/memory/heap_trace.h): about 10,000 live blocks of 16 bytes to
// 64 KB for class A, 4,000 for class B (whose record pool is 10,000). Each heap's baseline does
// what the heap does besides finding blocks: class A fills each new block's requested bytes
// with 0xCD and each released block's usable area with 0xDD, so its baseline fills alike;
// class B never touches its memory, so its baseline is plain malloc/free. Compare the
// per-operation times of one run: BM_HeapClassA / BM_MallocFilled and BM_HeapClassB / BM_Malloc.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "rex/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/memory/heap_trace.h"
#include "title/core/memory/heap.h"

namespace {

using test::memory::HeapOp;

const std::vector<HeapOp>& Trace(int64_t live) {
  static const std::vector<HeapOp> big = test::memory::ReplacementTrace(10000, 40000);
  static const std::vector<HeapOp> small = test::memory::ReplacementTrace(4000, 40000);
  return live == 10000 ? big : small;
}

template <bool kFill>
void MallocRun(benchmark::State& state) {
  const auto& trace = Trace(state.range(0));
  std::vector<void*> slots(10000);
  for (auto _ : state) {
    for (const HeapOp& op : trace) {
      if (op.op == HeapOp::kAllocate) {
        void* p = std::malloc(op.size);
        if constexpr (kFill) std::memset(p, 0xCD, op.size);
        slots[op.slot] = p;
        benchmark::DoNotOptimize(p);
      } else {
        void* p = slots[op.slot];
        if constexpr (kFill) std::memset(p, 0xDD, malloc_usable_size(p));
        std::free(p);
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
}

void BM_Malloc(benchmark::State& state) { MallocRun<false>(state); }
void BM_MallocFilled(benchmark::State& state) { MallocRun<true>(state); }

template <class MakeHeap>
void RunHeap(benchmark::State& state, MakeHeap make, uint32_t kind) {
  rex::memory::ScopedGuestArena arena;
  rex::kernel::ResetKernelForTest();
  auto heap = make();
  const auto& trace = Trace(state.range(0));
  std::vector<uint32_t> slots(10000);
  for (auto _ : state) {
    for (const HeapOp& op : trace) {
      if (op.op == HeapOp::kAllocate) {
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

// The same heaps searching by the plain walk of their lists, for the figures before the index.
void BM_HeapClassAPlainWalk(benchmark::State& state) {
  RunHeap(state, [] {
    return title::core::HeapClassA::Create({6, 512u << 20, 32, "bench.a"}, title::core::HeapSearch::kPlainWalk);
  }, 6);
}

void BM_HeapClassBPlainWalk(benchmark::State& state) {
  RunHeap(state, [] {
    return title::core::HeapClassB::Create({2, 512u << 20, 32, "bench.b"}, title::core::HeapSearch::kPlainWalk);
  }, 2);
}

BENCHMARK(BM_MallocFilled)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassA)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassAPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassB)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassBPlainWalk)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
