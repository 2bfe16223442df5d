/*
 * Drives the senders and the node list against a recording peer library. The fixture builds one
 * rig whose list starts with the local player's node; tests add remotes behind it, send a message,
 * and read back the connection, target, flags and bytes the recorder kept. The recorder's state
 * map decides what a connection reports, so a state must be set before the send it should affect.
 * List order matters, since the first node is the local one and the second is a client's host.
 */
#include <gtest/gtest.h>

#include <memory>

#include "rex/base/byte_order.h"
#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

XnAddr AddressOf(uint8_t seed) {
  XnAddr a;
  for (int i = 0; i < 36; ++i) a.bytes[i] = static_cast<uint8_t>(seed + i);
  return a;
}

class PeerLinkTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    // The memory manager has to be up before the tests send, as a packet is built in a block from
    // the title's OperatorNew.
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    rig_ = &world_->Add("Ada", true);
    ASSERT_EQ(InitMatchSession(core()), 0);
    PeerDescription own;
    own.address = AddressOf(1);
    AppendPeerNode(core().peerList, own);
  }
  void TearDown() override {
    // The session closes before the world is destroyed, because core() reaches it through a rig
    // the world owns.
    CloseMatchSession(core());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }
  test::net_title::RecordingPeers& peers() { return *rig_->recording; }
  PeerNode* AddRemote(uint8_t seed, uint32_t connection, uint32_t state = platform::net::kPeerStateConnected) {
    PeerDescription d;
    d.address = AddressOf(seed);
    d.connection = connection;
    // The state is recorded even if the append then returns null for a full list.
    peers().states[connection] = state;
    return AppendPeerNode(core().peerList, d);
  }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

TEST_F(PeerLinkTest, TheHostFansOutToEveryRemoteButTheExcludedOne) {
  core().isHost = 1;
  ReadyMessage message;
  message.address = AddressOf(1);
  EXPECT_EQ(SendSessionMessage(core(), kTargetConsoles, message, 1, 0, nullptr), 0);
  EXPECT_TRUE(peers().sends.empty()) << "a host alone sends nothing";

  AddRemote(10, 0x101);
  AddRemote(20, 0x102);
  AddRemote(30, 0x103);
  // Seed 20 reproduces the address of connection 0x102, so the middle remote is the one skipped.
  const XnAddr excluded = AddressOf(20);
  EXPECT_EQ(SendSessionMessage(core(), kTargetConsoles, message, 1, 0, &excluded), 0);
  ASSERT_EQ(peers().sends.size(), 2u);
  EXPECT_EQ(peers().sends[0].connection, 0x101u);
  EXPECT_EQ(peers().sends[1].connection, 0x103u);
  for (const auto& s : peers().sends) {
    EXPECT_EQ(s.target, kTargetConsoles);
    EXPECT_EQ(s.flags, 0x11u) << "bit 0 on the consoles' channel adds 0x10";
    // Six header bytes plus the 36 address bytes make 42; the flags word starts at offset 2.
    ASSERT_EQ(s.bytes.size(), 42u) << "exactly the measured size";
    EXPECT_EQ(rex::LoadBe32(s.bytes.data() + 2), 0x11u) << "the header carries the flags sent";
  }
}

TEST_F(PeerLinkTest, FlagsByTargetAndConnectionState) {
  AddRemote(10, 0x101);
  struct Case {
    uint32_t target, flags, sent_flags;
  };
  // Only the consoles' target combined with bit 0 changes the flags; the other three rows go out
  // as given.
  for (const Case& c : {Case{kTargetConsoles, 1, 0x11}, Case{kTargetConsoles, 0, 0}, Case{kTargetPeers, 0, 0},
                        Case{kTargetPeers, 1, 1}}) {
    peers().sends.clear();
    StateBlockMessage block;
    block.peerIndex = 1;
    block.length = 3;
    EXPECT_EQ(PeerLinkSendPacket(core(), c.target, 0x101, block, c.flags, 0), 0);
    ASSERT_EQ(peers().sends.size(), 1u);
    EXPECT_EQ(peers().sends[0].flags, c.sent_flags);
    EXPECT_EQ(block.sendOptions, c.sent_flags);
    EXPECT_EQ(peers().sends[0].bytes.size(), 12u);
  }
  ReadyMessage message;
  EXPECT_EQ(PeerLinkSendPacket(core(), kTargetConsoles, 0, message, 1, 0), kEFail) << "no connection";
  peers().states[0x101] = platform::net::kPeerStateDisconnecting;
  peers().sends.clear();
  EXPECT_EQ(PeerLinkSendPacket(core(), kTargetConsoles, 0x101, message, 1, 0), kEFail);
  EXPECT_EQ(message.sendOptions, 0x11u) << "the header word is written before the state is asked";
  EXPECT_TRUE(peers().sends.empty());
}

TEST_F(PeerLinkTest, AClientSendsToItsHostOrFailsWithoutOne) {
  core().isHost = 0;
  ReadyMessage message;
  // With the local node alone there is no second node, so the send fails and state 1 is entered.
  EXPECT_EQ(SendSessionMessage(core(), kTargetConsoles, message, 1, 0, nullptr), kEFail);
  EXPECT_EQ(core().stateStack.back(), 1u);
  EXPECT_NE(TraceTextUtf8(core()).find("0x80004005"), std::string::npos) << TraceTextUtf8(core());
  EXPECT_TRUE(peers().sends.empty());

  AddRemote(10, 0x101);
  AddRemote(20, 0x102);
  EXPECT_EQ(SendSessionMessage(core(), kTargetConsoles, message, 1, 0, nullptr), 0);
  ASSERT_EQ(peers().sends.size(), 1u);
  EXPECT_EQ(peers().sends[0].connection, 0x101u) << "the second node is the host";
}

TEST_F(PeerLinkTest, NodeListOperations) {
  PeerList& list = core().peerList;
  EXPECT_EQ(ErasePeerNode(list, list.sentinel()), list.First()) << "erasing the sentinel changes nothing";
  EXPECT_EQ(list.count(), 1u);
  // Seven remotes and the local node fill the list's eight places.
  for (int i = 0; i < 7; ++i) EXPECT_NE(AddRemote(static_cast<uint8_t>(10 * i), 0x200 + i), nullptr);
  EXPECT_EQ(list.count(), 8u);
  EXPECT_EQ(AddRemote(99, 0x300), nullptr) << "a ninth node is not appended";
  // At(2) gives context 3; once that node is erased, 3 finds nothing although seven nodes remain.
  PeerNode* third = list.At(2);
  EXPECT_EQ(PeerNodeOfContext(core(), PeerNodeContext(core(), third)), third);
  ErasePeerNode(list, third);
  EXPECT_EQ(PeerNodeOfContext(core(), 3), nullptr) << "a context of a node that left names nothing";
  EXPECT_EQ(PeerLinkSetAccepting(core(), 1), 0);
  EXPECT_EQ(peers().accepting, 1u);
}

}  // namespace
}  // namespace title::net
