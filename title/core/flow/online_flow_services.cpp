// The default services of the online steps: the neighbours' own operations.
#include "title/core/flow/online_flow_services.h"

#include "title/board/board.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"

namespace title::core {

// Both pointers go on unchecked, so the caller provides the full 34 and 128 bytes.
void OnlineFlowServices::StartNetGame(const uint8_t* request, const uint8_t* local_block) {
  net::StartNetGame(request, local_block);
}
bool OnlineFlowServices::IsNetGameRunning() { return net::IsNetGameRunning() != 0; }
bool OnlineFlowServices::IsNetGameListed() { return net::IsNetGameListed() != 0; }
// Matched is answered by the session's ready query, which is narrower than running or listed.
bool OnlineFlowServices::IsNetGameMatched() { return net::IsNetGameReady() != 0; }
// Passed on as a number, unlike its neighbours: a comparison with 0 would turn both 1 and -1 into
// true and hide the lost connection.
int32_t OnlineFlowServices::SessionStatus() { return net::IsNetGameTaskIdle(); }
bool OnlineFlowServices::IsConnectionLost() { return net::IsConnectionLost() != 0; }
uint32_t OnlineFlowServices::GetLobbyChoice() { return net::GetLobbyChoice(); }
// The bytes stay the session's own and the pointer can be null, so a step tests it before reading
// the seed.
const uint8_t* OnlineFlowServices::GetMatchConfig() { return net::GetMatchConfig(); }
bool OnlineFlowServices::IsWatchLeaveRefused() { return net::IsWatchLeaveRefused() != 0; }
bool OnlineFlowServices::PollNetGameResult() { return net::PollNetGameResult() != 0; }
bool OnlineFlowServices::ArePeersReady() { return net::NetGameGetPeerFlag() != 0; }
void OnlineFlowServices::SendControl() { net::NetGameSendControl(); }
void OnlineFlowServices::SendLocalInfo() { net::NetGameSetLocalInfo(); }
void OnlineFlowServices::RequestNetGameStop() { net::RequestNetGameStop(); }
// List A reports back whether its reset took effect, while list B's reset gives no answer.
bool OnlineFlowServices::ResetSharedListA() { return net::ResetSharedListA() != 0; }
void OnlineFlowServices::ResetSharedListB() { net::ResetSharedListB(); }

void OnlineFlowServices::StartBoardSession(uint32_t own_slot, uint32_t players) {
  net::StartBoardSession(own_slot, players);
}
void OnlineFlowServices::StopBoardSession() { net::StopBoardSession(); }
void OnlineFlowServices::SyncBoardSession() { net::SyncBoardSession(); }
// The board session is the net area's match task, so this and the next two queries ask about that
// task and not about the match session above.
bool OnlineFlowServices::IsBoardSessionAlive() { return net::IsMatchTaskAlive() != 0; }
bool OnlineFlowServices::IsBoardResetPending() { return net::IsMatchResetPending() != 0; }
bool OnlineFlowServices::IsBoardSessionBrokenOff() { return net::IsMatchBrokenOff() != 0; }
// Answered by the board area, not by the net area like the rest of this group.
bool OnlineFlowServices::IsEmulationSuspended() { return board::QueryEmulationTask() != 0; }

bool OnlineFlowServices::HasPendingInviteFor(int32_t user) { return live::HasPendingInviteFor(user); }
// Takes the front invite whoever it is for; no user is passed, so the check for a user is a
// separate call.
void OnlineFlowServices::DropFrontInvite() { live::PopPendingInvite(); }
bool OnlineFlowServices::IsUserOnline() { return live::IsUserOnline() != 0; }
bool OnlineFlowServices::HasMultiplayerPrivilege() { return live::HasMultiplayerPrivilege(); }
// The read finishes later, so `destination` needs room for kPlayerStatsSize bytes and must stay
// valid until PollStatsTransfer returns true.
void OnlineFlowServices::StartStatsRead(uint8_t* destination) {
  live::StartProfileBlockReadGlobal(destination, kPlayerStatsSize, kPlayerStatsBlockId);
}
// While the transfer runs this returns false and leaves `*found` as it was, so the caller may read
// `*found` only after true.
bool OnlineFlowServices::PollStatsTransfer(bool* found) {
  uint8_t outcome = 0;
  if (!live::PollProfileBlockTask(&outcome)) return false;
  *found = outcome != 0;
  return true;
}
// Uses the same block id and size as the read above and as the stats event's store, so all three
// work on one profile record.
void OnlineFlowServices::StartStatsWrite(const uint8_t* source) {
  live::StartProfileBlockWrite(source, kPlayerStatsSize, kPlayerStatsBlockId);
}
int32_t OnlineFlowServices::GetHubChoice() { return frontend::GetOnlineMatchType(); }

// The core:: prefix is needed here and in the forwards below: without it the name would find this
// member first, and the call would recurse or fail to compile.
void OnlineFlowServices::StartOnlineBackdrop() { core::StartOnlineBackdrop(); }
void OnlineFlowServices::EndOnlineBackdrop() { core::EndOnlineBackdrop(); }
// The query names no particular task: it asks about the flow task in general, so the answer means
// the backdrop only while the backdrop is that task.
bool OnlineFlowServices::IsBackdropActive() { return core::IsFlowTaskActive() != 0; }
void OnlineFlowServices::StartMatchPlayerList(const MatchPlayerListBytes* list) { core::StartMatchPlayerList(list); }
void OnlineFlowServices::EndMatchPlayerList() { core::EndMatchPlayerList(); }
void OnlineFlowServices::StartMatchLeaveWatch(uint8_t refuse_leave) { core::StartMatchLeaveWatch(refuse_leave); }
// Kills through the same general flow-task call, so it is meant for the time the leave watch is
// the running one.
void OnlineFlowServices::KillLeaveWatch() { core::KillFlowTask(); }
bool OnlineFlowServices::IsMatchLeaveConfirmed() { return core::IsMatchLeaveConfirmed(); }
void OnlineFlowServices::StartTimedNotice() { core::StartTimedNotice(); }
void OnlineFlowServices::EndTimedNotice() { core::EndTimedNotice(); }
bool OnlineFlowServices::IsTimedNoticeDone() { return core::IsTimedNoticeDone(); }
void OnlineFlowServices::StartOnlinePlayMenu(const LocalPlayerBlockBytes* local_block) {
  core::StartOnlinePlayMenu(local_block);
}
bool OnlineFlowServices::IsOnlinePlayMenuAlive() { return core::IsOnlinePlayMenuAlive() != 0; }
void OnlineFlowServices::EndOnlinePlayMenu() { core::EndOnlinePlayMenu(); }
void OnlineFlowServices::ResetOnlinePlayMenu() { core::ResetOnlinePlayMenu(); }
bool OnlineFlowServices::WasOnlinePlayMenuDecided() { return core::WasOnlinePlayMenuDecided(); }
// The request is filled in place through the reference, ready to be handed to StartNetGame as
// bytes.
void OnlineFlowServices::BuildMatchRequest(MatchRequest& request) { core::BuildMatchRequest(request); }
void OnlineFlowServices::StartMatchPlayersMenu(const MatchPlayerListBytes* list) { core::StartMatchPlayersMenu(list); }
bool OnlineFlowServices::IsMatchPlayersMenuAlive() { return core::IsMatchPlayersMenuAlive() != 0; }
// Finishing is a separate question from alive and decided, so a step can tell a menu on its way
// out from one that is gone.
bool OnlineFlowServices::IsMatchPlayersMenuFinishing() { return core::IsMatchPlayersMenuFinishing(); }
bool OnlineFlowServices::WasMatchPlayersMenuDecided() { return core::WasMatchPlayersMenuDecided(); }
void OnlineFlowServices::EndMatchPlayersMenu() { core::EndMatchPlayersMenu(); }

}  // namespace title::core
