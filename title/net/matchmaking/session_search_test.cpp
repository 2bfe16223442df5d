// The session search on a registry folder of scripted sessions, the QoS ranking, the pick, and
// the search list cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "title/net/net.h"
#include "title/net/session/pooled_list.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// Gives each test one initialised core on an online world and lets it call the search functions
// directly. Sessions are scripted with Record and published to the world, and SearchToTheEnd then
// runs the search over them.
class SessionSearchTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>(/*online=*/true);
    world_->qos_rtt_ms.reset();  // probes travel; what nothing answers times out
    rig_ = &world_->Add("Kai");
    SessionWorld::SetMatchSettings(core(), false, false, 2);
    ASSERT_EQ(InitMatchSession(core()), 0);
    // The tests add the own peer by hand, because the search compares host names with the first
    // entry of the peer list. The 8 bytes are the three characters of the name and the terminator.
    PeerDescription own;
    std::memcpy(own.playerName, u"Kai", 8);
    AppendPeerNode(core().peerList, own);
    core().stateStack.clear();  // the tests run the search's steps themselves
  }
  void TearDown() override {
    CloseMatchSession(core());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }

  // A hosted online session: id seed, host name, host XUID, filled and open slots, rank word.
  platform::xam::SessionRecord Record(uint8_t seed, const std::u16string& name, uint64_t xuid, uint32_t filled = 1,
                                      uint32_t slots = 2, uint32_t rank = 0, bool with_rank = true) {
    platform::xam::SessionRecord r;
    // All eight id bytes equal the seed, so a test can name a session elsewhere with a plain
    // memset.
    std::memset(r.id.bytes, seed, 8);
    platform::net::XnAddrFields f;
    f.ip = 0xC0000260u + seed;  // nothing runs there unless a test puts a console there
    f.game_port = f.link_port = f.qos_port = 4000;
    f.nonce[0] = seed;
    f.link_key_print[0] = seed;  // a host's key: the record names one
    f.link_key_print[1] = 1;
    r.host = platform::net::MakeXnAddr(f);
    r.flags = 0x72F;
    r.public_slots = slots;
    r.filled_public = filled;
    r.host_xuid = xuid;
    r.host_name = name;
    // Option 0 is stored as 3, which the search turns into 5 player slots.
    r.properties = {{kPropertyVersionValue, 1, kVersionMagic}, {kPropertyOptions[0], 1, 3}};
    // Left out on request, since a session without a rank word differs from one whose rank is 0.
    if (with_rank) r.properties.push_back({kPropertyRankWord, 1, rank});
    r.contexts = {{kContextGameModeId, 0}};
    return r;
  }
  // Runs the parameter search until its list is built (and its QoS lookup, if any, done).
  void SearchToTheEnd() {
    // A failed ASSERT in here leaves only this helper; the calling test continues with its own
    // checks.
    ASSERT_EQ(SearchLiveSessions(core()), 0);
    ASSERT_TRUE(world_->FramesUntil(
        [&] {
          // The search is pumped from inside the predicate, because the cleared state stack means
          // no state does it.
          PumpLiveSearch(core());
          return core().searchPending == 0 && (core().qosLookupActive == 0 || core().qosLookupDone != 0);
        },
        300));
  }
  // Returns the names in list order, so a single comparison checks the filter, the ranking and the
  // cap.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    for (const auto& a : core().searchResults) out.emplace_back(a.hostName);
    return out;
  }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

// Each of the first four records trips exactly one filter, so only the fifth can be listed.
TEST_F(SessionSearchTest, TheOwnNameTheOwnSessionAndFullAndEmptySessionsAreNotListed) {
  world_->Publish(Record(1, u"Kai", 0x11));           // the own name
  world_->Publish(Record(2, u"Mine", 0x12));          // the own session
  world_->Publish(Record(3, u"Full", 0x13, 2, 2));    // no open slot
  world_->Publish(Record(4, u"Empty", 0x14, 0, 2));   // nobody in it
  world_->Publish(Record(5, u"Open", 0x15));
  // Any handle other than kNoHandle turns on the filter for the own session; the id set next
  // matches the record with seed 2.
  core().liveSession = 77;
  std::memset(core().sessionInfo.sessionId.bytes, 2, 8);
  // Every host gets cached times, including those to be dropped, so no lookup is started and the
  // test depends on the filters alone.
  for (uint64_t x : {0x11, 0x12, 0x13, 0x14, 0x15}) {
    const uint16_t v[2] = {10, 20};
    AddSharedListEntry(x, v);
  }
  SearchToTheEnd();
  // Put back before teardown closes the session, since 77 is not a handle the platform gave out.
  core().liveSession = kNoHandle;
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Open"}));
  const SessionAdvert& a = core().searchResults[0];
  EXPECT_EQ(a.hostXuid, 0x15u);
  // One filled slot of two: publicSlots is the total of open and filled, not the open ones.
  EXPECT_EQ(a.publicSlots, 2u);
  EXPECT_EQ(a.filledSlots, 1u);
  EXPECT_EQ(a.options[0], 3);
  EXPECT_EQ(a.playerSlots, 5u);
  EXPECT_EQ(a.latencySettled, 1) << "its round trips came from the cache";
  EXPECT_EQ(a.rttMedian, 20);
  EXPECT_EQ(core().qosLookupActive, 0u) << "every host cached: no lookup";
  EXPECT_EQ(rig_->hooks.Count("NotifyListSearchIssued"), 1u);
}

// Ranks fall as i rises: i = 0 has 250 and i = 24, named Hy, has 10. The last one published must
// therefore come first, and the six kept are ranks 10 to 60, Hy down to Ht.
TEST_F(SessionSearchTest, TwentyFiveResultsLeaveTheSixLowestKeysInOrder) {
  for (uint8_t i = 0; i < 25; ++i) {
    world_->Publish(Record(static_cast<uint8_t>(10 + i), u"H" + std::u16string(1, u'a' + i), 0x100 + i, 1, 2,
                           (25u - i) * 10));
    const uint16_t v[2] = {5, 5};
    AddSharedListEntry(0x100 + i, v);
  }
  SearchToTheEnd();
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Hy", u"Hx", u"Hw", u"Hv", u"Hu", u"Ht"}));
  EXPECT_EQ(core().searchResults[0].rankWord, 10u);
}

TEST_F(SessionSearchTest, UnreachableHostsSettleWithNoAnswerAndSortLast) {
  // One host a console answers for, one that nothing answers for.
  auto& host = world_->Add("Hana");
  // The reachable record carries the real address of Hana's stack, so probes sent to it arrive at
  // a console in the same world.
  platform::net::XnAddr host_address;
  host.stack->NetDll_DAzaGetTitleXnAddr(1, &host_address);
  auto reachable = Record(1, u"Near", 0x21, 1, 2, 5);
  reachable.host = host_address;
  // The listener is opened under the record's own session id, which is the id the lookup passes
  // along with the address.
  ASSERT_EQ(host.stack->NetDll_DAzaQosListen(1, &reachable.id, nullptr, 0, 65536, 9), 0);
  world_->Publish(Record(2, u"Far", 0x22, 1, 2, 1));  // ranks first
  world_->Publish(reachable);
  SearchToTheEnd();
  // Far has rank 1 and Near rank 5, and without quick match the measured times must not change
  // that order.
  ASSERT_EQ(Names(), (std::vector<std::u16string>{u"Far", u"Near"})) << "without quick match: the key order";
  EXPECT_EQ(core().unreachableCount, 1u);
  EXPECT_EQ(core().searchResults[0].rttMedian, 0xFFFF);
  // No answer still settles the entry: the median is 0xFFFF, but nothing more is waited for.
  EXPECT_EQ(core().searchResults[0].latencySettled, 1);
  EXPECT_NE(core().searchResults[1].rttMedian, 0xFFFF);
  uint16_t cached[2];
  EXPECT_EQ(FindSharedListEntry(0x22, cached), 0) << "no answer is not cached";
  EXPECT_EQ(FindSharedListEntry(0x21, cached), 1);

  // With quick match the times order the list: the unreachable host goes last.
  std::vector<SessionAdvert> list = core().searchResults;
  // Sorted on a copy with the comparator itself, because the core does not sort outside a quick
  // match.
  std::stable_sort(list.begin(), list.end(), CompareSearchResults);
  EXPECT_EQ(std::u16string(list[0].hostName), u"Near");
}

// Both records share XUID 0x31, so there are two lookup targets but one match. The first target's
// answer settles the first advert; the second target finds that same advert, already settled, and
// leaves the second one open.
TEST_F(SessionSearchTest, OfTwoSessionsOfOneHostOnlyTheFirstGetsTheTimes) {
  auto& host = world_->Add("Hana");
  platform::net::XnAddr host_address;
  host.stack->NetDll_DAzaGetTitleXnAddr(1, &host_address);
  auto first = Record(1, u"One", 0x31, 1, 2, 1);
  auto second = Record(2, u"Two", 0x31, 1, 2, 2);
  first.host = second.host = host_address;
  host.stack->NetDll_DAzaQosListen(1, &first.id, nullptr, 0, 65536, 9);
  host.stack->NetDll_DAzaQosListen(1, &second.id, nullptr, 0, 65536, 9);
  world_->Publish(first);
  world_->Publish(second);
  SearchToTheEnd();
  ASSERT_EQ(core().searchResults.size(), 2u);
  EXPECT_EQ(core().searchResults[0].latencySettled, 1);
  EXPECT_EQ(core().searchResults[1].latencySettled, 0);
}

// Feeds ApplyQosPass a handmade record in which target 1 is complete and target 0 is not. The pass
// must stop at target 0, so the 40 ms of target 1 appear only after target 0 has completed with
// 70.
TEST_F(SessionSearchTest, QosEntriesAreAppliedInTargetOrder) {
  SessionAdvert a, b;
  a.hostXuid = 1;
  b.hostXuid = 2;
  core().searchResults = {a, b};
  core().qosTargetCount = 2;
  core().qosTargetXuids[0] = 1;
  core().qosTargetXuids[1] = 2;
  platform::net::XnQos record;
  record.count = 2;
  // One probe still pending keeps qosLookupDone at 0 after the first pass; clearing it lets the
  // second pass finish the lookup.
  record.pending = 1;
  record.entries[1].flags = platform::net::kQosInfoComplete;
  record.entries[1].rtt_median_ms = 40;
  core().qosResults.record = &record;
  core().qosLookupActive = 1;
  ApplyQosPass(core());
  EXPECT_EQ(core().searchResults[1].latencySettled, 0) << "an entry behind an incomplete one waits";
  record.entries[0].flags = platform::net::kQosInfoComplete;
  record.entries[0].rtt_median_ms = 70;
  record.pending = 0;
  ApplyQosPass(core());
  // 70 stays ahead of 40, as the list is not sorted outside a quick match.
  EXPECT_EQ(core().searchResults[0].rttMedian, 70);
  EXPECT_EQ(core().searchResults[1].rttMedian, 40);
  EXPECT_EQ(core().qosLookupDone, 1u);
  // The record is a local of this test, so the core must stop pointing at it before teardown uses
  // the core.
  core().qosResults.record = &core().qosResults.placeholder;
  core().qosLookupActive = 0;
}

// The search state as the state machine runs it.
class SearchStateTest : public SessionSearchTest {
 protected:
  // Enters state 4 on top of a stack holding only state 0. The settings and flags are written
  // first because entering the state reads them to choose the kind of search.
  void Run(bool host, uint8_t quick, uint8_t invite = 0) {
    core().matchSettings[kMsQuickMatch] = quick;
    core().matchSettings[kMsInviteJoin] = invite;
    core().isHost = host ? 1 : 0;
    core().inviteJoin = invite;
    core().localPeerGathered = 1;
    core().stateStack = {0};
    ChangeSessionState(core(), 4);
  }
};

// With all three hosts cached there is no lookup to wait for. The draw is random, so the test
// checks the change to state 2 and not which host was taken.
TEST_F(SearchStateTest, AQuickMatchWithEveryHostCachedPicksInItsFirstUpdate) {
  for (uint8_t i = 0; i < 3; ++i) {
    world_->Publish(Record(static_cast<uint8_t>(1 + i), u"H" + std::u16string(1, u'a' + i), 0x40 + i, 1, 2, i));
    const uint16_t v[2] = {static_cast<uint16_t>(10 + i), static_cast<uint16_t>(30 - i)};
    AddSharedListEntry(0x40 + i, v);
  }
  Run(false, 1);
  EXPECT_EQ(core().matchStep, 1u);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().searchPending == 0; }, 100));
  // The update that completes the request only builds the list, so the search state is still on
  // top here.
  EXPECT_EQ(core().stateStack.back(), 4u);
  world_->Frame();  // the first update after the list was built picks
  EXPECT_EQ(core().stateStack.back(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{core().stateStack.begin(), core().stateStack.end()}),
            (std::vector<uint32_t>{0, 4, 2}));
}

// Runs the same empty search twice: with isHost set the core falls back to state 2, and without it
// the search ends with reason 7.
TEST_F(SearchStateTest, NothingFoundHostsOrEndsWithReasonSeven) {
  Run(true, 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().stateStack.back() != 4; }, 100));
  EXPECT_EQ((std::vector<uint32_t>{core().stateStack.begin(), core().stateStack.end()}),
            (std::vector<uint32_t>{0, 2})) << "a console that may host goes on to host";
  // Closing and initialising again gives the second run a fresh core in the same world.
  CloseMatchSession(core());
  ASSERT_EQ(InitMatchSession(core()), 0);
  Run(false, 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().endReason != 0; }, 100));
  EXPECT_EQ(core().endReason, 7u);
}

// One host is listed and one is unreachable, which leaves no candidates, so the quick match gives
// up. The invite to that same session is still taken, because an invite does not ask for a round
// trip.
TEST_F(SearchStateTest, AllUnreachableGivesUpAndAnInviteTakesEntryZeroOrGivesSeven) {
  world_->Publish(Record(1, u"Far", 0x51));
  Run(false, 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().endReason != 0 || core().stateStack.back() != 4; }, 200));
  EXPECT_EQ(core().endReason, 7u) << "the only host never answered";

  // An invite to that session: taken once its lookup is over.
  CloseMatchSession(core());
  ASSERT_EQ(InitMatchSession(core()), 0);
  std::array<uint8_t, 84> invite{};
  // The session id goes to byte 20, where the search reads it, and eight bytes of 1 match the
  // record with seed 1.
  std::memset(invite.data() + 20, 1, 8);
  world_->services().invites.push_back(invite);
  Run(false, 0, 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().stateStack.back() != 4 || core().endReason != 0; }, 200));
  EXPECT_EQ(core().stateStack.back(), 2u);
  EXPECT_EQ(core().sessionInfo.sessionId.bytes[0], 1);
  EXPECT_TRUE(world_->services().invites.empty()) << "the invite is consumed";

  // An invite to a session that is not there.
  CloseMatchSession(core());
  ASSERT_EQ(InitMatchSession(core()), 0);
  // No published record has seed 9, so the search by id comes back empty and ends with reason 7.
  std::memset(invite.data() + 20, 9, 8);
  world_->services().invites.push_back(invite);
  Run(false, 0, 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return core().endReason != 0; }, 100));
  EXPECT_EQ(core().endReason, 7u);
}

// Each row sets the list, cursor, pressed buttons and lookup flag, makes one call and checks both
// the returned pick and the cursor left behind. The two are separate because the cursor can move
// without a pick, and a refused confirm must leave it where it is.
TEST_F(SessionSearchTest, TheCursorAsATable) {
  auto& pads = world_->services();
  auto entries = [](int n) {
    std::vector<SessionAdvert> list(static_cast<size_t>(n));
    for (auto& a : list) {
      a.latencySettled = 1;
      a.rttMedian = 10;
    }
    return list;
  };
  struct Case {
    const char* what;
    int entries;
    int32_t cursor;
    uint32_t pressed;
    // Written to qosLookupActive; 1 makes the call demand a measured entry.
    uint32_t lookup;
    int settled_index;  // this entry unsettled, -1 none
    int32_t cursor_after;
    int32_t picked;
    int unmeasured_index;  // this entry settled without a round trip (0xFFFF), -1 none
  };
  const Case cases[] = {
      {"an empty list leaves the cursor, even with confirm", 0, 5, 0x4, 0, -1, 5, -1, -1},
      {"a shrunk list pulls the cursor back", 3, 7, 0, 0, -1, 2, -1, -1},
      {"down wraps to the first", 3, 2, 0x4000, 0, -1, 0, -1, -1},
      {"up wraps to the last", 3, 0, 0x1000, 0, -1, 2, -1, -1},
      {"stick down moves too", 3, 0, 0x40000, 0, -1, 1, -1, -1},
      {"up and down: up wins", 3, 1, 0x5000, 0, -1, 0, -1, -1},
      {"confirm picks", 3, 1, 0x4, 0, -1, 1, 1, -1},
      {"a move and a confirm in one frame pick the new entry", 3, 1, 0x4004, 0, -1, 2, 2, -1},
      {"while measuring, an unsettled entry cannot be picked", 3, 1, 0x4, 1, 1, 1, -1, -1},
      {"without a lookup, any entry can", 3, 1, 0x4, 0, 1, 1, 1, -1},
      {"no selection is no pick", 3, -1, 0x4, 0, -1, -1, -1, -1},
      {"while measuring, an entry without a round trip cannot be picked", 3, 1, 0x4, 1, -1, 1, -1, 1},
      {"while measuring, a measured entry can", 3, 1, 0x4, 1, -1, 1, 1, 0},
      {"without a lookup, one without a round trip can", 3, 1, 0x4, 0, -1, 1, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    core().searchResults = entries(k.entries);
    // Applied after the list is filled with settled 10 ms entries, so each row spoils at most the
    // entries it names.
    if (k.settled_index >= 0) core().searchResults[static_cast<size_t>(k.settled_index)].latencySettled = 0;
    if (k.unmeasured_index >= 0) core().searchResults[static_cast<size_t>(k.unmeasured_index)].rttMedian = 0xFFFF;
    core().searchCursor = k.cursor;
    core().qosLookupActive = k.lookup;
    pads.pressed = k.pressed;
    EXPECT_EQ(UpdateSearchListCursor(core()), k.picked);
    EXPECT_EQ(core().searchCursor, k.cursor_after);
  }
  // No real lookup stands behind the flag, so it is cleared before teardown closes the session.
  core().qosLookupActive = 0;
  pads.pressed = 0;
}

}  // namespace
}  // namespace title::net
