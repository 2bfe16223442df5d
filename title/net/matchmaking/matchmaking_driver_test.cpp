// The matchmaking driver: two sessions through whole matches on the fake network (LAN and
// online, ranked and not), on real loopback sockets, and single steps on a recording peer link.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_backend.h"
#include "rex/base/byte_order.h"
#include "testing/net/net_test_util.h"
#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "title/net/net.h"

namespace title::net {
namespace {

using test::net_title::ScriptedLobbyHooks;
using test::net_title::SessionWorld;

// Drives the matchmaking steps in two ways. PlayLanQuickMatch takes two consoles through a whole
// match using whatever frame loop its caller passes in, so the fake network and the real sockets
// share one script. DriverTest supplies that loop from a SessionWorld of two rigs, while
// DriverStepTest writes step, flags, peer table and state stack into one core by hand and calls
// RunMatchmaking directly. Scripted hooks stand in for the player's choices, and the checks read
// steps, end reasons, state stacks, events and sends.
std::vector<uint32_t> Stack(const MatchSessionCore& c) { return {c.stateStack.begin(), c.stateStack.end()}; }

// Borrowed pointers, so that the shared script works with a world's rigs as well as with the
// socket test's own sides. Whoever passes them in keeps the objects alive.
struct Console {
  MatchSessionCore* core;
  ScriptedLobbyHooks* hooks;
};

// A LAN quick match from state 0: the client finds the host by its beacon and joins; the host
// starts the match; both play (step 10), end it (11 to 18) and go back to the lobby.
void PlayLanQuickMatch(const std::function<bool(const std::function<bool()>&, int)>& frames_until, Console host,
                       Console client, int limit) {
  MatchSessionCore& h = *host.core;
  MatchSessionCore& c = *client.core;
  SessionWorld::SetMatchSettings(h, true, true, 2);
  SessionWorld::SetMatchSettings(c, false, true, 2);
  // Only the client is a quick match: it has to join by itself, while the host simply opens its
  // lobby.
  c.matchSettings[kMsQuickMatch] = 1;
  // A fatal assertion in this function returns from this function only; the calling test carries
  // on with its own checks.
  ASSERT_EQ(InitMatchSession(h), 0);
  ASSERT_TRUE(frames_until([&] { return TopSessionState(h) == 3; }, limit));
  // The client's quick match takes what its first probe finds: it starts once the host's
  // lobby is open.
  ASSERT_EQ(InitMatchSession(c), 0);
  // Waits for both ends of the join, since the host may list the client in a different frame from
  // the one in which the client enters its lobby.
  ASSERT_TRUE(frames_until([&] { return TopSessionState(c) == 6 && h.peerList.count() == 2 && c.matchStep == 4; }, limit))
      << "client stack " << testing::PrintToString(Stack(c)) << " step " << c.matchStep << " trace "
      << TraceTextUtf8(c);
  EXPECT_EQ(h.matchStep, 4u);
  EXPECT_EQ(client.hooks->Count("NotifyJoinedLobby"), 1u);
  EXPECT_EQ(host.hooks->Count("NotifyHostLobbyOpen"), 1u);

  // From here the host's poll answers 1, which makes Lobby send the peer table and begin the
  // handshake.
  host.hooks->Set("PollLobbyStart", 1);
  ASSERT_TRUE(frames_until([&] { return h.matchStep == 10 && c.matchStep == 10; }, limit))
      << "steps " << h.matchStep << " " << c.matchStep << " traces " << TraceTextUtf8(h) << " / " << TraceTextUtf8(c);
  EXPECT_EQ(h.peerTable.count, 2u);
  // Both consoles must hold the same ids in the same order, because a player's index in the roster
  // is the place in this table.
  EXPECT_EQ(c.peerTable.ids[0], h.peerTable.ids[0]);
  EXPECT_EQ(c.peerTable.ids[1], h.peerTable.ids[1]);
  EXPECT_EQ(host.hooks->Count("NotifyMatchOutcome 1"), 1u);
  EXPECT_EQ(client.hooks->Count("NotifyMatchOutcome 1"), 1u);

  // Each console ends its own play, so the script has to do it on both.
  EndMatchPlay(h);
  EndMatchPlay(c);
  ASSERT_TRUE(frames_until([&] { return h.matchStep == 18 && c.matchStep == 18; }, limit))
      << "steps " << h.matchStep << " " << c.matchStep;
  // Both have to ask to continue: step 18 returns to the lobby only when the continuing count
  // equals the live players, here 2 of 2.
  SendControlMessage(h);
  SendControlMessage(c);
  ASSERT_TRUE(frames_until([&] { return h.matchStep == 4 && c.matchStep == 4; }, limit))
      << "steps " << h.matchStep << " " << c.matchStep;
  // The table is empty again after the return, so the next start assigns a new one.
  EXPECT_EQ(h.peerTable.count, 0u);
  EXPECT_EQ(TopSessionState(h), 3);
  EXPECT_EQ(TopSessionState(c), 6);
  EXPECT_EQ(client.hooks->Count("NotifyReturnedToLobby"), 1u);
}

// Whole matches between two consoles in one SessionWorld. A test calls Pair to build the world;
// one that does not leaves world_ null, which TearDown allows for.
class DriverTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
  }
  void TearDown() override {
    // The traffic is printed before the world goes away, and only for a failed test.
    if (world_ && HasFailure()) std::cout << world_->TrafficLog();
    if (world_) {
      // The sessions are closed while the world they run on still exists; the memory manager,
      // which the base class looks after, goes last.
      for (size_t i = 0; i < world_->size(); ++i) CloseMatchSession(*world_->rig(i).core);
    }
    world_.reset();
    MemoryTest::TearDown();
  }
  // The host is added first, which makes it rig 0 in the recorded events. Its pointer is kept
  // across the second Add, so the world must not move its rigs.
  void Pair(bool online) {
    world_ = std::make_unique<SessionWorld>(online);
    host_ = &world_->Add("Hana");
    client_ = &world_->Add("Kai");
  }
  // The returned function captures this fixture and must not outlive it.
  std::function<bool(const std::function<bool()>&, int)> Frames() {
    return [this](const std::function<bool()>& done, int limit) { return world_->FramesUntil(done, limit); };
  }
  MatchSessionCore& H() { return *host_->core; }
  MatchSessionCore& C() { return *client_->core; }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* host_ = nullptr;
  test::net_title::SessionRig* client_ = nullptr;
};

TEST_F(DriverTest, ALanQuickMatchFromTheFirstStateToPlayAndBackToTheLobby) {
  Pair(false);
  PlayLanQuickMatch(Frames(), {&H(), &host_->hooks}, {&C(), &client_->hooks}, 600);
  // The start roster went to both consoles in the game flow's layout.
  const auto rosters = world_->EventsOf(kEventStartRoster);
  ASSERT_EQ(rosters.size(), 2u);
  for (const auto& e : rosters) {
    EXPECT_EQ(e.record[0], 2) << "two players";
    const uint8_t own = e.record[1];
    // The host is place 0 and the client place 1, so the own index equals the rig number.
    EXPECT_EQ(own, e.rig == 0 ? 0 : 1) << "the own index in table order";
    // The name stands behind the 8-byte header and the 8-byte XUID, at offset 16; the second
    // player's is one item later, at 176.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.record.data() + 8 + 8)), "Hana");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.record.data() + 8 + 160 + 8)), "Kai");
  }
  // One event from each console.
  EXPECT_EQ(world_->EventsOf(kEventSessionEnded).size(), 2u);
}

TEST_F(DriverTest, AnOnlineCustomSearchFindsTheHostThroughTheRegistry) {
  Pair(true);
  SessionWorld::SetMatchSettings(H(), true, false, 2);
  SessionWorld::SetMatchSettings(C(), false, false, 2);
  ASSERT_EQ(InitMatchSession(H()), 0);
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(H()) == 3; }, 100)) << TraceTextUtf8(H());
  ASSERT_EQ(InitMatchSession(C()), 0);
  // Waits for the QoS lookup as well as for a result, so that the list is complete before its
  // first entry is checked.
  ASSERT_TRUE(world_->FramesUntil([&] { return !C().searchResults.empty() && C().qosLookupDone != 0; }, 300));
  EXPECT_EQ(std::u16string(C().searchResults[0].hostName), u"Hana");
  EXPECT_EQ(client_->hooks.Count("NotifySearchListOpen"), 1u);
  // Scripted only now, so the client cannot leave the list before the checks above have seen it.
  client_->hooks.Set("PickSearchResult", 0);
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(C()) == 6 && C().matchStep == 4; }, 300))
      << testing::PrintToString(Stack(C())) << " " << TraceTextUtf8(C());
  EXPECT_EQ(H().peerList.count(), 2u);
  EXPECT_EQ(H().livePlayerCount, 2u);
}

TEST_F(DriverTest, ARankedMatchSendsTheNonceAndRegistersForArbitration) {
  Pair(true);
  SessionWorld::SetMatchSettings(H(), true, false, 2);
  SessionWorld::SetMatchSettings(C(), false, false, 2);
  // The setting is made on both consoles, since each one branches on its own copy of it.
  H().matchSettings[kMsRanked] = 1;
  C().matchSettings[kMsRanked] = 1;
  ASSERT_EQ(InitMatchSession(H()), 0);
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(H()) == 3; }, 100)) << TraceTextUtf8(H());
  ASSERT_EQ(InitMatchSession(C()), 0);
  // Set before the search has finished, so the client takes the first result as soon as it is
  // offered.
  client_->hooks.Set("PickSearchResult", 0);
  ASSERT_TRUE(world_->FramesUntil([&] { return TopSessionState(C()) == 6 && C().matchStep == 4; }, 400))
      << testing::PrintToString(Stack(C())) << " " << TraceTextUtf8(C());
  host_->hooks.Set("PollLobbyStart", 1);
  ASSERT_TRUE(world_->FramesUntil([&] { return H().matchStep == 10 && C().matchStep == 10; }, 400))
      << H().matchStep << " " << C().matchStep << " " << TraceTextUtf8(H()) << " / " << TraceTextUtf8(C());
  EXPECT_EQ(C().sessionNonce, H().sessionNonce) << "the client took the host's nonce";
  // Both consoles went through steps 6 and 7: the client registers on its own, the host once the
  // client is ready.
  EXPECT_NE(H().arbitrationResults, 0u);
  EXPECT_NE(C().arbitrationResults, 0u);
  // The ranked end writes the statistics of both players on both consoles.
  EndMatchPlay(H());
  EndMatchPlay(C());
  ASSERT_TRUE(world_->FramesUntil([&] { return H().matchStep == 18 && C().matchStep == 18; }, 400))
      << H().matchStep << " " << C().matchStep;
  // One entry for each of the two players.
  EXPECT_EQ(host_->sessions->StatsLog().size(), 2u);
  EXPECT_EQ(H().silentEnd, 1) << "a ranked match ends silently";
}

// Single steps of the host's driver over a recording peer link.
class DriverStepTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    // The second argument gives this rig the recording peer link, through which the tests set
    // connection states and read what was sent.
    rig_ = &world_->Add("Hana", true);
    SessionWorld::SetMatchSettings(core(), true, true, 2);
    ASSERT_EQ(InitMatchSession(core()), 0);
    uint64_t nonce = 0;
    platform::xam::XSessionInfo info;
    // The stack is written by hand below, so the state that would create the Live session is not
    // run. The test creates one here instead.
    ASSERT_EQ(rig_->sessions->CreateOnlineSession(0x21, 0, 8, 0, &nonce, &info, nullptr, &core().liveSession), 0u);
    core().isHost = 1;
    // The console's own node has no connection and must be the first in the list, as the driver
    // takes the first node for itself.
    Node(0, 0);
    core().livePlayerCount = 1;
    // Puts the host lobby on top. A state that ends shows up as a different last element.
    core().stateStack = {0, 2, 3};
  }
  void TearDown() override {
    CloseMatchSession(core());
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }
  // Adds a peer with values derived from its id: id 2 gets XUID 0x502 and a first address byte of
  // 3. A connection other than 0 is also entered as connected in the recording link.
  PeerNode* Node(uint32_t peer_id, uint32_t connection, uint8_t flags = 0) {
    PeerDescription d;
    d.peerId = d.peerIdCopy = peer_id;
    d.connection = connection;
    d.peerFlags = flags;
    d.playerCount = 1;
    d.address.bytes[0] = static_cast<uint8_t>(peer_id + 1);
    d.xuid = 0x500 + peer_id;
    if (connection != 0) rig_->recording->states[connection] = platform::net::kPeerStateConnected;
    return AppendPeerNode(core().peerList, d);
  }
  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

// The poll says start, but a list of one node cannot make a match. Lobby fails before it sends the
// table or changes the step.
TEST_F(DriverStepTest, AHostAloneCannotStartAndStaysInItsLobby) {
  core().matchStep = 4;
  rig_->hooks.Set("PollLobbyStart", 1);
  EXPECT_EQ(RunMatchmaking(core()), kEFail);
  EXPECT_EQ(core().matchStep, 4u);
  EXPECT_TRUE(rig_->recording->sends.empty());
}

// Runs each waiting step twice, once with time left and once with none. The host's own node
// carries both marks in every case, so it is the remote peer's missing mark that holds up steps 5
// and 8.
TEST_F(DriverStepTest, HandshakeTimeOutsEndWithReasonThree) {
  struct Case {
    const char* what;
    uint32_t step;
    uint8_t remote_flags;
  };
  const Case cases[] = {
      {"no acknowledgement of the table", 5, 0},
      {"no roster in time (a player's information is missing)", 8, kPeerTableKnown},
      {"no acknowledgement while a continue is asked in the lobby", 4, kPeerTableKnown},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Starts again with an empty list, then adds the own node first to keep the order that the
    // driver relies on.
    core().peerList.Reset();
    Node(0, 0, kPeerTableKnown | kPeerInformed);
    Node(1, 0x201, k.remote_flags);
    core().livePlayerCount = 2;
    core().peerTable = {2, {0, 1}};
    // Restored for each case, since the one before has left state 7 on top.
    core().stateStack = {0, 2, 3};
    core().endReason = 0;
    core().matchStep = k.step;
    core().stepTimer = 2;
    core().localInfoSent = 1;
    RunMatchmaking(core());
    EXPECT_EQ(core().stateStack.back(), 3u) << "still waiting";
    // The timer is set by hand, so that nothing but its value differs between the two calls.
    core().stepTimer = 0;
    RunMatchmaking(core());
    EXPECT_EQ(core().endReason, 3u);
    EXPECT_EQ(core().stateStack.back(), 7u);
  }
}

// With no table peer still leaving, step 17 goes straight to its lost-host check and puts state 1
// on top instead of the leaving state 7.
TEST_F(DriverStepTest, ALostHostEndsWithReasonEight) {
  core().isHost = 0;
  core().stateStack = {0, 2, 6};
  core().matchStep = 17;
  core().hostLost = 1;
  RunMatchmaking(core());
  EXPECT_EQ(core().endReason, 8u);
  EXPECT_EQ(core().stateStack.back(), 1u);
}

// After a match the players who are left decide on the next one. In a player match the session
// goes on while another player is there to play again with; once nobody else is (the host's
// opponent left, whether or not this console has chosen to play again) it ends at once, saying
// that the other player left, and the player is told so. A ranked match ends when either of its
// players leaves.
TEST_F(DriverStepTest, AfterAMatchTheSessionEndsOnceNobodyIsLeftToPlayWith) {
  // The cases differ in who is left, in whether there is a game mode, and in whether this console
  // has chosen to continue.
  struct Case {
    const char* what;
    uint8_t game_mode;
    std::vector<uint32_t> others;  // the peers still in the session besides this console
    uint8_t continued;             // this console chose to play again
    uint8_t end_reason;            // 0: the session goes on
  };
  const Case cases[] = {
      {"the other player left a player match", 1, {}, 0, 8},
      {"the other player left after this one chose to play again", 1, {}, 1, 8},
      {"the opponent left, a third player waits in the lobby", 1, {2}, 0, 0},
      {"both players are still there", 1, {1}, 0, 0},
      {"the other player left a ranked match", 0, {}, 0, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    core().peerList.Reset();
    // In the second case the continuing count and the live count are both 1. Without the earlier
    // check for fewer than two players, they would match and lead back to an empty lobby.
    Node(0, 0, kPeerTableKnown | (k.continued != 0 ? kPeerContinue : 0));
    for (const uint32_t id : k.others) Node(id, 0x200 + id, kPeerTableKnown);
    core().sessionSettings.gameMode = k.game_mode;
    // Live players are counted apart from the table. In the third case peer 2 is not in the table,
    // yet it makes the count 2 and keeps the session going.
    core().livePlayerCount = 1 + static_cast<uint32_t>(k.others.size());
    // Two places in every case, so in the ranked one a single live player is fewer than the table
    // and gives reason 5.
    core().peerTable = {2, {0, 1}};
    core().stateStack = {0, 2, 3};
    core().endReason = 0;
    core().continueRequested = k.continued;
    core().matchStep = 18;
    RunMatchmaking(core());
    EXPECT_EQ(core().endReason, k.end_reason);
    EXPECT_EQ(core().stateStack.back(), k.end_reason != 0 ? 7u : 3u);
    if (k.end_reason == 0) {
      EXPECT_EQ(core().matchStep, 18u) << "still waiting for the others";
    }
  }
}

// The request stays pending for three frames, and the leave must not happen in any of them.
TEST_F(DriverStepTest, ALeaveRequestWaitsForAPendingLiveCall) {
  core().matchStep = 4;
  core().leaveRequested = 1;
  rig_->requests.StartAfterFrames(&core().liveRequest, 3, [] { return platform::xam::RequestOutcome{}; });
  // The driver runs before the pump in each round, so all three checks see a pending request; the
  // third pump completes it.
  for (int i = 0; i < 3; ++i) {
    RunMatchmaking(core());
    EXPECT_EQ(core().stateStack.back(), 3u) << "frame " << i;
    rig_->requests.Pump();
  }
  EXPECT_NE(core().liveRequest.status, platform::xam::kErrorIoPending);
  RunMatchmaking(core());
  EXPECT_EQ(core().silentEnd, 1);
  EXPECT_EQ(core().stateStack.back(), 7u) << "carried out on the first free frame";
}

// Tests both edges of the range: 4 and 18 lie just outside it, 5 and 17 are its first and last
// steps.
TEST_F(DriverStepTest, ANodeOutsideTheTableIsMarkedOnlyInSteps5To17) {
  Node(1, 0x201);
  PeerNode* outside = Node(2, 0x202);
  core().peerTable = {2, {0, 1}};
  core().livePlayerCount = 3;
  for (uint32_t step : {4u, 18u, 5u, 17u}) {
    // Cleared each time, because the sweep only sets this mark and never takes it away.
    outside->entry.peerFlags = 0;
    core().matchStep = step;
    // Time left keeps step 5 waiting for its acknowledgements instead of ending the lobby.
    core().stepTimer = 100;
    core().stateStack = {0, 2, 3};
    RunMatchmaking(core());
    EXPECT_EQ((outside->entry.peerFlags & kPeerRemove) != 0, step >= 5 && step <= 17) << "step " << step;
  }
}

// If erasing peer 2 also lowered the table count, Exchange would see 1 of 2 table peers and end
// with reason 5.
TEST_F(DriverStepTest, RemovingANodeOutsideTheTableLeavesTheTableCount) {
  Node(1, 0x201, kPeerTableKnown | kPeerInformed);
  Node(2, 0, kPeerLeftKept | kPeerRemove);  // left, not in the table, no connection: removed
  // Known but not informed: with both table peers acknowledged and only one informed, step 5 has
  // no reason to move on.
  core().peerList.First()->entry.peerFlags = kPeerTableKnown;
  core().peerTable = {2, {0, 1}};
  core().livePlayerCount = 2;
  core().matchStep = 5;
  core().stepTimer = 100;
  // Keeps Exchange from stopping to send this console's own player information.
  core().localInfoSent = 1;
  RunMatchmaking(core());
  EXPECT_EQ(core().peerList.count(), 2u) << "the node outside the table was removed";
  EXPECT_EQ(core().endReason, 0u) << "and the table's two peers still count as two";
  EXPECT_EQ(core().stateStack.back(), 3u);
}

// The table order differs from the list order, so a roster built by walking the peer list would
// fail here.
TEST_F(DriverStepTest, TheStartRosterListsTheTablePeersInTableOrder) {
  core().peerList.First()->entry.peerFlags = kPeerInformed;
  PeerNode* b = Node(1, 0x201, kPeerInformed);
  PeerNode* c = Node(2, 0x202, kPeerInformed);
  // Six bytes are two UTF-16 characters and the terminator.
  std::memcpy(b->entry.playerName, u"Bo", 6);
  std::memcpy(c->entry.playerName, u"Cy", 6);
  core().peerTable = {2, {2, 1}};  // C first, the host outside
  core().slotData[0][0] = 0xC1;
  core().slotData[1][0] = 0xB1;
  core().livePlayerCount = 3;
  core().matchStep = 8;
  core().stepTimer = 100;
  // Drops what the set-up raised, so that the count below covers this one frame.
  world_->events().clear();
  RunMatchmaking(core());
  EXPECT_EQ(core().matchStep, 9u);
  const auto rosters = world_->EventsOf(kEventStartRoster);
  ASSERT_EQ(rosters.size(), 1u);
  const auto& r = rosters[0].record;
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[1], 2) << "the host is not in the table";
  EXPECT_EQ(rex::LoadBe64(r.data() + 8), c->entry.xuid);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 16)), "Cy");
  // The offset is 8 for the header, 24 for XUID and name, and 28 into the record, 60 in all. The
  // second place has its byte at 220.
  EXPECT_EQ(r[8 + 24 + 28], 0xC1) << "the slot data of place 0 behind the player state";
  EXPECT_EQ(rex::LoadBe64(r.data() + 8 + 160), b->entry.xuid);
  EXPECT_EQ(r[8 + 160 + 24 + 28], 0xB1);
  // One send for each of the two connected peers.
  ASSERT_EQ(rig_->recording->sends.size(), 2u);
  EXPECT_EQ(rig_->recording->sends[0].bytes[0], 10);
  EXPECT_EQ(rig_->recording->sends[0].bytes.size(), 287u);
}

// Steps 2 and 19 are the nearest values outside the accepted range of 3 to 18; 0 and 20 lie
// further out.
TEST_F(DriverStepTest, StepsOutsideTheLobbyFail) {
  for (uint32_t step : {0u, 2u, 19u, 20u}) {
    core().matchStep = step;
    EXPECT_EQ(RunMatchmaking(core()), kEFail) << step;
  }
}

// Checks the lobby's query functions directly, without running a frame. Buttons are given as bits
// in the pressed word, and the order in which conditions win is part of what is tested.
TEST_F(DriverStepTest, LobbyQueriesAsATable) {
  auto& s = world_->services();
  struct Case {
    const char* what;
    uint32_t count;
    uint8_t slots, extra;
    uint32_t countdown;
    uint32_t pressed;
    int32_t join;
  };
  // A lone player never starts, even with the countdown at 0, and cancel gives -1. From two
  // players on, a full lobby without extra slots or a countdown that has run out gives 1, even
  // against cancel.
  const Case cases[] = {
      {"one player never proceeds", 1, 2, 0, 0, 0, 0},
      {"one player and cancel leaves", 1, 2, 0, 0, 0x2, -1},
      {"two of two slots proceed at once", 2, 2, 0, 500, 0, 1},
      {"two of two with an extra slot wait", 2, 2, 1, 500, 0, 0},
      {"... until the countdown runs out", 2, 2, 1, 0, 0, 1},
      {"three, run out, and cancel: the countdown wins", 3, 4, 0, 0, 0x2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    core().matchSettings[kMsSlotCount] = k.slots;
    core().matchSettings[kMsExtraSlots] = k.extra;
    core().lobbyCountdown = k.countdown;
    s.pressed = k.pressed;
    EXPECT_EQ(CanJoinLobby(core(), k.count), k.join);
  }
  s.pressed = 0;
  EXPECT_EQ(GetLobbyTimeout(), 1800u);

  // Ready: cancel first, then the Live players against the table, then two nodes and confirm.
  core().livePlayerCount = 2;
  core().peerTable.count = 3;
  s.pressed = 0x4;
  EXPECT_EQ(PollLobbyReady(core()), 0) << "2 players in the Live session, 3 in the table";
  core().peerTable.count = 2;
  EXPECT_EQ(PollLobbyReady(core()), 0) << "a single node";
  // With a second node every condition holds, so the same button that was refused twice is now
  // accepted.
  Node(1, 0x201);
  EXPECT_EQ(PollLobbyReady(core()), 1);
  // Both buttons at once: cancel wins over confirm.
  s.pressed = 0x6;
  EXPECT_EQ(PollLobbyReady(core()), -1);

  // A commit held for many frames commits once; after it, leaving is refused.
  s.pressed = 0x4;
  core().lobbyCommitted = 0;
  // Each of the ten calls answers 1, but the hook must run only once; lobbyCommitted remembers
  // that it has.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PollLobbyCommit(core()), 1);
  EXPECT_EQ(rig_->hooks.Count("CommitLobby"), 1u);
  // The same cancel button is refused after the commit and accepted once the flag is cleared.
  s.pressed = 0x2;
  EXPECT_EQ(CanLeaveLobby(core()), 0u);
  core().lobbyCommitted = 0;
  EXPECT_EQ(CanLeaveLobby(core()), 1u);
  EXPECT_EQ(IsLobbyExitRequested(core()), 1u);
  s.pressed = 0x8;
  EXPECT_EQ(IsLobbyActionPressed(core()), 1u);
  EXPECT_EQ(IsConfirmPressed(core()), 0u);
  s.pressed = 0;
  // No button is pressed here, so the invite alone has to cause the exit.
  s.invites.push_back({});
  EXPECT_EQ(IsHostLobbyExitRequested(core()), 1u) << "an accepted invite waits";
  s.invites.clear();
  core().sessionEnding = 1;
  EXPECT_EQ(ClearSessionEnding(core()), 0);
  EXPECT_EQ(core().sessionEnding, 0);
}

// Each refusal is tried alone, with the others lifted, and shows as an unchanged sound counter.
// Then the two ways of opening are tried, and finally a press during a pending request.
TEST_F(DriverStepTest, TheSocialUiIsRefusedInRankedAndLanMatchesAndWhileItsRequestIsPending) {
  auto& s = world_->services();
  core().matchSettings[kMsLan] = 1;
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.ui_sounds, 0);
  core().matchSettings[kMsLan] = 0;
  core().matchSettings[kMsRanked] = 1;
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.ui_sounds, 0);
  core().matchSettings[kMsRanked] = 0;
  s.system_ui_idle = 0;
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.ui_sounds, 0);
  s.system_ui_idle = 1;

  // No profile to view: the friends list.
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.friends_shown, 1);
  // A profile list of more than one: the late-bound export, which is missing (120).
  s.can_view_profile = 1;
  s.profiles_shown = 2;
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.export_calls, 1);
  // One sound for the friends list and one for this call; the ignored press below must leave it at
  // 2.
  EXPECT_EQ(s.ui_sounds, 2);
  // A request still pending: the press is ignored.
  rig_->requests.StartAfterFrames(&core().uiRequest, 10, [] { return platform::xam::RequestOutcome{}; });
  OpenLobbySocialUi(core());
  EXPECT_EQ(s.export_calls, 1);
  EXPECT_EQ(s.ui_sounds, 2);
  // Cancelled so that the request is not left pending when the fixture closes the session.
  rig_->requests.CancelSystemRequest(&core().uiRequest);
}

// The same LAN quick match between two stacks in one process over real loopback sockets.
TEST_F(DriverTest, ALanQuickMatchOverRealSockets) {
  // This test does not call Pair, so it prepares the event channels and the shared list itself.
  memory::InitEventChannels();
  ConstructSharedList();
  // Seven ports in a row: the host starts at base, the client at base + 3, and both use base + 6
  // for the beacon, since one has to hear the other there.
  const uint16_t base = test::net::FindFreePortBlock(7);
  ASSERT_NE(base, 0);
  // One console with its own complete stack. Members are destroyed in reverse order of
  // declaration, so each object goes before those it was built on, with the backend near the end.
  struct Side {
    Side(uint16_t port_base, uint16_t beacon, const std::string& name) {
      platform::net::NetConfig config;
      config.bind_addr = 0x7F000001;
      config.port_base = port_base;
      config.beacon_port = beacon;
      config.qos_rtt_ms = 1;
      stack = std::make_unique<platform::net::NetStack>(backend, config);
      peers = std::make_unique<platform::net::PeerLinks>(*stack);
      settings.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", name);
      users = std::make_unique<platform::xam::Users>(&settings);
      pump = std::make_unique<platform::xam::NetStackPump>(requests, *stack);
      sessions = std::make_unique<platform::xam::OnlineSessions>(requests, *users, *stack, nullptr);
      core = std::make_unique<MatchSessionCore>(
          SessionPlatform{stack.get(), stack.get(), peers.get(), &requests, users.get(), sessions.get(), &services}, hooks);
    }
    ~Side() {
      // Closes the session while the stack, the hooks and the services that the core works with
      // are still there.
      CloseMatchSession(*core);
      core.reset();
    }
    void Frame() {
      // Requests are pumped before the update, so a request that completes here is seen by the
      // session in the same frame.
      requests.Pump();
      UpdateMatchSession(*core);
      // No world runs these frames, so the two countdowns are lowered here. Without this, the
      // steps that wait for a timer would never time out.
      if (core->stepTimer != 0) --core->stepTimer;
      if (core->lobbyCountdown != 0) --core->lobbyCountdown;
    }
    platform::net::LinuxNetBackend backend;
    rex::SettingsRegistry settings;
    std::unique_ptr<platform::net::NetStack> stack;
    std::unique_ptr<platform::net::PeerLinks> peers;
    platform::xam::SystemRequests requests;
    std::unique_ptr<platform::xam::Users> users;
    std::unique_ptr<platform::xam::NetStackPump> pump;
    std::unique_ptr<platform::xam::OnlineSessions> sessions;
    test::net_title::ScriptedServices services;
    ScriptedLobbyHooks hooks;
    std::unique_ptr<MatchSessionCore> core;
  };
  {
    // The inner block destroys both sides before TearDown releases the memory they use.
    Side host(base, static_cast<uint16_t>(base + 6), "Hana");
    Side client(static_cast<uint16_t>(base + 3), static_cast<uint16_t>(base + 6), "Kai");
    // Each wait is bounded by its frames; the clock only stops a run that hangs, so it is
    // generous enough for frames that a loaded machine makes slow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    auto frames = [&](const std::function<bool()>& done, int limit) {
      for (int i = 0; i < limit && std::chrono::steady_clock::now() < deadline; ++i) {
        if (done()) return true;
        host.Frame();
        client.Frame();
        // Gives the loopback traffic real time to arrive; without the pause the frame limit could
        // run out before the packets are in.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return done();
    };
    // The limit is 3000 frames where the fake network gets 600, because delivery here depends on
    // the machine and not on the frame count.
    PlayLanQuickMatch(frames, {host.core.get(), &host.hooks}, {client.core.get(), &client.hooks}, 3000);
  }
}

}  // namespace
}  // namespace title::net
