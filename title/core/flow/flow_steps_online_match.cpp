// The online-match handlers of the game flow: the bracket of online play, the match request
// and matchmaking, the match's start on the board, its run, its end and the lobby after it.
#include <cstring>

#include "rex/base/log.h"
#include "title/board/board.h"
#include "title/base/tasks.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_log.h"
#include "title/core/flow/flow_steps.h"
#include "title/core/flow/online_flow_services.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/sound/sound.h"

namespace title::core {
namespace {

constexpr int32_t kAnyUser = -1;
// The event channels of online play: a new player list, store the local stats, the result.
constexpr uint32_t kPlayerListChannel = 6;
constexpr uint32_t kMatchStatsChannel = 7;
constexpr uint32_t kMatchResultChannel = 15;
// The join state of the match session that asks for a new match at once.
constexpr uint32_t kLobbyJoinState = 3;
// Slots 0 and 1 play; the others watch.
constexpr uint32_t kFirstWatchingSlot = 2;
// The board session is started for two players.
constexpr uint32_t kBoardSessionPlayers = 2;
// The random streams of the match that both consoles restart from the shared seed.
constexpr uint32_t kMatchRandomStreams[] = {1, 3};

// The arcade program's work-RAM values the flow tests (offsets into the work RAM).
constexpr uint32_t kBoardSubStateByte = 0x2A;
constexpr uint32_t kBoardGameStateByte = 0x2B;
constexpr uint32_t kBoardMatchPhaseByte = 0x31;
constexpr uint32_t kBoardMatchFlagsByte = 0x68;
constexpr uint32_t kBoardMatchTimerWord = 0x24;
constexpr uint8_t kSubStateHeld = 2;
constexpr uint8_t kGameStateFirstInGame = 2;
constexpr uint8_t kGameStateLastInGame = 5;
constexpr uint8_t kGameStateMatchOver = 9;
constexpr uint8_t kMatchPhaseOver = 15;
constexpr uint8_t kMatchFlagResultShown = 0x02;

// The bytes of the agreed match configuration that go into the play-mode record.
constexpr uint32_t kConfigBytes = 16;

// Sub-states of the match start.
constexpr uint32_t kStartBoardSession = 0;
constexpr uint32_t kStartWaitBoard = 1;
constexpr uint32_t kStartWaitBoardSession = 2;
constexpr uint32_t kStartBegin = 3;

OnlineFlowServices& S() { return OnlineServices(); }

uint8_t WorkRamByte(uint32_t offset) { return board::GetWorkRamBase().U8(offset); }

bool StatsTracked() { return GetGameFlow().match_request[kMatchRequestStatsTrackedByte] != 0; }

bool SessionStatusPositive() { return S().SessionStatus() > 0; }

bool ActiveUserSignedIn() {
  const int32_t user = live::GetActiveUserIndex();
  return user >= 0 && live::IsUserSignedIn(user);
}

// The own slot as the match layer reported it, and whether it names a record of the list (the
// count is held to the list's eight records when the list is copied in).
struct OwnSlot {
  uint32_t slot;
  bool in_list;
};
OwnSlot OwnSlotOfList() {
  const auto& list = GetGameFlow().player_list;
  const uint32_t slot = list[kMatchListOwnSlotOffset];
  const uint32_t count = list[kMatchListCountOffset];
  return {slot, slot < count && slot < kMatchPlayerSlots};
}

// A console that is not one of the two players watches, also when the match layer gave it a
// slot outside the list.
bool IsWatchingConsole(const OwnSlot& own) { return !own.in_list || own.slot >= kFirstWatchingSlot; }

// The slot the board session plays: the own slot, or the first watching slot for a console
// outside the list.
uint32_t BoardSessionSlot(const OwnSlot& own) {
  return own.in_list || own.slot >= kFirstWatchingSlot ? own.slot : kFirstWatchingSlot;
}

void SuspendBoard(bool suspend) { board::Machine().SuspendOrResumeEmulationTask(suspend ? 1 : 0); }

// Outside the game proper (and not held), the board is restarted and runs.
void ResetBoardIfNotInGame() {
  const uint8_t state = WorkRamByte(kBoardGameStateByte);
  if ((state < kGameStateFirstInGame || state > kGameStateLastInGame) && WorkRamByte(kBoardSubStateByte) != kSubStateHeld) {
    board::Machine().RestartMachine();
    SuspendBoard(false);
  }
}

// The board is ready once it has left its first two states (or is held); until then it runs.
bool IsBoardReadyForMatch() {
  const uint8_t state = WorkRamByte(kBoardGameStateByte);
  if (state <= 1 && WorkRamByte(kBoardSubStateByte) != kSubStateHeld) {
    SuspendBoard(false);
    return false;
  }
  return true;
}

// The board shows the end of the match: the result is up and its timer has run out.
bool BoardShowsMatchEnd() {
  return WorkRamByte(kBoardGameStateByte) == kGameStateMatchOver && WorkRamByte(kBoardMatchPhaseByte) == kMatchPhaseOver &&
         (WorkRamByte(kBoardMatchFlagsByte) & kMatchFlagResultShown) != 0 &&
         board::GetWorkRamBase().Le32(kBoardMatchTimerWord) == 0;
}

// Asks the match session to end (it ends when its state allows) and says so once when the wait
// grows long.
class SessionEndWait {
 public:
  void Reset() { frames_ = 0; }
  void Tick(const char* what) {
    S().RequestNetGameStop();
    if (++frames_ == kSessionEndWaitLogFrames)
      rex::log::Warning(kFlowLog, "{}: the match session has not ended after {} frames; still asking", what, frames_);
  }

 private:
  uint32_t frames_ = 0;
};
constinit SessionEndWait g_leave_wait;
constinit SessionEndWait g_lobby_wait;

}  // namespace

bool EnterOnlineMode() {
  GameFlowController& flow = GetGameFlow();
  live::SetStorageEventsEnabled(0);
  flow.local_player_block.fill(0);
  uint8_t* stats = flow.local_player_block.data();
  rex::StoreBe32(stats + kStatsPointsOffset, 0xFFFFFFFFu);
  flow.player_list.fill(0);
  S().ResetOnlinePlayMenu();
  memory::SubscribeEvent(kPlayerListChannel, OnPlayerListEvent, 0, 0);
  memory::SubscribeEvent(kMatchStatsChannel, OnMatchStatsEvent, 0, 0);
  live::UpdatePresenceContexts(kAnyUser);
  S().StartOnlineBackdrop();
  g_leave_wait.Reset();
  return true;
}

bool LeaveOnlineMode() {
  if (S().IsNetGameRunning()) {
    // Online play is over: the session is asked to end each frame until it has.
    g_leave_wait.Tick("leaving online play");
    return false;
  }
  memory::UnsubscribeEvent(kPlayerListChannel, OnPlayerListEvent, 0);
  memory::UnsubscribeEvent(kMatchStatsChannel, OnMatchStatsEvent, 0);
  S().ResetSharedListB();
  board::ResetPlayMode();
  S().EndOnlineBackdrop();
  S().EndTimedNotice();
  rex::log::Info(kFlowLog, "online play is over");
  return true;
}

bool FlowStepSendMatchRequest() {
  GameFlowController& flow = GetGameFlow();
  if (flow.step_sub_state == 1) return S().IsNetGameRunning();
  if (!S().IsBackdropActive()) return false;
  if (S().IsNetGameRunning()) return true;
  S().BuildMatchRequest(flow.match_request);
  S().StartNetGame(flow.match_request.data(), flow.local_player_block.data());
  flow.step_sub_state = 1;
  return false;
}

bool FlowStepWaitMatchmaking() {
  if (S().IsNetGameRunning()) {
    if (!S().IsNetGameMatched()) return false;
    S().EndOnlineBackdrop();
    sound::StopMenuMusic();
    return true;
  }
  if (!S().IsUserOnline() || !SessionStatusPositive()) {
    RequestFlowMode(2);
    return false;
  }
  if (S().HasPendingInviteFor(kAnyUser)) {
    if (S().GetHubChoice() == 1 && S().HasPendingInviteFor(live::GetActiveUserIndex()))
      RequestFlowStep(kMatchmakingStep);
    else
      RequestFlowMode(2);
    return false;
  }
  GameFlowController& flow = GetGameFlow();
  if (flow.match_request[kMatchRequestInviteByte] != 0) {
    S().ResetOnlinePlayMenu();
    RequestFlowStep(kPlayMenuStep);
  } else {
    RequestFlowStep(S().GetLobbyChoice() == kLobbyJoinState ? kMatchmakingStep : kPlayMenuStep);
  }
  return false;
}

bool FlowStepStartMatch() {
  GameFlowController& flow = GetGameFlow();
  const OwnSlot own = OwnSlotOfList();
  switch (flow.step_sub_state) {
    case kStartWaitBoard:
      if (!IsBoardReadyForMatch()) return false;
      SuspendBoard(true);
      flow.step_sub_state = kStartWaitBoardSession;
      [[fallthrough]];
    case kStartWaitBoardSession:
      if (!S().IsBoardSessionAlive()) return false;
      S().SendLocalInfo();
      flow.step_sub_state = kStartBegin;
      return false;
    case kStartBegin: {
      if (!S().IsEmulationSuspended() || !S().ArePeersReady()) return false;
      uint8_t config[kConfigBytes] = {};
      if (const uint8_t* agreed = S().GetMatchConfig()) std::memcpy(config, agreed, kConfigBytes);
      board::PlayModeRecord record{};
      record.options = {0, config[12], 0, config[10], config[9], 1, 4, config[11]};
      board::BeginPlayMode(board::kPlayModeOnline, record);
      // Both consoles restart these streams from the seed the session shares.
      const uint32_t seed = rex::LoadBe32(config);
      for (const uint32_t stream : kMatchRandomStreams) memory::CreateRandomStream(seed, stream);
      S().StartMatchPlayerList(&flow.player_list);
      if (IsWatchingConsole(own)) S().StartMatchLeaveWatch(S().IsWatchLeaveRefused() ? 1 : 0);
      flow.left_match = 0;
      SuspendBoard(false);
      return true;
    }
    case kStartBoardSession:
    default: {
      S().StartBoardSession(BoardSessionSlot(own), kBoardSessionPlayers);
      memory::SubscribeEvent(kMatchResultChannel, OnMatchResultEvent, 0, 0);
      // A match abandoned later has been counted already.
      if (StatsTracked() && own.in_list) {
        uint8_t* stats = flow.local_player_block.data();
        rex::StoreBe32(stats + kStatsMatchesOffset, rex::LoadBe32(stats + kStatsMatchesOffset) + 1);
        rex::StoreBe32(stats + kStatsMatchStartsOffset, rex::LoadBe32(stats + kStatsMatchStartsOffset) + 1);
        S().StartStatsWrite(stats);
      }
      net::ShowNoticeKind1();
      ResetBoardIfNotInGame();
      flow.step_sub_state = kStartWaitBoard;
      return false;
    }
  }
}

bool FlowStepRunOnlineMatch() {
  GameFlowController& flow = GetGameFlow();
  if (S().IsMatchPlayersMenuAlive()) {
    if (S().IsMatchPlayersMenuFinishing()) {
      // Closed without going on: the player left the match, and the lobby does not keep the
      // session for the next one.
      if (!S().WasMatchPlayersMenuDecided()) flow.left_match = 1;
      RequestFlowStep(kLobbyStep);
    }
    return false;
  }
  if (BoardShowsMatchEnd()) {
    rex::log::Info(kFlowLog, "the match is over: the post-match menu opens");
    S().StartMatchPlayersMenu(&flow.player_list);
  }
  if (!S().IsNetGameRunning() && !S().IsBoardResetPending()) {
    RequestFlowStep(kLobbyStep);
    return false;
  }
  if (S().IsBoardSessionBrokenOff()) {
    RequestFlowStep(kLobbyStep);
    return false;
  }
  if (S().IsMatchLeaveConfirmed()) {
    flow.left_match = 1;
    S().SyncBoardSession();
    S().RequestNetGameStop();
    RequestFlowStep(kLobbyStep);
  }
  return false;
}

bool FlowStepWaitMatchResult() {
  if (!S().PollNetGameResult()) return false;
  S().StartOnlineBackdrop();
  return true;
}

bool FlowStepEndMatch() {
  memory::UnsubscribeEvent(kMatchResultChannel, OnMatchResultEvent, 0);
  S().StopBoardSession();
  S().EndMatchPlayerList();
  S().KillLeaveWatch();
  S().EndMatchPlayersMenu();
  SuspendBoard(true);
  board::Machine().RestartMachine();
  board::ResetPlayMode();
  net::ShowNoticeKind1();
  return true;
}

bool FlowStepOnlineLobby() {
  GameFlowController& flow = GetGameFlow();
  flow.keep_session = 0;
  if (!S().IsBackdropActive()) return false;
  if (!StatsTracked()) flow.keep_session = flow.left_match == 0 ? 1 : 0;
  if (S().IsNetGameRunning()) {
    if (flow.keep_session == 0) S().RequestNetGameStop();
  } else {
    flow.keep_session = 0;
  }
  g_lobby_wait.Reset();
  if (S().IsUserOnline() && SessionStatusPositive()) {
    net::ShowNoticeKind0();
    if (flow.keep_session != 0)
      rex::log::Info(kFlowLog, "back in the lobby: the next match waits for the other players");
    else
      rex::log::Info(kFlowLog, "back in the lobby: the online play menu opens");
    RequestFlowStep(flow.keep_session != 0 ? kMatchmakingStep : kPlayMenuStep);
    return true;
  }
  net::ShowNoticeKind2();
  flow.keep_session = 0;
  S().RequestNetGameStop();
  RequestFlowMode(2);
  return true;
}

bool FlowStepLobbySession() {
  GameFlowController& flow = GetGameFlow();
  if (!ActiveUserSignedIn()) {
    RequestFlowMode(0);
    RequestFlowStep(kTitleStep);
    return true;
  }
  if (flow.keep_session != 0) {
    S().SendControl();
    return true;
  }
  if (S().IsNetGameListed()) {
    if (S().IsConnectionLost()) {
      RequestFlowMode(2);
      return true;
    }
    // The old session is asked to end each frame until its task has gone.
    g_lobby_wait.Tick("the lobby");
    return false;
  }
  return !S().IsNetGameRunning();
}

}  // namespace title::core
