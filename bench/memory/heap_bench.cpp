// Allocate/free throughput of the two heap classes against the C library's malloc/free on the
// same seeded trace (testing/memory/heap_trace.h): about 10,000 live blocks of 16 bytes to
// 64 KB for class A, 4,000 for class B (whose record pool is 10,000). Each heap's baseline does
// what the heap does besides finding blocks: class A fills each new block's requested bytes
// with 0xCD and each released block's usable area with 0xDD, so its baseline fills alike;
// class B never touches its memory, so its baseline is plain malloc/free. Compare the
// per-operation times of one run: BM_HeapClassA / BM_MallocFilled and BM_HeapClassB / BM_Malloc.
//
// Beside the time each reports "instructions" per operation, counted by the kernel's hardware
// counter of user-space instructions where it gives one (perf_event_open; virtual machines
// often give none, and then the counter is left out). Without it, the one-pass benchmarks
// (MallocOnce, HeapClassBOnce) count them under callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*RunTrace*'
//     bench_memory --benchmark_filter=BM_HeapClassBOnce
// (one command line; MallocOnce alike), the total over the "operations" counter.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/memory/heap_trace.h"
#include "title/memory/heap.h"

namespace {

using test::memory::HeapOp;

const std::vector<HeapOp>& Trace(int64_t live) {
  static const std::vector<HeapOp> big = test::memory::ReplacementTrace(10000, 40000);
  static const std::vector<HeapOp> small = test::memory::ReplacementTrace(4000, 40000);
  return live == 10000 ? big : small;
}

// The user-space instructions this thread has run, from the kernel's counter; none where the
// kernel gives no such counter.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  bool available() const { return fd_ >= 0; }
  uint64_t Read() const {
    uint64_t count = 0;
    if (fd_ < 0 || read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count;
  }

 private:
  int fd_ = -1;
};

// Reports the instructions per operation of the benchmark's loop (see the header comment).
void ReportInstructions(benchmark::State& state, const InstructionCounter& counter, uint64_t start, size_t ops) {
  if (!counter.available() || state.iterations() == 0) return;
  state.counters["instructions"] =
      static_cast<double>(counter.Read() - start) / (static_cast<double>(state.iterations()) * static_cast<double>(ops));
}

template <bool kFill>
[[gnu::noinline]] void MallocRunTrace(const std::vector<HeapOp>& trace, std::vector<void*>& slots) {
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

template <bool kFill>
void MallocRun(benchmark::State& state) {
  const auto& trace = Trace(state.range(0));
  std::vector<void*> slots(10000);
  const InstructionCounter counter;
  const uint64_t start = counter.Read();
  for (auto _ : state) MallocRunTrace<kFill>(trace, slots);
  ReportInstructions(state, counter, start, trace.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
  state.counters["operations"] = static_cast<double>(state.iterations()) * static_cast<double>(trace.size());
}

void BM_Malloc(benchmark::State& state) { MallocRun<false>(state); }
void BM_MallocFilled(benchmark::State& state) { MallocRun<true>(state); }

// One pass of the trace over the heap; false when an allocation failed.
template <class Heap>
[[gnu::noinline]] bool HeapRunTrace(Heap& heap, const std::vector<HeapOp>& trace, std::vector<uint32_t>& slots, uint32_t kind) {
  for (const HeapOp& op : trace) {
    if (op.op == HeapOp::kAllocate) {
      slots[op.slot] = heap.AllocateBlock(op.size, kind, 1, 32);
      if (slots[op.slot] == 0) return false;
    } else {
      heap.ReleaseBlock(slots[op.slot]);
    }
  }
  return true;
}

template <class MakeHeap>
void RunHeap(benchmark::State& state, MakeHeap make, uint32_t kind) {
  rex::memory::ScopedGuestArena arena;
  rex::kernel::ResetKernelForTest();
  auto heap = make();
  const auto& trace = Trace(state.range(0));
  std::vector<uint32_t> slots(10000);
  const InstructionCounter counter;
  const uint64_t start = counter.Read();
  for (auto _ : state) {
    if (!HeapRunTrace(*heap, trace, slots, kind)) {
      state.SkipWithError("heap full");
      return;
    }
  }
  ReportInstructions(state, counter, start, trace.size());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(trace.size()));
  state.counters["operations"] = static_cast<double>(state.iterations()) * static_cast<double>(trace.size());
}

void BM_HeapClassA(benchmark::State& state) {
  RunHeap(state, [] { return title::memory::HeapClassA::Create({6, 512u << 20, 32, "bench.a"}); }, 6);
}

void BM_HeapClassB(benchmark::State& state) {
  RunHeap(state, [] { return title::memory::HeapClassB::Create({2, 512u << 20, 32, "bench.b"}); }, 2);
}

// The same heaps searching by the plain walk of their lists, for the figures before the index.
void BM_HeapClassAPlainWalk(benchmark::State& state) {
  RunHeap(state, [] {
    return title::memory::HeapClassA::Create({6, 512u << 20, 32, "bench.a"}, title::memory::HeapSearch::kPlainWalk);
  }, 6);
}

void BM_HeapClassBPlainWalk(benchmark::State& state) {
  RunHeap(state, [] {
    return title::memory::HeapClassB::Create({2, 512u << 20, 32, "bench.b"}, title::memory::HeapSearch::kPlainWalk);
  }, 2);
}

BENCHMARK(BM_MallocFilled)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassA)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassAPlainWalk)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Malloc)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassB)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassBPlainWalk)->Arg(4000)->Unit(benchmark::kMillisecond);
// One pass each, for callgrind (see the header comment).
BENCHMARK(BM_Malloc)->Name("BM_MallocOnce")->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeapClassB)->Name("BM_HeapClassBOnce")->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
