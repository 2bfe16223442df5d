#include "title/net/session/match_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "rex/base/byte_order.h"
#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/net.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// A state table whose handlers do nothing: the net-game task's own work shows alone.
int32_t Quiet(MatchSessionCore&) { return 0; }
constexpr SessionStateEntry kQuietRow{&Quiet, &Quiet, nullptr, &Quiet, &Quiet};
constexpr SessionStateEntry kQuietTable[kStateCount] = {kQuietRow, kQuietRow, kQuietRow, kQuietRow,
                                                        kQuietRow, kQuietRow, kQuietRow, kQuietRow};

class MatchSessionTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    memory::InitMemoryManager();
    base::AcquireTaskManager();
    base::InitFrameTiming();
    world_ = std::make_unique<SessionWorld>();
    rig_ = &world_->Add("one");
    InitNetGameGlobals();
    platform_ = SessionPlatform{rig_->capture.get(), rig_->stack.get(), rig_->peers.get(), &rig_->requests,
                                rig_->users.get(),   rig_->sessions.get(), &world_->services()};
    InstallNetGamePlatform(platform_, rig_->hooks);
  }
  void TearDown() override {
    RequestNetGameStop();
    for (int i = 0; i < 20 && IsNetGameListed() != 0; ++i) Frame();
    DestroyNetGameGlobals();
    base::ClearTaskList();
    base::ReleaseTaskManager();
    world_.reset();
    test::journal::ResetJournal();
    memory::MemoryTest::TearDown();
  }
  MatchSession& session() { return *GetMatchSession(); }
  MatchSessionCore& c() { return session().core; }
  // One frame of the game program: the platform's pump, then the task stage and the late calls.
  void Frame() {
    world_->clock().Advance(16 * 50'000ull);
    rig_->requests.Pump();
    base::UpdateFrameTiming();
    base::RunTasks();
    base::DrawTasks();
    base::RunLateTaskCalls();
  }
  void StartAndUpdate(bool quiet = true) {
    if (quiet) c().stateTable = kQuietTable;
    uint8_t settings[34] = {};
    settings[kMsSlotCount] = 2;
    settings[kMsLan] = 1;
    settings[kMsHost] = 1;
    uint8_t stats[128] = {};
    StartNetGame(settings, stats);
    Frame();
    ASSERT_EQ(base::IsTaskUpdating(session().netGameTask), 1);
  }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
  SessionPlatform platform_;
};

TEST_F(MatchSessionTest, ConstructionAndTheStateStack) {
  EXPECT_TRUE(c().stateStack.empty());
  EXPECT_EQ(c().peerList.count(), 0u);
  EXPECT_EQ(c().lanBeacon.state, LanBeaconState::kIdle);
  EXPECT_EQ(c().lanBeacon.socket, platform::net::kInvalidSocket);
  EXPECT_EQ(session().promptAnchorA[2], 0.0f);
  EXPECT_EQ(session().noticeRect[3], 0.0f);
  EXPECT_EQ(session().lobbyListA.capacity, 8u);
  EXPECT_EQ(session().lobbyListB.capacity, 2u);
  EXPECT_EQ(session().lobbyDialogs[1].inputSideMode, 2);
  EXPECT_EQ(base::IsTaskListed(session().lobbyDialogs[0]), 0);
  EXPECT_EQ(StateStackTop(c().stateStack), nullptr);  // no state
  std::deque<uint32_t> stack;
  for (uint32_t s : {0u, 5u, 7u}) stack.push_back(s);
  EXPECT_EQ(*StateStackTop(stack), 7u);
  stack.pop_back();
  EXPECT_EQ(*StateStackTop(stack), 5u);
  for (uint32_t s : {1u, 2u, 3u, 4u}) stack.push_back(s);
  EXPECT_EQ(*StateStackTop(stack), 4u);
  EXPECT_EQ(StateStackTop(stack), &stack.back());
  // A second build keeps the one instance; destroying twice is harmless.
  MatchSession* first = GetMatchSession();
  InitNetGameGlobals();
  EXPECT_EQ(GetMatchSession(), first);
}

TEST_F(MatchSessionTest, FacadeBeforeTheTaskUpdates) {
  c().endReason = 3;
  c().socketBlocksActive = 1;
  session().frameDataWord = 77;
  EXPECT_EQ(IsNetGameTaskIdle(), 1);
  EXPECT_EQ(IsNetGameRunning(), 0u);
  EXPECT_EQ(HasEndReason(), 0);
  EXPECT_EQ(NetGameGetPeerFlag(), 1);
  EXPECT_EQ(PollNetGameResult(), 1);
  EXPECT_EQ(IsNetGameReady(), 0);
  const uint32_t word = 5;
  NetGameSendFrameData(&word);
  EXPECT_EQ(session().frameDataWord, 0u);  // cleared even though nothing is sent
  ClearInputReceivedFlag();
  EXPECT_EQ(c().socketBlocksActive, 1);
  SetLinkUpFlag(1);
  EXPECT_EQ(session().linkUp, 0);
  EXPECT_EQ(IsWatchLeaveRefused(), 0);
  EXPECT_EQ(GetNoPeerId(), 0xFFFFu);
  // The agreed configuration, packed.
  c().sessionSettings.seed = 0x01020304;
  c().sessionSettings.flags = 0xC0;
  EXPECT_EQ(GetMatchSeed(), 0x01020304u);
  EXPECT_EQ(rex::LoadBe32(GetMatchConfig()), 0x01020304u);
  EXPECT_EQ(GetMatchConfig()[5], 0xC0);
  EXPECT_EQ(IsPeerLinkFlagSet(), 1);
  EXPECT_EQ(IsMatchFlag6Set(), 1);
  EXPECT_EQ(IsNetGameFlagBit6(), 1u);
  EXPECT_EQ(GetSharedMatchValue(), 0x01020304u);
}

TEST_F(MatchSessionTest, QualityPercent) {
  struct Case {
    uint32_t matches, firsts;
    uint8_t percent;
  };
  for (const Case c : {Case{10, 10, 0}, {11, 11, 100}, {11, 0, 0}, {20, 10, 50}, {3, 2, 0}, {30, 10, 33},
                       {11, 12, 100}, {20, 0xFFFFFFFFu, 100}}) {
    uint8_t stats[16] = {};
    rex::StoreBe32(stats + 4, c.matches);
    rex::StoreBe32(stats + 12, c.firsts);
    EXPECT_EQ(ComputeQualityPercent(stats), c.percent) << c.matches << " " << c.firsts;
  }
}

TEST_F(MatchSessionTest, TheTaskOpensPumpsAndClosesTheSession) {
  StartAndUpdate(false);
  EXPECT_EQ(IsNetGameRunning(), 1u);
  EXPECT_EQ(IsNetGameListed(), 1);
  EXPECT_FALSE(c().stateStack.empty());
  // A lost connection while alive.
  c().linkLost = 1;
  EXPECT_EQ(IsNetGameTaskIdle(), -1);
  EXPECT_EQ(IsConnectionLost(), 1);
  c().linkLost = 0;

  // The stop waits in the lobby states, and ends the task in others.
  struct Case {
    uint32_t state;
    bool ends;
    uint8_t leave;
  };
  for (const Case k : {Case{3, false, 1}, {6, false, 1}, {7, false, 0}, {1, false, 0}}) {
    c().stateStack.push_back(k.state);
    c().leaveRequested = 0;
    RequestNetGameStop();
    EXPECT_EQ(base::IsTaskEnding(session().netGameTask) != 0 || base::IsTaskListed(session().netGameTask) == 0, k.ends);
    EXPECT_EQ(c().leaveRequested, k.leave) << k.state;
    c().stateStack.pop_back();
  }
  // Settled: in 3 and 6 only at matchmaking step 18.
  c().stateStack.push_back(6);
  c().matchStep = 4;
  EXPECT_EQ(PollNetGameResult(), 0);
  c().matchStep = 18;
  EXPECT_EQ(PollNetGameResult(), 1);
  c().stateStack.pop_back();
  c().leaveRequested = 0;

  RequestNetGameStop();
  for (int i = 0; i < 10 && IsNetGameListed() != 0; ++i) Frame();
  EXPECT_EQ(IsNetGameListed(), 0);
  EXPECT_EQ(IsNetGameTaskIdle(), 1);
  EXPECT_TRUE(c().stateStack.empty());  // the session was closed
}

TEST_F(MatchSessionTest, ClosingWaitsForThePendingDelete) {
  StartAndUpdate();
  c().sessionDone = 1;
  c().deleteRequest.status = platform::xam::kErrorIoPending;
  world_->services().signed_in = false;  // a pump would see the loss
  EXPECT_EQ(RunNetGameTask(session()), 0);
  EXPECT_EQ(c().linkLost, 0);  // the core was not pumped
  EXPECT_EQ(IsNetGameRunning(), 0u);
  c().deleteRequest.status = 0;
  EXPECT_EQ(RunNetGameTask(session()), 1);
}

// The end phase waits for the session's pending delete: while it is pending the end answers 0
// with the session still open, and the task stays in its end state frame after frame; once the
// delete is over the session is closed and the task finishes.
TEST_F(MatchSessionTest, TheEndWaitsForThePendingDeleteWithTheSessionOpen) {
  StartAndUpdate();
  ASSERT_NE(session().platformReady, 0);
  ASSERT_FALSE(c().stateStack.empty());
  c().deleteRequest.status = platform::xam::kErrorIoPending;
  session().linkUp = 1;
  EXPECT_EQ(ShutdownNetGame(session()), 0);
  EXPECT_FALSE(c().stateStack.empty());
  EXPECT_EQ(session().linkUp, 1);

  RequestNetGameStop();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(IsNetGameListed(), 1);
  EXPECT_NE(base::IsTaskEnding(session().netGameTask), 0);
  EXPECT_FALSE(c().stateStack.empty());
  EXPECT_EQ(session().linkUp, 1);

  c().deleteRequest.status = 0;
  for (int i = 0; i < 5 && IsNetGameListed() != 0; ++i) Frame();
  EXPECT_EQ(IsNetGameListed(), 0);
  EXPECT_TRUE(c().stateStack.empty());
  EXPECT_EQ(session().linkUp, 0);
}

TEST_F(MatchSessionTest, InviteAndBusyIndicator) {
  StartAndUpdate();
  // The game flow's match task, as the flow's table answers for it.
  static uint8_t flow_alive = 0;
  static constexpr NetUpperServices kFlow{.isMatchFlowTaskAlive = [] { return flow_alive; }};
  SetNetUpperServices(&kFlow);
  struct Case {
    bool invite;
    uint32_t step;
    uint32_t flow_alive;
    uint32_t host;
    uint8_t joinable;
  };
  for (const Case k : {Case{false, 10, 1, 1, 0}, {true, 10, 1, 1, 1}, {true, 9, 1, 1, 0}, {true, 10, 0, 1, 0},
                       {true, 10, 1, 0, 0}}) {
    world_->services().invites.clear();
    if (k.invite) world_->services().invites.push_back({});
    flow_alive = static_cast<uint8_t>(k.flow_alive);
    c().matchStep = k.step;
    c().isHost = k.host;
    RunNetGameTask(session());
    EXPECT_EQ(session().inviteJoinable, k.joinable) << k.invite << " " << k.step << " " << k.flow_alive << " " << k.host;
  }
  SetNetUpperServices(nullptr);
  world_->services().invites.clear();
  c().matchStep = 4;
  // A pending Live call shows the indicator, unless the second lobby window is up.
  c().liveRequest.status = platform::xam::kErrorIoPending;
  RunNetGameTask(session());
  EXPECT_EQ(session().busyShown, 1);
  frontend::OpenWindow(session().lobbyWindows[1], 2);
  RunNetGameTask(session());
  EXPECT_EQ(session().busyShown, 0);
  frontend::ResetWindow(session().lobbyWindows[1]);
  c().liveRequest.status = 0;
  session().linkUp = 1;
  RunNetGameTask(session());
  EXPECT_EQ(session().busyShown, 1);
  session().linkUp = 0;
  c().stateStack.push_back(5);
  RunNetGameTask(session());
  EXPECT_EQ(session().busyShown, 1);
  c().stateStack.pop_back();
  RunNetGameTask(session());
  EXPECT_EQ(session().busyShown, 0);
}

TEST_F(MatchSessionTest, ForwardersActOnlyWhileUpdating) {
  StartAndUpdate();
  c().matchStep = 10;
  EXPECT_EQ(IsNetGameReady(), 1);
  c().endReason = 2;
  EXPECT_EQ(HasEndReason(), 1);
  c().endReason = 0;
  RequestMatchEnd();
  EXPECT_EQ(c().endRequested, 1);
  EXPECT_EQ(c().stepTimer, 300u);
  c().socketBlocksActive = 1;
  ClearInputReceivedFlag();
  EXPECT_EQ(c().socketBlocksActive, 0);
  c().matchStep = 4;
}

// A player match's mode holds the front end's menus off while the session's own screens run; in
// the results lobby after a match the session waits for this console's answer, which the
// post-match menu gives, so there it does not.
TEST_F(MatchSessionTest, GameModeHoldsTheMenusOffOutsideTheResultsLobby) {
  StartAndUpdate();
  c().sessionSettings.gameMode = 1;
  for (const uint32_t step : {4u, 10u, 11u, 17u}) {
    c().matchStep = step;
    EXPECT_EQ(IsNetGameModeSet(), 1) << step;
  }
  c().matchStep = 18;
  EXPECT_EQ(IsNetGameModeSet(), 0);
  c().sessionSettings.gameMode = 0;
  c().matchStep = 10;
  EXPECT_EQ(IsNetGameModeSet(), 0);
  c().matchStep = 4;
}

}  // namespace
}  // namespace title::net
