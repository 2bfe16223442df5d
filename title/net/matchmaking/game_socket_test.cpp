// The game socket between two consoles on the fake network, and its reader on scripted sockets.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/net/datagram_keys.h"
#include "testing/net/scripted_voice_engine.h"
#include "testing/net_title/scripted_sockets.h"
#include "testing/net_title/session_world.h"
#include "testing/net_title/wire_builder.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/game_socket.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

namespace title::net {
namespace {

using test::net_title::HexDump;
using test::net_title::SessionWorld;
using test::net_title::Wire;

class GameSocketTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    a_ = &world_->Add("Ann");
    b_ = &world_->Add("Ben");
    SessionWorld::SetMatchSettings(A(), true, true);
    SessionWorld::SetMatchSettings(B(), false, true);
    ASSERT_EQ(InitMatchSession(A()), 0);
    ASSERT_EQ(InitMatchSession(B()), 0);
    uint64_t nonce = 0;
    platform::xam::XSessionInfo info;
    ASSERT_EQ(a_->sessions->CreateOnlineSession(0x21, 0, 2, 0, &nonce, &info, nullptr, &A().liveSession), 0u);
    ASSERT_EQ(b_->sessions->CreateOnlineSession(0x20, 0, 2, 0, &nonce, &info, nullptr, &B().liveSession), 0u);
    Pair(*a_, *b_, 0, 1);
    Pair(*b_, *a_, 1, 0);
    // No peer link joins the two here: their datagram keys are set as a link would set them.
    test::net::PairTestDatagramKeys(*a_->stack, *b_->stack, A().sessionInfo.sessionId);
    A().stateStack = {0, 2, 3};
    B().stateStack = {0, 2, 6};
    A().isHost = 1;
    // The voice of user 0 on console A: seven bytes a frame.
    A().voice.engine->Release();
    voice_ = new test::net::ScriptedVoiceEngine(7);
    A().voice.engine = voice_;
    VoiceRegisterLocalTalker(A().voice, 0);
    ASSERT_TRUE(world_->FramesUntil(
        [&] {
          return A().peerList.At(1)->entry.connectStatus == platform::net::kConnectConnected &&
                 B().peerList.At(1)->entry.connectStatus == platform::net::kConnectConnected;
        },
        100));
    a_->capture->sent.clear();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << world_->TrafficLog();
    CloseMatchSession(A());
    CloseMatchSession(B());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& A() { return *a_->core; }
  MatchSessionCore& B() { return *b_->core; }

  // `self` gets its own node (peer id `own_id`) and a node for `other` (peer id `other_id`),
  // both in the table, in match play.
  void Pair(test::net_title::SessionRig& self, test::net_title::SessionRig& other, uint32_t own_id, uint32_t other_id) {
    MatchSessionCore& c = *self.core;
    std::memset(c.sessionInfo.sessionId.bytes, 0x5E, 8);
    PeerDescription own;
    self.stack->NetDll_DAzaGetTitleXnAddr(1, &own.address);
    own.peerId = own_id;
    own.xuid = self.users->Xuid(0);
    AppendPeerNode(c.peerList, own);
    PeerDescription peer;
    other.stack->NetDll_DAzaGetTitleXnAddr(1, &peer.address);
    peer.peerId = other_id;
    peer.xuid = other.users->Xuid(0);
    ASSERT_EQ(self.stack->NetDll_DAzaXnAddrToInAddr(1, &peer.address, &c.sessionInfo.sessionId, &peer.inAddr), 0);
    AppendPeerNode(c.peerList, peer);
    c.peerTable = {2, {0, 1}};
    c.matchStep = 10;
  }
  std::vector<std::vector<uint8_t>> SentToB() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& s : a_->capture->SentTo(A().peerList.At(1)->entry.inAddr, kGameSocketPort)) out.push_back(s.bytes);
    return out;
  }
  // The voice message carrying one chunk of `n` voice bytes of user 0 (they hold 0).
  Wire VoiceMessage(uint16_t n) {
    Wire w;
    w.Header(14, 0xFF).Be64(a_->users->Xuid(0)).Be16(static_cast<uint16_t>(n + 3)).U8(0).Be16(n).Fill(0, n);
    return w;
  }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* a_ = nullptr;
  test::net_title::SessionRig* b_ = nullptr;
  test::net::ScriptedVoiceEngine* voice_ = nullptr;
};

TEST_F(GameSocketTest, DatagramsByteForByte) {
  uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xB0 + i);
  const Wire voice = VoiceMessage(7);

  // A block and 10 bytes of voice payload: 46 bytes with game-data length 18.
  voice_->Frame();
  A().voice.lastFlushMs -= 1000;
  SendInputBlock(A(), block, 16);
  PumpGameSocket(A());
  auto sent = SentToB();
  ASSERT_EQ(sent.size(), 1u);
  Wire both;
  both.Be16(18).U8(1).U8(0).Bytes(block, 16).Bytes(voice.data(), voice.size());
  EXPECT_EQ(sent[0], both.bytes()) << HexDump(sent[0]);
  EXPECT_EQ(sent[0].size(), 46u);
  EXPECT_EQ(a_->hooks.Count("MarkPlayerTalking"), 1u);

  // Voice alone: 28 bytes with game-data length 0 (blocks not running in this frame).
  a_->capture->sent.clear();
  A().socketBlocksActive = 0;
  voice_->Frame();
  A().voice.lastFlushMs -= 1000;
  PumpGameSocket(A());
  sent = SentToB();
  ASSERT_EQ(sent.size(), 1u);
  Wire alone;
  alone.Be16(0).Bytes(voice.data(), voice.size());
  EXPECT_EQ(sent[0], alone.bytes()) << HexDump(sent[0]);

  // A block alone: 20 bytes.
  a_->capture->sent.clear();
  SendInputBlock(A(), block, 16);
  PumpGameSocket(A());
  sent = SentToB();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 20u);
  EXPECT_EQ(rex::LoadBe16(sent[0].data()), 18);

  // The receiver raises the block with the sender's slot.
  world_->events().clear();
  b_->stack->Pump();
  ReceiveGamePackets(B());
  const auto blocks = world_->EventsOf(kEventInputBlock);
  ASSERT_GE(blocks.size(), 1u);
  EXPECT_EQ(blocks.back().record[0], 1);
  EXPECT_EQ(rex::LoadBe16(blocks.back().record.data() + 2), 16);
  EXPECT_EQ(std::memcmp(blocks.back().record.data() + 8, block, 16), 0);
}

TEST_F(GameSocketTest, QueuedBlocksLimitsAndPeersNotReady) {
  std::vector<uint8_t> big(449, 7);
  SendInputBlock(A(), big.data(), 449);
  EXPECT_EQ(A().pendingBlockLength, 0u) << "449 bytes are refused";
  EXPECT_EQ(A().socketBlocksActive, 0);
  SendInputBlock(A(), big.data(), 448);
  EXPECT_EQ(A().pendingBlockLength, 448u);

  // Two blocks before the pump: only the second goes.
  uint8_t first[4] = {1, 1, 1, 1}, second[4] = {2, 2, 2, 2};
  SendInputBlock(A(), first, 4);
  SendInputBlock(A(), second, 4);
  // A third console whose association is still pending gets nothing.
  PeerDescription pending;
  platform::net::XnAddrFields f;
  f.ip = 0xC0000299;
  f.game_port = f.link_port = f.qos_port = 3000;
  pending.address = platform::net::MakeXnAddr(f);
  pending.peerId = 7;
  a_->stack->NetDll_DAzaXnAddrToInAddr(1, &pending.address, &A().sessionInfo.sessionId, &pending.inAddr);
  AppendPeerNode(A().peerList, pending);
  PumpGameSocket(A());
  PumpGameSocket(A());
  EXPECT_EQ(A().peerList.At(2)->entry.connectStatus, platform::net::kConnectPending);
  const auto sent = SentToB();
  ASSERT_EQ(sent.size(), 1u) << "a queued block goes once";
  EXPECT_EQ(sent[0][4], 2);
  EXPECT_TRUE(a_->capture->SentTo(A().peerList.At(2)->entry.inAddr, kGameSocketPort).empty());

  // Blocks running and none queued: nothing at all, voice included.
  a_->capture->sent.clear();
  voice_->Frame();
  A().voice.lastFlushMs -= 1000;
  PumpGameSocket(A());
  EXPECT_TRUE(SentToB().empty());

  // After match play the senders do nothing.
  EndMatchPlay(A());
  EXPECT_EQ(A().matchStep, 11u);
  SendInputBlock(A(), first, 4);
  EXPECT_EQ(A().pendingBlockLength, 0u);
}

// The reader over scripted sockets: what a malformed or foreign datagram does.
TEST_F(GameSocketTest, TheReaderDropsMalformedAndForeignDatagrams) {
  test::net_title::ScriptedSockets scripted;
  SessionPlatform platform = B().platform();
  platform.sockets = &scripted;
  MatchSessionCore c(platform, b_->hooks);
  c.gameSocket = 0x100;
  c.receiveBuffer = memory::OperatorNew(1024);
  c.eventInputBlock = memory::OperatorNew(8);
  for (PeerNode* n = B().peerList.First(); n != nullptr; n = B().peerList.Next(n)) AppendPeerNode(c.peerList, n->entry);
  c.peerTable = {2, {0, 1}};
  const uint32_t from_a = c.peerList.At(1)->entry.inAddr;
  Wire good;
  good.Be16(6).U8(1).U8(0).Fill(9, 4);
  Wire spoofed;
  spoofed.Be16(6).U8(2).U8(0).Fill(9, 4);
  Wire g_one;
  g_one.Be16(1).U8(0);
  Wire g_long;
  g_long.Be16(40).Fill(0, 10);
  Wire too_big;
  too_big.Be16(451).U8(1).U8(0).Fill(0, 449);
  Wire empty_game;
  empty_game.Be16(0);
  scripted.Deliver({0x00}, kGameSocketPort, from_a);
  scripted.Deliver(g_one.bytes(), kGameSocketPort, from_a);
  scripted.Deliver(g_long.bytes(), kGameSocketPort, from_a);
  scripted.Deliver(too_big.bytes(), kGameSocketPort, from_a);
  scripted.Deliver(spoofed.bytes(), kGameSocketPort, from_a);
  scripted.Deliver(empty_game.bytes(), kGameSocketPort, from_a);
  scripted.Deliver(good.bytes(), 1001, from_a);               // another port: dropped, reading goes on
  scripted.Deliver(good.bytes(), kGameSocketPort, 0x0A000001);  // outside the session
  scripted.Deliver(good.bytes(), kGameSocketPort, from_a);
  world_->events().clear();
  ReceiveGamePackets(c);
  const auto blocks = world_->EventsOf(kEventInputBlock);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].record[0], 1);
  EXPECT_TRUE(scripted.inbox.empty());

  // At most 64 datagrams in one frame.
  for (int i = 0; i < 70; ++i) scripted.Deliver(good.bytes(), kGameSocketPort, from_a);
  ReceiveGamePackets(c);
  EXPECT_EQ(scripted.inbox.size(), 6u);
}

TEST(GameDatagram, ReaderTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    size_t block, voice;
  };
  const Case cases[] = {
      {{}, false, 0, 0},         {{0}, false, 0, 0},          {{0, 0}, true, 0, 0},
      {{0, 1, 5}, false, 0, 0},  {{0, 2, 1, 0}, true, 0, 0},  {{0, 4, 1, 0, 7, 7, 9}, true, 2, 1},
      {{0, 5, 1, 0, 7}, false, 0, 0},
  };
  for (const Case& c : cases) {
    GameDatagram d;
    EXPECT_EQ(ParseGameDatagram(rex::ByteView(c.bytes.data(), c.bytes.size()), &d), c.ok) << HexDump(c.bytes);
    if (!c.ok) continue;
    EXPECT_EQ(d.block.size(), c.block);
    EXPECT_EQ(d.voice.size(), c.voice);
  }
}

}  // namespace
}  // namespace title::net
