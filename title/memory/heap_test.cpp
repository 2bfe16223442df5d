#include "title/memory/heap.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <map>
#include <random>

#include "rex/base/log.h"
#include "testing/memory/heap_trace.h"
#include "title/memory/free_span_index.h"
#include "testing/memory/memory_fixture.h"

namespace title::memory {
namespace {


constexpr uint32_t kTag = 0x54414731;

uint32_t Span(uint32_t size, uint32_t unit) { return (size + unit - 1) / unit * unit + unit; }

// --- class A ----------------------------------------------------------------------------------

class HeapClassATest : public MemoryTest {
 protected:
  std::unique_ptr<HeapClassA> Make(uint32_t size = 1u << 20, uint32_t alignment = 32) {
    auto heap = HeapClassA::Create({6, size, alignment, "test.a"});
    EXPECT_NE(heap, nullptr);
    return heap;
  }
  static void ExpectSound(const HeapClassA& heap) {
    std::string fault = heap.CheckInvariants();
    ASSERT_TRUE(fault.empty()) << fault;
  }
  uint8_t Byte(uint32_t address) { return arena().Load8(address); }
};

// The fill is made lazily (pages shared until written), yet the heap reads exactly as one
// filled byte by byte: 0xFF everywhere but the three first headers, and around blocks handed
// out and released anywhere in it, at the addresses the heap always hands out.
TEST_F(HeapClassATest, TheLazyFillReadsFFEverywhereUntilWritten) {
  const uint32_t size = (6u << 20) + 96;  // whole host blocks and a partly covered last page
  auto heap = Make(size);
  const uint32_t base = heap->GetHeapBase();
  const uint8_t* p = arena().ToHost(base);
  const uint32_t unit = heap->unit();
  auto outside_headers = [&](uint32_t i) {
    return !(i >= unit - 32 && i < 2 * unit) && i < size - 32;  // lower boundary, first block, upper boundary
  };
  uint32_t not_ff = 0;
  for (uint32_t i = 0; i < size; ++i) not_ff += outside_headers(i) && p[i] != 0xFF;
  EXPECT_EQ(not_ff, 0u);
  const uint32_t top = heap->AllocateBlock(100, 1, kTag, 0);     // from the top
  const uint32_t low = heap->AllocateBlock(5000, 6, kTag, 4096);  // bottom up, aligned
  EXPECT_EQ(top, base + size - 32 - Span(100, unit) + 32);
  EXPECT_EQ(low % 4096, 0u);
  EXPECT_EQ(Byte(top + 100), 0xFF);  // the block's rest past the request
  EXPECT_EQ(Byte(low + 5000), 0xFF);
  EXPECT_EQ(Byte(low - 33), 0xFF);  // the free space below the aligned block's header
  EXPECT_EQ(Byte(base + size / 2), 0xFF);
  ASSERT_EQ(heap->ReleaseBlock(low), 1u);
  EXPECT_EQ(Byte(low), 0xDD);
  EXPECT_EQ(Byte(base + (3u << 20)), 0xFF);
  ExpectSound(*heap);
}

TEST_F(HeapClassATest, FreshHeapLayoutFillsAndFirstBlock) {
  auto heap = Make();
  const uint32_t base = heap->GetHeapBase();
  EXPECT_EQ(base % 0x10000, 0u);
  EXPECT_EQ(heap->GetHeapSize(), 1u << 20);
  EXPECT_EQ(Byte(base + 200), 0xFF);  // fresh memory
  EXPECT_EQ(heap->GetStatistics().words, (std::array<uint32_t, 26>{}));  // zero until refreshed

  const uint32_t p = heap->AllocateBlock(1, 6, kTag, 32);
  EXPECT_EQ(p, base + 64);  // header at base + 32, above the lower boundary
  EXPECT_EQ(Byte(p), 0xCD);
  EXPECT_EQ(Byte(p + 1), 0xFF);  // only the requested byte is marked
  // A 1-byte request spans 64 bytes: the next block's header follows at p + 32.
  EXPECT_EQ(heap->Word(p - 32, HeapClassA::kNext), p + 32);
  EXPECT_EQ(heap->Word(p - 32, HeapClassA::kFlags), HeapClassA::kInUse | 32u);
  EXPECT_EQ(heap->Word(p - 32, HeapClassA::kTag), kTag);
  EXPECT_EQ(heap->GetAllocationSize(p), 1u);
  EXPECT_EQ(heap->GetAllocationSize(0), 0u);
  EXPECT_EQ(heap->GetAllocationSize(p + 64), 0xFFFFFFFFu);  // not in use
  ExpectSound(*heap);

  EXPECT_EQ(heap->ReleaseBlock(p), 1u);
  EXPECT_EQ(Byte(p), 0xDD);
  EXPECT_EQ(Byte(p + 31), 0xDD);
  EXPECT_EQ(heap->ReleaseBlock(0), 1u);
  ExpectSound(*heap);
}

TEST_F(HeapClassATest, AlignedBottomUpLeavesFreeFrontPiece) {
  auto heap = Make();
  const uint32_t p = heap->AllocateBlock(100, 6, kTag, 4096);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(p % 4096, 0u);
  const uint32_t front = heap->GetHeapBase() + 32;  // the first free block stays below
  EXPECT_EQ(heap->Word(front, HeapClassA::kFlags), 0u);
  EXPECT_EQ(heap->Word(front, HeapClassA::kNext), p - 32);
  EXPECT_EQ(heap->Word(p - 32, HeapClassA::kFlags) & 0xFFFF, 4096u);
  ExpectSound(*heap);
  // The front piece still serves small requests.
  EXPECT_EQ(heap->AllocateBlock(8, 6, kTag, 32), front + 32);
  ExpectSound(*heap);
}

TEST_F(HeapClassATest, ExactFitPassedOverWhenMisaligned) {
  auto heap = Make();
  const uint32_t a = heap->AllocateBlock(32, 6, kTag, 32);  // spans 64
  const uint32_t b = heap->AllocateBlock(32, 6, kTag, 32);
  const uint32_t c = heap->AllocateBlock(32, 6, kTag, 32);
  ASSERT_EQ(b, a + 64);
  heap->ReleaseBlock(b);  // an exact 64-byte hole at header b - 32
  const bool hole_aligned = (b - 32 + 32) % 128 == 0;
  const uint32_t d = heap->AllocateBlock(32, 6, kTag, 128);
  EXPECT_EQ(d % 128, 0u);
  if (hole_aligned) {
    EXPECT_EQ(d, b);
  } else {
    EXPECT_GT(d, c);  // the hole was skipped
  }
  // With an alignment the hole matches (b itself is a multiple of 64), it is taken exactly.
  heap->ReleaseBlock(d);
  const uint32_t e = heap->AllocateBlock(32, 6, kTag, b % 128 == 0 ? 128 : 64);
  EXPECT_EQ(e, b);
  ExpectSound(*heap);
}

TEST_F(HeapClassATest, OddKindTakesTheTopOfTheHighestFit) {
  auto heap = Make();
  const uint32_t top = heap->GetHeapBase() + heap->GetHeapSize() - 32;  // upper boundary header
  const uint32_t p = heap->AllocateBlock(100, 7, kTag, 4096);  // alignment plays no part
  EXPECT_EQ(p, top - Span(100, 32) + 32);
  EXPECT_EQ(heap->Word(p - 32, HeapClassA::kFlags), HeapClassA::kInUse | HeapClassA::kTopDown | 32u);
  const uint32_t q = heap->AllocateBlock(100, 6, kTag, 0);
  EXPECT_EQ(q, heap->GetHeapBase() + 64);
  ExpectSound(*heap);
}

TEST_F(HeapClassATest, DoubleAndForeignReleasesAreRefusedAndChangeNothing) {
  auto heap = Make();
  const uint32_t a = heap->AllocateBlock(40, 6, kTag, 0);
  const uint32_t b = heap->AllocateBlock(40, 6, kTag, 0);
  ASSERT_EQ(heap->ReleaseBlock(a), 1u);
  HeapWalk before, after;
  ASSERT_TRUE(heap->CheckInvariants(&before).empty());
  rex::log::ScopedCapture capture;
  const uint32_t base = heap->GetHeapBase();
  for (uint32_t bad : {a, b + 8, b - 32, base, base + 32, base + heap->GetHeapSize() - 32,
                       base + heap->GetHeapSize() + 64, 0x10u}) {
    EXPECT_EQ(heap->ReleaseBlock(bad), 0u) << std::hex << bad;
  }
  EXPECT_GE(capture.sink().Count("heap", rex::log::Level::kWarning), 8u);
  ASSERT_TRUE(heap->CheckInvariants(&after).empty());
  EXPECT_EQ(before.free_count, after.free_count);
  EXPECT_EQ(before.free_bytes, after.free_bytes);
  EXPECT_EQ(heap->ReleaseBlock(b), 1u);
}

// Each refusal names its reason in the log, for a single release and for one in a batch.
TEST_F(HeapClassATest, EachRefusedReleaseLogsItsReason) {
  auto heap = Make();
  const uint32_t a = heap->AllocateBlock(40, 6, kTag, 0);
  const uint32_t b = heap->AllocateBlock(200, 6, kTag, 0);
  heap->AllocateBlock(40, 6, kTag, 0);  // keeps b's area away from the free rest
  ASSERT_EQ(heap->ReleaseBlock(a), 1u);
  const uint32_t base = heap->GetHeapBase(), end = base + heap->GetHeapSize();
  const struct {
    uint32_t pointer;
    bool batched;
    const char* log;
  } cases[] = {
      {a, false, "release of {:#010x} refused: block is not in use (double free?)"},
      {b + 64, false, "release of {:#010x} refused: not the start of a block"},
      {b + 8, false, "release of {:#010x} refused: not a block of this heap"},
      {base + 32, false, "release of {:#010x} refused: not a block of this heap"},
      {end - 32, false, "release of {:#010x} refused: not a block of this heap"},
      {end + 64, false, "release of {:#010x} refused: not a block of this heap"},
      {b + 8, true, "queued release of {:#010x} refused: not a block of this heap"},
      {a, true, "queued release of {:#010x} refused: block is not in use (double free?)"},
      {b + 64, true, "queued release of {:#010x} refused: not the start of a block"},
  };
  for (const auto& c : cases) {
    rex::log::ScopedCapture capture;
    if (c.batched) heap->BeginFreeBatch();
    const uint32_t answer = heap->ReleaseBlock(c.pointer);
    if (c.batched) heap->EndFreeBatch();
    EXPECT_EQ(answer, c.batched && c.pointer != b + 8 ? 1u : 0u) << std::hex << c.pointer;
    EXPECT_EQ(capture.sink().Messages("heap"),
              std::vector<std::string>{fmt::format("heap test.a: {}", fmt::format(fmt::runtime(c.log), c.pointer))})
        << std::hex << c.pointer;
  }
  ExpectSound(*heap);
  EXPECT_EQ(heap->ReleaseBlock(b), 1u);
}

TEST_F(HeapClassATest, AdjacentReleasesInAnyOrderMergeIntoOne) {
  std::array<int, 3> order = {0, 1, 2};
  do {
    auto heap = Make();
    uint32_t p[4];
    for (auto& x : p) x = heap->AllocateBlock(50, 6, kTag, 0);  // p[3] keeps the rest apart
    for (int i : order) ASSERT_EQ(heap->ReleaseBlock(p[i]), 1u);
    HeapWalk walk;
    ASSERT_TRUE(heap->CheckInvariants(&walk).empty());
    EXPECT_EQ(walk.free_count, 2u);  // the three merged, plus the rest above p[3]
    EXPECT_EQ(heap->Word(p[0] - 32, HeapClassA::kNext), p[3] - 32);
    heap.reset();
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(HeapClassATest, BatchedReleaseQueuesSortsAndChecks) {
  auto heap = Make(8u << 20);
  std::vector<uint32_t> blocks;
  for (int i = 0; i < 10001; ++i) blocks.push_back(heap->AllocateBlock(16, 6, kTag, 0));
  ASSERT_NE(blocks.back(), 0u);
  std::mt19937 rng(7);
  std::shuffle(blocks.begin(), blocks.end(), rng);
  heap->BeginFreeBatch();
  for (int i = 0; i < 10000; ++i) EXPECT_EQ(heap->ReleaseBlock(blocks[i]), 1u);
  EXPECT_EQ(heap->queued_count(), 10000u);
  EXPECT_EQ(heap->Word(blocks[0] - 32, HeapClassA::kFlags) & HeapClassA::kInUse, HeapClassA::kInUse);
  // The 10,001st release first processes the 10,000 queued ones.
  EXPECT_EQ(heap->ReleaseBlock(blocks[10000]), 1u);
  EXPECT_EQ(heap->queued_count(), 1u);
  EXPECT_EQ(heap->Word(blocks[0] - 32, HeapClassA::kFlags), 0u);
  ExpectSound(*heap);
  // A block queued twice, and one already free, are refused when the batch runs.
  rex::log::ScopedCapture capture;
  heap->ReleaseBlock(blocks[10000]);
  heap->ReleaseBlock(blocks[5]);
  heap->EndFreeBatch();
  EXPECT_EQ(heap->queued_count(), 0u);
  EXPECT_EQ(capture.sink().Count("heap", rex::log::Level::kWarning), 2u);
  HeapWalk walk;
  ASSERT_TRUE(heap->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.free_count, 1u);
  EXPECT_EQ(walk.in_use_count, 2u);
}

TEST_F(HeapClassATest, TooSmallOrUnbackedHeapsAreNotBuilt) {
  rex::log::ScopedCapture capture;
  EXPECT_EQ(HeapClassA::Create({0, 64, 32, "tiny"}), nullptr);
  rex::kernel::ScopedKernelFake fake;
  fake->fail_physical_allocations = true;
  EXPECT_EQ(HeapClassA::Create({0, 1u << 16, 32, "unbacked"}), nullptr);
}

// --- class B ----------------------------------------------------------------------------------

class HeapClassBTest : public MemoryTest {
 protected:
  static void ExpectSound(const HeapClassB& heap) {
    std::string fault = heap.CheckInvariants();
    ASSERT_TRUE(fault.empty()) << fault;
  }
};

TEST_F(HeapClassBTest, SizesAndAlignmentsRoundTo32) {
  HeapClassB heap(0x40000000, 1u << 20, "b");
  struct Case {
    uint32_t size, alignment, expect_size;
  };
  for (Case c : {Case{1, 32, 32}, Case{33, 32, 64}, Case{64, 16, 64}, Case{5, 0, 32}}) {
    const uint32_t a = heap.AllocateBlock(c.size, 2, kTag, c.alignment);
    EXPECT_EQ(a % 32, 0u);
    EXPECT_EQ(heap.GetAllocationSize(a), c.expect_size) << c.size;
    EXPECT_EQ(heap.GetAllocationSize(a + 8), 0u);  // inside a block, not its start
  }
  ExpectSound(heap);
}

TEST_F(HeapClassBTest, UnalignedBaseAndExactRecords) {
  HeapClassB heap(0x40001010, 0x10000, "b");
  EXPECT_EQ(heap.GetHeapBase(), 0x40001010u);
  EXPECT_EQ(heap.GetHeapSize(), 0x10000u);
  EXPECT_EQ(heap.start(), 0x40001020u);
  EXPECT_EQ(heap.end() - heap.start(), (0x10000u - 0x10) & ~31u);
  // The whole range fits a request exactly: no split.
  const uint32_t all = heap.end() - heap.start();
  EXPECT_EQ(heap.AllocateBlock(all, 2, kTag, 32), heap.start());
  EXPECT_EQ(heap.Records().size(), 1u);
  EXPECT_EQ(heap.AllocateBlock(1, 2, kTag, 32), 0u);
  ExpectSound(heap);
}

TEST_F(HeapClassBTest, AlignedRequestsLeavePaddingAndRemainder) {
  HeapClassB heap(0x40000020, 0x100000, "b");
  const uint32_t a = heap.AllocateBlock(100, 2, kTag, 4096);
  EXPECT_EQ(a, 0x40001000u);
  auto r = heap.Records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].tag, kPaddingLabel);
  EXPECT_FALSE(r[0].in_use());
  EXPECT_EQ(r[0].address, 0x40000020u);
  EXPECT_EQ(r[1].address, a);
  EXPECT_EQ(r[1].size, 128u);
  EXPECT_EQ(r[1].tag, kTag);
  EXPECT_EQ(r[2].tag, kRemainderLabel);

  // Top-down: the highest aligned address that leaves the size below the end.
  const uint32_t t = heap.AllocateBlock(100, 3, kTag, 4096);
  const uint32_t end = heap.end();
  EXPECT_EQ(t, (end - 128) & ~4095u);
  r = heap.Records();
  EXPECT_EQ(r.back().tag, kPaddingLabel);
  EXPECT_EQ(r.back().address, t + 128);
  EXPECT_EQ(r[r.size() - 3].tag, kRemainderLabel);
  ExpectSound(heap);
}

TEST_F(HeapClassBTest, EachRefusedReleaseLogsItsReason) {
  HeapClassB heap(0x40000000, 1u << 20, "b");
  const uint32_t a = heap.AllocateBlock(64, 2, kTag, 32);
  const uint32_t b = heap.AllocateBlock(64, 2, kTag, 32);
  heap.ReleaseBlock(a);
  for (const auto& [pointer, log] : {std::pair<uint32_t, const char*>{b + 32, "which no block starts at"},
                                     {a, "which is already free"}}) {
    rex::log::ScopedCapture capture;
    heap.ReleaseBlock(pointer);
    EXPECT_EQ(capture.sink().Messages("heap"),
              std::vector<std::string>{fmt::format("heap b: release of {:#010x}, {}", pointer, log)});
  }
  EXPECT_EQ(heap.CheckInvariants(), "");
}

TEST_F(HeapClassBTest, ReleasesMergeWithFreeNeighbours) {
  HeapClassB heap(0x40000000, 0x10000, "b");
  uint32_t p[4];
  for (auto& x : p) x = heap.AllocateBlock(64, 2, kTag, 32);
  heap.ReleaseBlock(p[2]);  // predecessor in use, successor in use
  EXPECT_EQ(heap.Records().size(), 5u);  // 4 blocks and the rest; p[2] stays apart
  heap.ReleaseBlock(p[3]);  // merges with p[2] below and the rest above
  EXPECT_EQ(heap.Records().size(), 3u);
  heap.ReleaseBlock(p[0]);
  heap.ReleaseBlock(p[1]);  // between two free records: one record covers all
  ASSERT_EQ(heap.Records().size(), 1u);
  EXPECT_EQ(heap.pool_free(), HeapClassB::kPoolSize - 1);
  EXPECT_EQ(heap.ReleaseBlock(0x12345), 1u);  // no record starts there: nothing
  ExpectSound(heap);
}

TEST_F(HeapClassBTest, ShortPoolFailsBeforeChangingAnything) {
  HeapClassB heap(0x40000020, 64u << 20, "b");
  // Each allocation from the remainder takes one node; leave exactly one in the pool.
  while (heap.pool_free() > 1) ASSERT_NE(heap.AllocateBlock(32, 2, kTag, 32), 0u);
  const auto before = heap.Records();
  // Needs a padding and a remainder record: two nodes, one left.
  EXPECT_EQ(heap.AllocateBlock(32, 2, kTag, 1u << 20), 0u);
  EXPECT_EQ(heap.AllocateBlock(64, 3, kTag, 4096), 0u);
  const auto after = heap.Records();
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].address, after[i].address);
    EXPECT_EQ(before[i].size, after[i].size);
    EXPECT_EQ(before[i].flags, after[i].flags);
  }
  EXPECT_EQ(heap.pool_free(), 1u);
  // One split still works; then an exact fit works with an empty pool.
  ASSERT_NE(heap.AllocateBlock(32, 2, kTag, 32), 0u);
  EXPECT_EQ(heap.pool_free(), 0u);
  const uint32_t hole = before[10].address;
  heap.ReleaseBlock(hole);
  EXPECT_EQ(heap.AllocateBlock(32, 2, kTag, 32), hole);
  ExpectSound(heap);
}

TEST_F(HeapClassBTest, StatisticsAndSizeClasses) {
  HeapClassB heap(0x40000000, 0x200000, "b");
  EXPECT_EQ(heap.GetStatistics().words, (std::array<uint32_t, 26>{}));
  heap.AllocateBlock(100, 2, kTag, 32);     // class 0
  heap.AllocateBlock(5000, 2, kTag, 32);    // class 2
  heap.AllocateBlock(70000, 2, kTag, 32);   // class 3
  const auto& w = heap.RefreshStatistics().words;
  EXPECT_EQ(w[1], 0x200000u);
  EXPECT_EQ(w[2], 3u);
  EXPECT_EQ(w[3], 128u + 5024u + 70016u);
  EXPECT_EQ(w[4], 70016u);
  EXPECT_EQ(w[12], 0x200000u - w[3]);
  EXPECT_EQ(w[5], w[12]);
  EXPECT_EQ(w[16], 1u);
  EXPECT_EQ(w[18], 1u);
  EXPECT_EQ(w[19], 1u);
  EXPECT_EQ(w[25], 1u);  // the free rest: from 1 MiB up
}

// --- seeded random runs with the invariant checker after every step ----------------------------

struct Live {
  uint32_t size;
  uint32_t kind;
};

void CheckStatistics(Heap& heap, bool class_a, const std::map<uint32_t, Live>& live, uint32_t unit) {
  HeapWalk walk;
  std::string fault = heap.CheckInvariants(&walk);
  ASSERT_TRUE(fault.empty()) << fault;
  const auto& w = heap.RefreshStatistics().words;
  if (class_a) {
    EXPECT_EQ(w[2], walk.in_use_count);
    EXPECT_EQ(w[2], live.size() + 2);
    EXPECT_EQ(w[7], walk.free_count);
    EXPECT_EQ(w[14], walk.free_bytes);
    EXPECT_EQ(w[5], walk.largest_free);
    uint64_t spans = 0;
    for (auto& [p, l] : live) spans += Span(l.size, unit);
    EXPECT_EQ(walk.free_bytes + spans, heap.GetHeapSize() - 2 * unit);
  } else {
    EXPECT_EQ(w[2], live.size());
    EXPECT_EQ(w[3], walk.in_use_bytes);
    EXPECT_EQ(w[12], walk.free_bytes);
    EXPECT_EQ(w[5], walk.largest_free);
    EXPECT_EQ(w[4], walk.largest_in_use);
  }
  // Live blocks lie inside the heap and do not overlap.
  uint64_t last_end = 0;
  for (auto& [p, l] : live) {
    EXPECT_GE(p, last_end);
    EXPECT_GE(p, heap.GetHeapBase());
    EXPECT_LE(uint64_t{p} + l.size, uint64_t{heap.GetHeapBase()} + heap.GetHeapSize());
    last_end = uint64_t{p} + l.size;
  }
}

void RandomRun(Heap& heap, bool class_a, uint32_t unit, uint32_t seed, int steps) {
  std::mt19937 rng(seed);
  std::map<uint32_t, Live> live;
  bool batching = false;
  for (int step = 0; step < steps; ++step) {
    const uint32_t op = rng() % 100;
    if (op < 55 || live.empty()) {
      const uint32_t size = 1 + rng() % ((rng() % 8 == 0) ? 20000 : 300);
      const uint32_t kind = (class_a ? 6 : 2) + (rng() % 2);
      const uint32_t alignment = 32u << (rng() % 8);
      const uint32_t p = heap.AllocateBlock(size, kind, kTag, alignment);
      if (p != 0) {
        if (kind % 2 == 0) {
          ASSERT_EQ(p % alignment, 0u);
        }
        live[p] = {size, kind};
      }
    } else if (op < 95) {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      ASSERT_EQ(heap.ReleaseBlock(it->first), 1u);
      live.erase(it);
    } else if (class_a) {
      if (batching) {
        heap.EndFreeBatch();
      } else {
        heap.BeginFreeBatch();
      }
      batching = !batching;
    }
    if (!batching) {
      CheckStatistics(heap, class_a, live, unit);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (batching) heap.EndFreeBatch();
  for (auto& [p, l] : live) heap.ReleaseBlock(p);
  live.clear();
  CheckStatistics(heap, class_a, live, unit);
}

TEST_F(HeapClassATest, SeededRandomRunsKeepTheInvariants) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    auto heap = Make(2u << 20, seed == 3 ? 64 : 32);
    RandomRun(*heap, true, heap->unit(), seed, 1500);
    if (HasFatalFailure()) return;
  }
}

TEST_F(HeapClassBTest, SeededRandomRunsKeepTheInvariants) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    HeapClassB heap(0x40000000 + 32 * seed, 2u << 20, "b");
    RandomRun(heap, false, 32, seed, 1500);
    if (HasFatalFailure()) return;
  }
}


// --- the free-span index, and the indexed search against the plain walk ----------------------

TEST(FreeSpanIndex, FindsTheLowestAndHighestFitAndTheBlockBelow) {
  FreeSpanIndex index;
  // Spans by address; the queries below each pick their answer out of this table.
  const std::pair<uint32_t, uint32_t> blocks[] = {{100, 64}, {200, 512}, {300, 32}, {400, 1024}, {500, 96}};
  for (auto [key, span] : blocks) index.Set(key, span);
  constexpr uint32_t kNone = FreeSpanIndex::kNone;
  // The lowest key above, as the heaps read it beside the highest key below.
  const auto above_of = [&index](uint32_t key) {
    uint32_t above = 0;
    index.Below(key, &above);
    return above;
  };
  struct Query {
    uint32_t need, from, first;
  } firsts[] = {{32, 0, 100}, {65, 0, 200}, {513, 0, 400}, {2000, 0, kNone}, {64, 101, 200}, {600, 401, kNone}, {1, 500, 500}};
  for (const Query& q : firsts) EXPECT_EQ(index.FirstFit(q.need, q.from), q.first) << q.need << " from " << q.from;
  struct Down {
    uint32_t need, to, last;
  } lasts[] = {{32, 0xFFFFFFFE, 500}, {97, 0xFFFFFFFE, 400}, {600, 399, kNone}, {64, 399, 200}, {33, 99, kNone}};
  for (const Down& q : lasts) EXPECT_EQ(index.LastFit(q.need, q.to), q.last) << q.need << " to " << q.to;
  EXPECT_EQ(index.Below(300), 200u);
  EXPECT_EQ(index.Below(301), 300u);
  EXPECT_EQ(index.Below(100), kNone);
  EXPECT_EQ(above_of(300), 400u);
  EXPECT_EQ(above_of(301), 400u);
  EXPECT_EQ(above_of(500), kNone);
  index.Set(400, 16);  // a span shrinks: the search no longer finds it
  EXPECT_EQ(index.FirstFit(513), kNone);
  index.Erase(200);
  EXPECT_EQ(index.FirstFit(65), 500u);
  index.Erase(12345);  // absent: nothing
  EXPECT_EQ(index.Keys(), (std::vector<uint32_t>{100, 300, 400, 500}));
  EXPECT_EQ(index.Check(), nullptr);
  // Thousands of random changes (new keys and spans, removals, keys moved within their gaps),
  // first mostly adding, then mostly removing, so that chunks fill, split, shrink and join,
  // keep the order and every chunk's largest span, and every search agrees with a plain map.
  std::mt19937 rng(7);
  std::map<uint32_t, uint32_t> model;
  for (uint32_t key : index.Keys()) model[key] = index.SpanOf(key);
  for (int i = 0; i < 40000; ++i) {
    const uint32_t key = rng() % 4000;
    const uint32_t choice = rng() % 4;
    const bool draining = i >= 20000;
    if (choice == 0 || (draining && choice != 1)) {
      index.Erase(key);
      model.erase(key);
    } else if (choice == 1 && !model.empty()) {
      // A key moves within its gap: anywhere strictly between its neighbours.
      auto it = model.lower_bound(key);
      if (it == model.end()) --it;
      const uint32_t below = it == model.begin() ? 0 : std::prev(it)->first + 1;
      const uint32_t above = std::next(it) == model.end() ? 4000 : std::next(it)->first;
      const uint32_t to = below + rng() % (above - below);
      const uint32_t span = rng() % 5000;
      index.Rekey(it->first, to, span);
      model.erase(it);
      model[to] = span;
    } else {
      const uint32_t span = rng() % 5000;
      index.Set(key, span);
      model[key] = span;
    }
    if (i % 97 == 0) {
      ASSERT_EQ(index.Check(), nullptr) << index.Check() << " at " << i;
      const uint32_t need = rng() % 5000, at = rng() % 4000;
      uint32_t first = kNone, last = kNone, below = kNone;
      for (auto it = model.lower_bound(at); it != model.end(); ++it)
        if (it->second >= need) {
          first = it->first;
          break;
        }
      for (auto it = model.upper_bound(at); it != model.begin();)
        if ((--it)->second >= need) {
          last = it->first;
          break;
        }
      if (auto it = model.lower_bound(at); it != model.begin()) below = std::prev(it)->first;
      const auto up = model.upper_bound(at);
      const uint32_t above = up == model.end() ? kNone : up->first;
      ASSERT_EQ(index.FirstFit(need, at), first) << need << " from " << at << " at " << i;
      ASSERT_EQ(index.LastFit(need, at), last) << need << " to " << at << " at " << i;
      ASSERT_EQ(index.Below(at), below) << at << " at " << i;
      ASSERT_EQ(above_of(at), above) << at << " at " << i;
      if (first != kNone) {  // from the entry the search found, as the heaps ask
        ASSERT_EQ(index.FirstFit(need, at), first);
        ASSERT_EQ(index.Below(first), first == model.begin()->first ? kNone : std::prev(model.find(first))->first);
        ASSERT_EQ(index.FirstFit(need, at), first);
        const auto next = std::next(model.find(first));
        ASSERT_EQ(above_of(first), next == model.end() ? kNone : next->first);
      }
    }
  }
  EXPECT_EQ(index.size(), model.size());
  EXPECT_LT(model.size(), 100u);  // the drain ran: the chunks were joined again on the way down
}

// The heaps ask where a block goes and then change it or the free blocks on either side of it
// (a release: the block joins, or takes in the one above, or both merge into the one below),
// or change the block a search just found. The index answers such changes from the place it
// last looked; every change must land where a fresh search would put it, across chunk splits
// and joins.
TEST(FreeSpanIndex, ChangesNextToTheLastAnswerLandWhereAFreshSearchWould) {
  constexpr uint32_t kNone = FreeSpanIndex::kNone;
  FreeSpanIndex index;
  std::map<uint32_t, uint32_t> model;
  std::mt19937 rng(21);
  size_t max_seen = 0;
  for (int i = 0; i < 30000; ++i) {
    const uint32_t key = 2 * (rng() % 3000) + 1;  // odd keys; the even ones lie between
    const uint32_t span = 1 + rng() % 4000;
    const bool draining = i >= 18000;
    if (!draining && (rng() % 5 != 0 || model.size() < 8)) {
      // As a release: where the key goes, then one of the changes a merge makes.
      uint32_t above = 0;
      const uint32_t below = index.Below(key, &above);
      const auto up = model.upper_bound(key);
      ASSERT_EQ(above, up == model.end() ? kNone : up->first) << i;
      ASSERT_EQ(below, model.lower_bound(key) == model.begin() ? kNone : std::prev(model.lower_bound(key))->first) << i;
      if (model.count(key)) continue;
      switch (const uint32_t r = rng() % 5; r < 3 ? 0 : r - 2) {
        case 0:  // joins alone
          index.Set(key, span);
          model[key] = span;
          break;
        case 1:  // takes in the block above
          if (above == kNone) continue;
          index.Rekey(above, key, span);
          model.erase(above);
          model[key] = span;
          break;
        default:  // the block above and this one merge into the one below
          if (above == kNone || below == kNone) continue;
          index.Erase(above);
          index.Set(below, span);
          model.erase(above);
          model[below] = span;
          break;
      }
    } else {
      // As an allocation: a search finds a block, which is then taken whole or moved up.
      const uint32_t need = 1 + rng() % 4000;
      const uint32_t found = index.FirstFit(need);
      auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.second >= need; });
      ASSERT_EQ(found, it == model.end() ? kNone : it->first) << i;
      if (found == kNone) continue;
      uint32_t above = 0;
      index.Below(found, &above);
      const uint32_t limit = above == kNone ? 6001 : above;
      if (draining || found + 1 >= limit || rng() % 4 == 0) {
        index.Erase(found);
        model.erase(found);
      } else {
        const uint32_t to = found + 1 + rng() % (limit - found - 1);
        index.Rekey(found, to, span);
        model.erase(found);
        model[to] = span;
      }
    }
    max_seen = std::max(max_seen, model.size());
    if (i % 61 == 0) {
      ASSERT_EQ(index.Check(), nullptr) << index.Check() << " at " << i;
      std::vector<uint32_t> keys;
      for (const auto& e : model) keys.push_back(e.first);
      ASSERT_EQ(index.Keys(), keys) << i;
      for (const auto& e : model) ASSERT_EQ(index.SpanOf(e.first), e.second) << e.first << " at " << i;
    }
  }
  EXPECT_EQ(index.Check(), nullptr);
  EXPECT_EQ(index.size(), model.size());
  EXPECT_GT(max_seen, 400u);  // many chunks were filled and split, and joined again
  EXPECT_LT(model.size(), 100u) << max_seen;
}

// Replays a trace through two heaps of one class, the indexed one and the plain walk: every
// address (as an offset from the heap's base), every failure and every refusal must agree,
// and at checkpoints so must the invariant checker's view and the blocks themselves.
// Returns how many allocations failed (on both).
template <class HeapT, class Blocks>
size_t ReplayOnBoth(HeapT& indexed, HeapT& plain, const std::vector<test::memory::HeapOp>& trace, uint32_t even_kind,
                    Blocks blocks) {
  using test::memory::HeapOp;
  std::vector<uint32_t> a_slots(1 << 16), b_slots(1 << 16);
  const uint32_t a_base = indexed.GetHeapBase(), b_base = plain.GetHeapBase();
  auto offset = [](uint32_t p, uint32_t base) { return p == 0 ? 0xFFFFFFFFu : p - base; };
  size_t failures = 0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const HeapOp& op = trace[i];
    switch (op.op) {
      case HeapOp::kAllocate: {
        const uint32_t a = indexed.AllocateBlock(op.size, even_kind + op.kind, kTag, op.alignment);
        const uint32_t b = plain.AllocateBlock(op.size, even_kind + op.kind, kTag, op.alignment);
        EXPECT_EQ(offset(a, a_base), offset(b, b_base)) << "step " << i << ": " << op.size << " bytes";
        if (offset(a, a_base) != offset(b, b_base)) return failures;
        failures += a == 0;
        a_slots[op.slot] = a;
        b_slots[op.slot] = b;
        break;
      }
      case HeapOp::kRelease:
        if (indexed.ReleaseBlock(a_slots[op.slot]) != plain.ReleaseBlock(b_slots[op.slot])) {
          ADD_FAILURE() << "step " << i << ": the releases differ";
          return failures;
        }
        a_slots[op.slot] = b_slots[op.slot] = 0;
        break;
      case HeapOp::kBeginBatch:
        indexed.BeginFreeBatch();
        plain.BeginFreeBatch();
        break;
      case HeapOp::kEndBatch:
        indexed.EndFreeBatch();
        plain.EndFreeBatch();
        break;
    }
    if (i % 997 == 0 || i + 1 == trace.size()) {
      HeapWalk wa, wb;
      const std::string fa = indexed.CheckInvariants(&wa), fb = plain.CheckInvariants(&wb);
      EXPECT_EQ(fa, "") << "step " << i;
      EXPECT_EQ(fb, "") << "step " << i;
      EXPECT_EQ(std::tie(wa.in_use_count, wa.in_use_bytes, wa.free_count, wa.free_bytes, wa.largest_free, wa.largest_in_use),
                std::tie(wb.in_use_count, wb.in_use_bytes, wb.free_count, wb.free_bytes, wb.largest_free, wb.largest_in_use))
          << "step " << i;
      EXPECT_EQ(blocks(indexed, a_base), blocks(plain, b_base)) << "step " << i;
      if (::testing::Test::HasFailure()) return failures;
    }
  }
  return failures;
}

// Class A's blocks as the chain holds them, relative to the base: header offset, span,
// flags, requested size, tag and serial.
std::vector<std::array<uint32_t, 6>> ChainOf(const HeapClassA& heap, uint32_t base) {
  std::vector<std::array<uint32_t, 6>> out;
  for (uint32_t b = heap.Word(HeapClassA::kSentinel, HeapClassA::kNext); b != HeapClassA::kSentinel && b != 0;
       b = heap.Word(b, HeapClassA::kNext)) {
    const uint32_t next = heap.Word(b, HeapClassA::kNext);
    out.push_back({b - base, next == HeapClassA::kSentinel ? 0 : next - b, heap.Word(b, HeapClassA::kFlags),
                   heap.Word(b, HeapClassA::kSize), heap.Word(b, HeapClassA::kTag), heap.Word(b, HeapClassA::kSerial)});
  }
  return out;
}

std::vector<std::array<uint32_t, 6>> RecordsOf(const HeapClassB& heap, uint32_t base) {
  std::vector<std::array<uint32_t, 6>> out;
  for (const HeapBlockRecord& r : heap.Records())
    out.push_back({r.address - base, r.size, r.flags, r.alignment, r.tag, r.serial});
  return out;
}

TEST_F(HeapClassATest, IndexedSearchMatchesThePlainWalk) {
  struct Run {
    const char* name;
    std::vector<test::memory::HeapOp> trace;
    uint32_t heap_size, alignment;
    bool fills;  // the heap runs full, so requests fail too
  } runs[] = {
      {"the benchmark's trace", test::memory::ReplacementTrace(10000, 40000), 128u << 20, 32, false},
      {"a full heap", test::memory::ReplacementTrace(3000, 6000, 99), 8u << 20, 32, true},
      {"mixed, batched", test::memory::MixedTrace(600, 6000, 11, true), 2u << 20, 32, false},
      {"mixed, unit 64, full", test::memory::MixedTrace(900, 8000, 12, true), 1u << 20, 64, true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    auto indexed = HeapClassA::Create({6, r.heap_size, r.alignment, "test.indexed"});
    auto plain = HeapClassA::Create({6, r.heap_size, r.alignment, "test.plain"}, HeapSearch::kPlainWalk);
    ASSERT_TRUE(indexed && plain);
    const size_t failures = ReplayOnBoth(*indexed, *plain, r.trace, 6, ChainOf);
    if (HasFailure()) return;
    EXPECT_EQ(failures > 0, r.fills) << failures;
  }
}

TEST_F(HeapClassBTest, IndexedSearchMatchesThePlainWalk) {
  struct Run {
    const char* name;
    std::vector<test::memory::HeapOp> trace;
    uint32_t heap_size;
    bool fills;
  } runs[] = {
      {"the benchmark's trace", test::memory::ReplacementTrace(4000, 40000), 256u << 20, false},
      {"a full heap", test::memory::ReplacementTrace(3000, 6000, 98), 8u << 20, true},
      {"mixed", test::memory::MixedTrace(600, 6000, 13, false), 2u << 20, false},
      {"a short record pool", test::memory::ReplacementTrace(9990, 3000, 14), 256u << 20, true},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    // Bases a multiple of every alignment apart, so each alignment meets both heaps alike.
    HeapClassB indexed(0x40000000 + 32, r.heap_size, "indexed");
    HeapClassB plain(0x60000000 + 32, r.heap_size, "plain", false, HeapSearch::kPlainWalk);
    const size_t failures = ReplayOnBoth(indexed, plain, r.trace, 2, RecordsOf);
    if (HasFailure()) return;
    EXPECT_EQ(failures > 0, r.fills) << failures;
  }
}

}  // namespace
}  // namespace title::memory

namespace title::memory {
namespace {

// Replays a trace on one heap and folds every result into a digest (FNV-1a, 64 bits): each
// allocation's address as an offset from the base (all ones for a failure) and each release's
// answer. The digests below were taken from the heaps as they place blocks; any change of
// placement (which address an allocation gets) changes them.
template <class HeapT>
uint64_t PlacementDigest(HeapT& heap, const std::vector<test::memory::HeapOp>& trace, uint32_t even_kind) {
  using test::memory::HeapOp;
  std::vector<uint32_t> slots(1 << 16);
  const uint32_t base = heap.GetHeapBase();
  uint64_t digest = 0xCBF29CE484222325ull;
  auto fold = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) digest = (digest ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  };
  for (const HeapOp& op : trace) {
    switch (op.op) {
      case HeapOp::kAllocate: {
        const uint32_t a = heap.AllocateBlock(op.size, even_kind + op.kind, kTag, op.alignment);
        fold(a == 0 ? 0xFFFFFFFFu : a - base);
        slots[op.slot] = a;
        break;
      }
      case HeapOp::kRelease:
        fold(heap.ReleaseBlock(slots[op.slot]));
        slots[op.slot] = 0;
        break;
      case HeapOp::kBeginBatch: heap.BeginFreeBatch(); break;
      case HeapOp::kEndBatch: heap.EndFreeBatch(); break;
    }
  }
  return digest;
}

TEST_F(HeapClassATest, FixedTracesGetTheRecordedAddresses) {
  struct Run {
    const char* name;
    std::vector<test::memory::HeapOp> trace;
    uint32_t heap_size, alignment;
    uint64_t digest;
  } runs[] = {
      {"the benchmark's trace", test::memory::ReplacementTrace(10000, 40000), 128u << 20, 32, 0xA8C1DF87CE8129FAull},
      {"a full heap", test::memory::ReplacementTrace(3000, 6000, 99), 8u << 20, 32, 0xD3277FBA586E9E24ull},
      {"mixed, batched", test::memory::MixedTrace(600, 6000, 11, true), 2u << 20, 32, 0x556A25CFAC51CEABull},
      {"mixed, unit 64, full", test::memory::MixedTrace(900, 8000, 12, true), 1u << 20, 64, 0x1CBE7ACC5EFA128Eull},
  };
  for (Run& r : runs) {
    auto heap = HeapClassA::Create({6, r.heap_size, r.alignment, "test.placement"});
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(PlacementDigest(*heap, r.trace, 6), r.digest) << r.name;
    EXPECT_EQ(heap->CheckInvariants(), "") << r.name;
  }
}

TEST_F(HeapClassBTest, FixedTracesGetTheRecordedAddresses) {
  struct Run {
    const char* name;
    std::vector<test::memory::HeapOp> trace;
    uint32_t heap_size;
    uint64_t digest;
  } runs[] = {
      {"the benchmark's trace", test::memory::ReplacementTrace(4000, 40000), 256u << 20, 0xCC5969FDF99083D0ull},
      {"a full heap", test::memory::ReplacementTrace(3000, 6000, 98), 8u << 20, 0x28600E06F4F298C8ull},
      {"mixed", test::memory::MixedTrace(600, 6000, 13, false), 2u << 20, 0x839FB47E90567D19ull},
      {"a short record pool", test::memory::ReplacementTrace(9990, 3000, 14), 256u << 20, 0xAC57774FAEF6ED94ull},
  };
  for (Run& r : runs) {
    HeapClassB heap(0x40000000 + 32, r.heap_size, "placement");
    EXPECT_EQ(PlacementDigest(heap, r.trace, 2), r.digest) << r.name;
    EXPECT_EQ(heap.CheckInvariants(), "") << r.name;
  }
}

}  // namespace
}  // namespace title::memory
