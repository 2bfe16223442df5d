// Join requests, connection events and lobby messages on a session core whose peer library is
// a recording fake: what is admitted, relayed, acted upon and dropped.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/net/scripted_voice_engine.h"
#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// Drives a session core by queueing raw peer events, pumping them, and reading what the recording
// peer library and the core's own fields show afterwards. The fixture builds a session with one
// local node, in the role of host or client, and tests then join peers through real requests or
// append nodes directly. A peer's number n ties its address, xuid and request connection together
// across the helpers. An event has to be filled in completely before PumpPeerEvents runs, because
// that call is what handles it.
XnAddr ConsoleAddress(uint8_t n) {
  platform::net::XnAddrFields f;
  f.ip = 0xC0000210u + n;
  f.game_port = 2000;
  f.link_port = 2001;
  f.qos_port = 2002;
  f.nonce[0] = n;
  return platform::net::MakeXnAddr(f);
}

// The defaults describe a request a host with room accepts, so a test changes just the field it is
// about. Copying 4 bytes of "Joe" includes the terminator.
PeerRecord Joiner(uint8_t n, uint8_t players = 1, uint8_t logon = 0, uint8_t private_slot = 0) {
  PeerRecord r;
  r.address = ConsoleAddress(n);
  r.versionMagic = kVersionMagic;
  r.logonState = logon;
  r.playerCount = players;
  r.xuid = 0x1000 + n;
  std::memcpy(r.name, "Joe", 4);
  r.privateSlot = private_slot;
  return r;
}

// Measures first so the buffer has exactly the message's size; the stream then writes into it
// without any spare bytes that a parser could read as payload.
std::vector<uint8_t> Serialized(PeerMessage& m) {
  uint32_t size = 0;
  EXPECT_EQ(MeasureMessage(m, &size), 0);
  std::vector<uint8_t> out(size);
  MessageStream s = MakeWriteStream(out.data(), size);
  EXPECT_EQ(SerializeMessage(s, m), 0);
  return out;
}

// An empty list is allowed and gives a roster with count 0, which the admission test uses as a bad
// request.
std::vector<uint8_t> RosterOf(const std::vector<PeerRecord>& records) {
  RosterMessage m;
  m.count = static_cast<uint8_t>(records.size());
  for (size_t i = 0; i < records.size(); ++i) m.records[i] = records[i];
  return Serialized(m);
}

// Returns null only when no message came out. A message of another kind comes back as a default
// roster, so the callers' casts to RosterMessage hold, but they must check the count to know that
// a roster was read.
std::unique_ptr<PeerMessage> Parse(const std::vector<uint8_t>& bytes) {
  int32_t r = 0;
  OwnedMessage m = ReadMessage(bytes.data(), static_cast<uint32_t>(bytes.size()), &r);
  EXPECT_EQ(r, 0);
  if (!m) return nullptr;
  // A host-heap copy, so the title heaps are left as they were.
  auto copy = std::make_unique<RosterMessage>();
  if (m->Kind() == MessageKind::kRoster) *copy = static_cast<RosterMessage&>(*m);
  return copy;
}

// A session core whose peer library records everything, in the state of a host's (or a
// client's) lobby with a system-link Live session of eight slots.
class LobbyTrafficTest : public memory::MemoryTest {
 protected:
  // The heaps must be up before the world is built. The rig pointer is borrowed from world_, which
  // owns it.
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    rig_ = &world_->Add("Hana", true);
  }
  void TearDown() override {
    // The session is closed while the core still exists; core() reaches through rig_ into the
    // world that the next line destroys, and the memory fixture goes last.
    CloseMatchSession(core());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }
  test::net_title::RecordingPeers& peers() { return *rig_->recording; }

  // Sets up a lobby directly, without passing through the earlier steps. The own node takes id 0
  // and nextPeerId starts at 1, so the first two joiners become 1 and 2. The live session is
  // created with eight slots whatever `slots` says, so smaller limits in a test come from
  // matchSettings. A failed ASSERT here leaves only this helper, not the calling test.
  void Become(bool host, uint8_t slots, uint8_t extra = 0, uint8_t private_request = 0) {
    SessionWorld::SetMatchSettings(core(), host, true, slots, extra);
    core().matchSettings[kMsPrivateSlots] = private_request;
    ASSERT_EQ(InitMatchSession(core()), 0);
    core().isHost = host ? 1 : 0;
    PeerDescription own;
    rig_->stack->NetDll_DAzaGetTitleXnAddr(1, &own.address);
    own.playerCount = 1;
    own.versionMagic = kVersionMagic;
    own.xuid = rig_->users->Xuid(0);
    own.linkIndex = 0xFFFFFFFFu;
    own.peerId = 0;
    AppendPeerNode(core().peerList, own);
    core().nextPeerId = 1;
    core().livePlayerCount = 1;
    uint64_t nonce = 0;
    platform::xam::XSessionInfo info;
    ASSERT_EQ(rig_->sessions->CreateOnlineSession(host ? 0x21 : 0x20, 0, 8, 0, &nonce, &info, nullptr, &core().liveSession),
              0u);
    core().sessionInfo.sessionId = info.session_id;
    ASSERT_EQ(AddLocalUserToLiveSession(core()), 0);
    core().matchStep = 4;
    // The top entry depends on the role: 3 for a host, 6 for a client. Tests that begin in the
    // middle of a connect replace the whole stack afterwards.
    core().stateStack = {0, 2, static_cast<uint32_t>(host ? 3 : 6)};
  }

  // A join request of `record` on connection 0x300 + n; the answer the host gave (nullptr: none).
  const test::net_title::RecordingPeers::Answer* Request(uint8_t n, const PeerRecord& record) {
    return RequestBytes(n, RosterOf({record}));
  }
  // Compares the number of answers before and after the pump, so an older answer is not mistaken
  // for this one. The result points into the recorder's list and must be read before that list is
  // cleared.
  const test::net_title::RecordingPeers::Answer* RequestBytes(uint8_t n, const std::vector<uint8_t>& payload) {
    const size_t before = peers().answers.size();
    peers().Queue(platform::net::kPeerEventRequest, payload).connection = 0x300u + n;
    PumpPeerEvents(core());
    return peers().answers.size() > before ? &peers().answers.back() : nullptr;
  }
  // Refusals carry a four-byte big-endian code, so the bytes 0, 0, 0, 3 give 3. Zero stands for an
  // acceptance, no answer or a payload of another size alike; a test that needs an admission has
  // to look at `accepted` itself.
  static uint32_t CodeOf(const test::net_title::RecordingPeers::Answer* a) {
    if (a == nullptr || a->accepted || a->bytes.size() != 4) return 0;
    return rex::LoadBe32(a->bytes.data());
  }

  // A message on the connection of a peer (a node added with `connection`).
  void Deliver(uint32_t connection, PeerMessage& m) {
    peers().Queue(platform::net::kPeerEventMessage, Serialized(m)).connection = connection;
    PumpPeerEvents(core());
  }
  // Appends the node without a join, so neither nextPeerId nor livePlayerCount moves. The
  // connection is also marked connected in the recorder, which otherwise knows nothing of it.
  PeerNode* AddPeer(uint8_t n, uint32_t peer_id, uint32_t connection) {
    PeerDescription d;
    d.address = ConsoleAddress(n);
    d.peerId = peer_id;
    d.connection = connection;
    d.playerCount = 1;
    d.xuid = 0x1000 + n;
    peers().states[connection] = platform::net::kPeerStateConnected;
    return AppendPeerNode(core().peerList, d);
  }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

// Runs joins in order against a fresh host per case, since a later answer depends on who was
// admitted earlier. The refusal codes seen are 1 for no room, 2 for a console that is not host, 3
// for a bad request and 4 for the logon state.
TEST_F(LobbyTrafficTest, AdmissionAsATable) {
  struct Join {
    PeerRecord record;
    uint32_t code;  // 0 = admitted
  };
  struct Case {
    const char* what;
    uint8_t slots, extra, private_request;
    uint32_t step;
    std::vector<Join> joins;
  };
  // The host's own player counts. In 10 slots, 1 + 4 + 3 reaches the limit of 8, so one more is
  // refused. With 3 slots, 1 extra and 1 private, the host and two joiners fill the three open
  // places; the third ordinary joiner gets 1, yet the one with the private flag still fits. Five
  // players in 8 slots would make 6, so code 3 there is about the request's player count and not
  // about room.
  const Case cases[] = {
      {"2 slots: one player fits", 2, 0, 0, 4, {{Joiner(1, 1), 0}}},
      {"2 slots: two players do not", 2, 0, 0, 4, {{Joiner(1, 2), 1}}},
      {"10 slots hold 8 players at most", 10, 0, 0, 4, {{Joiner(1, 4), 0}, {Joiner(2, 3), 0}, {Joiner(3, 1), 1}}},
      {"capacity 4 with a private slot", 3, 1, 1, 4,
       {{Joiner(1), 0}, {Joiner(2), 0}, {Joiner(3), 1}, {Joiner(4, 1, 0, 1), 0}}},
      {"logon state 3 in 4 slots", 4, 0, 0, 4, {{Joiner(1, 1, 3), 4}}},
      {"logon state 3 in 2 slots", 2, 0, 0, 4, {{Joiner(1, 1, 3), 0}}},
      {"step 7 takes no one", 4, 0, 0, 7, {{Joiner(1), 3}}},
      {"step 18 admits", 4, 0, 0, 18, {{Joiner(1), 0}}},
      {"no players", 4, 0, 0, 4, {{Joiner(1, 0), 3}}},
      {"five players", 8, 0, 0, 4, {{Joiner(1, 5), 3}}},
      {"a private-slot flag of 2", 4, 0, 0, 4, {{Joiner(1, 1, 0, 2), 3}}},
      {"an address already in the session", 4, 0, 0, 4, {{Joiner(1), 0}, {Joiner(1), 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseMatchSession(core());
    peers().answers.clear();
    Become(true, c.slots, c.extra, c.private_request);
    // Become leaves the step at 4, so the case's own step has to be set after it.
    core().matchStep = c.step;
    uint8_t n = 0;
    for (const Join& j : c.joins) {
      // The connection number rises with n while the address comes from the record, so the
      // duplicate-address case arrives on two different connections.
      const auto* answer = Request(++n, j.record);
      ASSERT_NE(answer, nullptr);
      if (j.code == 0) {
        EXPECT_TRUE(answer->accepted) << "join " << int(n) << " refused with " << CodeOf(answer);
        // A joiner admitted at step 18 is also marked to continue; the newest node is the last in
        // the list.
        if (c.step == 18) {
          EXPECT_NE(core().peerList.Last()->entry.peerFlags & kPeerContinue, 0);
        }
      } else {
        EXPECT_EQ(CodeOf(answer), j.code) << "join " << int(n);
      }
    }
  }
  // A wrong version, another kind and unreadable bytes are bad requests; a client refuses all.
  CloseMatchSession(core());
  Become(true, 4);
  PeerRecord wrong = Joiner(1);
  wrong.versionMagic = 1;
  EXPECT_EQ(CodeOf(Request(1, wrong)), 3u);
  ReadyMessage ready;
  EXPECT_EQ(CodeOf(RequestBytes(2, Serialized(ready))), 3u);
  EXPECT_EQ(CodeOf(RequestBytes(3, {0, 0, 1, 2})), 3u);
  EXPECT_EQ(CodeOf(RequestBytes(4, RosterOf({}))), 3u);
  // Only the role flag changes; the lobby and its free slots stay, so the 2 that follows can come
  // from nothing but the role.
  core().isHost = 0;
  EXPECT_EQ(CodeOf(Request(5, Joiner(5))), 2u);
  // Unreadable bytes give 3 even on a client, which shows that a payload that cannot be read is
  // reported ahead of the role.
  EXPECT_EQ(CodeOf(RequestBytes(6, {0xFF})), 3u);
  // None of the refused requests may have left a node, so just the own one remains.
  EXPECT_EQ(core().peerList.count(), 1u);
}

// The joiner comes first in the reply because a client treats record 0 as itself; the nodes
// already present follow in list order.
TEST_F(LobbyTrafficTest, TheAcceptReplyListsTheJoinerThenEveryNodeAndTheOthersHearOfIt) {
  Become(true, 4);
  // Gives the 28 settings bytes distinct values, so a shifted or shortened copy shows at either
  // end: the first is 0xA0, the last 0xA0 + 27 = 0xBB.
  for (int i = 0; i < 28; ++i) core().matchSettings[i] = static_cast<uint8_t>(0xA0 + i);
  // The fill has overwritten the slot count too, and both joins below are to be admitted against
  // 4.
  core().matchSettings[kMsSlotCount] = 4;
  ASSERT_NE(Request(1, Joiner(1)), nullptr);
  const auto* second = Request(2, Joiner(2));
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->accepted);
  auto reply = Parse(second->bytes);
  ASSERT_NE(reply, nullptr);
  const auto& roster = static_cast<RosterMessage&>(*reply);
  ASSERT_EQ(roster.count, 3);
  EXPECT_EQ(std::memcmp(roster.records[0].address.bytes, ConsoleAddress(2).bytes, 36), 0) << "the joiner first";
  EXPECT_EQ(roster.records[0].peerId, 2u);
  EXPECT_EQ(roster.records[1].peerId, 0u) << "then the host";
  EXPECT_EQ(roster.records[2].peerId, 1u) << "consecutive ids";
  EXPECT_EQ(roster.settings[0], 0xA0);
  EXPECT_EQ(roster.settings[27], 0xA0 + 27);
  // The newcomer notice went to the first joiner only.
  ASSERT_FALSE(peers().sends.empty());
  // The last send belongs to the second join. At that time the first joiner, on 0x301, is the one
  // other console to tell, and the notice holds the newcomer's record alone.
  const auto& notice = peers().sends.back();
  EXPECT_EQ(notice.connection, 0x301u);
  auto told = Parse(notice.bytes);
  EXPECT_EQ(static_cast<RosterMessage&>(*told).count, 1);
  EXPECT_EQ(static_cast<RosterMessage&>(*told).records[0].peerId, 2u);
  // One local player plus two joiners of one player each.
  EXPECT_EQ(core().livePlayerCount, 3u);
  EXPECT_EQ(core().peerList.At(2)->entry.connection, 0x302u);
}

// Three records meet two existing nodes: record 0 updates the own node, record 1 fills the blank
// host node, and record 2 is appended, which gives three nodes and not five.
TEST_F(LobbyTrafficTest, AClientTakesTheAcceptReplyRefreshingItselfFillingTheHostAndAppendingTheRest) {
  Become(false, 4);
  core().stateStack = {0, 2, 5};
  // A value the reply does not contain, so the later check for 3 proves that the id was replaced.
  core().peerList.First()->entry.peerId = 99;
  AppendPeerNode(core().peerList, PeerDescription{});  // the host's node, as the connect made it
  core().peerList.At(1)->entry.connection = 0x400;
  PeerRecord me = Joiner(0);
  me.address = core().peerList.First()->entry.address;
  me.peerId = 3;
  me.peerIdCopy = 3;
  // The own node has no stamp set, so 5 counts as newer and lets the counters through.
  me.countersStamp = 5;
  me.counters[0] = 0x77;
  PeerRecord host = Joiner(1);
  host.peerId = 0;
  PeerRecord other = Joiner(2);
  other.peerId = 1;
  RosterMessage reply;
  reply.count = 3;
  reply.records[0] = me;
  reply.records[1] = host;
  reply.records[2] = other;
  reply.settings[kMsGameMode] = 1;
  reply.settings[kMsOptions] = 9;
  auto& event = peers().Queue(platform::net::kPeerEventConnection, Serialized(reply));
  event.sub_kind = platform::net::kPeerConnected;
  event.connection = 0x400;
  PumpPeerEvents(core());
  ASSERT_EQ(core().peerList.count(), 3u);
  const auto& own = core().peerList.First()->entry;
  EXPECT_EQ(own.peerId, 3u) << "the own node takes its id from record 0";
  // The first counter byte, 0x77, ends up as the top byte of rankValue.
  EXPECT_EQ(own.counters.rankValue >> 24, 0x77) << "and its counters, their stamp being newer";
  const auto& h = core().peerList.At(1)->entry;
  EXPECT_EQ(std::memcmp(h.address.bytes, ConsoleAddress(1).bytes, 36), 0);
  EXPECT_EQ(h.connection, 0x400u);
  EXPECT_EQ(core().peerList.At(2)->entry.peerId, 1u);
  EXPECT_EQ(core().sessionSettings.gameMode, 1);
  EXPECT_EQ(core().sessionSettings.options[0], 9);
  // The connect finished: the top of the stack goes from 5 to 6, the value a client's lobby has in
  // Become.
  EXPECT_EQ(core().stateStack.back(), 6u);
  EXPECT_EQ(core().matchStep, 3u);
}

// Messages arrive from B on 0x201, and each case lists the connections that must receive a copy,
// in order. A list that is too long fails as well as one that is too short.
TEST_F(LobbyTrafficTest, TheHostRelaysAndForwardsByKind) {
  Become(true, 4);
  PeerNode* b = AddPeer(1, 1, 0x201);
  PeerNode* c = AddPeer(2, 2, 0x202);
  // This peer separates the two relay rules: a state block reaches it because it is connected, an
  // input block does not because the table lacks its id.
  AddPeer(3, 3, 0x203);  // not in the table
  core().peerTable = {2, {1, 2}};
  struct Case {
    const char* what;
    // A factory rather than a ready message: the table is filled from an initializer list, which
    // copies its elements, and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<PeerMessage>()> make;
    std::vector<uint32_t> sent_to;  // connections, in order
    uint32_t target;
    uint32_t channel;  // the event raised, 0 none
  };
  const Case cases[] = {
      {"a state block is relayed to all but the sender on the blocks channel",
       [] {
         auto m = std::make_unique<StateBlockMessage>();
         m->peerIndex = 1;
         m->length = 4;
         return m;
       },
       {0x202, 0x203}, kTargetPeers, 11},
      {"an input block goes to the other table peers only",
       [] {
         auto m = std::make_unique<InputBlockMessage>();
         m->peerIndex = 1;
         m->length = 16;
         return m;
       },
       {0x202}, kTargetPeers, 10},
      {"an input block of slot 0 is nothing",
       [] { return std::make_unique<InputBlockMessage>(); }, {}, 0, 0},
      {"player information is relayed on the consoles' channel",
       [] {
         auto m = std::make_unique<PlayerInfoMessage>();
         m->address = ConsoleAddress(1);
         m->playerSlot = 0;
         m->info[5] = 0x55;
         return m;
       },
       {0x202, 0x203}, kTargetConsoles, 0},
      {"an acknowledgement for C is passed on to C",
       [] {
         auto m = std::make_unique<FrameDataAckMessage>();
         m->address = ConsoleAddress(2);
         return m;
       },
       {0x202}, kTargetConsoles, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    peers().sends.clear();
    // Both logs are emptied per case, or the exact comparisons below would count the previous
    // case's traffic.
    world_->events().clear();
    auto m = k.make();
    Deliver(0x201, *m);
    std::vector<uint32_t> to;
    for (const auto& s : peers().sends) {
      to.push_back(s.connection);
      EXPECT_EQ(s.target, k.target);
    }
    EXPECT_EQ(to, k.sent_to);
    if (k.channel != 0) {
      ASSERT_EQ(world_->EventsOf(k.channel).size(), 1u);
      // Block slots start at 1: B's id is first in the table, so its blocks carry 1, and a block
      // with 0 names nobody. The playerSlot of player information starts at 0 instead.
      EXPECT_EQ(world_->EventsOf(k.channel)[0].record[0], 1) << "the sender's slot";
    } else {
      EXPECT_TRUE(world_->EventsOf(10).empty() && world_->EventsOf(11).empty());
    }
  }
  // The player information case marked its sender as informed; C, which only received relays,
  // keeps clear flags.
  EXPECT_NE(b->entry.peerFlags & kPeerInformed, 0);
  EXPECT_EQ(core().slotData[0][5], 0x55) << "the sender's own slot";
  EXPECT_EQ(c->entry.peerFlags, 0);
}

// Each message here claims something that does not belong to the connection it arrives on, or
// cannot be accepted as it stands. Several are followed by the same message with the sender's own
// identity, which shows that the claim alone caused the drop.
TEST_F(LobbyTrafficTest, HostileMessagesAreDroppedAndLeaveTheStateAlone) {
  Become(true, 4);
  PeerNode* b = AddPeer(1, 1, 0x201);
  PeerNode* c = AddPeer(2, 2, 0x202);
  core().peerTable = {2, {1, 2}};
  core().matchStep = 5;
  // The pointer is about to be overwritten, so the reference to the old engine is given up first.
  // The local `engine` is kept just to read what was received.
  if (core().voice.engine != nullptr) core().voice.engine->Release();
  auto engine = new test::net::ScriptedVoiceEngine(0);
  core().voice.engine = engine;

  MatchStartMessage start;
  start.count = 1;
  Deliver(0x201, start);
  EXPECT_EQ(core().matchStep, 5u) << "a client's start roster";

  PlayerStatusMessage status;
  status.address = ConsoleAddress(2);
  // The largest possible stamp is newer than anything stored, so only the address rule can keep it
  // from being taken.
  status.time = ~uint64_t{0};
  status.relayRequest = 1;
  peers().sends.clear();
  Deliver(0x201, status);
  EXPECT_EQ(c->entry.countersStamp, 0u) << "a stamp for another console";
  EXPECT_TRUE(peers().sends.empty());

  std::vector<uint8_t> table = {3, 0, 0, 0, 0, 0, 255};
  // The buffer really holds 255 ids of 4 bytes after 7 bytes, 1027 in total, so the drop is due to
  // the count and not to missing data.
  table.resize(7 + 4 * 255, 0);
  peers().Queue(platform::net::kPeerEventMessage, table).connection = 0x201;
  PumpPeerEvents(core());
  EXPECT_EQ(core().peerTable.count, 2u) << "a peer table of 255 ids";

  VoiceDataMessage voice;
  voice.userId = c->entry.xuid;
  voice.length = 6;
  voice.data[2] = 3;
  Deliver(0x201, voice);
  EXPECT_TRUE(engine->received().empty()) << "voice claiming another player";
  // Just the user id changes between the two deliveries; length and data stay the same.
  voice.userId = b->entry.xuid;
  Deliver(0x201, voice);
  EXPECT_EQ(engine->received().count(b->entry.xuid), 1u) << "the sender's own voice is played";

  InputBlockMessage spoof;
  spoof.peerIndex = 2;
  spoof.length = 4;
  world_->events().clear();
  Deliver(0x201, spoof);
  EXPECT_TRUE(world_->EventsOf(10).empty()) << "an input block in another's slot";

  PlayerInfoMessage info;
  info.address = ConsoleAddress(1);
  // The address is the sender's own and passes, but slot 1 is C's place in the table; B's is 0.
  // Address and slot both have to match the sender.
  info.playerSlot = 1;
  info.info[0] = 0x99;
  Deliver(0x201, info);
  EXPECT_EQ(core().slotData[1][0], 0) << "player information for another's slot";

  // Ready, continue and table acknowledgements that name another console change none of its
  // flags; named by their sender they do.
  ReadyMessage ready;
  ControlMessage control;
  PeerTableAckMessage ack;
  // The three kinds share the base that holds the address, so one loop can send each from B while
  // naming C.
  for (AddressMessage* m : {static_cast<AddressMessage*>(&ready), static_cast<AddressMessage*>(&control),
                            static_cast<AddressMessage*>(&ack)}) {
    const uint32_t flags_before = c->entry.peerFlags;
    m->address = ConsoleAddress(2);
    Deliver(0x201, *m);
    EXPECT_EQ(c->entry.peerFlags, flags_before) << "kind " << int{m->kind} << " naming another console";
  }
  ready.address = ConsoleAddress(1);
  Deliver(0x201, ready);
  EXPECT_NE(b->entry.peerFlags & kPeerArbitrated, 0u) << "the sender's own ready";

  // A message on a connection no node has.
  peers().sends.clear();
  StateBlockMessage block;
  block.peerIndex = 1;
  // From 0x201 a block with this index is relayed, so an empty send list here comes from the
  // unknown connection.
  Deliver(0x999, block);
  EXPECT_TRUE(peers().sends.empty());
}

// In the accept reply a client takes its own id from record 0. A roster that comes later as a
// plain message must not do that: the id stays 0 instead of becoming 42, and no node is added.
TEST_F(LobbyTrafficTest, AClientIgnoresRostersNamingItselfAndMessagesNotFromItsHost) {
  Become(false, 4);
  PeerNode* host = AddPeer(1, 0, 0x201);
  AddPeer(2, 5, 0x202);  // not a connection a client has, but it tests the rule
  const XnAddr own_address = core().peerList.First()->entry.address;
  PeerRecord me = Joiner(0);
  me.address = own_address;
  me.peerId = 42;
  RosterMessage roster;
  roster.count = 1;
  roster.records[0] = me;
  Deliver(0x201, roster);
  EXPECT_EQ(core().peerList.First()->entry.peerId, 0u);
  EXPECT_EQ(core().peerList.count(), 3u);

  SessionNonceMessage nonce;
  nonce.nonce = 77;
  // The same nonce goes first over the other peer's connection and then over the host's, so the
  // sender is the only difference.
  Deliver(0x202, nonce);
  EXPECT_EQ(core().sessionNonce, 0u) << "only the host's connection counts";
  Deliver(host->entry.connection, nonce);
  EXPECT_EQ(core().sessionNonce, 77u);
}

// Whether a lost peer's node stays depends on the ranked setting and the step. At step 12 of a
// ranked match it is kept and flagged, the step moves to 13 and the timer is set to 600; at step
// 15 it is removed and the step stays.
TEST_F(LobbyTrafficTest, LossesKeepOrRemoveTheNode) {
  struct Case {
    const char* what;
    bool host;
    bool ranked;
    uint32_t step;
    bool kept;
    uint32_t step_after;
    bool event13;
  };
  const Case cases[] = {
      {"ranked, step 12: kept for the statistics", true, true, 12, true, 13, false},
      {"ranked, step 15: removed", true, true, 15, false, 15, false},
      {"unranked, step 10: removed with event 13", true, false, 10, false, 10, true},
      {"unranked, step 4: removed without an event", true, false, 4, false, 4, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CloseMatchSession(core());
    peers().sends.clear();
    Become(k.host, 4);
    // Become has set up a system-link lobby, and these cases are about online matches, so the flag
    // is cleared after it.
    core().matchSettings[kMsLan] = 0;
    core().matchSettings[kMsRanked] = k.ranked ? 1 : 0;
    AddPeer(1, 1, 0x201);
    AddPeer(2, 2, 0x202);
    // Id 1 is the second entry, so event 13 must report place 2: the place in the table, not the
    // peer's id.
    core().peerTable = {2, {0, 1}};
    core().matchStep = k.step;
    world_->events().clear();
    auto& event = peers().Queue(platform::net::kPeerEventConnection);
    event.sub_kind = platform::net::kPeerLost;
    event.connection = 0x201;
    // The context is taken while the node is still in the list; handling the loss may remove it.
    event.context = PeerNodeContext(core(), core().peerList.At(1));
    PumpPeerEvents(core());
    EXPECT_EQ(peers().Outstanding(), 0u) << "the event is released";
    EXPECT_EQ(core().peerList.count(), k.kept ? 3u : 2u);
    if (k.kept) {
      EXPECT_NE(core().peerList.At(1)->entry.peerFlags & kPeerLeftKept, 0);
      EXPECT_EQ(core().stepTimer, 600u);
    }
    EXPECT_EQ(core().matchStep, k.step_after);
    EXPECT_EQ(world_->EventsOf(13).size(), k.event13 ? 1u : 0u);
    if (k.event13) {
      EXPECT_EQ(world_->EventsOf(13)[0].record[0], 2) << "its 1-based table place";
    }
    ASSERT_FALSE(peers().sends.empty()) << "the host tells the others";
    // The notice goes to the remaining peer, not to the connection that was lost.
    EXPECT_EQ(peers().sends.back().connection, 0x202u);
  }

  // A client that loses its host in its lobby: reason 8, leaving.
  CloseMatchSession(core());
  Become(false, 2);
  AddPeer(1, 0, 0x201);
  auto& event = peers().Queue(platform::net::kPeerEventConnection);
  event.sub_kind = platform::net::kPeerLost;
  event.connection = 0x201;
  event.context = PeerNodeContext(core(), core().peerList.At(1));
  PumpPeerEvents(core());
  EXPECT_EQ(core().hostLost, 1);
  EXPECT_EQ(core().endReason, 8u);
  EXPECT_EQ(core().stateStack.back(), 7u);
  EXPECT_EQ(core().peerList.count(), 1u);

  // A loss naming a node that has left changes nothing.
  auto& stale = peers().Queue(platform::net::kPeerEventConnection);
  // The node behind this connection and context was removed by the loss above, so a second report
  // must find nothing and leave the own node in place.
  stale.sub_kind = platform::net::kPeerLost;
  stale.connection = 0x201;
  stale.context = 2;
  PumpPeerEvents(core());
  EXPECT_EQ(core().peerList.count(), 1u);
}

// The refusal code in the payload is not the end reason but is mapped to one: 1 becomes 2, 2
// becomes 1 and 4 becomes 9. An empty payload also ends with 1, so only the trace text tells it
// from "does not host".
TEST_F(LobbyTrafficTest, RefusedConnectsEndWithTheirReasons) {
  struct Case {
    std::vector<uint8_t> payload;
    uint32_t reason;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 2, "full"},
      {{0, 0, 0, 2}, 1, "does not host"},
      {{0, 0, 0, 4}, 9, "online profile"},
      {{}, 1, "failed"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    CloseMatchSession(core());
    Become(false, 2);
    // Puts the client in the middle of a connect; a refusal must bring the top of the stack to 1.
    core().stateStack = {0, 2, 5};
    auto& event = peers().Queue(platform::net::kPeerEventConnection, k.payload);
    event.sub_kind = platform::net::kPeerRefused;
    event.result = static_cast<int32_t>(0x807A1004u);
    PumpPeerEvents(core());
    EXPECT_EQ(core().endReason, k.reason);
    EXPECT_EQ(core().stateStack.back(), 1u);
    const std::string trace = TraceTextUtf8(core());
    EXPECT_NE(trace.find(k.text), std::string::npos) << trace;
    // The event's result code has to appear in the trace too, as lower-case hex without a prefix.
    EXPECT_NE(trace.find("807a1004"), std::string::npos) << trace;
  }
}

// Connecting appends a node for the host, and a failed open must take it away again; otherwise the
// retry would end with three nodes instead of two.
TEST_F(LobbyTrafficTest, AFailedConnectLeavesNoHostNode) {
  Become(false, 2);
  core().sessionInfo.hostAddress = ConsoleAddress(9);
  peers().open_result = platform::net::kPeerErrorRefused;
  EXPECT_LT(ConnectToPeer(core()), 0);
  EXPECT_EQ(core().peerList.count(), 1u) << "no ghost node stays behind";
  peers().open_result = 0;
  EXPECT_EQ(ConnectToPeer(core()), 0);
  EXPECT_EQ(core().peerList.count(), 2u);
  // Two attempts were made but one open is recorded, the one that succeeded. Its payload is a
  // roster with a single record, the form a host expects as a join request.
  ASSERT_EQ(peers().opens.size(), 1u);
  auto request = Parse(peers().opens[0].payload);
  EXPECT_EQ(static_cast<RosterMessage&>(*request).count, 1);
  EXPECT_EQ(peers().opens[0].address.port, kPeerLinkPort);
  EXPECT_EQ(rig_->hooks.Count("NotifyWaitStarted"), 1u);
}

}  // namespace
}  // namespace title::net
