// Two session cores on the fake network, frame by frame, through the scripted lobby hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// Both rigs live in one SessionWorld, so each frame advances host and client together. The world
// owns them; host_ and client_ are borrowed pointers that are valid until TearDown resets world_.
class SessionPairTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    host_ = &world_->Add("Hana");
    client_ = &world_->Add("Kai");
  }
  void TearDown() override {
    // The traffic log is read from the world, so it has to be printed before the reset, and only a
    // failed test prints it.
    if (HasFailure()) std::cout << world_->TrafficLog();
    world_.reset();
    MemoryTest::TearDown();
  }
  // Counts the in-use blocks of heap 6 by walking it. The walk also checks the heap's invariants,
  // and a broken one fails the running test without stopping it.
  static uint32_t BlocksInUse() {
    memory::HeapWalk walk;
    EXPECT_EQ(memory::GetHeap(6)->CheckInvariants(&walk), "");
    return walk.in_use_count;
  }
  MatchSessionCore& host() { return *host_->core; }
  MatchSessionCore& client() { return *client_->core; }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* host_ = nullptr;
  test::net_title::SessionRig* client_ = nullptr;
};

TEST_F(SessionPairTest, TheHostReachesItsLobbyAndAClientWithAPickedSessionReachesTheConnectState) {
  // Taken after the world and both rigs exist but before either session is initialised, so the
  // comparison at the end covers only what the sessions allocate.
  const uint32_t blocks = BlocksInUse();
  SessionWorld::SetMatchSettings(host(), true, true);
  SessionWorld::SetMatchSettings(client(), false, true);
  ASSERT_EQ(InitMatchSession(host()), 0);

  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(host()) == 3; }, 20));
  EXPECT_EQ((std::vector<uint32_t>{host().stateStack.begin(), host().stateStack.end()}), (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_NE(host().liveSession, kNoHandle);
  EXPECT_EQ(host().qosListening, 1u) << "the host answers QoS probes";
  EXPECT_EQ(host().matchStep, 3u);
  EXPECT_EQ(host().isHost, 1u);
  EXPECT_EQ(host().lanBeacon.state, LanBeaconState::kHosting);
  EXPECT_EQ(host().livePlayerCount, 1u);
  EXPECT_EQ(host_->hooks.Count("NotifyLobbyOpen"), 1u);

  // The client's search is not run here: it starts with its pick made.
  ASSERT_EQ(InitMatchSession(client()), 0);
  // The advert stands for a finished search. It copies the host's sessionInfo, which is why the
  // host must have reached its lobby first.
  SessionAdvert picked;
  picked.sessionInfo = host().sessionInfo;
  picked.publicSlots = 2;
  picked.rttMin = 12;
  picked.rttMedian = 34;
  client().searchResults = {picked};
  // Index 0 selects the single advert placed in searchResults.
  client().searchCursor = 0;
  client().localPeerGathered = 1;
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(client()) == 5; }, 20));
  EXPECT_EQ((std::vector<uint32_t>{client().stateStack.begin(), client().stateStack.end()}),
            (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(client().isHost, 0u);
  EXPECT_EQ(client().searchCursor, -1);
  EXPECT_TRUE(client().searchResults.empty());
  EXPECT_NE(client().liveSession, kNoHandle);
  EXPECT_EQ(std::memcmp(client().sessionInfo.sessionId.bytes, host().sessionInfo.sessionId.bytes, 8), 0);
  ASSERT_GE(client().peerList.count(), 1u);
  // The client is still alone in its list, so First() is its own entry, and it carries the 12 and
  // 34 of the picked advert.
  EXPECT_EQ(client().peerList.First()->entry.rttMin, 12);
  EXPECT_EQ(client().peerList.First()->entry.rttMedian, 34);
  EXPECT_EQ(std::u16string(client().peerList.First()->entry.playerName), u"Kai");
  EXPECT_EQ(client().qosListening, 0u) << "only the host listens";

  // The connect: the host admits the client, which takes the accept reply into its list.
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(client()) == 6; }, 60));
  ASSERT_EQ(host().peerList.count(), 2u);
  ASSERT_EQ(client().peerList.count(), 2u);
  // Each side keeps itself first and the other second, so the two lists mirror each other: the
  // client's first id is the host's second, and the reverse.
  EXPECT_EQ(client().peerList.First()->entry.peerId, host().peerList.At(1)->entry.peerId);
  EXPECT_EQ(client().peerList.At(1)->entry.peerId, host().peerList.First()->entry.peerId);
  EXPECT_EQ(std::u16string(client().peerList.At(1)->entry.playerName), u"Hana");
  EXPECT_EQ(std::u16string(host().peerList.At(1)->entry.playerName), u"Kai");
  EXPECT_GE(client().matchStep, 3u) << "the lobby steps start at 3";
  EXPECT_EQ(host().livePlayerCount, 2u);
  EXPECT_EQ(client().livePlayerCount, 2u);
  EXPECT_EQ(host().lanBeacon.advertisement.filledSlots, 2u) << "the beacon advertises the new count";

  // Both sessions must be closed before the count, otherwise blocks they still hold would show up
  // as a difference.
  CloseMatchSession(host());
  CloseMatchSession(client());
  EXPECT_EQ(BlocksInUse(), blocks) << "the title heaps hold what they held before the sessions";
}

}  // namespace
}  // namespace title::net
