/*
 * Checks the Live session calls against a simulated world in which requests complete only after a
 * chosen number of pumps. The arithmetic tests need no world and run from tables. The others call
 * Start, which builds one console with its own player already in a session, then drive the code
 * under test and compare the core's fields with what the simulated platform recorded. The delay
 * given to Start decides whether a delete finishes, is abandoned on link loss or runs into the
 * poll limit. Tests that build several worlds reset the old one first.
 */
#include <gtest/gtest.h>

#include <memory>

#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

TEST(LiveSessionArithmetic, CreateFlagsAndSlotsAsATable) {
  struct Case {
    const char* what;
    uint8_t mode, slots, extra, priv, ranked, lan;
    uint32_t host_flag, is_host;
    bool ok;
    uint32_t flags;
    bool sets;
    uint32_t pub, prv;
  };
  // The flags add up from the host flag and the branch taken: ranked is 0x42E | 0x310 = 0x73E,
  // plus 1 for the host 0x73F; unranked mode 0 is 0x42E | 0x300 | 1 = 0x72F, and mode 1 drops the
  // 0x300 for 0x42F; system link is 0x20 | 1 = 0x21.
  const Case cases[] = {
      {"ranked host", 0, 2, 0, 0, 1, 0, 1, 1, true, 0x73F, true, 2, 0},
      {"ranked joiner keeps its slots", 0, 2, 0, 0, 1, 0, 0, 0, true, 0x73E, false, 0, 0},
      {"unranked mode 0 host, 6 + 4 with 3 private", 0, 6, 4, 3, 0, 0, 1, 1, true, 0x72F, true, 5, 3},
      {"unranked host, 6 + 4 with 9 private", 0, 6, 4, 9, 0, 0, 1, 1, true, 0x72F, true, 1, 7},
      {"unranked game mode 1 host", 1, 2, 1, 0, 0, 0, 1, 1, true, 0x42F, true, 3, 0},
      {"system link host", 0, 2, 0, 0, 0, 1, 1, 1, true, 0x21, true, 2, 0},
      {"system link joiner sets its slots too", 0, 3, 0, 0, 1, 1, 0, 0, true, 0x20, true, 3, 0},
      {"0 + 0 slots are refused", 0, 0, 0, 0, 0, 0, 1, 1, false, 0, false, 0, 0},
      {"0 + 0 on the system link too", 0, 0, 0, 0, 0, 1, 1, 1, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t ms[kMatchSettingsBytes] = {};
    ms[kMsGameMode] = c.mode;
    ms[kMsSlotCount] = c.slots;
    ms[kMsExtraSlots] = c.extra;
    ms[kMsPrivateSlots] = c.priv;
    ms[kMsRanked] = c.ranked;
    ms[kMsLan] = c.lan;
    LiveCreateParams p;
    ASSERT_EQ(ComputeLiveCreate(ms, c.host_flag, c.is_host, &p), c.ok);
    // A refused case leaves p unwritten, so the remaining columns of its row are only filler.
    if (!c.ok) continue;
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.setsSlots, c.sets);
    // The slot columns mean something only where the function sets the slots; the zeros in the
    // ranked joiner's row are not expectations.
    if (c.sets) {
      EXPECT_EQ(p.maxPublic, c.pub);
      EXPECT_EQ(p.maxPrivate, c.prv);
    }
  }
}

TEST(LiveSessionArithmetic, QualityPercentages) {
  struct Case {
    uint32_t first, total;
    uint8_t percent;
  };
  // The division truncates, so 999 of 1000 gives 99 and 33 of 99 gives 33. Small totals give 0
  // whatever the share: 5 of 10 is 0, not 50, and 2 of 3 is 0 too.
  for (const Case& c : {Case{5, 10, 0}, Case{0, 50, 0}, Case{50, 50, 100}, Case{25, 50, 50}, Case{1, 3000, 0},
                        Case{2, 3, 0}, Case{33, 99, 33}, Case{999, 1000, 99}}) {
    PlayerRecordCounters r;
    r.firstCount = c.first;
    // Both counts get the same value, so the two percentage functions must agree on each row.
    r.secondCount = c.first;
    r.total = c.total;
    EXPECT_EQ(ComputeQualityPercent(r), c.percent) << c.first << "/" << c.total;
    EXPECT_EQ(ComputeQualityPercentAlt(r), c.percent);
  }
}

class LiveSessionTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
  }
  void TearDown() override {
    // The world goes before the memory fixture is torn down, the reverse of the order in which
    // they were set up.
    world_.reset();
    MemoryTest::TearDown();
  }
  // A world whose requests complete after `delay` pumps, and one console with a system-link
  // session of its own (`slots` public slots, one of them its own player's).
  MatchSessionCore& Start(uint32_t delay, bool ranked = false, bool online = false, uint32_t slots = 2) {
    world_ = std::make_unique<SessionWorld>(online, delay);
    rig_ = &world_->Add("Ada");
    MatchSessionCore& c = *rig_->core;
    SessionWorld::SetMatchSettings(c, true, true);
    c.matchSettings[kMsRanked] = ranked ? 1 : 0;
    EXPECT_EQ(InitMatchSession(c), 0);
    PeerDescription own;
    own.playerCount = 1;
    own.linkIndex = 0xFFFFFFFFu;
    // The own node has to be in the list before AddLocalUserToLiveSession below, which fails on an
    // empty list.
    AppendPeerNode(c.peerList, own);
    uint64_t nonce = 0;
    platform::xam::XSessionInfo info;
    // Creates the session on the platform directly, with the flags of a system link host and no
    // overlapped record, so the handle is there at once however long the delay is. The delay then
    // affects only the requests the test itself is about.
    EXPECT_EQ(rig_->sessions->CreateOnlineSession(0x21, 0, slots, 0, &nonce, &info, nullptr, &c.liveSession), 0u);
    EXPECT_EQ(AddLocalUserToLiveSession(c), 0);
    return c;
  }
  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

TEST_F(LiveSessionTest, StatisticsWriteTheTitlesViews) {
  MatchSessionCore& c = Start(1, /*ranked=*/true);
  PeerNode* node = c.peerList.First();
  // The two halves 5 and 3 make the expected hash 5 xor 3 = 6.
  node->entry.xuid = (uint64_t{5} << 32) | 3;
  node->entry.score = 7;
  // A negative rank must arrive as 0, while 10 of 40 below must arrive as 25 percent.
  node->entry.counters.rankValue = -5;
  node->entry.counters.tier = 4;
  node->entry.counters.total = 40;
  node->entry.counters.firstCount = 10;
  ASSERT_EQ(WriteLiveSessionStats(c, *node), 0);
  EXPECT_EQ(c.statsPending, 1);
  EXPECT_EQ(c.statsPeer, node);
  EXPECT_NE(node->entry.peerFlags & kPeerRemove, 0);
  const auto& log = rig_->sessions->StatsLog();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].views.size(), 2u);
  using P = std::vector<std::pair<uint32_t, int64_t>>;
  EXPECT_EQ(log[0].views[0].id, 0xFFFF0000u);
  EXPECT_EQ(log[0].views[0].properties, (P{{0x1000800A, 7}, {0x1000800B, 6}}));
  EXPECT_EQ(log[0].views[1].id, 1u);
  EXPECT_EQ(log[0].views[1].properties, (P{{0x20000001, 0}, {0x10000002, 4}, {0x10000003, 40}, {0x10000004, 25}}));

  // The rank is positive now, so the missing second view can come only from the ranked setting.
  node->entry.counters.rankValue = 1234;
  c.matchSettings[kMsRanked] = 0;
  WriteLiveSessionStats(c, *node);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].views.size(), 1u) << "an unranked match writes one view";
}

TEST_F(LiveSessionTest, PeersInAndOutOfTheSessionMoveThePlayerCountAndTheBeacon) {
  MatchSessionCore& c = Start(1);
  ASSERT_EQ(StartBeaconHost(c.lanBeacon, c.sessionInfo, 1, u"Ada", c.matchSettings), 0);
  PeerDescription peer;
  peer.playerCount = 1;
  peer.xuid = 0x99;
  peer.linkIndex = 0xFFFFFFFFu;
  EXPECT_EQ(AddPeerToLiveSession(c, peer), 0);
  EXPECT_EQ(c.livePlayerCount, 1u);
  EXPECT_EQ(c.lanBeacon.advertisement.filledSlots, 1u);
  // A second join overfills the two slots: it fails, and still counts.
  PeerDescription big = peer;
  big.playerCount = 2;
  // Our own player and the first peer fill both slots, so the join of two is refused, yet the
  // count goes from 1 to 3. Removing the same record brings it back to 1.
  EXPECT_LT(AddPeerToLiveSession(c, big), 0);
  EXPECT_EQ(c.livePlayerCount, 3u);
  EXPECT_EQ(c.lanBeacon.advertisement.filledSlots, 3u);
  EXPECT_EQ(RemovePeerFromLiveSession(c, big), 0);
  EXPECT_EQ(c.livePlayerCount, 1u);
  // Without a Live session nothing changes.
  c.liveSession = kNoHandle;
  EXPECT_EQ(AddPeerToLiveSession(c, peer), 0);
  EXPECT_EQ(c.livePlayerCount, 1u);
}

// A roster record's player count (a byte, up to 255) is more than the four players a console
// joins with: the join and the leave take four, so the session's slots come out even.
TEST_F(LiveSessionTest, ARosterRecordsPlayerCountJoinsAndLeavesAtMostFourPlayers) {
  for (uint8_t count : {uint8_t{5}, uint8_t{32}, uint8_t{255}}) {
    SCOPED_TRACE(count);
    world_.reset();
    // A new world for each count, so the slots taken by one pass cannot affect the next.
    MatchSessionCore& c = Start(1, false, false, /*slots=*/5);  // room for four beside our own
    PeerDescription peer;
    peer.playerCount = count;
    peer.xuid = 0x99;
    peer.linkIndex = 0xFFFFFFFFu;
    EXPECT_EQ(AddPeerToLiveSession(c, peer), 0) << "four of the record's players join";
    PeerDescription one = peer;
    one.playerCount = 1;
    one.xuid = 0x9A;
    // Each further join uses an id of its own, so the refusal is about slots and not about a
    // player who is already in.
    EXPECT_LT(AddPeerToLiveSession(c, one), 0) << "the four filled the session";
    EXPECT_EQ(RemovePeerFromLiveSession(c, peer), 0) << "the four leave";
    PeerDescription four = peer;
    four.playerCount = 4;
    four.xuid = 0x9B;
    EXPECT_EQ(AddPeerToLiveSession(c, four), 0) << "their four slots are free again";
    EXPECT_LT(AddPeerToLiveSession(c, one), 0) << "and our own player's is still taken";
  }
}

TEST_F(LiveSessionTest, TheQosWatchOfTheService) {
  for (bool online : {false, true}) {
    SCOPED_TRACE(online ? "the service answers" : "no service");
    world_.reset();
    MatchSessionCore& c = Start(1, false, online);
    // Start sets up system link, where LookupQosService does nothing, so the setting is cleared
    // before the watch is tried.
    c.matchSettings[kMsLan] = 0;
    EXPECT_EQ(PollQosService(c), 1) << "no lookup outstanding";
    ASSERT_EQ(LookupQosService(c), 0);
    EXPECT_EQ(c.serviceQosPending, 1u);
    EXPECT_EQ(LookupQosService(c), 0) << "one lookup at a time";
    // With a delay of 1, a single pump completes the lookup.
    rig_->stack->Pump();
    EXPECT_EQ(PollQosService(c), online ? 1 : 0);
    EXPECT_EQ(c.serviceQosPending, online ? 1u : 0u) << "a reachable service is watched again";
    // With the service answering, the poll has already started another lookup, whose record is
    // released here. Without it the poll released the only record, and this call finds just the
    // placeholder.
    ReleaseQosResults(c, c.serviceQos);
    EXPECT_EQ(rig_->stack->OpenQosRecords(), 0u) << "every lookup released once";
    // ReleaseQosResults does not touch the pending mark, so the test clears it before closing.
    c.serviceQosPending = 0;
    CloseMatchSession(c);
  }
}

TEST_F(LiveSessionTest, TeardownCompletesOverSeveralFrames) {
  MatchSessionCore& c = Start(3);
  c.stateStack = {0, 1};
  c.matchStep = 5;
  const uint32_t handle = c.liveSession;
  // The bound of 40 frames turns a teardown that hangs into a failure; the delete itself needs
  // only a few pumps.
  ASSERT_TRUE(world_->FramesUntil([&] { return c.sessionDone != 0; }, 40));
  EXPECT_EQ(c.liveSession, kNoHandle);
  EXPECT_EQ(c.matchStep, 0u);
  EXPECT_EQ(rig_->sessions->SessionCount(), 0u) << "session " << handle << " still exists";
  EXPECT_EQ(WaitSessionRequest(c), 0);
  CloseMatchSession(c);
}

TEST_F(LiveSessionTest, ADeleteAbandonedOnLinkLossLeavesAnOrphanClosedLater) {
  MatchSessionCore& c = Start(40);
  const uint32_t handle = c.liveSession;
  EXPECT_EQ(EndLiveSession(c), 0u);
  EXPECT_EQ(c.matchStep, 20u);
  EXPECT_EQ(c.deleteRequest.status, platform::xam::kErrorIoPending);
  // No pump has run since the delete was issued, so it is still pending and the call keeps
  // returning 0 until the link is lost.
  EXPECT_EQ(EndLiveSession(c), 0u);
  c.linkLost = 1;
  c.silentEnd = 1;
  EXPECT_EQ(EndLiveSession(c), 1u);
  EXPECT_EQ(c.liveSession, kNoHandle);
  EXPECT_EQ(c.orphanSessionHandle, handle);
  EXPECT_EQ(c.endReason, 6u);
  EXPECT_EQ(c.silentEnd, 0);
  int waits = 0;
  // Abandoning on link loss did not cancel the request, so pumping still completes it after about
  // 40 rounds. The bound of 100 lies well below the poll limit, so the wait must end by
  // completion.
  while (WaitSessionRequest(c) == 1 && waits < 100) {
    rig_->requests.Pump();
    ++waits;
  }
  EXPECT_GE(waits, 30);
  EXPECT_EQ(c.orphanSessionHandle, kNoHandle);
  // The platform has carried out the delete although the core had already let go of the session.
  EXPECT_EQ(rig_->sessions->SessionCount(), 0u);
  CloseMatchSession(c);
}

TEST_F(LiveSessionTest, ADeleteThatNeverCompletesIsGivenUpAfter600Polls) {
  // The delay is far beyond the poll limit, so only giving up can end the loop below.
  MatchSessionCore& c = Start(5000);
  const uint32_t handle = c.liveSession;
  EXPECT_EQ(EndLiveSession(c), 0u);
  int polls = 0;
  while (EndLiveSession(c) == 0 && polls < 1000) {
    rig_->requests.Pump();
    ++polls;
  }
  // The first EndLiveSession only issued the delete. The loop then sees 0 for 599 polls, and the
  // 600th returns 1 before polls is raised again.
  EXPECT_EQ(polls, static_cast<int>(kRequestGiveUpPolls) - 1);
  EXPECT_EQ(c.liveSession, kNoHandle);
  EXPECT_EQ(c.orphanSessionHandle, handle);
  EXPECT_EQ(c.deleteRequest.status, platform::xam::kErrorOperationAborted) << "the request is cancelled";
  EXPECT_EQ(WaitSessionRequest(c), 0);
  EXPECT_EQ(c.orphanSessionHandle, kNoHandle);

  // The shutdown's own wait gives up too.
  MatchSessionCore& d = c;
  d.deleteRequest = XOverlapped{};
  // Puts an endless request in the place of a delete. The loop below does not pump, so nothing but
  // the count of waits can end it: 599 answers of 1, then a cancel and 0.
  rig_->requests.StartAfterFrames(&d.deleteRequest, 5000, [] { return platform::xam::RequestOutcome{}; });
  d.waitPolls = 0;
  int waits = 0;
  while (WaitSessionRequest(d) == 1 && waits < 1000) ++waits;
  EXPECT_EQ(waits, static_cast<int>(kRequestGiveUpPolls) - 1);
  EXPECT_EQ(d.deleteRequest.status, platform::xam::kErrorOperationAborted);
  CloseMatchSession(c);
}

TEST_F(LiveSessionTest, DeleteWithoutAHandleAndWaitWithoutADelete) {
  MatchSessionCore& c = Start(1);
  EXPECT_EQ(WaitSessionRequest(c), 0) << "an all-zero record is not pending";
  // Clears the handle that Start created, so the delete below takes its path without a session and
  // goes from step 20 straight back to 0.
  DeleteLiveSessionQos(c);
  EXPECT_EQ(c.liveSession, kNoHandle);
  EXPECT_EQ(DeleteLiveSession(c), 0);
  EXPECT_EQ(c.matchStep, 0u);
  c.matchStep = 7;
  // At a step other than 20 the poll must leave the step as it is.
  EXPECT_EQ(PollLiveSessionDelete(c), 0);
  EXPECT_EQ(c.matchStep, 7u);
  CloseMatchSession(c);
}

TEST_F(LiveSessionTest, ASecondArbitrationRegistrationFreesTheFirstBuffer) {
  MatchSessionCore& c = Start(1);
  memory::HeapWalk before;
  memory::GetHeap(6)->CheckInvariants(&before);
  ASSERT_EQ(RegisterArbitration(c), 0);
  EXPECT_EQ(c.matchStep, 7u);
  const uint32_t first = c.arbitrationResults;
  EXPECT_NE(first, 0u);
  // Completes the first registration before the second one frees the buffer that the request was
  // given to fill.
  rig_->requests.Pump();
  ASSERT_EQ(RegisterArbitration(c), 0);
  memory::HeapWalk after;
  memory::GetHeap(6)->CheckInvariants(&after);
  // The count was taken before the first registration: one buffer allocated, freed, and another
  // allocated leaves one more block than before.
  EXPECT_EQ(after.in_use_count, before.in_use_count + 1) << "one registration buffer, not two";
  CloseMatchSession(c);
}

}  // namespace
}  // namespace title::net
