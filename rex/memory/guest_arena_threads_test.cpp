// Checks of guest memory on other threads while the main thread commits and decommits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rex/memory/guest_arena.h"

namespace rex::memory {
namespace {

// Readers check a range that stays committed, a range in the same table words that comes and
// goes, and a page the writer commits and then writes: once the writer says the page is
// there, a reader's check answers true and its load sees the word.
TEST(GuestArenaThreads, ChecksDuringCommitsAnswerAsTheCommitsDid) {
  GuestArena arena;
  constexpr uint32_t kStable = 0x20000000;
  constexpr uint32_t kMoving = kStable + 16 * kPageSize;
  constexpr uint32_t kRounds = 300;
  ASSERT_TRUE(arena.Commit(kStable, 8 * kPageSize));
  ASSERT_TRUE(arena.StoreBe32(kStable + 4, 0xC0FFEE));
  std::atomic<uint32_t> published{0};  // rounds whose page is committed and written
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        if (!arena.IsCommitted(kStable, 8 * kPageSize) || arena.LoadBe32(kStable + 4) != 0xC0FFEE) ++faults;
        (void)arena.IsCommitted(kMoving, 3 * kPageSize);  // either answer, never a torn one
        const uint32_t round = published.load(std::memory_order_acquire);
        if (round != 0) {
          const uint32_t page = 0x30000000 + (round - 1) * kPageSize;
          if (!arena.IsCommitted(page, kPageSize) || arena.LoadBe32(page) != round) ++faults;
        }
      }
    });
  }
  bool written = true;  // every commit and store of the writer went through
  for (uint32_t round = 1; round <= kRounds && written; ++round) {
    written = arena.Commit(kMoving, 3 * kPageSize) && arena.Decommit(kMoving + kPageSize, kPageSize);
    const uint32_t page = 0x30000000 + (round - 1) * kPageSize;
    written = written && arena.Commit(page, kPageSize) && arena.StoreBe32(page, round);
    published.store(round, std::memory_order_release);
    written = written && arena.Decommit(kMoving, 3 * kPageSize);
  }
  done.store(true, std::memory_order_release);
  for (std::thread& t : readers) t.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(arena.CommittedBytes(), (8 + kRounds) * uint64_t{kPageSize});
}

}  // namespace
}  // namespace rex::memory
