#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "testing/memory/memory_fixture.h"
#include "title/display/board/board_display.h"

namespace title::display {
namespace {

class BatchContainersTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InstallAllocationHooks();
    InitBatchContainers(block_);
  }
  void TearDown() override {
    DestroyBatchContainers(block_);
    MemoryTest::TearDown();
  }
  // One draw item in list `list`, as a submitted polygon adds it.
  void AddItem(uint32_t list, float key = 0.0f) {
    block_.drawLists[list].Append(DrawItem{key, static_cast<uint16_t>(block_.drawLists[list].size())});
  }

  DisplayBatchBlock block_;
};

TEST(DrawListChoice, AttributeWordsChooseTheirList) {
  struct Case {
    uint32_t word;
    uint32_t list;
  };
  const Case cases[] = {{0x1400, 4}, {0x4400, 3}, {0xC000, 0}, {0x4000, 1}, {0x0400, 2},
                        {0x0000, 0}, {0xFFFF1000, 4}, {0xABCD0000, 0}, {0x8400, 2}};
  for (const Case& c : cases) EXPECT_EQ(ChooseDrawList(c.word), c.list) << std::hex << c.word;
}

std::vector<uint16_t> EntriesOf(const std::vector<DrawItem>& items) {
  std::vector<uint16_t> out;
  for (const DrawItem& i : items) out.push_back(i.entry);
  return out;
}

std::vector<DrawItem> ItemsWithKeys(const std::vector<float>& keys) {
  std::vector<DrawItem> items;
  for (size_t i = 0; i < keys.size(); ++i) items.push_back(DrawItem{keys[i], static_cast<uint16_t>(i)});
  return items;
}

TEST_F(BatchContainersTest, SortIsStableAndDescending) {
  std::vector<DrawItem> items = ItemsWithKeys({1.0f, 3.0f, 3.0f, 2.0f});
  SortDrawListRange(items.data(), items.data() + items.size());
  EXPECT_EQ(EntriesOf(items), (std::vector<uint16_t>{1, 2, 3, 0}));

  // Against the library's stable sort on the same order, with every amount of buffer (the
  // merges by rotation when it is too small) and many ties.
  std::mt19937 random(7);
  for (uint32_t n : {2u, 3u, 7u, 64u, 257u, 1000u}) {
    std::vector<float> keys(n);
    for (float& k : keys) k = static_cast<float>(random() % 9);
    std::vector<DrawItem> expected = ItemsWithKeys(keys);
    std::stable_sort(expected.begin(), expected.end(), [](const DrawItem& a, const DrawItem& b) { return a.key > b.key; });
    std::vector<DrawItem> buffer(n);
    for (uint32_t room : {0u, 1u, n / 8, n / 2}) {
      std::vector<DrawItem> got = ItemsWithKeys(keys);
      SortDrawListRangeWithBuffer(got.data(), got.data() + n, room ? buffer.data() : nullptr, room);
      EXPECT_EQ(EntriesOf(got), EntriesOf(expected)) << n << " items, buffer " << room;
    }
    std::vector<DrawItem> got = ItemsWithKeys(keys);
    SortDrawListRange(got.data(), got.data() + n);
    EXPECT_EQ(EntriesOf(got), EntriesOf(expected)) << n;
  }
}

TEST_F(BatchContainersTest, SortOfOrderedRisingAndShortRangesIsTheStableOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // No item's key is greater than the one ahead of it: nothing moves, NaN keys among them.
  const std::vector<float> ordered = {5.0f, 5.0f, nan, 7.0f, 2.0f, nan, nan, 1.0f, -3.0f};
  for (uint32_t room : {0u, 4u}) {
    std::vector<DrawItem> items = ItemsWithKeys(ordered);
    std::vector<DrawItem> buffer(4);
    SortDrawListRangeWithBuffer(items.data(), items.data() + items.size(), room ? buffer.data() : nullptr, room);
    EXPECT_EQ(EntriesOf(items), EntriesOf(ItemsWithKeys(ordered))) << "buffer " << room;
  }
  std::vector<DrawItem> items = ItemsWithKeys(ordered);
  SortDrawListRange(items.data(), items.data() + items.size());
  EXPECT_EQ(EntriesOf(items), EntriesOf(ItemsWithKeys(ordered)));

  // -0 and +0 are equal keys: they keep their order, in short ranges, long ones and ranges
  // whose keys never fall (rows of equal depth going away), buffer or not.
  const auto mixed = [](uint32_t i) { return i % 3 == 0 ? -0.0f : i % 3 == 1 ? 0.0f : static_cast<float>(i % 5); };
  const auto rising = [](uint32_t i) { return i < 3 ? (i == 1 ? 0.0f : -0.0f) : static_cast<float>(i / 7); };
  for (const auto& key_of : {+mixed, +rising})
    for (uint32_t n : {2u, 5u, 16u, 17u, 40u, 250u}) {
      std::vector<float> keys(n);
      for (uint32_t i = 0; i < n; ++i) keys[i] = key_of(i);
      std::vector<DrawItem> expected = ItemsWithKeys(keys);
      std::stable_sort(expected.begin(), expected.end(), [](const DrawItem& a, const DrawItem& b) { return a.key > b.key; });
      std::vector<DrawItem> got = ItemsWithKeys(keys);
      SortDrawListRange(got.data(), got.data() + n);
      EXPECT_EQ(EntriesOf(got), EntriesOf(expected)) << n;
      got = ItemsWithKeys(keys);
      SortDrawListRangeWithBuffer(got.data(), got.data() + n, nullptr, 0);
      EXPECT_EQ(EntriesOf(got), EntriesOf(expected)) << n << ", no buffer";
    }

  // Rising keys with a NaN among them: every item kept.
  std::vector<float> keys = {1.0f, 2.0f, nan, 3.0f, 3.0f, 4.0f, 9.0f, nan, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f,
                             18.0f, 19.0f, 20.0f};
  items = ItemsWithKeys(keys);
  SortDrawListRange(items.data(), items.data() + items.size());
  std::vector<uint16_t> entries = EntriesOf(items);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, EntriesOf(ItemsWithKeys(keys)));
}

TEST_F(BatchContainersTest, SortWithNanKeysKeepsEveryItem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(i % 3 == 0 ? nan : static_cast<float>(i % 17));
  for (uint32_t room : {0u, 150u}) {
    std::vector<DrawItem> items = ItemsWithKeys(keys);
    std::vector<DrawItem> buffer(150);
    SortDrawListRangeWithBuffer(items.data(), items.data() + items.size(), room ? buffer.data() : nullptr, room);
    std::vector<uint16_t> entries = EntriesOf(items);
    std::sort(entries.begin(), entries.end());
    for (size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i], i);  // a permutation
  }
}

TEST_F(BatchContainersTest, BatchesOpenCloseAndDropEmptyOnes) {
  FrameParameterBlock parameters{};
  // Two openings in a row: the first, empty, is dropped when the second opens.
  parameters[0] = 1.0f;
  OpenBatchRecord(block_, parameters);
  parameters[0] = 2.0f;
  OpenBatchRecord(block_, parameters);
  ASSERT_EQ(block_.batches.size(), 1u);
  EXPECT_EQ(block_.batches[0].parameters[0], 2.0f);
  AddItem(1);
  AddItem(4);
  AddItem(4);
  // Still open: the end counts are the start counts, so nothing of it would be drawn.
  EXPECT_EQ(block_.batches[0].endCounts, block_.batches[0].startCounts);
  CloseBatchRecord(block_);
  EXPECT_EQ(block_.batches[0].endCounts, (std::array<uint32_t, 5>{0, 1, 0, 0, 2}));
  // Nine openings each followed by an item give eight batches; the eighth holds the last two.
  ClearDisplayBatchContainers(block_);
  for (int b = 0; b < 9; ++b) {
    parameters[0] = static_cast<float>(b);
    OpenBatchRecord(block_, parameters);
    AddItem(0);
  }
  CloseBatchRecord(block_);
  ASSERT_EQ(block_.batches.size(), 8u);
  EXPECT_EQ(block_.batches[7].parameters[0], 7.0f);
  EXPECT_EQ(block_.batches[7].startCounts[0], 7u);
  EXPECT_EQ(block_.batches[7].endCounts[0], 9u);
}

TEST_F(BatchContainersTest, ClearKeepsStorageAndResetsTheFrame) {
  for (int i = 0; i < 100; ++i) {
    AddItem(2, 1.0f);
    block_.polygonEntries.Append(PolygonEntry{});
  }
  block_.stateRecords.Append(StateRecord{});
  block_.vertexCount = 40;
  block_.stateDirty = 1;
  block_.perspective = 0;
  const DrawItem* storage = block_.drawLists[2].data();
  const uint32_t capacity = block_.drawLists[2].capacity();
  ClearDisplayBatchContainers(block_);
  EXPECT_EQ(block_.drawLists[2].size(), 0u);
  EXPECT_EQ(block_.polygonEntries.size(), 0u);
  EXPECT_EQ(block_.stateRecords.size(), 0u);
  EXPECT_EQ(block_.drawLists[2].data(), storage);
  EXPECT_EQ(block_.drawLists[2].capacity(), capacity);
  EXPECT_EQ(block_.vertexCount, 0u);
  EXPECT_EQ(block_.stateDirty, 0);
  EXPECT_EQ(block_.perspective, 1);
}

TEST_F(BatchContainersTest, AppendCopiesAnElementOfTheSameListWhileGrowing) {
  TitleList<AuxTriple> list;
  list.Append(AuxTriple{1.0f, 2.0f, 3.0f});
  for (int i = 0; i < 40; ++i) list.Append(list[0]);  // grows several times from its own element
  ASSERT_EQ(list.size(), 41u);
  EXPECT_EQ(list[40], (AuxTriple{1.0f, 2.0f, 3.0f}));
  EXPECT_GE(list.capacity(), 41u);
}

}  // namespace
}  // namespace title::display
