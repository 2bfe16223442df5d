// Shared references, event channels, archive lookups and the random streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/kernel/kernel_fake.h"
#include "title/memory/memory.h"
#include "testing/memory/memory_fixture.h"

namespace title::memory {
namespace {


// --- shared references ------------------------------------------------------------------------

std::vector<std::string> g_ref_calls;

// Logs the int behind the object pointer, so the log also proves that the right object was handed
// over.
void RecordDestroy(SharedRefBlock*, void* object) {
  g_ref_calls.push_back("destroy " + std::to_string(*static_cast<int*>(object)));
}
// Logs before freeing, and passes the block on so that it is really returned to the heap.
void RecordDelete(SharedRefBlock* block) {
  g_ref_calls.push_back("delete");
  DeleteSharedRefBlock(block);
}

// Checks that the last use destroys the object, and that the block itself is deleted only when the
// weak count reaches zero too.
TEST_F(MemoryTest, SharedRefReleaseOrder) {
  int object = 7;
  struct Case {
    uint32_t use, weak;
    std::vector<std::string> calls_after_each;  // joined calls after each release
  };
  // With counts 2 and 1, the first release calls nothing; the second destroys the object and then
  // deletes the block. With counts 1 and 2, one release destroys the object and takes the weak
  // count to 1, so the block stays.
  for (Case c : {Case{2, 1, {"", "destroy 7,delete"}}, Case{1, 2, {"destroy 7"}}}) {
    g_ref_calls.clear();
    SharedRefBlock* block = TitleNew<SharedRefBlock>();
    *block = {c.use, c.weak, &object, RecordDelete, RecordDestroy};
    // Taken while the block is alive, because the check after the last release may only go through
    // the guest address.
    const uint32_t address = GuestAddressOf(block);
    for (const std::string& expected : c.calls_after_each) {
      ReleaseSharedRef(block);
      // The log is not cleared between releases, so each expected string holds all calls of the
      // case so far.
      std::string joined;
      for (auto& s : g_ref_calls) joined += (joined.empty() ? "" : ",") + s;
      EXPECT_EQ(joined, expected);
    }
    if (c.weak == 2) {
      EXPECT_EQ(block->weak_count, 1u);  // still allocated
      EXPECT_EQ(block->use_count, 0u);
      // The remaining weak reference kept the block allocated, so the test has to free it itself.
      TitleDelete(block);
    } else {
      EXPECT_EQ(arena().Load8(address), 0xDD);  // freed through the delete function
    }
  }
  // A null block must be accepted and ignored.
  ReleaseSharedRef(nullptr);
}

// --- event channels -----------------------------------------------------------------------------

std::vector<std::string> g_events;
// Callbacks receive only two integers, so those that change the table during a raise reach it
// through this pointer. SetUp aims it at the fixture's table.
EventChannelTable* g_table = nullptr;

void Named(uint32_t context, uint32_t parameter) {
  g_events.push_back(std::to_string(context) + ":" + std::to_string(parameter));
}
// The "o" prefix tells its calls apart from those of Named with the same context.
void Other(uint32_t context, uint32_t parameter) {
  g_events.push_back("o" + std::to_string(context) + ":" + std::to_string(parameter));
}
// Adds the same pair at each call; from the second call on, the table refuses it as a duplicate.
void SubscribesAnother(uint32_t context, uint32_t parameter) {
  Named(context, parameter);
  g_table->Subscribe(3, Other, 99, 0);
}
void RemovesItself(uint32_t context, uint32_t parameter) {
  Named(context, parameter);
  g_table->Unsubscribe(3, RemovesItself, context);
}
// Only parameter 1 raises again, and it does so with 2, so the recursion ends after one nested
// raise.
void Reraises(uint32_t context, uint32_t parameter) {
  Named(context, parameter);
  if (parameter == 1) g_table->Raise(3, 2);
}
// Removes a later subscriber and adds another in the middle of a raise, to see whether the walk
// mistakes a reused node for the old subscriber.
void RemovesNext(uint32_t context, uint32_t parameter) {
  Named(context, parameter);
  g_table->Unsubscribe(3, Named, 2);       // not yet called in this raise
  g_table->Subscribe(3, Other, 5, 0);      // likely takes the node just freed
}

class EventChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_table = &table_;
    // A table takes subscriptions only after Init; the first test shows the refusals of one
    // without it.
    table_.Init();
  }
  // Joins the calls since the last check and empties the log, so every expectation covers only the
  // raises just before it.
  std::string Events() {
    std::string s;
    for (auto& e : g_events) s += (s.empty() ? "" : " ") + e;
    g_events.clear();
    return s;
  }
  EventChannelTable table_;
};

TEST_F(EventChannelsTest, OrderDuplicatesAndOutOfService) {
  // A table that was never initialised ignores raises and answers 0 to both subscribing and
  // unsubscribing.
  EventChannelTable fresh;
  fresh.Raise(0, 1);
  EXPECT_EQ(fresh.Subscribe(0, Named, 1, 0), 0u);
  EXPECT_EQ(fresh.Unsubscribe(0, Named, 1), 0u);

  EXPECT_EQ(table_.Subscribe(3, Named, 1, 0), 1u);  // A
  EXPECT_EQ(table_.Subscribe(3, Named, 2, 0), 1u);  // B
  EXPECT_EQ(table_.Subscribe(3, Named, 1, 0), 0u);  // same pair refused
  EXPECT_EQ(table_.Subscribe(3, Other, 1, 0), 1u);  // same context, other callback
  // A null callback is accepted as a subscription; raising its channel then has to skip it.
  EXPECT_EQ(table_.Subscribe(4, nullptr, 0, 0), 1u);
  table_.Raise(3, 9);
  EXPECT_EQ(Events(), "1:9 2:9 o1:9");  // in subscription order
  table_.Raise(4, 1);                  // only a null callback
  table_.Raise(5, 1);                  // nobody
  table_.Raise(16, 1);                 // no such channel
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(table_.Unsubscribe(3, Named, 7), 0u);
  // Removal matches callback and context together: (Named, 1) goes, while (Other, 1) on the same
  // channel stays.
  EXPECT_EQ(table_.Unsubscribe(3, Named, 1), 1u);
  table_.Raise(3, 8);
  EXPECT_EQ(Events(), "2:8 o1:8");

  EXPECT_EQ(table_.Shutdown(), 1u);
  // Only the first Shutdown reports 1; after it, raises reach nobody until Init runs again.
  EXPECT_EQ(table_.Shutdown(), 0u);
  table_.Raise(3, 1);
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(table_.Init(), 1u);  // discards every subscription
  table_.Raise(3, 1);
  EXPECT_EQ(Events(), "");
  EXPECT_EQ(table_.Subscribe(3, Named, 1, 0), 1u);
  EXPECT_EQ(table_.channel(3).first, 1u);  // the first pool node
}

TEST_F(EventChannelsTest, PoolOf128AndLastInFirstOut) {
  // Spreads 128 subscriptions over 16 channels, 8 each. Channel 5 gets contexts 5, 21 and so on up
  // to 5 + 7 * 16 = 117.
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(table_.Subscribe(i % 16, Named, i, 0), 1u);
  EXPECT_EQ(table_.Subscribe(0, Named, 1000, 0), 0u);  // the 129th
  // Index 0 ends the free list, which is why the pool's first node is number 1.
  EXPECT_EQ(table_.free_head(), 0u);
  // A plain subscription goes to the head of the channel's list, and a raise walks from the other
  // end, which gives subscription order.
  const uint32_t node = table_.channel(5).first;  // context 117, the newest on channel 5
  EXPECT_EQ(table_.node(node).context, 117u);
  EXPECT_EQ(table_.Unsubscribe(5, Named, 117), 1u);
  EXPECT_EQ(table_.Subscribe(0, Named, 1000, 0), 1u);
  EXPECT_EQ(table_.channel(0).first, node);  // the node just freed is reused
  table_.Raise(0, 0);
  // Channel 0 had 8 subscribers and gained one. The reused node is called last, so the order
  // follows the list and not the node number.
  EXPECT_EQ(g_events.size(), 9u);
  EXPECT_EQ(g_events.back(), "1000:0");
}

// A non-zero fourth argument puts the subscriber at the tail, where a raise begins, so it is
// called before those already there.
TEST_F(EventChannelsTest, AppendAtTail) {
  EXPECT_EQ(table_.Subscribe(2, Named, 1, 1), 1u);  // empty channel: becomes the first
  EXPECT_EQ(table_.channel(2).first, 1u);
  EXPECT_EQ(table_.Subscribe(2, Named, 2, 0), 1u);
  // The list was 2,1 at this point, because context 2 went in at the head; context 3 now goes
  // behind both.
  EXPECT_EQ(table_.Subscribe(2, Named, 3, 1), 1u);
  table_.Raise(2, 0);  // list 2,1,3: called from the end
  EXPECT_EQ(Events(), "3:0 1:0 2:0");
}

TEST_F(EventChannelsTest, ReentrantRaisesAndChangesDuringARaise) {
  table_.Subscribe(3, SubscribesAnother, 1, 0);
  table_.Raise(3, 1);
  EXPECT_EQ(Events(), "1:1");  // the new subscriber waits for the next raise
  table_.Raise(3, 2);
  EXPECT_EQ(Events(), "1:2 o99:2");
  // Each part of this test removes its subscribers, so that the next one starts on an empty
  // channel.
  table_.Unsubscribe(3, SubscribesAnother, 1);
  table_.Unsubscribe(3, Other, 99);

  // The first subscriber frees its own node while it is being called; the walk must still reach
  // context 5. The second raise finds only context 5.
  table_.Subscribe(3, RemovesItself, 4, 0);
  table_.Subscribe(3, Named, 5, 0);
  table_.Raise(3, 1);
  table_.Raise(3, 2);
  EXPECT_EQ(Events(), "4:1 5:1 5:2");
  table_.Unsubscribe(3, Named, 5);

  table_.Subscribe(3, Reraises, 6, 0);
  table_.Raise(3, 1);  // the callback raises the same channel again
  EXPECT_EQ(Events(), "6:1 6:2");
  table_.Unsubscribe(3, Reraises, 6);

  // A subscriber removed (and its node reused) by an earlier callback of the raise is skipped.
  table_.Subscribe(3, RemovesNext, 1, 0);
  table_.Subscribe(3, Named, 2, 0);
  // Context 2 is gone before its turn, and the new context 5 must wait, so only the first callback
  // is logged. The next raise reaches context 5; removing and adding again change nothing then.
  table_.Raise(3, 7);
  EXPECT_EQ(Events(), "1:7");
  table_.Raise(3, 8);
  EXPECT_EQ(Events(), "1:8 o5:8");
}

// --- archive directory lookups -------------------------------------------------------------------

class ArchiveLookupTest : public MemoryTest {
 protected:
  static constexpr uint32_t kEntries = 0x30000000;
  // Writes one record per tuple at kEntries and returns a view with data base 0x20000000, the
  // first record's address and the address just past the last record. An empty list gives equal
  // start and end.
  ArchiveDirectoryView Directory(const std::vector<std::tuple<std::string, uint32_t, uint32_t, uint32_t>>& entries) {
    arena().Commit(kEntries, 0x10000);
    uint32_t at = kEntries;
    for (auto& [name, offset, size, data] : entries) {
      // Zeroes the whole record first, so that a name shorter than its field ends in NUL whatever
      // an earlier directory left there.
      for (uint32_t i = 0; i < kArchiveEntrySize; ++i) arena().Store8(at + i, 0);
      for (size_t i = 0; i < name.size() && i < kArchiveNameSize; ++i) arena().Store8(at + i, name[i]);
      arena().StoreBe32(at + kArchiveEntryOffsetField, offset);
      arena().StoreBe32(at + kArchiveEntrySizeField, size);
      arena().StoreBe32(at + kArchiveEntryDataField, data);
      at += kArchiveEntrySize;
    }
    return {0x20000000, kEntries, at};
  }
};

TEST_F(ArchiveLookupTest, FindsByExactNameAndReadsFields) {
  const std::string long_name(128, 'x');  // fills the name field, no NUL inside it
  // Two entries share a name, so that the search must settle for the first; the entry at index 2
  // has an empty name that can itself be found.
  auto d = Directory({{"sprite.bin", 0x100, 50, 0},
                      {"sprite.bin", 0x200, 60, 0},
                      {"", 0, 0, 0},
                      {"a.dds", 0x300, 70, 0x12340000},
                      {long_name, 0x400, 80, 0}});
  EXPECT_EQ(IsArchiveLoaded(d), 1u);
  EXPECT_EQ(GetArchiveEntryCount(d), 5);
  struct Case {
    std::string name;
    int32_t index;
  };
  // A match needs the whole name in the same case: a prefix, a longer name and capitals fail. A
  // 129-character name cannot match a full 128-byte field. The last case carries an embedded NUL,
  // where the comparison stops, so it finds "a.dds".
  for (const Case& c : {Case{"sprite.bin", 0}, Case{"sprite.bi", -1}, Case{"sprite.bin2", -1},
                        Case{"SPRITE.BIN", -1}, Case{"", 2}, Case{"a.dds", 3},
                        Case{long_name, 4}, Case{long_name + "y", -1}, Case{std::string("a.dds\0z", 7), 3}}) {
    EXPECT_EQ(FindArchiveEntry(d, c.name), c.index) << c.name;
  }
  EXPECT_EQ(GetArchiveEntryOffset(d, 1), 0x200u);
  EXPECT_EQ(GetArchiveEntrySize(d, 1), 60u);
  // This entry's data field is 0, so the address is the data base plus the offset: 0x20000000 +
  // 0x200.
  EXPECT_EQ(GetArchiveEntryData(d, 1), 0x20000200u);
  EXPECT_EQ(GetArchiveEntryData(d, 3), 0x12340000u);  // own buffer
  // Index 5 equals the count and is the first one out of range; like the negative indices, it must
  // give 0 and not read a record.
  for (int32_t bad : {-1, 5, 1000, INT32_MIN}) {
    EXPECT_EQ(GetArchiveEntryOffset(d, bad), 0u);
    EXPECT_EQ(GetArchiveEntrySize(d, bad), 0u);
    EXPECT_EQ(GetArchiveEntryData(d, bad), 0u);
  }
  // A zero data base marks the archive as not loaded, yet its entry records can still be read.
  d.data_base = 0;
  EXPECT_EQ(IsArchiveLoaded(d), 0u);
  EXPECT_EQ(GetArchiveEntryData(d, 1), 0x200u);  // the bare offset
}

TEST_F(ArchiveLookupTest, EmptyReversedAndUnreadableDirectories) {
  // This call also commits the block of 0x10000 bytes that the views below are laid out against.
  auto empty = Directory({});
  // The end lies 288 bytes, or two records, before the start; the size must not wrap round to a
  // huge count.
  ArchiveDirectoryView reversed{1, kEntries + 288, kEntries};
  ArchiveDirectoryView outside{1, 0x7FFF0000, 0x7FFF0000 + 144 * 3};  // not committed
  // The first record lies inside the committed block and the second past it. The whole directory
  // must count as empty, so checking the start address alone is not enough.
  ArchiveDirectoryView overrun{1, kEntries + 0x10000 - 144, kEntries + 0x10000 + 144};
  rex::log::ScopedCapture capture;
  for (const auto& d : {empty, reversed, outside, overrun}) {
    EXPECT_EQ(GetArchiveEntryCount(d), 0);
    // Even the empty name must not match when there are no records to search.
    EXPECT_EQ(FindArchiveEntry(d, ""), -1);
    EXPECT_EQ(GetArchiveEntrySize(d, 0), 0u);
  }
}

// The files area's parsed directories give host records of their own stride, with words in host
// order and an 8-byte pointer: the search, the index check and the entry readers step by the
// stride and read each word where the layout puts it.
TEST(ArchiveEntryArray, StepsByTheGivenStrideAndReadsTheLayoutsWords) {
  constexpr size_t kStride = 152;
  std::vector<uint8_t> records(3 * kStride, 0xEE);  // bytes after each name are not names
  const char* names[] = {"one", "two", "two"};
  const uint64_t own[] = {0, 0x00007F0012345678ull, 0};
  for (size_t i = 0; i < 3; ++i) {
    uint8_t* r = &records[i * kStride];
    std::memset(r, 0, kArchiveNameSize);
    std::memcpy(r, names[i], std::strlen(names[i]));
    rex::StoreLe32(r + 128, 0x100 * static_cast<uint32_t>(i + 1));  // offset
    rex::StoreLe32(r + 132, 10 + static_cast<uint32_t>(i));         // size
    rex::StoreLe64(r + 144, own[i]);                                 // own data
  }
  ArchiveEntryLayout host;
  host.dataField = 144;
  host.dataWidth = 8;
  host.bigEndian = false;
  const ArchiveEntryArray entries{records.data(), 3, kStride, host};
  EXPECT_EQ(FindArchiveEntry(entries, "one"), 0);
  EXPECT_EQ(FindArchiveEntry(entries, "two"), 1);
  EXPECT_EQ(FindArchiveEntry(entries, "three"), -1);
  EXPECT_EQ(FindArchiveEntry(ArchiveEntryArray{}, ""), -1);
  EXPECT_EQ(ArchiveEntryAt(entries, 2), records.data() + 2 * kStride);
  EXPECT_EQ(ArchiveEntryOffset(entries, 2), 0x300u);
  EXPECT_EQ(ArchiveEntrySize(entries, 2), 12u);
  EXPECT_EQ(ArchiveEntryOwnData(entries, 1), own[1]);
  EXPECT_EQ(ArchiveEntryDataAddress(entries, 1, 0x1000), own[1]);  // its own data, whatever the offset
  EXPECT_EQ(ArchiveEntryDataAddress(entries, 0, 0x7F0000000000ull), 0x7F0000000100ull);
  for (int32_t bad : {-1, 3, INT32_MIN}) {
    EXPECT_EQ(ArchiveEntryAt(entries, bad), nullptr) << bad;
    EXPECT_EQ(ArchiveEntryOffset(entries, bad), 0u) << bad;
    EXPECT_EQ(ArchiveEntrySize(entries, bad), 0u) << bad;
    EXPECT_EQ(ArchiveEntryDataAddress(entries, bad, 0x1000), 0u) << bad;
  }
}

// --- MT19937 and the random streams -------------------------------------------------------------

// The reference generator, regenerating all 624 words at once.
struct ReferenceMt {
  uint32_t mt[624];
  int mti = 625;
  void Init(uint32_t s) {
    mt[0] = s;
    // The loop leaves mti at 624, so the first Next regenerates the whole array. The multiplier is
    // 0x6C078965 in decimal.
    for (mti = 1; mti < 624; ++mti) mt[mti] = 1812433253u * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + mti;
  }
  void InitByArray(const uint32_t* key, int length) {
    Init(19650218u);
    int i = 1, j = 0;
    for (int k = 624 > length ? 624 : length; k; --k) {
      // Reads the key without a check, so the length must be at least 1.
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + j;
      if (++i >= 624) { mt[0] = mt[623]; i = 1; }
      if (++j >= length) j = 0;
    }
    for (int k = 623; k; --k) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - i;
      if (++i >= 624) { mt[0] = mt[623]; i = 1; }
    }
    mt[0] = 0x80000000u;
  }
  uint32_t Next() {
    // Regenerates all words in one go once they are used up; the title's generator must give the
    // same sequence one word at a time.
    if (mti >= 624) {
      for (int k = 0; k < 624; ++k) {
        uint32_t y = (mt[k] & 0x80000000u) | (mt[(k + 1) % 624] & 0x7FFFFFFFu);
        mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
      }
      mti = 0;
    }
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
  }
};

TEST(Mt19937, MatchesTheReferenceForBothSeedings) {
  RandomGenerator g;
  SeedRandom(g, 5489);
  std::mt19937 std_mt(5489);
  // 2000 draws pass the end of the 624-word state three times, so words that were already
  // regenerated are used again.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextRandom(g), std_mt()) << i;

  const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
  // The generator stands at index 2000 - 3 * 624 = 128 here, so this also checks that seeding
  // resets the position.
  SeedRandomByArray(g, key, 4);
  const uint32_t published[5] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  ReferenceMt ref;
  ref.InitByArray(key, 4);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t v = NextRandom(g);
    ASSERT_EQ(v, ref.Next()) << i;
    if (i < 5) {
      EXPECT_EQ(v, published[i]);
    }
  }
  // Key lengths 3 and 700: the key index wraps at the key's length.
  std::vector<uint32_t> long_key(700);
  for (uint32_t i = 0; i < 700; ++i) long_key[i] = i * 2654435761u;
  // With 3 words the key is repeated many times. With 700, more than the 624 state words, the
  // first mixing pass goes past one full sweep.
  for (int length : {3, 700}) {
    SeedRandomByArray(g, long_key.data(), length);
    ref.InitByArray(long_key.data(), length);
    for (int i = 0; i < 1300; ++i) ASSERT_EQ(NextRandom(g), ref.Next()) << length << " " << i;
  }
}

TEST_F(MemoryTest, RandomStreamsSeedDrawAndRelease) {
  rex::kernel::ScopedKernelFake fake;
  // Twelve bytes, enough for three requests of four bytes each.
  fake->random_bytes = std::vector<uint8_t>{0x00, 0x00, 0x01, 0x23, 0x00, 0x00, 0x02, 0x34, 0x00, 0x00, 0x03, 0x45};
  EXPECT_EQ(DrawRandomStream(0), 0u);  // no streams yet
  SeedRandomStreams();
  ASSERT_NE(RandomStreams(), nullptr);
  // The master is seeded from the three platform words, big-endian; streams 1-3 from its
  // first three outputs.
  const uint32_t key[3] = {0x123, 0x234, 0x345};
  ReferenceMt master;
  master.InitByArray(key, 3);
  // A braced list is evaluated from left to right, so the three outputs are stored in the order
  // they are drawn.
  std::vector<uint32_t> seeds = {master.Next(), master.Next(), master.Next()};
  for (uint32_t s = 1; s <= 3; ++s) {
    EXPECT_EQ(RandomStreams()[s].seed, seeds[s - 1]);
    EXPECT_EQ(RandomStreams()[s].seeded_by_value, 1);
  }
  EXPECT_EQ(RandomStreams()[0].seeded_by_value, 0);
  // Seeding the other streams used up three master outputs, so this draw must be the fourth.
  EXPECT_EQ(DrawRandomStream(0), master.Next());
  std::mt19937 s2(seeds[1]);
  EXPECT_EQ(DrawRandomStream(2), s2());

  SeedRandomStreams();  // a second call changes nothing
  EXPECT_EQ(DrawRandomStream(0), master.Next());
  EXPECT_EQ(DrawRandomStream(2), s2());

  CreateRandomStream(77, 1);
  const uint32_t first = DrawRandomStream(1);
  // Moves the stream on, so that the match below can only come from reseeding.
  DrawRandomStream(1);
  CreateRandomStream(77, 1);  // the same seed repeats the sequence
  EXPECT_EQ(DrawRandomStream(1), first);
  // Streams are numbered 0 to 3, so index 4 is out of range and draws 0.
  EXPECT_EQ(DrawRandomStream(4), 0u);

  ReleaseRandomStreams();
  EXPECT_EQ(RandomStreams(), nullptr);
  // With no streams left, a second release has to do nothing.
  ReleaseRandomStreams();
  HeapWalk walk;
  ASSERT_TRUE(GetHeap(7)->CheckInvariants(&walk).empty());
  EXPECT_EQ(walk.in_use_count, 2u);  // every generator and the array went back
}

TEST_F(MemoryTest, RandomSeedsFallBackToThePerformanceCounter) {
  rex::kernel::ScopedKernelFake fake;
  fake->fail_random = true;
  // The high half of this counter is 0xF0 and the low half 0xFF0; their AND is 0xF0, the expected
  // key word.
  rex::FakeClockSource clock(0x0000'00F0'0000'0FF0ull);
  SeedRandomStreams();
  const uint32_t word = 0xFF0u & 0xF0u;  // AND of the counter's halves
  const uint32_t key[3] = {word, word, word};
  ReferenceMt master;
  master.InitByArray(key, 3);
  EXPECT_EQ(RandomStreams()[1].seed, master.Next());
  // The platform's source is asked again for each of the three words, even after it has failed.
  EXPECT_EQ(fake->random_calls, 3);
  ReleaseRandomStreams();
}

}  // namespace
}  // namespace title::memory
