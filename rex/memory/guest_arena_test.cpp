#include "rex/memory/guest_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rex/memory/blocks.h"

namespace rex::memory {
namespace {

TEST(GuestArena, TranslatesCommittedRangesOnly) {
  ScopedGuestArena arena;
  EXPECT_EQ(CurrentArena(), &arena.get());
  EXPECT_FALSE(arena->IsCommitted(0x82000000, 4));
  ASSERT_TRUE(arena->Commit(0x82000010, 0x100));
  EXPECT_TRUE(arena->IsCommitted(0x82000000, kPageSize));  // widened to whole pages
  EXPECT_FALSE(arena->IsCommitted(0x82000000, kPageSize + 1));
  uint8_t* p = arena->ToHost(0x82000020);
  EXPECT_EQ(arena->ToGuest(p), 0x82000020u);
  EXPECT_TRUE(arena->Contains(p));

  ASSERT_TRUE(arena->StoreBe32(0x82000020, 0x11223344));
  EXPECT_EQ(p[0], 0x11);
  EXPECT_EQ(p[3], 0x44);
  EXPECT_EQ(arena->LoadBe32(0x82000020), 0x11223344u);
  EXPECT_EQ(arena->LoadBe16(0x82000022), 0x3344);
  EXPECT_FALSE(arena->StoreBe32(0x82000FFE, 1));  // would cross into an uncommitted page
  EXPECT_EQ(arena->LoadBe32(0x90000000), 0u);
  EXPECT_EQ(arena->Translate(0xFFFFFFFE, 4), nullptr);  // past 4 GiB
  EXPECT_FALSE(arena->Commit(0xFFFFF000, 0x2000));

  auto view = arena->View(0x82000000, 16);
  ASSERT_EQ(view.size(), 16u);
  EXPECT_TRUE(arena->View(0x82000FF0, 32).size() == 0);
}

TEST(GuestArena, MergesAndSplitsRanges) {
  GuestArena arena;
  ASSERT_TRUE(arena.Commit(0x10000, 0x1000));
  ASSERT_TRUE(arena.Commit(0x11000, 0x1000));
  EXPECT_TRUE(arena.IsCommitted(0x10000, 0x2000));
  EXPECT_EQ(arena.CommittedBytes(), 0x2000u);
  arena.StoreBe32(0x11000, 7);
  ASSERT_TRUE(arena.Decommit(0x10000, 0x1000));
  EXPECT_FALSE(arena.IsCommitted(0x10000, 4));
  EXPECT_TRUE(arena.IsCommitted(0x11000, 0x1000));
  ASSERT_TRUE(arena.Decommit(0x11000, 0x1000));
  ASSERT_TRUE(arena.Commit(0x11000, 4));
  EXPECT_EQ(arena.LoadBe32(0x11000), 0u);  // fresh pages read as zero
}

// The page table against a plain model of pages: commits and decommits of unaligned ranges
// around the edges of pages and of the table's 64-page words, then every range the checks
// meet (across a page edge, a word edge, the whole window) answered as the model answers, and
// the byte count as the model counts.
TEST(GuestArena, CommittedRangesMatchAPageModel) {
  GuestArena arena;
  constexpr uint32_t kWindow = 0x40000000 - 64 * kPageSize;  // one word before a word edge
  constexpr uint32_t kPages = 4 * 64;
  std::vector<bool> model(kPages, false);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  auto model_committed = [&](uint64_t begin, uint64_t end) {
    for (uint64_t page = begin / kPageSize; page <= (end - 1) / kPageSize; ++page) {
      if (!model[page - kWindow / kPageSize]) return false;
    }
    return true;
  };
  for (int round = 0; round < 200; ++round) {
    // Ranges start at a page or word edge give or take a few bytes.
    const uint32_t edge_page = next(kPages / 8) * (next(2) ? 8 : 1);
    const uint32_t begin = kWindow + edge_page * kPageSize + next(9) - 4 + (edge_page == 0 ? 4 : 0);
    const uint32_t size = 1 + next(next(2) ? 3 * kPageSize : 70 * kPageSize);
    const uint64_t end = std::min<uint64_t>(uint64_t{begin} + size, kWindow + uint64_t{kPages} * kPageSize);
    const bool commit = next(3) != 0;
    ASSERT_TRUE(commit ? arena.Commit(begin, static_cast<uint32_t>(end - begin))
                       : arena.Decommit(begin, static_cast<uint32_t>(end - begin)));
    for (uint64_t page = begin / kPageSize; page <= (end - 1) / kPageSize; ++page) {
      model[page - kWindow / kPageSize] = commit;
    }
    uint64_t pages = 0;
    for (bool p : model) pages += p;
    ASSERT_EQ(arena.CommittedBytes(), pages * kPageSize) << round;
    for (int probe = 0; probe < 64; ++probe) {
      // Both ends within a few bytes of a page edge (every eighth a word edge); size 0 asks
      // for one byte.
      auto near_edge = [&] {
        const uint32_t page = next(kPages / 8) * (next(2) ? 8 : 1) + next(2);
        return kWindow + page * kPageSize + next(9) - 4;
      };
      const uint32_t at = near_edge();
      const uint32_t to = probe % 8 == 0 ? at : near_edge();
      if (to < at) continue;
      const uint32_t length = to - at;
      const uint64_t stop = uint64_t{at} + (length ? length : 1);
      if (at < kWindow || stop > kWindow + uint64_t{kPages} * kPageSize) continue;
      ASSERT_EQ(arena.IsCommitted(at, length), model_committed(at, stop))
          << "round " << round << " at " << std::hex << at << " length " << length;
    }
  }
  // The window's own edges: nothing committed beside it.
  EXPECT_FALSE(arena.IsCommitted(kWindow - 1, 2));
  EXPECT_FALSE(arena.IsCommitted(kWindow + kPages * kPageSize - 1, 2));

  // The last page of the space, and ranges that would run past it.
  ASSERT_TRUE(arena.Commit(0xFFFFF000, 0x1000));
  EXPECT_TRUE(arena.IsCommitted(0xFFFFFFFF, 1));
  EXPECT_TRUE(arena.IsCommitted(0xFFFFF000, 0x1000));
  EXPECT_FALSE(arena.IsCommitted(0xFFFFFFFF, 2));
  EXPECT_FALSE(arena.IsCommitted(0xFFFFEFFF, 2));
  // A range over every word of the table.
  GuestArena whole;
  EXPECT_FALSE(whole.IsCommitted(0, 0xFFFFFFFF));
  ASSERT_TRUE(whole.Commit(0, 0xFFFFFFFF));
  EXPECT_TRUE(whole.IsCommitted(0, 0xFFFFFFFF));
  EXPECT_EQ(whole.CommittedBytes(), kGuestSpaceSize);
  ASSERT_TRUE(whole.Decommit(0x80000000, 1));
  EXPECT_FALSE(whole.IsCommitted(0, 0xFFFFFFFF));
  EXPECT_TRUE(whole.IsCommitted(0x80001000, 0x7FFFEFFF));
  EXPECT_EQ(whole.CommittedBytes(), kGuestSpaceSize - kPageSize);
}

// A copy-on-write fill reads its value on every byte, partial pages at the ends included, and
// nothing outside; a written page changes alone; decommitted pages read zero again.
TEST(GuestArena, CopyOnWriteFillReadsTheValueUntilWritten) {
  GuestArena arena;
  const uint32_t base = 0x100000, size = (5u << 20) + 0x1234;  // more than two host blocks
  ASSERT_TRUE(arena.Commit(base - kPageSize, size + 2 * kPageSize));
  EXPECT_FALSE(arena.FillCopyOnWrite(0x10000000, 16, 0xFF));  // not committed
  ASSERT_TRUE(arena.FillCopyOnWrite(base + 8, size - 8, 0xFF));
  const uint8_t* p = arena.ToHost(base);
  EXPECT_EQ(p[7], 0);
  EXPECT_EQ(std::count(p + 8, p + size, 0xFF), static_cast<long>(size - 8));
  EXPECT_EQ(p[size], 0);
  ASSERT_TRUE(arena.StoreBe32(base + 3 * kPageSize, 0x01020304));
  EXPECT_EQ(arena.LoadBe32(base + 3 * kPageSize), 0x01020304u);
  EXPECT_EQ(arena.Load8(base + 3 * kPageSize + 4), 0xFF);
  EXPECT_EQ(arena.Load8(base + 2 * kPageSize + 4), 0xFF);
  EXPECT_EQ(arena.Load8(base + (2u << 20) + 3 * kPageSize), 0xFF);  // the same block, mapped again
  // A second heap's fill, with another value, shares nothing with the first.
  ASSERT_TRUE(arena.FillCopyOnWrite(base + (4u << 20), kPageSize, 0x5A));
  EXPECT_EQ(arena.Load8(base + (4u << 20)), 0x5A);
  EXPECT_EQ(arena.Load8(base + (4u << 20) - 1), 0xFF);
  ASSERT_TRUE(arena.Decommit(base, size));
  ASSERT_TRUE(arena.Commit(base, size));
  EXPECT_EQ(arena.Load8(base + 3 * kPageSize + 4), 0);
}

TEST(Blocks, AlignedAndPlainBlocks) {
  using namespace detail;
  int64_t live = LiveBlocks();
  void* a = NewBlock(100, 0, AllocType::kScalar, true);
  void* b = NewBlock(64, 256, AllocType::kArray, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
  EXPECT_EQ(LiveBlocks(), live + 2);
  DeleteBlock(a, 100, AllocType::kScalar);
  DeleteBlock(b, 0, AllocType::kArray);
  EXPECT_EQ(LiveBlocks(), live);
  EXPECT_EQ(NewBlock(16, 3, AllocType::kScalar, false), nullptr);  // not a power of two
  EXPECT_THROW(NewBlock(16, 3, AllocType::kScalar, true), std::bad_alloc);
}

}  // namespace
}  // namespace rex::memory
