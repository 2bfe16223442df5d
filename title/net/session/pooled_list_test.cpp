/*
 * Checks the bitmap search, the pooled list and the shared list built on it, from the lowest layer
 * up. The search is tested with tables of bitmaps, the pool with a roster of eight nodes, and the
 * shared list first as a local object and then through the global functions. The last test has to
 * call ConstructSharedList before the others of that group, since they act on the list it builds.
 */
#include "title/net/session/pooled_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace title::net {
namespace {

TEST(PooledList, FindClearBitTables) {
  struct Case {
    const char* what;
    uint32_t words[3];
    int32_t start;
    int32_t expected;
  };
  // The third start, 35, lies in the second word: bits 32 to 40 are in use there, so 41 is the
  // answer.
  const Case cases96[] = {
      {"empty, start 0", {0, 0, 0}, 0, 0},
      {"bits 0..40 set", {0xFFFFFFFF, 0x1FF, 0}, 0, 41},
      {"start inside a used run", {0xFFFFFFFF, 0x1FF, 0}, 35, 41},
      {"start past a free bit", {0x0, 0, 0}, 70, 70},
      {"start 96", {0, 0, 0}, 96, -1},
      {"negative start is huge", {0, 0, 0}, -1, -1},
      {"all 96 set", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0, -1},
      {"only the last free", {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF}, 3, 95},
      {"start 31 in a full first word", {0xFFFFFFFF, 0xFFFFFFFE, 0}, 31, 32},
  };
  for (const auto& c : cases96) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindClearBit96(c.words, c.start), c.expected);
  }
  // Words left out of the braces are zero, and FindClearBit8 reads the first word alone.
  const Case cases8[] = {
      {"empty", {0}, 0, 0},
      {"seven used", {0x7F}, 0, 7},
      {"full pool finds bit 8, which is out", {0xFF}, 0, -1},
      {"start 8", {0}, 8, -1},
      {"start 5 with 5 used", {0x20}, 5, 6},
  };
  for (const auto& c : cases8) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindClearBit8(c.words, c.start), c.expected);
  }
}

TEST(PooledList, LowestFreeNodeFirstAndFreeIgnoresForeignPointers) {
  PeerRoster<uint32_t> roster;
  std::vector<PeerRoster<uint32_t>::Node*> nodes;
  for (int i = 0; i < 8; ++i) {
    auto* n = roster.PushBack();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(roster.IndexOf(n), i);
    n->entry = static_cast<uint32_t>(i);
    nodes.push_back(n);
  }
  // With all eight bits set, both calls fail and must leave the count at 8.
  EXPECT_EQ(roster.PushBack(), nullptr);
  EXPECT_EQ(roster.AllocateNode(), nullptr);
  EXPECT_EQ(roster.count(), 8u);

  // Erase node 2 and node 5: the next two nodes taken are 2, then 5.
  roster.Erase(nodes[5]);
  EXPECT_EQ(roster.Erase(nodes[2]), nodes[3]);
  EXPECT_EQ(roster.count(), 6u);
  // Index 2 comes back before 5 although 5 was freed first: the bitmap decides, not the order of
  // freeing.
  EXPECT_EQ(roster.IndexOf(roster.PushBack()), 2);
  EXPECT_EQ(roster.IndexOf(roster.PushBack()), 5);

  const uint32_t before = roster.bitmap()[0];
  uint32_t outside = 0;
  // Neither a foreign address nor the sentinel, which lives in the list but outside the pool, may
  // clear a bit.
  roster.FreeNode(reinterpret_cast<ListLinks*>(&outside));
  roster.FreeNode(roster.sentinel());
  EXPECT_EQ(roster.bitmap()[0], before);
  EXPECT_EQ(roster.bitmap()[0] & 0xFFFFFF00u, 0u);

  // Erasing the sentinel changes nothing and gives the first node.
  EXPECT_EQ(roster.Erase(roster.sentinel()), roster.First());
  EXPECT_EQ(roster.count(), 8u);

  roster.Reset();
  EXPECT_TRUE(roster.empty());
  EXPECT_EQ(roster.count(), 0u);
  EXPECT_EQ(roster.sentinel()->next, roster.sentinel());
  // Reset cleared the bitmap as well as the links, so the search starts again at node 0.
  EXPECT_EQ(roster.IndexOf(roster.PushBack()), 0);
}

TEST(SharedList, AddEvictsTheOldestAndFindTakesTheOldestMatch) {
  SharedList list;
  EXPECT_EQ(list.count(), 0u);
  list.Add(0, 1, 2);
  list.Add(5, 1, 0xFFFF);
  EXPECT_EQ(list.count(), 0u) << "key 0 and a second value of 0xFFFF are not stored";

  list.Add(7, 10, 20);
  list.Add(7, 11, 21);  // a duplicate key is added again
  uint16_t a = 0, b = 0;
  ASSERT_TRUE(list.Find(7, &a, &b));
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  EXPECT_FALSE(list.Find(0, &a, &b));
  EXPECT_FALSE(list.Find(8, &a, &b));

  // Two entries are present, so 94 more with keys 100 to 193 fill the list.
  for (uint64_t k = 100; list.count() < 96; ++k) list.Add(k, 1, 1);
  ASSERT_EQ(list.count(), 96u);
  list.Add(999, 3, 4);  // the 97th: the oldest (7 -> 10, 20) goes
  EXPECT_EQ(list.count(), 96u);
  ASSERT_TRUE(list.Find(7, &a, &b));
  EXPECT_EQ(a, 11) << "the second addition of the key is now the oldest";
  // This add evicts the remaining entry for key 7, so the key is then gone while 999 stays.
  list.Add(1000, 5, 6);
  EXPECT_FALSE(list.Find(7, &a, &b));
  EXPECT_TRUE(list.Find(999, &a, &b));

  list.Reset();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_FALSE(list.Find(999, &a, &b));
}

TEST(SharedList, TheTitlesListComesFromItsInitialiserRow) {
  ConstructSharedList();
  ASSERT_NE(GetSharedList(), nullptr);
  const uint16_t values[2] = {12, 34};
  AddSharedListEntry(0xABCDEF, values);
  uint16_t out[2] = {};
  EXPECT_EQ(FindSharedListEntry(0xABCDEF, out), 1);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[1], 34);
  EXPECT_EQ(ResetSharedListA(), 1);
  // The miss shows that the reset emptied the list; the pointer itself remains valid, so the next
  // add works without building the list again.
  EXPECT_EQ(FindSharedListEntry(0xABCDEF, out), 0);
  AddSharedListEntry(0xABCDEF, values);
  ResetSharedListB();
  EXPECT_EQ(GetSharedList()->count(), 0u);
  ConstructSharedList();  // the row again builds an empty list
  EXPECT_EQ(GetSharedList()->count(), 0u);
}

}  // namespace
}  // namespace title::net
