// The match records: the player list from event 6 (guest memory), the stats store of event 7,
// the result of event 15 read from the board's work RAM, and the stats-tracked query.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/board/board_records.h"
#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/core/flow/flow.h"
#include "title/memory/memory.h"
#include "testing/memory/memory_fixture.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::core {
namespace {

using Calls = std::vector<std::string>;

// The fixture commits 0x10000 bytes from here, so 0x4000FFFF is the last readable guest address of
// these tests. The case of a list that runs out of memory is placed against that end.
constexpr uint32_t kGuestList = 0x40000000;
constexpr uint32_t kGuestSize = 0x10000;

// Flow state, play mode and journal outlive a single test, so they are reset both before and after
// each one. Board memory is cleared only on the way in. The guest arena is a member, so each test
// gets a new one, and its range has to be committed before a list can be written.
class MatchRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena_->Commit(kGuestList, kGuestSize));
    ResetGameFlow();
    test::journal::ResetJournal();
    test::board::ClearBoardMemory();
    board::ResetPlayMode();
  }
  void TearDown() override {
    ResetGameFlow();
    board::ResetPlayMode();
    test::journal::ResetJournal();
  }
  // A view onto the flow's own bytes, not a copy: what a test writes here is what the event
  // handlers read, and their changes show up here at once.
  rex::MutableByteView List() { return {GetGameFlow().player_list.data(), kMatchPlayerListSize}; }
  // The slot is not checked against the list's count, so a test can also fill or inspect a record
  // that the handlers should leave alone.
  rex::MutableByteView Stats(uint32_t slot) {
    return List().Sub(kMatchListRecordsOffset + slot * kMatchPlayerRecordSize + kMatchRecordStatsOffset,
                      kPlayerStatsSize);
  }
  // The result word has the winner bit on top and the points from bit 28 up. A tracked win with 4
  // points gives 0x40000000 | 0x80000000 = 0xC0000000; a tracked loss with 1 point gives
  // 0x10000000.
  uint32_t Result(uint32_t slot) {
    return List().Be32(kMatchListRecordsOffset + slot * kMatchPlayerRecordSize + kMatchRecordResultOffset);
  }
  // Sets three words of the stats record, in the order points, matches, wins; the rest keeps what
  // it had.
  void SetStats(uint32_t slot, uint32_t points, uint32_t matches, uint32_t wins) {
    Stats(slot).SetBe32(kStatsPointsOffset, points);
    Stats(slot).SetBe32(kStatsMatchesOffset, matches);
    Stats(slot).SetBe32(kStatsWinsOffset, wins);
  }
  void Track(bool tracked) { GetGameFlow().match_request[kMatchRequestStatsTrackedByte] = tracked ? 1 : 0; }

  rex::memory::ScopedGuestArena arena_;
};

// A player list in guest memory: `count` in its first byte, own slot 1, and record i filled with
// the byte i + 1 (records beyond the count too, up to `records`).
void WriteGuestList(uint32_t address, uint8_t count, uint32_t records) {
  rex::MutableByteView view = rex::memory::CurrentArena()->View(address, kMatchListRecordsOffset + records * kMatchPlayerRecordSize);
  // A fatal assertion in a helper only leaves the helper; the calling test goes on and still
  // raises its event.
  ASSERT_FALSE(view.data() == nullptr);
  view.Fill(0, 0, kMatchListRecordsOffset);
  view.SetU8(kMatchListCountOffset, count);
  view.SetU8(kMatchListOwnSlotOffset, 1);
  // Record numbers start at 1 in the fill, so a record copied from the wrong place, or never
  // copied, shows in its bytes.
  for (uint32_t i = 0; i < records; ++i)
    view.Fill(kMatchListRecordsOffset + i * kMatchPlayerRecordSize, static_cast<uint8_t>(i + 1), kMatchPlayerRecordSize);
}

TEST_F(MatchRecordsTest, PlayerListEventCopiesAtMostEightRecords) {
  struct Case {
    const char* what;
    uint32_t address;
    uint8_t count;
    uint32_t records;  // written in guest memory
    bool taken;
    uint32_t kept;     // records copied
    size_t warnings;
  };
  // Header and one record end exactly at the end of the committed range. With a count of 2 the
  // header can be read but the second record lies outside, so the event must drop the whole list,
  // count and own slot included.
  const uint32_t near_end = kGuestList + kGuestSize - kMatchListRecordsOffset - kMatchPlayerRecordSize;
  const Case cases[] = {
      {"count 0: no record, but the count and own slot", kGuestList, 0, 2, true, 0, 0},
      {"count 1", kGuestList, 1, 2, true, 1, 0},
      {"count 2", kGuestList, 2, 2, true, 2, 0},
      {"count 9 from the network: clamped to the eight slots", kGuestList, 9, 9, true, 8, 1},
      {"records past the end of guest memory: ignored", near_end, 2, 1, false, 0, 1},
      {"no list", 0, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGameFlow();
    // The marker goes in after the reset. 0xEE is no record's fill value, so whatever the event
    // leaves untouched can be told from what it wrote.
    List().Fill(0, 0xEE, kMatchPlayerListSize);
    if (c.address) WriteGuestList(c.address, c.count, c.records);
    // Capturing starts anew in each case and after the list is written, so the count covers just
    // this event's warnings.
    rex::log::ScopedCapture capture;
    OnPlayerListEvent(0, c.address);
    EXPECT_EQ(capture.sink().Count("flow", rex::log::Level::kWarning), c.warnings);
    EXPECT_EQ(List().U8(kMatchListCountOffset), c.taken ? std::min<uint32_t>(c.count, 8) : 0xEE);
    EXPECT_EQ(List().U8(kMatchListOwnSlotOffset), c.taken ? 1 : 0xEE);
    // All eight slots are looked at, not just the kept ones: with a count of 2, slots 2 to 7 must
    // still hold 0xEE. The first and last byte of a record together show that its full size was
    // copied.
    for (uint32_t i = 0; i < kMatchPlayerSlots; ++i) {
      const uint32_t at = kMatchListRecordsOffset + i * kMatchPlayerRecordSize;
      const uint8_t expected = i < c.kept ? static_cast<uint8_t>(i + 1) : 0xEE;
      EXPECT_EQ(List().U8(at), expected) << i;
      EXPECT_EQ(List().U8(at + kMatchPlayerRecordSize - 1), expected) << i;
    }
    EXPECT_EQ(List().U8(2), 0xEE);  // the spare bytes stay
  }
}

TEST_F(MatchRecordsTest, PlayerListEventThroughChannelSix) {
  ASSERT_EQ(memory::InitEventChannels(), 1u);
  memory::SubscribeEvent(6, OnPlayerListEvent, 0, 0);
  WriteGuestList(kGuestList, 2, 2);
  // The event's parameter is the list's guest address. The checks follow directly, so the handler
  // must have run by the time this returns.
  memory::RaiseEvent(6, kGuestList);
  EXPECT_EQ(List().U8(kMatchListCountOffset), 2);
  EXPECT_EQ(List().U8(kMatchListRecordsOffset + kMatchPlayerRecordSize), 2);
  // The subscription is not part of the flow state that TearDown resets, so the test takes it back
  // itself before the channels shut down.
  memory::UnsubscribeEvent(6, OnPlayerListEvent, 0);
  memory::ShutdownEventChannels();
}

TEST_F(MatchRecordsTest, ResultEventUpdatesTheTwoPlayersOnly) {
  struct Case {
    const char* what;
    bool tracked;
    uint8_t winner;
    uint32_t stats0[3];  // points, matches, wins after the event
    uint32_t stats1[3];
    uint32_t result0, result1;
  };
  // Before: slot 0 has 10 points, 5 matches, 2 wins; slot 1 has -1 points and nothing else.
  const Case cases[] = {
      {"outside stats-tracked play only the winner is marked", false, 1, {10, 5, 2}, {0xFFFFFFFF, 0, 0}, 0,
       0x80000000},
      {"tracked, slot 0 wins", true, 0, {14, 6, 3}, {0, 1, 0}, 0xC0000000, 0x10000000},
      {"tracked, slot 1 wins", true, 1, {11, 6, 2}, {3, 1, 1}, 0x10000000, 0xC0000000},
      {"tracked, the winner byte names a watcher", true, 2, {11, 6, 2}, {0, 1, 0}, 0x10000000, 0x10000000},
  };
  // Slot 1 starts at 0xFFFFFFFF points to show that the sum wraps in 32 bits: a loss adds 1 and
  // gives 0, a win adds 4 and gives 3. A winner byte of 2 matches neither player, so both are
  // scored as losers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGameFlow();
    test::journal::ResetJournal();
    List().SetU8(kMatchListCountOffset, 3);
    List().SetU8(kMatchListOwnSlotOffset, 2);
    SetStats(0, 10, 5, 2);
    SetStats(1, 0xFFFFFFFF, 0, 0);
    SetStats(2, 7, 7, 7);
    Track(c.tracked);
    // The handler adds 0x65 to the address it is given, so the byte is set at that distance from
    // the address passed below.
    board::WriteEmulatedByte(board::kWorkRamStart + 0x65, c.winner);
    OnMatchResultEvent(0, board::kWorkRamStart);
    EXPECT_EQ(Stats(0).Be32(kStatsPointsOffset), c.stats0[0]);
    EXPECT_EQ(Stats(0).Be32(kStatsMatchesOffset), c.stats0[1]);
    EXPECT_EQ(Stats(0).Be32(kStatsWinsOffset), c.stats0[2]);
    EXPECT_EQ(Stats(1).Be32(kStatsPointsOffset), c.stats1[0]);
    EXPECT_EQ(Stats(1).Be32(kStatsMatchesOffset), c.stats1[1]);
    EXPECT_EQ(Stats(1).Be32(kStatsWinsOffset), c.stats1[2]);
    EXPECT_EQ(Result(0), c.result0);
    EXPECT_EQ(Result(1), c.result1);
    // The watcher in slot 2 gets nothing.
    EXPECT_EQ(Stats(2).Be32(kStatsPointsOffset), 7u);
    EXPECT_EQ(Result(2), 0u);
    // Formatted after the event, so the journal comparison expects the peers to be handed the
    // stats already updated, not those from before the match.
    const auto hex = [&](uint32_t slot) {
      std::string s;
      for (uint32_t i = 0; i < kPlayerStatsSize; ++i) s += fmt::format("{:02x}", Stats(slot).U8(i));
      return s;
    };
    // Both players are reported, slot 0 first, even when the match is not tracked; then the stats
    // are unchanged and only the result differs.
    EXPECT_EQ(test::journal::JournalOf({"StorePeerMatchResult"}),
              (Calls{fmt::format("StorePeerMatchResult 0 {} {:#010x} {}", hex(0), c.result0, c.winner == 0 ? 1 : 0),
                     fmt::format("StorePeerMatchResult 1 {} {:#010x} {}", hex(1), c.result1, c.winner == 1 ? 1 : 0)}));
  }
  // A parameter of 0 does nothing.
  test::journal::ResetJournal();
  ResetGameFlow();
  Track(true);
  OnMatchResultEvent(0, 0);
  // The unfiltered journal is compared here, so no journalled call of any kind may have happened.
  EXPECT_EQ(test::journal::Journal(), Calls{});
  EXPECT_EQ(Stats(0).Be32(kStatsMatchesOffset), 0u);
}

TEST_F(MatchRecordsTest, StatsEventWritesTheOwnRecordBigEndian) {
  struct Case {
    const char* what;
    bool tracked;
    uint8_t count, own;
    bool written;
  };
  const Case cases[] = {
      {"a player", true, 2, 1, true},
      {"a watching console inside the list", true, 3, 2, true},
      {"an own slot outside the list", true, 2, 2, false},
      {"not stats-tracked", false, 2, 1, false},
  };
  // The record goes to the profile block task, which copies it behind the save header.
  memory::ResetMemoryManager();
  // The heaps are described before the memory manager starts, and the profile block task is
  // constructed last, once memory and task manager are up.
  memory::SetHeapDescriptors(memory::kSmallHeaps);
  memory::InitMemoryManager();
  base::AcquireTaskManager();
  live::ConstructProfileBlockTask();
  live::ProfileBlockTask& block = *live::ProfileBlockTaskObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGameFlow();
    test::journal::ResetJournal();
    Track(c.tracked);
    List().SetU8(kMatchListCountOffset, c.count);
    List().SetU8(kMatchListOwnSlotOffset, c.own);
    // The own slot's record is filled even when it lies outside the list, so a missing write comes
    // from the slot check and not from an empty record.
    Stats(c.own).SetBe32(kStatsPointsOffset, 7);
    Stats(c.own).SetBe32(kStatsMatchesOffset, 3);
    Stats(c.own).SetBe32(kStatsWinsOffset, 1);
    Stats(c.own).SetBe32(kStatsMatchStartsOffset, 0x01020304);
    OnMatchStatsEvent(0, 0);
    // Points 7, matches 3, wins 1 and match starts 0x01020304, four bytes each with the highest
    // first, then eight zero bytes: 24 in all.
    const std::string bytes = "00000007000000030000000101020304" "0000000000000000";
    // The task is listed only if the event started a write. This also relies on the previous case
    // having left the list.
    ASSERT_EQ(base::IsTaskListed(block) != 0, c.written);
    if (c.written) {
      // The stored block has 16 bytes in front of the record, with the block id at 4 and the
      // record size at 12.
      const rex::ByteView stored(memory::HostPointer(block.block_buffer), block.block_size);
      EXPECT_EQ(stored.Be32(4), kPlayerStatsBlockId);
      EXPECT_EQ(stored.Be32(12), kPlayerStatsSize);
      std::string payload;
      for (uint32_t i = 0; i < kPlayerStatsSize; ++i) payload += fmt::format("{:02x}", stored.U8(16 + i));
      EXPECT_EQ(payload, bytes);
      base::EndTask(block);
      // Ending a task does not have to unlist it at once, so the tasks are run until it is gone,
      // three times at most so that a stuck task cannot hang the test.
      for (int i = 0; i < 3 && base::IsTaskListed(block) != 0; ++i) base::RunTasks();
    }
    const auto& local = GetGameFlow().local_player_block;
    // The flow's local copy changes together with the profile write; when the event is refused it
    // keeps the zeros of the reset.
    EXPECT_EQ(rex::LoadBe32(local.data() + kStatsMatchStartsOffset), c.written ? 0x01020304u : 0u);
    EXPECT_EQ(rex::LoadBe32(local.data() + kStatsPointsOffset), c.written ? 7u : 0u);
  }
  live::DestroyProfileBlockTask();
  while (base::TaskManagerUseCount() > 0) base::ReleaseTaskManager();
  memory::ResetMemoryManager();
}

TEST_F(MatchRecordsTest, StatsTrackedOnlyInAnOnlineMatchWithTheRequestByte) {
  struct Case {
    int32_t play_mode;
    bool tracked;
    bool expected;
  };
  // Mode 2 is the online one. Each condition is also tried without the other: online without the
  // request byte, and the byte set in modes 0 and 3.
  for (const Case& c : {Case{2, true, true}, Case{2, false, false}, Case{0, true, false}, Case{3, true, false}}) {
    // The mode for no play is reached by a reset rather than begun like the others.
    if (c.play_mode == board::kPlayModeNone) board::ResetPlayMode();
    else board::BeginPlayMode(c.play_mode, board::PlayModeRecord{});
    Track(c.tracked);
    EXPECT_EQ(IsStatsTrackedOnlineMatch(), c.expected) << c.play_mode << " " << c.tracked;
  }
}

}  // namespace
}  // namespace title::core
