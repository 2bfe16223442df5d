#include "rex/memory/guest_arena.h"

#include <gtest/gtest.h>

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
