// The match session's one instance and its net-game task: the start that opens the session,
// the per-frame pump with the invite and busy indicators, and the end that releases the lobby's
// screen objects and closes the session once its last request is done.
#include "title/net/session/match_session.h"

#include <new>

#include "title/frontend/frontend.h"
#include "title/net/net.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

// Raw bytes, so no constructor runs at program start and no destructor at exit: the object lives
// from InitNetGameGlobals to DestroyNetGameGlobals.
alignas(MatchSession) unsigned char g_storage[sizeof(MatchSession)];
MatchSession* g_session = nullptr;

DefaultLobbyHooks& CoreLobbyHooks() {
  static DefaultLobbyHooks hooks;
  return hooks;
}

constexpr uint32_t kStateEnd = 1;
constexpr uint32_t kStateLeaving = 7;

bool IsBusyState(int32_t state) { return state == 2 || state == 5 || state == 7; }
bool IsLobbyState(int32_t state) { return state == 3 || state == 6; }

// An empty stack gives -1, which is in neither state group: it counts as not busy and as settled,
// and does not defer a stop.
int32_t TopState(const MatchSessionCore& core) {
  const uint32_t* top = StateStackTop(core.stateStack);
  return top != nullptr ? static_cast<int32_t>(*top) : -1;
}

}  // namespace

MatchSession::MatchSession(const SessionPlatform& platform, SessionLobbyHooks& hooks) : core(platform, hooks) {
  for (frontend::MenuWindow& w : lobbyWindows) frontend::InitWindow(w);
}

MatchSession::~MatchSession() {
  lobbyListB.count = 0;
  lobbyListA.count = 0;
}

uint8_t NetGameTask::OnStart() { return OpenOnlineLobby(session_); }
uint8_t NetGameTask::OnUpdate() { return RunNetGameTask(session_); }
uint8_t NetGameTask::OnEnd() { return ShutdownNetGame(session_); }
void NetGameTask::OnDraw() { UpdateOnlineScreen(session_); }
void NetGameTask::OnLateCall() { TickLobbyTimers(session_); }

void InitNetGameGlobals() {
  if (g_session != nullptr) return;
  g_session = ::new (static_cast<void*>(g_storage)) MatchSession(SessionPlatform{}, CoreLobbyHooks());
}

void DestroyNetGameGlobals() {
  if (g_session == nullptr) return;
  g_session->~MatchSession();
  g_session = nullptr;
}

MatchSession* GetMatchSession() { return g_session; }

void InstallNetGamePlatform(const SessionPlatform& platform, SessionLobbyHooks& hooks) {
  if (g_session == nullptr) return;
  g_session->core.Rebind(platform, hooks);
  // Only these three pointers decide the flag; while it is 0, ShutdownNetGame does not close the
  // session.
  g_session->platformReady = platform.sockets != nullptr && platform.peers != nullptr && platform.requests != nullptr;
}

const uint32_t* StateStackTop(const std::deque<uint32_t>& stack) { return stack.empty() ? nullptr : &stack.back(); }

uint8_t RunNetGameTask(MatchSession& s) {
  MatchSessionCore& c = s.core;
  // A done session is not pumped again: the answer is 0 while its last request is pending and 1
  // once that is over.
  if (c.sessionDone != 0) return WaitSessionRequest(c) != 0 ? 0 : 1;
  UpdateMatchSession(c);

  s.inviteJoinable = c.services().HasPendingInviteFor(-1) && c.matchStep == 10 && IsMatchFlowTaskAlive() != 0 &&
                             (c.isHost != 0 || FindPeerSlotInSession(c) != 0)
                         ? 1
                         : 0;
  for (frontend::MenuWindow& w : s.lobbyWindows) frontend::UpdateWindow(w);
  const int32_t state = TopState(c);
  // The state was read after the update, so one entered this frame counts at once. While window 1
  // is up the indicator stays hidden, whatever is pending.
  const bool busy = frontend::IsWindowHidden(s.lobbyWindows[1]) &&
                    (c.liveRequest.status == platform::xam::kErrorIoPending || IsBusyState(state) ||
                     (c.qosLookupActive != 0 && c.qosLookupDone == 0) || c.matchStep == 20 || s.linkUp != 0 ||
                     c.statsPending != 0);
  s.busyShown = busy ? 1 : 0;
  frontend::SetHeldSceneObjectVisible(s.busyIndicator, s.busyShown);
  // Catches a session that the update above finished: its screens go in the same frame, and the
  // wait starts with the next call.
  if (c.sessionDone != 0) ReleaseLobbyScreens(s);
  return 0;
}

// An answer of 0 brings the call back next frame, so the steps before the wait must bear
// repeating. The state stack and linkUp stay as they are until the last request is over.
uint8_t ShutdownNetGame(MatchSession& s) {
  ReleaseLobbyScreens(s);
  s.lobbyListA.count = 0;
  s.lobbyListB.count = 0;
  if (s.platformReady == 0) {
    s.core.stateStack.clear();
    return 1;
  }
  if (WaitSessionRequest(s.core) != 0) return 0;
  CloseMatchSession(s.core);
  s.linkUp = 0;
  return 1;
}

// The sub-task pointer and the object handles are cleared once released, so a repeated call does
// not release them twice.
void ReleaseLobbyScreens(MatchSession& s) {
  for (frontend::MenuWindow& w : s.lobbyWindows) frontend::ResetWindow(w);
  frontend::ReleaseHeldSceneObject(s.busyIndicator);
  if (s.lobbySubTask != nullptr) {
    base::EndTask(*s.lobbySubTask);
    s.lobbySubTask = nullptr;
  }
  for (uint32_t& handle : s.lobbySceneObjects) {
    if (handle != 0) frontend::ReleaseSceneObject(handle);
    handle = 0;
  }
}

// An answer of 1 tells the caller not to end the task: the session is done, is already in state 7
// or 1, or is in a lobby state, where leaveRequested is set instead.
uint8_t DeferSessionStop(MatchSessionCore& c) {
  if (c.sessionDone != 0) return 1;
  const int32_t state = TopState(c);
  if (state == static_cast<int32_t>(kStateLeaving) || state == static_cast<int32_t>(kStateEnd)) return 1;
  if (IsLobbyState(state)) {
    c.leaveRequested = 1;
    return 1;
  }
  return 0;
}

// State 6 gives 0 at step 4 and 1 at step 18, the results lobby; state 5 gives 1 at any step.
uint8_t IsSessionSettled(const MatchSessionCore& c) {
  return !IsLobbyState(TopState(c)) || c.matchStep == 18 ? 1 : 0;
}

}  // namespace title::net
