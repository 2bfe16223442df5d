// The online steps with the real match session on one side of the fake network: this console's
// game flow hands its request to the match session (the net-game task answered by the online
// lobby), the other console is a session core hosting with the scripted lobby hooks. The flow's
// own screens and the board are stood in for; the session, its task and the board session are
// the title's own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/core/flow_tables.h"
#include "testing/core/online_services.h"
#include "testing/frontend/frontend_harness.h"
#include "testing/net_title/session_world.h"
#include "testing/core/game_flow.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_steps.h"
#include "title/core/flow/online_flow_services.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net.h"
#include "title/net/session/match_session.h"
#include "testing/journal/call_journal.h"
#include "testing/board/recording_machine.h"

namespace title::core {
namespace {

// The flow's screens and the board stood in for; the match session and the board session real.
class SessionRunServices final : public OnlineFlowServices {
 public:
  MatchRequest request{};
  bool players_menu = false;
  MatchPlayerListBytes players_seen{};
  bool IsBackdropActive() override { return true; }
  void StartOnlineBackdrop() override {}
  void EndOnlineBackdrop() override {}
  bool IsTimedNoticeDone() override { return true; }
  void StartTimedNotice() override {}
  void EndTimedNotice() override {}
  bool HasPendingInviteFor(int32_t) override { return false; }
  bool IsUserOnline() override { return true; }
  bool HasMultiplayerPrivilege() override { return true; }
  int32_t GetHubChoice() override { return 1; }
  void StartOnlinePlayMenu(const LocalPlayerBlockBytes*) override {}
  bool IsOnlinePlayMenuAlive() override { return false; }
  bool WasOnlinePlayMenuDecided() override { return true; }
  void EndOnlinePlayMenu() override {}
  void ResetOnlinePlayMenu() override {}
  void BuildMatchRequest(MatchRequest& r) override { r = request; }
  bool IsEmulationSuspended() override { return true; }
  void StartMatchPlayerList(const MatchPlayerListBytes*) override {}
  void EndMatchPlayerList() override {}
  void StartMatchLeaveWatch(uint8_t) override {}
  void KillLeaveWatch() override {}
  bool IsMatchLeaveConfirmed() override { return false; }
  void StartMatchPlayersMenu(const MatchPlayerListBytes* list) override {
    players_menu = true;
    players_seen = *list;
  }
  bool IsMatchPlayersMenuAlive() override { return players_menu; }
  bool IsMatchPlayersMenuFinishing() override { return false; }
  void EndMatchPlayersMenu() override { players_menu = false; }
};

class SessionRunTest : public test::frontend::FrontEndHarness {
 protected:
  test::board::RecordingMachine recording_machine_;
  void SetUp() override {
    FrontEndHarness::SetUp();
    test::journal::ResetJournal();
    test::board::UseMachine(&recording_machine_);
    SetSidePad(0, 0);
    SetActiveUser(0, true);
    world_ = std::make_unique<test::net_title::SessionWorld>();
    mine_ = &world_->Add("Hana");
    other_ = &world_->Add("Kai");
    net::InitNetGameGlobals();
    net::InstallBoardNetServices();
    net::InitBoardSessionGlobals();
    platform_ = net::SessionPlatform{mine_->capture.get(), mine_->stack.get(), mine_->peers.get(), &mine_->requests,
                                     mine_->users.get(),   mine_->sessions.get(), &services_};
    lobby_.emplace(*net::GetMatchSession());
    net::InstallNetGamePlatform(platform_, *lobby_);
    test::core::UseOnlineServices(&flow_services_);
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << world_->TrafficLog();
    net::StopBoardSession();
    net::CloseMatchSession(C());
    net::CloseMatchSession(O());
    net::ReleaseLobbyScreens(S());
    base::EndTask(S().lobbyDialogs[0]);
    base::EndTask(S().lobbyDialogs[1]);
    base::EndTask(S().netGameTask);
    for (int i = 0; i < 60 && (base::IsTaskListed(S().netGameTask) != 0 || base::IsTaskListed(*net::GetMatchFrameState()) != 0);
         ++i)
      GameFrame();
    Frames(3);
    memory::UnsubscribeEvent(6, OnPlayerListEvent, 0);
    memory::UnsubscribeEvent(7, OnMatchStatsEvent, 0);
    memory::UnsubscribeEvent(15, OnMatchResultEvent, 0);
    net::DestroyBoardSessionGlobals();
    net::DestroyNetGameGlobals();
    lobby_.reset();
    world_.reset();
    FrontEndHarness::TearDown();
    DestroyFlowDialog();
    test::core::UseOnlineServices(nullptr);
    ResetGameFlow();
    board::ResetPlayMode();
    test::board::UseMachine(nullptr);
    test::journal::ResetJournal();
  }
  static net::MatchSession& S() { return *net::GetMatchSession(); }
  static net::MatchSessionCore& C() { return S().core; }
  net::MatchSessionCore& O() { return *other_->core; }
  static GameFlowController& flow() { return GetGameFlow(); }

  // One frame of the game program: the flow's stage, the pads and the tasks (the net-game task
  // among them), then both consoles' network and the other console's session.
  void GameFrame() {
    UpdateGameFlow();
    Frame();
    world_->Frame();
    services_.pressed = 0;
  }
  bool Until(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      GameFrame();
    }
    return done();
  }

  test::net_title::ScriptedServices services_;
  SessionRunServices flow_services_;
  std::unique_ptr<test::net_title::SessionWorld> world_;
  test::net_title::SessionRig* mine_ = nullptr;
  test::net_title::SessionRig* other_ = nullptr;
  net::SessionPlatform platform_;
  std::optional<net::OnlineLobby> lobby_;
};

TEST_F(SessionRunTest, TheFlowJoinsAMatchAndReachesThePlayersMenuWithTheSessionsList) {
  // The other console hosts a LAN match of two.
  test::net_title::SessionWorld::SetMatchSettings(O(), true, true, 2);
  ASSERT_EQ(net::InitMatchSession(O()), 0);
  ASSERT_TRUE(Until([&] { return net::TopSessionState(O()) == 3; }, 100)) << net::TraceTextUtf8(O());
  // This console's request: join by quick match on the LAN.
  test::net_title::SessionWorld::SetMatchSettings(C(), false, true, 2);
  C().matchSettings[net::kMsQuickMatch] = 1;
  std::memcpy(flow_services_.request.data(), C().matchSettings, kMatchRequestSize);
  std::memset(C().matchSettings, 0, kMatchRequestSize);
  board::GetWorkRamBase().SetU8(0x2B, 3);  // the board in the game
  SetFlowMode(3, kNoFlowStep);
  ASSERT_TRUE(Until([&] { return flow().current_step == kMatchmakingStep && net::IsNetGameRunning() != 0; }, 60))
      << flow().current_step;
  EXPECT_EQ(std::memcmp(C().matchSettings, flow_services_.request.data(), kMatchRequestSize), 0);
  // In the lobby; the host starts, this console confirms.
  ASSERT_TRUE(Until([&] { return net::TopSessionState(C()) == 6 && C().matchStep == 4; }, 400))
      << C().matchStep << " " << net::TraceTextUtf8(C());
  other_->hooks.Set("PollLobbyStart", 1);
  ASSERT_TRUE(Until([&] { return C().matchStep == 9; }, 400)) << C().matchStep << " " << net::TraceTextUtf8(C());
  services_.pressed = 0x4;
  Tap(0, test::frontend::pad::kA);
  // Matched: the flow starts the match on the board with the session's player list.
  ASSERT_TRUE(Until([&] { return flow().current_step == kMatchStep && flow().step_phase == kFlowPhaseRun; }, 200))
      << flow().current_step << " sub " << flow().step_sub_state << " step " << C().matchStep << " "
      << net::TraceTextUtf8(C());
  EXPECT_EQ(flow().player_list[kMatchListCountOffset], 2);
  EXPECT_EQ(board::GetPlayMode(), board::kPlayModeOnline);
  // The board shows the end of the match: the players menu opens over the session's list.
  board::GetWorkRamBase().SetU8(0x2B, 9);
  board::GetWorkRamBase().SetU8(0x31, 15);
  board::GetWorkRamBase().SetU8(0x68, 0x02);
  ASSERT_TRUE(Until([&] { return flow_services_.players_menu; }, 10)) << flow().current_step;
  EXPECT_EQ(flow_services_.players_seen[kMatchListCountOffset], 2);
  std::vector<std::string> names;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const uint8_t* name = flow_services_.players_seen.data() + kMatchListRecordsOffset + slot * kMatchPlayerRecordSize +
                          kMatchRecordNameOffset;
    names.emplace_back(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), 16));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Kai", "Hana"}));  // the host first, then this console
  EXPECT_EQ(flow().player_list[kMatchListOwnSlotOffset], 1);
  // The board's result (slot 0 wins) goes into the session's records of both players.
  RaiseMatchResult(0);
  uint32_t winners = 0, players = 0;
  for (net::PeerNode* n = C().peerList.First(); n != nullptr; n = C().peerList.Next(n)) {
    ++players;
    if (n->entry.tableFlags == kMatchResultWinnerBit && n->entry.score == 1) ++winners;
  }
  EXPECT_EQ(players, 2u);
  EXPECT_EQ(winners, 1u);
}

}  // namespace
}  // namespace title::core
