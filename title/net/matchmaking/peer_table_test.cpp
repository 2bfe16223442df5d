/*
 * Checks how the peer list and the two-place table are filled, reordered, looked up and emptied.
 * The fixture starts with an empty list, so the first node a test adds, or the one
 * GatherLocalPlayerInfo builds, stands for the local player. Table contents are set directly or
 * through AssignPeerTable, and results are read from the session core or from the recording peer
 * library. Gathering tests swap in a state table without effects and look at the state stack; one
 * of them delays the console's address through a wrapper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/net_title/session_world.h"
#include "title/memory/memory.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// A table whose states do nothing: the tests look at which state was pushed.
constexpr SessionStateEntry kQuiet = {nullptr, &NoSessionAction, nullptr, nullptr, nullptr};
// The entries are written out one by one, so if kStateCount grows past eight the added states do
// not get kQuiet.
constexpr SessionStateEntry kQuietTable[kStateCount] = {kQuiet, kQuiet, kQuiet, kQuiet, kQuiet, kQuiet, kQuiet, kQuiet};

// The console's address is not ready for a number of asks.
class SlowAddress final : public platform::net::NetAddressing {
 public:
  // Only a reference is kept, so the wrapped stack must outlive this object.
  explicit SlowAddress(platform::net::NetStack& inner) : inner_(inner) {}
  // Number of asks still to be refused; each refusal uses one up and leaves the address unwritten.
  int not_ready = 0;
  uint32_t NetDll_DAzaGetTitleXnAddr(uint32_t c, XnAddr* a) override {
    if (not_ready > 0) {
      --not_ready;
      return 0;
    }
    return inner_.NetDll_DAzaGetTitleXnAddr(c, a);
  }
  // From here on calls go straight to the inner stack, so the address request is the only
  // behaviour that differs.
  int32_t NetDll_DAzaXnAddrToInAddr(uint32_t c, const XnAddr* a, const XnKid* k, uint32_t* in) override {
    return inner_.NetDll_DAzaXnAddrToInAddr(c, a, k, in);
  }
  int32_t NetDll_DAzaConnect(uint32_t c, uint32_t in) override { return inner_.NetDll_DAzaConnect(c, in); }
  uint32_t NetDll_DAzaGetConnectStatus(uint32_t c, uint32_t in) override {
    return inner_.NetDll_DAzaGetConnectStatus(c, in);
  }
  int32_t NetDll_DAzaQosListen(uint32_t c, const XnKid* k, const void* d, uint32_t n, uint32_t b, uint32_t f) override {
    return inner_.NetDll_DAzaQosListen(c, k, d, n, b, f);
  }
  int32_t NetDll_DAzaQosLookup(uint32_t c, uint32_t n, const XnAddr* const* a, const XnKid* const* k,
                               const XnKey* const* y, uint32_t sc, const uint32_t* sa, const uint32_t* si, uint32_t p,
                               uint32_t b, uint32_t f, uint32_t e, platform::net::XnQos** out) override {
    return inner_.NetDll_DAzaQosLookup(c, n, a, k, y, sc, sa, si, p, b, f, e, out);
  }
  int32_t NetDll_DAzaQosServiceLookup(uint32_t c, uint32_t f, uint32_t e, platform::net::XnQos** out) override {
    return inner_.NetDll_DAzaQosServiceLookup(c, f, e, out);
  }
  int32_t NetDll_DAzaQosRelease(uint32_t c, platform::net::XnQos* q) override { return inner_.NetDll_DAzaQosRelease(c, q); }

 private:
  platform::net::NetStack& inner_;
};

class PeerTableTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    rig_ = &world_->Add("Ada", true);
    ASSERT_EQ(InitMatchSession(core()), 0);
  }
  void TearDown() override {
    // Closed while the world still exists, since the world owns the rig behind core().
    CloseMatchSession(core());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }
  // The order goes into peerIdCopy, the queue key used by assignment and renumbering. The first
  // address byte is the id plus 1, which keeps small ids apart. A connection of 0 makes DropPeer
  // erase the node.
  PeerNode* Add(uint32_t peer_id, uint8_t team, uint32_t order, uint32_t connection = 0) {
    PeerDescription d;
    d.peerId = peer_id;
    d.team = team;
    d.peerIdCopy = order;
    d.connection = connection;
    d.address.bytes[0] = static_cast<uint8_t>(peer_id + 1);
    return AppendPeerNode(core().peerList, d);
  }
  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

TEST_F(PeerTableTest, AssignmentSeatsTeamOneFirstAndTeamTwoLast) {
  struct Peer {
    uint32_t id;
    uint8_t team;
    uint32_t order;
  };
  struct Case {
    const char* what;
    uint8_t slots;
    std::vector<Peer> peers;
    uint32_t count;
    uint32_t ids[2];
  };
  // A peer is listed as id, team and order. In the second row both are on team 1, so order 0 puts
  // 6 ahead of 5. With four slots the table still ends at two places and 7 and 8 stay out. With
  // one slot, peer 5 is seated although 6 is on team 1.
  const Case cases[] = {
      {"team 2 before team 1 in the queue", 2, {{5, 2, 0}, {6, 1, 1}}, 2, {6, 5}},
      {"two of team 1: the later one is surplus", 2, {{5, 1, 1}, {6, 1, 0}}, 2, {6, 5}},
      {"a surplus peer comes before one without a team", 2, {{7, 0, 0}, {5, 1, 1}, {6, 1, 2}}, 2, {5, 6}},
      {"the order's top 8 bits do not move a peer out of its group", 2, {{5, 1, 0x05000000}, {6, 2, 1}}, 2, {5, 6}},
      {"one peer: the second place stays empty", 2, {{5, 1, 0}}, 2, {5, kNoPeerId}},
      {"a 4-slot setting uses the table's two places", 4, {{5, 1, 0}, {6, 2, 1}, {7, 1, 2}, {8, 2, 3}}, 2, {5, 6}},
      {"one slot", 1, {{5, 2, 0}, {6, 1, 1}}, 1, {5, kNoPeerId}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one core, so the peers of the previous row are removed first.
    core().peerList.Reset();
    core().matchSettings[kMsSlotCount] = c.slots;
    for (const Peer& p : c.peers) Add(p.id, p.team, p.order);
    // A nonzero fill, so the 0 read back below can only come from the assignment.
    std::memset(core().slotData, 0x5A, sizeof core().slotData);
    AssignPeerTable(core());
    EXPECT_EQ(core().peerTable.count, c.count);
    EXPECT_EQ(core().peerTable.ids[0], c.ids[0]);
    EXPECT_EQ(core().peerTable.ids[1], c.ids[1]);
    EXPECT_EQ(core().slotData[1][99], 0) << "the slot data is cleared";
  }
}

TEST_F(PeerTableTest, RenumberingKeepsFlaggedPlayersAndMovesTheWaitingUp) {
  core().sessionSettings.gameMode = 1;
  PeerNode* a = Add(1, 0, 0);
  PeerNode* b = Add(2, 0, 1);
  PeerNode* waiting = Add(3, 0, 2);
  // Peers 1 and 2 are seated, which leaves 3 as the one waiting.
  core().peerTable = {2, {1, 2}};
  a->entry.tableFlags = 0x80000000u;
  // A carries the flag and keeps order 0, now on team 1. The waiting peer moves from 2 to 1, and B
  // loses its team and goes to the back with 2.
  RenumberPeers(core());
  EXPECT_EQ(a->entry.team, 1);
  EXPECT_EQ(a->entry.peerIdCopy, 0u);
  EXPECT_EQ(waiting->entry.peerIdCopy, 1u);
  EXPECT_EQ(b->entry.team, 0);
  EXPECT_EQ(b->entry.peerIdCopy, 2u);
  // The next assignment seats A and the one who waited.
  waiting->entry.team = 2;
  core().matchSettings[kMsSlotCount] = 2;
  // A is on team 1 and takes the first place; the former waiting peer, now on team 2, takes the
  // second.
  AssignPeerTable(core());
  EXPECT_EQ(core().peerTable.ids[0], 1u);
  EXPECT_EQ(core().peerTable.ids[1], 3u);

  // The order of 1 from the earlier call must survive this one.
  core().sessionSettings.gameMode = 0;
  RenumberPeers(core());
  EXPECT_EQ(waiting->entry.peerIdCopy, 1u) << "other game modes change nothing";
}

TEST_F(PeerTableTest, LookupsAndSmallRecords) {
  EXPECT_EQ(GetPeerStateFlag(core()), 1u) << "an empty list";
  // A client needs a second node to have a host record, so an empty list gives null.
  core().isHost = 0;
  EXPECT_EQ(GetHostPeerRecord(core()), nullptr);
  PeerNode* own = Add(10, 1, 0);
  PeerNode* other = Add(11, 2, 1);
  EXPECT_EQ(FindPeerIndex(core(), 10), 0u) << "an empty table";
  EXPECT_EQ(GetHostPeerRecord(core()), &other->entry);
  core().isHost = 1;
  EXPECT_EQ(GetHostPeerRecord(core()), &own->entry);
  // Starting at 9 shows that the zeros are really written, not left over.
  uint32_t a = 9, b = 9;
  // Two nodes exist but none is seated, so neither is counted.
  GetMaxPeerRoundTrip(core(), &a, &b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0u);

  core().peerTable = {2, {10, 11}};
  EXPECT_EQ(FindPeerIndex(core(), 11), 2u);
  own->entry.rttMin = 30;
  other->entry.rttMedian = 50;
  // The minimum comes from the local node and the median from the other, which shows that the
  // maxima are independent.
  GetMaxPeerRoundTrip(core(), &a, &b);
  EXPECT_EQ(a, 30u);
  EXPECT_EQ(b, 50u);
  own->entry.peerFlags = kPeerInformed;
  EXPECT_EQ(GetPeerStateFlag(core()), 0u) << "one node without its information";
  other->entry.peerFlags = kPeerInformed;
  EXPECT_EQ(GetPeerStateFlag(core()), 1u);

  uint8_t counters[24];
  // Bytes 1 to 24 all differ, so two swapped fields would show up in the round trip below.
  for (int i = 0; i < 24; ++i) counters[i] = static_cast<uint8_t>(i + 1);
  const uint32_t flags = 0x80000000u, score = 3;
  // Place 1 is the second entry, id 11; place 2 is past the end and must change nothing.
  EXPECT_EQ(SetPeerByTableIndex(core(), 1, counters, &flags, &score), 1u);
  EXPECT_EQ(SetPeerByTableIndex(core(), 2, counters, &flags, &score), 0u);
  EXPECT_EQ(other->entry.tableFlags, flags);
  uint8_t state[28] = {};
  uint64_t xuid = 0;
  char16_t name[4] = {};
  other->entry.xuid = 77;
  // Twelve bytes are six char16_t units: five letters and the terminator.
  std::memcpy(other->entry.playerName, u"Bobby", 12);
  uint8_t is_own = 9;
  // The name buffer holds four units, so three letters and a terminator fit.
  EXPECT_EQ(BuildPeerSummary(core(), 1, state, &xuid, name, 4, &is_own), 1u);
  EXPECT_EQ(std::memcmp(state, counters, 24), 0) << "the counters go back as they came";
  EXPECT_EQ(state[24], 2);
  EXPECT_EQ(xuid, 77u);
  EXPECT_EQ(std::u16string(name), u"Bob");
  EXPECT_EQ(is_own, 0);

  uint8_t record[8] = {0, 0, 0, 0, 0xEE, 0xEE, 0, 0};
  // One live player against two seated raises 0x40, and the flagged slot below adds 0x80, together
  // 0xC0.
  core().livePlayerCount = 1;
  core().slotData[1][0] = 0x40;
  FillSlotStatus(core(), record);
  EXPECT_EQ(record[4], 0xEE) << "byte 4 is not written";
  EXPECT_EQ(record[5], 0xC0);
}

TEST_F(PeerTableTest, GatherChoosesTheNextStateAndBuildsTheOwnNode) {
  // With quiet states a change leaves only its mark on the state stack, which the rows read back.
  core().stateTable = kQuietTable;
  struct Case {
    const char* what;
    bool host;
    uint8_t quick, background;
    uint32_t seed;  // of random stream 0; 0: no streams, where every draw is 0
    uint32_t next;
  };
  // Seeded with 5489, stream 0 first draws 3499211612, which leaves 2 divided by 3.
  const Case cases[] = {
      {"a host creates", true, 0, 0, 0, 2},
      {"a client searches", false, 0, 0, 0, 4},
      {"quick match searches first", true, 1, 0, 0, 4},
      {"quick match with background search draws a multiple of 3", true, 1, 1, 0, 4},
      {"quick match with background search draws no multiple of 3 and creates", true, 1, 1, 5489, 2},
      {"a client searches whatever it draws", false, 1, 1, 5489, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.seed != 0) {
      memory::SeedRandomStreams();
      memory::CreateRandomStream(c.seed, 0);
    } else {
      // Removes the stream a seeded row may have left, so that the draw is 0 and counts as a
      // multiple of 3.
      memory::ReleaseRandomStreams();
    }
    SessionWorld::SetMatchSettings(core(), c.host, true, 0);
    core().matchSettings[kMsQuickMatch] = c.quick;
    core().matchSettings[kMsBackgroundSearch] = c.background;
    // Makes each row a first run; otherwise the flag set by the previous row would lead into the
    // join path.
    core().localPeerGathered = 0;
    core().stateStack = {0};
    ASSERT_EQ(GatherLocalPlayerInfo(core()), 0);
    EXPECT_EQ(core().stateStack.back(), c.next);
    ASSERT_EQ(core().peerList.count(), 1u);
    const PeerDescription& own = core().peerList.First()->entry;
    EXPECT_EQ(own.versionMagic, kVersionMagic);
    EXPECT_EQ(own.linkIndex, 0xFFFFFFFFu);
    EXPECT_EQ(std::u16string(own.playerName), u"Ada");
    EXPECT_EQ(own.xuid, rig_->users->Xuid(0));
    EXPECT_EQ(own.score, 0xFFFFFFFFu) << "the slot count 0 minus 1";
    EXPECT_EQ(core().livePlayerCount, 1u);
  }
  memory::ReleaseRandomStreams();
  // A later run without a picked entry finishes; after an end it fails.
  core().stateStack = {0};
  // The flag is still set from the last row and no entry is picked, so the run stops before it
  // touches the list.
  EXPECT_EQ(GatherLocalPlayerInfo(core()), 0);
  EXPECT_EQ(core().sessionDone, 1);
  // The end reason is looked at before the cursor, so this run enters state 1 instead of finishing
  // again.
  core().endReason = 7;
  GatherLocalPlayerInfo(core());
  EXPECT_EQ(core().stateStack.back(), 1u);
  // An unreachable console cannot play.
  core().localPeerGathered = 0;
  // The last row's settings are still in force, so losing the system link is enough to make the
  // console unreachable.
  world_->services().system_link = 0;
  EXPECT_EQ(GatherLocalPlayerInfo(core()), kEFail);
}

TEST_F(PeerTableTest, TheOwnAddressIsAskedOncePerFrameAndGivenUpAfter300Frames) {
  // The wrapper is declared before the session core that uses it, so it is destroyed after it.
  SlowAddress slow(*rig_->stack);
  // A copy of the rig's platform with only the addressing replaced; the rig's own core is not
  // affected.
  SessionPlatform platform = rig_->core->platform();
  platform.addressing = &slow;
  MatchSessionCore c(platform, rig_->hooks);
  c.stateTable = kQuietTable;
  SessionWorld::SetMatchSettings(c, true, true);
  slow.not_ready = 5;
  // Waiting is not an error: five refused asks return 0, with the flag below still clear.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GatherLocalPlayerInfo(c), 0);
  EXPECT_EQ(c.localPeerGathered, 0u);
  EXPECT_EQ(GatherLocalPlayerInfo(c), 0);
  EXPECT_EQ(c.localPeerGathered, 1u) << "found on the sixth frame";

  c.localPeerGathered = 0;
  // More refusals than the limit allows, so the wait must end by giving up. The success above has
  // set the count back to zero.
  slow.not_ready = 1000;
  // Starts at 1 because the loop condition makes the first call before any increment, so frames
  // ends as the number of the call that failed.
  int frames = 1;
  while (GatherLocalPlayerInfo(c) == 0 && frames < 1000) ++frames;
  EXPECT_EQ(frames, static_cast<int>(kAddressWaitLimitFrames));
}

TEST_F(PeerTableTest, LocalPlayerInformationAndDroppingThePeers) {
  core().isHost = 1;
  PeerNode* own = Add(1, 1, 0);
  // The remote has a connection, so the host's fan-out reaches it and DropPeer later keeps it.
  Add(2, 2, 1, 0x101);
  rig_->recording->states[0x101] = platform::net::kPeerStateConnected;
  EXPECT_EQ(SendLocalPlayerInfo(core()), kEFail) << "no Live session";
  core().liveSession = 5;
  // Byte 0 is 0x80 here, so a 0x40 in the packet shows that the status replaced it.
  for (int i = 0; i < 100; ++i) core().localPlayerInfo[i] = static_cast<uint8_t>(0x80 + i);

  // Outside the table: slot 2 and a zero block, nothing kept.
  ASSERT_EQ(SendLocalPlayerInfo(core()), 0);
  ASSERT_EQ(rig_->recording->sends.size(), 1u);
  const auto& out = rig_->recording->sends[0].bytes;
  // Header and address take 42 bytes, the player slot one and the information block 100, which
  // makes 143.
  ASSERT_EQ(out.size(), 143u);
  EXPECT_EQ(out[42], 2);
  EXPECT_EQ(out[43], 0);
  EXPECT_EQ(out[142], 0);
  EXPECT_EQ(SendLocalPlayerInfo(core()), kEFail) << "sent already";

  // In the table, with a table peer not yet connected on the game socket: status bit 0x40.
  own->entry.peerFlags = 0;
  // The local id 1 sits in the second place, so the slot sent is 1. Peer 2 is seated too and has
  // no connected status.
  core().peerTable = {2, {2, 1}};
  ASSERT_EQ(SendLocalPlayerInfo(core()), 0);
  const auto& in_table = rig_->recording->sends.back().bytes;
  EXPECT_EQ(in_table[42], 1);
  EXPECT_EQ(in_table[43], 0x40);
  EXPECT_EQ(in_table[44], 0x81);
  // The host keeps its own block in slotData, with the status in byte 0 and the unchanged 0x81
  // after it.
  EXPECT_EQ(core().slotData[1][0], 0x40);
  EXPECT_EQ(core().slotData[1][1], 0x81);

  // Dropping: a node with a connection is disconnected and stays, one without goes.
  core().liveSession = kNoHandle;
  // No connection, so this is the node that DropPeer erases.
  Add(3, 0, 2);
  core().peerList.At(1)->entry.peerFlags = kPeerLeftKept;
  EXPECT_EQ(DropPeer(core()), 0);
  // The local node and the one with connection 0x101 are left.
  EXPECT_EQ(core().peerList.count(), 2u);
  EXPECT_EQ(core().peerList.At(1)->entry.peerFlags & kPeerLeftKept, 0);
  EXPECT_EQ(rig_->recording->disconnects, std::vector<uint32_t>{0x101});
  EXPECT_EQ(core().matchStep, 19u);
  EXPECT_EQ(core().stepTimer, 240u);
}

}  // namespace
}  // namespace title::net
