#include "rex/memory/guest_arena.h"

#include <gtest/gtest.h>

#include <algorithm>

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
