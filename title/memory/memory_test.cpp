/*
 * Exercises the memory manager through its public calls: choice of kind and alignment, sharing of
 * one heap by two kinds, building on first use, the operator new hooks, batched release, the heap
 * locks and the checked copy. The tests start from a manager that has descriptors but no heaps, so
 * those that need a built one call InitMemoryManager or let the first allocation do it. Results
 * are read from return values, from a walk of the heap's blocks by CheckInvariants, and from the
 * counters of the kernel fake and the log capture. The last test runs Contend, where four threads
 * share one heap and its lock.
 */
#include "title/memory/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "rex/base/log.h"
#include "rex/kernel/kernel.h"
#include "testing/memory/memory_fixture.h"
#include "title/render/render.h"

namespace title::memory {
namespace {


TEST_F(MemoryTest, AttributeWordsChooseKindAndAlignment) {
  struct Case {
    bool physical;
    uint32_t protection, code;
    uint32_t kind, alignment;  // alignment 0: the kind's default
  };
  // Each row is physical, protection, code, then the expected kind and alignment. Row {true, 2, 3,
  // 6, 32} shows protection 2 sending the request to kind 6 while the code still sets the
  // alignment of 32.
  const Case cases[] = {
      {false, 2, 12, 6, 0},  {false, 1, 3, 6, 0},   // not physical: kind 6, codes ignored
      {true, 0, 0, 2, 4096}, {true, 1, 0, 2, 4096}, {true, 2, 0, 6, 4096}, {true, 3, 0, 2, 4096},
      {true, 0, 1, 6, 0},    {true, 3, 1, 6, 0},
      {true, 0, 3, 0, 32},   {true, 1, 3, 4, 32},   {true, 2, 3, 6, 32},   {true, 3, 3, 0, 32},
      {true, 1, 8, 0, 256},  {true, 2, 10, 6, 1024},
      {true, 0, 11, 2, 2048}, {true, 1, 12, 2, 4096}, {true, 2, 12, 6, 4096},
      {true, 1, 13, 0, 8192}, {true, 0, 15, 0, 32768}, {true, 2, 14, 6, 16384},
  };
  InitMemoryManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.physical << " p" << c.protection << " a" << c.code);
    const uint32_t attributes = MakeMemoryAttributes(c.physical, false, c.protection, c.code, 0x85);
    const uint32_t address = AllocateMemory(100, attributes);
    ASSERT_NE(address, 0u);
    EXPECT_EQ(FindHeapOfAddress(address), c.kind);
    const uint32_t alignment = c.alignment ? c.alignment : DefaultHeapAlignment(c.kind);
    EXPECT_EQ(address % alignment, 0u);
    FreeMemory(address, attributes);
  }
  EXPECT_EQ(AlignmentFromCode(0, 0), 0u);
  // Codes have four bits, so 16 lies outside the table and gives 0, as does a request that is not
  // physical.
  EXPECT_EQ(AlignmentFromCode(16, 1), 0u);
  EXPECT_EQ(DefaultHeapAlignment(5), 128u);
  EXPECT_EQ(DefaultHeapAlignment(7), 32u);
  EXPECT_EQ(DefaultHeapAlignment(9), 32u);
}

TEST_F(MemoryTest, ZeroFillAndSizeZero) {
  const uint32_t dirty = HeapAllocate(6, 64, 1, 0);  // released, it reads 0xDD
  HeapFree(6, dirty);
  const uint32_t a = AllocateMemory(64, kMemoryZeroFill);
  // Getting the same block back matters: its bytes are known to be dirty, so the zeros read below
  // must come from the fill.
  ASSERT_EQ(a, dirty);
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(arena().Load8(a + i), 0) << i;
  const uint32_t z = AllocateMemory(0, kMemoryZeroFill);
  ASSERT_NE(z, 0u);
  EXPECT_EQ(GetHeap(6)->GetAllocationSize(z), 4u);  // size 0 asks for 4 bytes
  EXPECT_EQ(arena().Load8(z), 0xCD);               // and clears nothing
}

TEST_F(MemoryTest, KindsSixAndSevenShareOneHeapFromBothEnds) {
  const uint32_t low = HeapAllocate(6, 100, 1, 0);
  const uint32_t high = HeapAllocate(7, 100, 1, 0);
  Heap* heap = GetHeap(6);
  ASSERT_EQ(heap, GetHeap(7));
  // The 256 bytes leave some slack, so the check asks only for the right end of the heap, not for
  // an exact address.
  EXPECT_LT(low, heap->GetHeapBase() + 256);
  EXPECT_GT(high, heap->GetHeapBase() + heap->GetHeapSize() - 256);
  EXPECT_EQ(FindHeapOfAddress(high), 6u);
  EXPECT_NE(FindHeapOfAddress(heap->GetHeapBase() + heap->GetHeapSize()), 6u);  // end is outside
  EXPECT_EQ(FindHeapOfAddress(0), kNoHeap);
  EXPECT_EQ(FindHeapOfAddress(0x1000), kNoHeap);
  // A block from operator new (kind 7) released by address finds kind 6.
  const uint32_t n = OperatorNew(24);
  FreeMemory(n, 0);
  HeapWalk walk;
  ASSERT_TRUE(heap->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.in_use_count, 4u);  // boundaries, low, high
  HeapFree(6, low);
  HeapFree(7, high);
}

TEST_F(MemoryTest, KindsWithoutHeapTakeTheFifthLockOrNone) {
  InitMemoryManager();
  // Put in place after the heaps are built, so its counters see only the calls below.
  rex::kernel::ScopedKernelFake fake;
  EXPECT_EQ(HeapAllocate(8, 16, 1, 0), 0u);
  EXPECT_EQ(HeapAllocate(9, 16, 1, 0), 0u);
  // Kinds 8 and 9 both map to lock index 4, which is taken and given back once for each call
  // although no heap is found.
  EXPECT_EQ(fake->waits, 2);
  EXPECT_EQ(fake->releases, 2);
  // 10 >> 1 is 5, past the last lock, so neither this call nor the two below it wait on anything.
  EXPECT_EQ(HeapAllocate(10, 16, 1, 0), 0u);
  EXPECT_EQ(HeapAllocate(0xFFFFFFFF, 16, 1, 0), 0u);
  HeapFree(11, 0x1234);
  EXPECT_EQ(fake->waits, 2);
  EXPECT_TRUE(LockHeap(12, 1));  // no lock: nothing to do
}

TEST_F(MemoryTest, InitialisesOnceAndWarmsUp) {
  EXPECT_FALSE(IsMemoryManagerReady());
  EXPECT_EQ(FindHeapOfAddress(0x1000), kNoHeap);
  WarmUpHeaps();
  ASSERT_TRUE(IsMemoryManagerReady());
  Heap* heaps[8];
  for (uint32_t k = 0; k < 8; ++k) heaps[k] = GetHeap(k);
  const uint32_t handle = HeapLock(0).handle;
  InitMemoryManager();
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(GetHeap(k), heaps[k]);
  // An equal handle shows that the second call returned early and did not create the mutants
  // again.
  EXPECT_EQ(HeapLock(0).handle, handle);
  EXPECT_NE(dynamic_cast<HeapClassB*>(GetHeap(2)), nullptr);
  EXPECT_NE(dynamic_cast<HeapClassA*>(GetHeap(4)), nullptr);
  // The warm-up block went back: the kind-6 heap is one free block again.
  HeapWalk walk;
  ASSERT_TRUE(GetHeap(6)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.free_count, 1u);
  // The two left in use are the boundary blocks.
  EXPECT_EQ(walk.in_use_count, 2u);
  // The kind-2 heap is write-combined physical memory; kind 6 plain cached memory.
  EXPECT_EQ(rex::kernel::MmQueryAddressProtect(GetHeap(2)->GetHeapBase()),
            rex::kernel::kPageReadWrite | rex::kernel::kPageWriteCombine);
  EXPECT_EQ(rex::kernel::MmQueryAddressProtect(GetHeap(6)->GetHeapBase()), rex::kernel::kPageReadWrite);
}

// The descriptors given are copied, names and all, so their giver may go; once the heaps are
// built, others change nothing.
TEST_F(MemoryTest, GivenDescriptorsAreCopiedAndBuiltHeapsStay) {
  {
    std::array<std::string, 4> names = {"given.system", kWriteCombinedHeapName, "given.gpu", "given.main"};
    HeapDescriptor given[4] = {{0, 1u << 20, 32, names[0].c_str()},
                               {2, 2u << 20, 32, names[1].c_str()},
                               {4, 1u << 20, 256, names[2].c_str()},
                               {6, 3u << 20, 32, names[3].c_str()}};
    SetHeapDescriptors(given);
    names.fill(std::string(31, 'x'));  // the giver's texts change and go
  }
  InitMemoryManager();
  EXPECT_EQ(GetHeap(6)->GetHeapSize(), 3u << 20);
  // The text survives because the heap points into the manager's own copy, not into names.
  EXPECT_STREQ(GetHeap(6)->RefreshStatistics().name, "given.main");
  EXPECT_EQ(rex::kernel::MmQueryAddressProtect(GetHeap(2)->GetHeapBase()),
            rex::kernel::kPageReadWrite | rex::kernel::kPageWriteCombine);
  EXPECT_EQ(DefaultHeapAlignment(4), 256u);
  SetHeapDescriptors(kSmallHeaps);
  EXPECT_EQ(DefaultHeapAlignment(4), 256u);
  EXPECT_STREQ(GetHeap(6)->RefreshStatistics().name, "given.main");
}

// The manager has no heaps of its own: given none, it builds none, says so, and nothing is
// allocated.
TEST_F(MemoryTest, WithoutDescriptorsNoHeapIsBuilt) {
  ResetMemoryManager();
  rex::log::ScopedCapture capture;
  InitMemoryManager();
  EXPECT_EQ(capture.sink().Count("heap", rex::log::Level::kError), 1u);
  for (uint32_t kind = 0; kind < 8; ++kind) EXPECT_EQ(GetHeap(kind), nullptr) << kind;
  // The locks exist even without heaps, so this call gets lock 3 and then fails at the empty table
  // entry.
  EXPECT_EQ(HeapAllocate(6, 64, DefaultHeapTag(), 0), 0u);
}

TEST_F(MemoryTest, OperatorNewInstallsHooksOnFirstUse) {
  title::render::InstallRenderUpperCalls();  // as the title's start does, before any allocation
  EXPECT_EQ(CurrentAllocationHook(), &FirstUseAllocate);
  EXPECT_EQ(CurrentFreeHook(), &FirstUseFree);
  // The first delete of a non-zero address installs the hooks and builds the heaps first.
  OperatorDelete(0x1234);
  EXPECT_TRUE(AllocationHooksInstalled());
  EXPECT_TRUE(IsMemoryManagerReady());
  EXPECT_EQ(CurrentAllocationHook(), &NewHookAllocate);
  EXPECT_EQ(CurrentFreeHook(), &HookFree);
  EXPECT_EQ(title::render::CurrentRenderAllocate(), &RenderHeapAllocate);
  EXPECT_EQ(title::render::CurrentRenderFree(), &HookFree);

  const uint32_t a = OperatorNew(0);
  EXPECT_EQ(GetHeap(7)->GetAllocationSize(a), 4u);
  EXPECT_GT(a, GetHeap(7)->GetHeapBase() + GetHeap(7)->GetHeapSize() / 2);  // from the top
  // 64 MiB is more than the heap holds, so the hook returns 0: operator new turns that into an
  // exception, and the nothrow form passes it on.
  EXPECT_THROW(OperatorNew(64u << 20), std::bad_alloc);
  EXPECT_EQ(OperatorNewNothrow(64u << 20), 0u);
  const uint32_t r = RenderHeapAllocate(10);
  EXPECT_EQ(FindHeapOfAddress(r), 6u);
  OperatorDelete(r);
  OperatorDelete(a);
  OperatorDelete(0);
  InstallAllocationHooks();
  EXPECT_EQ(CurrentAllocationHook(), &NewHookAllocate);
}

TEST_F(MemoryTest, TitleNewBuildsObjectsInTheHeap) {
  struct Thing {
    explicit Thing(int v) : value(v) {}
    int value;
  };
  Thing* t = TitleNew<Thing>(42);
  EXPECT_EQ(t->value, 42);
  const uint32_t address = GuestAddressOf(t);
  EXPECT_EQ(FindHeapOfAddress(address), 6u);
  TitleDelete(t);
  // 0xDD is what a released block reads, so the memory did go back to the heap.
  EXPECT_EQ(arena().Load8(address), 0xDD);
  struct Throws {
    Throws() { throw 1; }
  };
  // The constructor throws after the block has been allocated. Only the two boundary blocks are in
  // use afterwards, so TitleNew gave the memory back.
  EXPECT_THROW(TitleNew<Throws>(), int);
  HeapWalk walk;
  ASSERT_TRUE(GetHeap(6)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.in_use_count, 2u);
}

TEST_F(MemoryTest, BatchedFreeThroughTheManager) {
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 50; ++i) blocks.push_back(OperatorNew(40));
  BeginBatchedFree(7);
  for (uint32_t b : blocks) OperatorDelete(b);
  // While the batch is open the 50 releases only queue up. EndBatchedFree works through them, and
  // the blocks merge into the single free one counted below.
  EXPECT_EQ(static_cast<HeapClassA*>(GetHeap(7))->queued_count(), 50u);
  EndBatchedFree(7);
  HeapWalk walk;
  ASSERT_TRUE(GetHeap(7)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.free_count, 1u);
}

TEST_F(MemoryTest, OwnedMutexBelongsToItsHolder) {
  OwnedMutex m;
  ASSERT_EQ(CreateOwnedMutex(m), 0);
  EXPECT_EQ(UnlockOwnedMutex(m), -1);  // nobody holds it
  ASSERT_EQ(TryLockOwnedMutex(m), 0);
  EXPECT_EQ(m.owner.load(), rex::kernel::GetCurrentThreadId());
  int32_t other_try = 0, other_unlock = 0;
  // Joined at once, so both results are final before they are read. The try fails because a wait
  // of 0 times out, the unlock because the owner is another thread.
  std::thread([&] {
    other_try = TryLockOwnedMutex(m);
    other_unlock = UnlockOwnedMutex(m);
  }).join();
  EXPECT_EQ(other_try, -1);
  EXPECT_EQ(other_unlock, -1);
  EXPECT_EQ(m.owner.load(), rex::kernel::GetCurrentThreadId());  // the holder keeps it
  EXPECT_EQ(UnlockOwnedMutex(m), 0);
  EXPECT_EQ(m.owner.load(), 0u);
}

TEST_F(MemoryTest, AbandonedHeapLockIsTakenOver) {
  InitMemoryManager();
  // A thread ends while it holds the kind-6 lock.
  std::thread([] { ASSERT_TRUE(LockHeap(6, 1)); }).join();
  rex::log::ScopedCapture capture;
  // The wait reports the mutant as abandoned, which counts as a successful one: the lock is taken
  // over with one warning.
  const uint32_t a = HeapAllocate(6, 16, 1, 0);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(capture.sink().Count("heap", rex::log::Level::kWarning), 1u);
  HeapFree(6, a);
  EXPECT_EQ(HeapLock(3).owner.load(), 0u);
  // The fake's abandonment works the same way.
  ASSERT_TRUE(LockHeap(0, 1));
  // This thread is the recorded owner, and AcquireHeapLock would refuse it as a repeated request.
  // Clearing the owner lets the allocation below reach the wait.
  HeapLock(0).owner.store(0);
  rex::kernel::AbandonMutantForTest(HeapLock(0).handle);
  EXPECT_NE(HeapAllocate(0, 16, 1, 0), 0u);
}

TEST_F(MemoryTest, LocksThatCannotBeHadRefuseInsteadOfHanging) {
  {
    rex::kernel::ScopedKernelFake fake;
    fake->fail_mutant_creates = 1;  // lock 0 has no mutant
    rex::log::ScopedCapture capture;
    InitMemoryManager();
    EXPECT_EQ(HeapLock(0).handle, 0u);
    EXPECT_EQ(HeapAllocate(0, 16, 1, 0), 0u);
    // Kind 1 shares lock 0 with kind 0, so its release is dropped with an error too.
    HeapFree(1, 0x1234);
    EXPECT_GE(capture.sink().Count("heap", rex::log::Level::kError), 2u);
  }
  EXPECT_NE(HeapAllocate(6, 16, 1, 0), 0u);
  // Asking again for a lock one holds is refused at once.
  ASSERT_TRUE(LockHeap(6, 1));
  rex::log::ScopedCapture capture;
  // Kind 7 maps to the same lock 3, and the owner check answers before any wait.
  EXPECT_FALSE(LockHeap(7, 1));
  EXPECT_TRUE(LockHeap(6, 0));
}

TEST_F(MemoryTest, CopyMemoryCheckedLooksAtBothEnds) {
  InitMemoryManager();
  const uint32_t plain = HeapAllocate(6, 256, 1, 0);
  const uint32_t combined = HeapAllocate(2, 256, 1, 0);
  const uint32_t plain2 = HeapAllocate(6, 256, 1, 0);
  for (uint32_t i = 0; i < 256; ++i) arena().Store8(plain + i, uint8_t(i));
  rex::kernel::ScopedKernelFake fake;
  EXPECT_EQ(CopyMemoryChecked(plain2, plain, 256), plain2);
  EXPECT_EQ(fake->protect_queries, 2);
  EXPECT_EQ(arena().Load8(plain2 + 200), 200);
  EXPECT_EQ(CopyMemoryChecked(plain, combined, 16), plain);  // write-combined source: 1 query
  EXPECT_EQ(fake->protect_queries, 3);
  CopyMemoryChecked(combined, plain2, 256);
  EXPECT_EQ(arena().Load8(combined + 255), 255);
  rex::log::ScopedCapture capture;
  // The destination comes back even though nothing was copied; the warning is the only sign of it.
  EXPECT_EQ(CopyMemoryChecked(0x100, plain, 16), 0x100u);  // uncommitted destination: dropped
  EXPECT_EQ(capture.sink().Count("heap", rex::log::Level::kWarning), 1u);
}

// Four threads allocate and release on one heap pair; after every step the thread checks
// the heap under its lock, and each block keeps a pattern that an overlap would destroy.
void Contend(uint32_t even_kind, bool check_memory, int steps) {
  std::atomic<int> failures{0};
  auto worker = [&](uint32_t seed) {
    std::mt19937 rng(seed);
    std::map<uint32_t, uint32_t> mine;  // address -> size
    // Blocks 32 bytes apart get different bytes: 0x20 gives 1 and 0x40 gives 2. The values repeat
    // every 8192 bytes.
    auto pattern = [](uint32_t address) { return uint8_t(address >> 5); };
    for (int step = 0; step < steps; ++step) {
      if (mine.size() < 40 && (rng() % 2 == 0 || mine.empty())) {
        const uint32_t size = 1 + rng() % 2000;
        const uint32_t kind = even_kind + rng() % 2;
        const uint32_t a = HeapAllocate(kind, size, seed, 0);
        if (a == 0) continue;
        if (check_memory) std::memset(HostPointer(a), pattern(a), size);
        mine[a] = size;
      } else {
        auto it = mine.begin();
        std::advance(it, rng() % mine.size());
        if (check_memory) {
          const uint8_t* p = HostPointer(it->first);
          for (uint32_t i = 0; i < it->second; ++i)
            if (p[i] != pattern(it->first)) {
              ++failures;
              break;
            }
        }
        // Either kind of the pair may release the block, because both lead to the same heap and
        // lock.
        HeapFree(even_kind + rng() % 2, it->first);
        mine.erase(it);
      }
      // Without the lock the walk could meet a heap that another thread is halfway through
      // changing.
      if (!LockHeap(even_kind, 1)) {
        ++failures;
        continue;
      }
      if (!GetHeap(even_kind)->CheckInvariants().empty()) ++failures;
      LockHeap(even_kind, 0);
    }
    for (auto& [a, s] : mine) HeapFree(even_kind, a);
  };
  std::vector<std::thread> threads;
  // Fixed seeds give each thread the same random numbers on every run; the interleaving still
  // varies.
  for (uint32_t t = 0; t < 4; ++t) threads.emplace_back(worker, 100 + t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  HeapWalk walk;
  std::string fault = GetHeap(even_kind)->CheckInvariants(&walk);
  EXPECT_TRUE(fault.empty()) << fault;
  // One free block means that everything was released and merged again.
  EXPECT_EQ(walk.free_count, 1u);
}

TEST_F(MemoryTest, FourThreadsContendOnOneHeap) {
  // The heaps are built before the threads start, so the workers do not race to build them.
  InitMemoryManager();
  Contend(6, true, 800);   // class A, both ends
  Contend(2, false, 800);  // class B (its memory is never touched, so neither do we)
}

}  // namespace
}  // namespace title::memory
