/*
 * Exercises the kernel exports from the caller's side, with real threads for mutant ownership, a
 * scoped guest arena for physical memory and a settable clock for time. Scoped fakes inject
 * failures and count calls; where a test needs both real and faked behaviour, the fake is created
 * after the real checks. The tests join their threads before reading what those threads wrote, so
 * the shared locals need no lock.
 */
#include "rex/kernel/kernel.h"

#include <gtest/gtest.h>

#include <thread>

#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"

namespace rex::kernel {
namespace {

const int64_t kPoll = 0;

TEST(KernelMutant, ExclusionRecursionAndOwnership) {
  uint32_t h = 0;
  ASSERT_EQ(NtCreateMutant(&h, 0, 0), kStatusSuccess);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(NtWaitForSingleObjectEx(h, 0, 0, &kPoll), kStatusWait0);
  EXPECT_EQ(NtWaitForSingleObjectEx(h, 0, 0, &kPoll), kStatusWait0);  // owner again: recursion

  uint32_t other_wait = 0, other_release = 0;
  std::thread([&] {
    other_wait = NtWaitForSingleObjectEx(h, 0, 0, &kPoll);
    other_release = NtReleaseMutant(h, nullptr);
  }).join();
  EXPECT_EQ(other_wait, kStatusTimeout);
  EXPECT_EQ(other_release, kStatusMutantNotOwned);

  int32_t previous = -1;
  EXPECT_EQ(NtReleaseMutant(h, &previous), kStatusSuccess);
  // The count from before the release: two waits made it 2, and this release leaves 1.
  EXPECT_EQ(previous, 2);
  EXPECT_EQ(NtReleaseMutant(h, nullptr), kStatusSuccess);
  EXPECT_EQ(NtReleaseMutant(h, nullptr), kStatusMutantNotOwned);

  // join returns after the thread's local objects are destroyed, so the abandonment is complete
  // before the next wait.
  std::thread([&] { other_wait = NtWaitForSingleObjectEx(h, 0, 0, &kPoll); }).join();
  // That thread ended while it held the mutant: it is abandoned, and the next wait takes it.
  EXPECT_EQ(other_wait, kStatusWait0);
  EXPECT_EQ(NtWaitForSingleObjectEx(h, 0, 0, &kPoll), kStatusAbandonedWait0);
  EXPECT_EQ(NtReleaseMutant(h, nullptr), kStatusSuccess);
  EXPECT_EQ(NtWaitForSingleObjectEx(0x1234, 0, 0, &kPoll), kStatusInvalidHandle);
}

TEST(KernelMutant, TimedWaitEndsWhenReleased) {
  uint32_t h = 0;
  ASSERT_EQ(NtCreateMutant(&h, 0, 1), kStatusSuccess);  // initially owned
  uint32_t status = 0;
  std::thread waiter([&] {
    const int64_t two_seconds = -20'000'000;
    status = NtWaitForSingleObjectEx(h, 0, 0, &two_seconds);
    NtReleaseMutant(h, nullptr);
  });
  // Gives the waiter time to block; should it start later, it finds the mutant free and the result
  // is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(NtReleaseMutant(h, nullptr), kStatusSuccess);
  waiter.join();
  EXPECT_EQ(status, kStatusWait0);
}

TEST(KernelMutant, FakeFailsCreationAndAbandons) {
  ScopedKernelFake fake;
  fake->fail_mutant_creates = 1;
  uint32_t h = 7;
  EXPECT_NE(NtCreateMutant(&h, 0, 0), kStatusSuccess);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(NtCreateMutant(&h, 0, 1), kStatusSuccess);
  // This thread was the owner. Had it stayed so, the next wait would count as recursion and return
  // kStatusWait0.
  AbandonMutantForTest(h);
  EXPECT_EQ(NtWaitForSingleObjectEx(h, 0, 0, &kPoll), kStatusAbandonedWait0);
  EXPECT_EQ(fake->mutant_creates, 2);
  EXPECT_EQ(fake->waits, 1);
}

TEST(KernelThread, IdsAreNonZeroAndDistinct) {
  uint32_t mine = GetCurrentThreadId();
  uint32_t theirs = 0;
  std::thread([&] { theirs = GetCurrentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(theirs, 0u);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine, GetCurrentThreadId());
}

TEST(KernelPhysical, AllocatesAlignedCommittedBlocksAndRemembersProtection) {
  memory::ScopedGuestArena arena;
  const uint32_t rw = kMemLargePages | kPageReadWrite;
  // A limit past the window's end restricts nothing. One byte takes a whole 64 KB page at
  // 0xA0000000, b then aligns to 0xA0040000, and c, with 4 KB pages, fits the gap at 0xA0010000.
  uint32_t a = MmAllocatePhysicalMemoryEx(0, 1, rw, 0, 0xFFFFFFFF, 0x10000);
  uint32_t b = MmAllocatePhysicalMemoryEx(0, 0x30000, rw | kPageWriteCombine, 0, 0, 0x40000);
  uint32_t c = MmAllocatePhysicalMemoryEx(0, 0x1000, kPageReadWrite | kPageNoCache, 0, 0, 0);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(a % 0x10000, 0u);
  EXPECT_EQ(b % 0x40000, 0u);
  EXPECT_GE(a, kPhysicalWindowBase);
  EXPECT_TRUE(arena->IsCommitted(a, 0x10000));  // rounded up to a large page
  EXPECT_TRUE(arena->IsCommitted(b, 0x30000));
  EXPECT_TRUE(b >= a + 0x10000 || b + 0x30000 <= a);
  EXPECT_TRUE(c >= b + 0x30000 || c + 0x1000 <= b);

  EXPECT_EQ(MmQueryAddressProtect(a + 0xFFFF), kPageReadWrite);
  EXPECT_EQ(MmQueryAddressProtect(b + 0x100), kPageReadWrite | kPageWriteCombine);
  EXPECT_EQ(MmQueryAddressProtect(c), kPageReadWrite | kPageNoCache);
  // Below the window and uncommitted, so neither a block nor the arena answers for it; after the
  // plain commit it reads as read-write.
  EXPECT_EQ(MmQueryAddressProtect(0x10000000), 0u);
  arena->Commit(0x10000000, 0x1000);
  EXPECT_EQ(MmQueryAddressProtect(0x10000000), kPageReadWrite);

  MmFreePhysicalMemory(0, b + 0x10);  // not a block start: ignored
  EXPECT_TRUE(arena->IsCommitted(b, 0x30000));
  MmFreePhysicalMemory(0, b);
  EXPECT_FALSE(arena->IsCommitted(b, 1));
  EXPECT_EQ(MmQueryAddressProtect(b), 0u);
  // The freed range is found again.
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x30000, rw, 0, 0, 0x40000), b);

  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x1000, rw, 0, 0, 3), 0u);              // not a power of two
  // The blocks still held leave less than the full window free, so a request for all of it cannot
  // fit.
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, kPhysicalWindowSize, rw, 0, 0, 0), 0u);  // no room left
  ScopedKernelFake fake;
  fake->fail_physical_allocations = true;
  EXPECT_EQ(MmAllocatePhysicalMemoryEx(0, 0x1000, rw, 0, 0, 0), 0u);
}

TEST(KernelRandom, HostSourceAndFake) {
  uint8_t a[32] = {}, b[32] = {};
  EXPECT_EQ(NetDll_DAzaRandom(a, sizeof a), 0u);
  EXPECT_EQ(NetDll_DAzaRandom(b, sizeof b), 0u);
  EXPECT_NE(0, memcmp(a, b, sizeof a));

  ScopedKernelFake fake;
  fake->random_bytes = std::vector<uint8_t>{1, 2, 3};
  uint8_t c[4] = {};
  EXPECT_EQ(NetDll_DAzaRandom(c, 4), 0u);
  EXPECT_EQ(c[0], 1);
  // The three fake bytes repeat: 1, 2, 3, 1.
  EXPECT_EQ(c[3], 1);
  fake->fail_random = true;
  EXPECT_NE(NetDll_DAzaRandom(c, 4), 0u);
  // The two reads from the host came before the fake, and the failed call counts.
  EXPECT_EQ(fake->random_calls, 2);
}

TEST(KernelTime, MillisecondTickWrapsAndSystemTimeFollowsTheTicks) {
  // Started 100 ms before the tick's wrap.
  FakeClockSource clock((uint64_t{1} << 32) * 50'000 - 100 * 50'000);
  // 2^32 - 100 ms, that is 0xFFFFFF9C; 150 ms later the counter has passed 2^32 by 50.
  EXPECT_EQ(KeQueryTickCountMs(), 0xFFFFFF9Cu);
  uint32_t before = KeQueryTickCountMs();
  clock.Advance(150 * 50'000);
  EXPECT_EQ(KeQueryTickCountMs(), 50u);
  EXPECT_EQ(KeQueryTickCountMs() - before, 150u);  // the unsigned interval survives the wrap

  uint64_t t0 = 0, t1 = 0;
  KeQuerySystemTime(&t0);
  clock.AdvanceMicroseconds(1000);
  KeQuerySystemTime(&t1);
  EXPECT_EQ(t1 - t0, 10'000u);  // 1 ms in 100 ns units
  KeQuerySystemTime(nullptr);   // ignored

  ScopedKernelFake fake;
  fake->system_time_at_tick_zero = 1000;
  clock.Set(50);  // 10 units
  KeQuerySystemTime(&t0);
  EXPECT_EQ(t0, 1010u);
}

// The start may have been taken under the fake clock of the test above. A smaller tick count then
// counts as no time passed, and the stored wall time still lies between the bounds.
TEST(KernelTime, SystemTimeIsTheWallClockSince1601) {
  uint64_t now = 0;
  KeQuerySystemTime(&now);
  // 2020-01-01 and 2100-01-01 in 100 ns units since 1601.
  EXPECT_GT(now, 132'223'104'000'000'000ull);
  EXPECT_LT(now, 157'469'184'000'000'000ull);
}

}  // namespace
}  // namespace rex::kernel
