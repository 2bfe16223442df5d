// The facade of the match session: free functions over the one instance. The guarded ones act
// only while the net-game task is in its update state, so that nothing reaches a session that
// is not open or is being torn down.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <string>

#include <fmt/format.h>

#include "rex/base/byte_order.h"
#include "title/base/outside_lifetime.h"
#include "title/net/net.h"
#include "title/net/net_constants.h"
#include "title/net/session/match_session.h"

namespace title::net {

namespace {

MatchSession* Session() { return GetMatchSession(); }

bool IsAlive(const MatchSession* s) { return s != nullptr && base::IsTaskAlive(s->netGameTask) != 0; }
bool IsUpdating(const MatchSession* s) { return s != nullptr && base::IsTaskUpdating(s->netGameTask) != 0; }

// The session core while the task updates, else null.
MatchSessionCore* UpdatingCore() {
  // Null stands for two cases, no instance and a task outside its update state; a caller that gets
  // a core may therefore also use the session unchecked.
  MatchSession* s = Session();
  return IsUpdating(s) ? &s->core : nullptr;
}

}  // namespace

// A null block leaves what an earlier start stored. A block that is given must have its full size,
// kMatchSettingsBytes for the settings and 128 bytes for the stats. Both are stored before the
// task is started, so its start finds them in place.
void StartNetGame(const uint8_t* settings, const uint8_t* stats) {
  MatchSession* s = Session();
  if (s == nullptr) return;
  if (settings != nullptr) std::memcpy(s->core.matchSettings, settings, kMatchSettingsBytes);
  if (stats != nullptr) {
    std::memcpy(s->playerStats, stats, sizeof s->playerStats);
    // The core keeps the local counters (the first 24 bytes of the block) as numbers.
    UnpackCounters(s->playerStats, &s->core.localRecord, &s->core.localCountersExtra);
  }
  base::StartTaskAtLevel(s->netGameTask, kNetGameTaskName, 0);
}

// A session that is done or ending counts as not running even while its task is still listed and
// waits for a last request; IsNetGameListed tells when the task is gone.
uint32_t IsNetGameRunning() {
  MatchSession* s = Session();
  if (s == nullptr) return base::OutsideLifetime("IsNetGameRunning");
  return IsAlive(s) && s->core.sessionDone == 0 && base::IsTaskEnding(s->netGameTask) == 0 ? 1 : 0;
}

uint8_t IsNetGameListed() {
  MatchSession* s = Session();
  return s != nullptr ? base::IsTaskListed(s->netGameTask) : 0;
}

// Answers 1 both without a live task and with a live one whose link holds, and -1 only for a live
// task with a lost link. Compare the sign, since -1 is also true as a plain condition.
int32_t IsNetGameTaskIdle() {
  MatchSession* s = Session();
  if (!IsAlive(s)) return 1;
  return s->core.linkLost == 0 ? 1 : -1;
}

uint8_t IsNetGameReady() {
  const MatchSessionCore* c = UpdatingCore();
  return c != nullptr && c->matchStep == 10 ? 1 : 0;
}

uint8_t IsNetGameModeSet() {
  const MatchSessionCore* c = UpdatingCore();
  // In the results lobby the session waits for this console's continue or leave, which the
  // post-match menu gives: the menus take the pads there.
  return c != nullptr && c->sessionSettings.gameMode != 0 && c->matchStep != kResultsLobbyStep ? 1 : 0;
}

uint8_t HasEndReason() {
  const MatchSessionCore* c = UpdatingCore();
  return c != nullptr && c->endReason != 0 ? 1 : 0;
}

uint8_t IsConnectionLost() {
  MatchSession* s = Session();
  return s != nullptr ? s->core.linkLost : 0;
}

uint8_t IsHostSide() {
  MatchSession* s = Session();
  return s != nullptr && s->core.isHost != 0 ? 1 : 0;
}

uint32_t GetLobbyChoice() {
  MatchSession* s = Session();
  return s != nullptr ? s->lobbyChoice : 0;
}

uint32_t GetMatchSeed() {
  MatchSession* s = Session();
  return s != nullptr ? s->core.sessionSettings.seed : 0;
}

// Each call packs the current settings into the one buffer inside the session, so a later call
// overwrites the bytes an earlier caller still points to. The pointer ends with the session.
const uint8_t* GetMatchConfig() {
  MatchSession* s = Session();
  if (s == nullptr) return nullptr;
  PackSessionSettings(s->core.sessionSettings, s->matchConfigBytes);
  return s->matchConfigBytes;
}

uint8_t IsPeerLinkFlagSet() {
  MatchSession* s = Session();
  return s != nullptr && (s->core.sessionSettings.flags & 0x80) != 0 ? 1 : 0;
}

uint8_t IsMatchFlag6Set() {
  MatchSession* s = Session();
  return s != nullptr && (s->core.sessionSettings.flags & 0x40) != 0 ? 1 : 0;
}

uint32_t GetNoPeerId() { return 0xFFFF; }

uint8_t NetGameGetPeerFlag() {
  MatchSessionCore* c = UpdatingCore();
  return c != nullptr ? static_cast<uint8_t>(GetPeerStateFlag(*c)) : 1;
}

uint8_t IsWatchLeaveRefused() { return 0; }

// The counts are big-endian words at bytes 4 and 12. The last line calls the overload for
// counters, not this function: 10 of 20 gives 50 there, 11 of 11 gives 100, but 10 of 10 gives 0.
uint8_t ComputeQualityPercent(const uint8_t* stats) {
  if (stats == nullptr) return 0;
  // Words 1 and 3 only: callers hand at least four words.
  PlayerRecordCounters counters;
  counters.total = rex::LoadBe32(stats + 4);
  counters.firstCount = rex::LoadBe32(stats + 12);
  return ComputeQualityPercent(counters);
}

void NetGameOnFrameSync() {
  if (MatchSessionCore* c = UpdatingCore()) EndMatchPlay(*c);
}

void NetGameSendControl() {
  if (MatchSessionCore* c = UpdatingCore()) SendControlMessage(*c);
}

void NetGameSetLocalInfo() {
  if (MatchSessionCore* c = UpdatingCore()) SendLocalPlayerInfo(*c);
}

void NetGameSendFrameData(const uint32_t* word) {
  MatchSession* s = Session();
  if (s == nullptr) return;
  // Cleared before the state check, so that a call outside the update state still drops the old
  // word.
  s->frameDataWord = 0;
  MatchSessionCore* c = UpdatingCore();
  if (c == nullptr) return;
  SendFrameData(*c, word);
  // Tested after the send, on the core as the send left it. While the flag is set, RunNetGameTask
  // has a reason to show the busy indicator.
  if (c->liveSession != kNoHandle && c->matchStep == 10) s->linkUp = 1;
}

void NetGameSendInputBlock(const uint8_t* block, uint16_t length) {
  if (MatchSessionCore* c = UpdatingCore()) SendInputBlock(*c, block, length);
}

void NetGameSendStateBlock(const uint8_t* block, uint16_t length) {
  if (MatchSessionCore* c = UpdatingCore()) SendStateBlock(*c, block, length);
}

uint32_t NetGameGetLinkMaxima(uint32_t* first, uint32_t* second) {
  MatchSession* s = Session();
  if (s == nullptr) {
    if (first != nullptr) *first = 0;
    if (second != nullptr) *second = 0;
    return 1;
  }
  return GetMaxPeerRoundTrip(s->core, first, second);
}

uint32_t NetGameSetPeerData(uint32_t index, const uint8_t* block, const uint32_t* word_a, const uint32_t* word_b) {
  MatchSession* s = Session();
  return s != nullptr ? SetPeerByTableIndex(s->core, index, block, word_a, word_b) : 0;
}

void RequestMatchEnd() {
  MatchSession* s = Session();
  MatchSessionCore* c = UpdatingCore();
  // Outside step 10, the step IsNetGameReady reports, the request is dropped and not kept for
  // later.
  if (c == nullptr || c->matchStep != 10) return;
  c->endRequested = 1;
  c->stepTimer = 300;
  s->linkUp = 0;
}

void SetLinkUpFlag(uint8_t value) {
  MatchSession* s = Session();
  if (IsUpdating(s)) s->linkUp = value;
}

void ClearInputReceivedFlag() {
  if (MatchSessionCore* c = UpdatingCore()) c->socketBlocksActive = 0;
}

// DeferSessionStop may take the stop over: with state 3 or 6 on top it sets leaveRequested and the
// task goes on, while with state 5 in a session not yet done it answers 0 and the task is ended
// here. The live check comes first, so a stop without a live task leaves no leave request behind.
void RequestNetGameStop() {
  MatchSession* s = Session();
  if (IsAlive(s) && DeferSessionStop(s->core) == 0) base::EndTask(s->netGameTask);
}

// With nothing updating the answer is 1, so a caller that polls until the session settles does not
// wait for one that is not there.
uint8_t PollNetGameResult() {
  MatchSessionCore* c = UpdatingCore();
  return c == nullptr ? 1 : IsSessionSettled(*c);
}

// --- the hooks' and the flow's names ------------------------------------------------------------

uint32_t IsNetGameFlagBit6() {
  if (Session() == nullptr) return base::OutsideLifetime("IsNetGameFlagBit6");
  return IsMatchFlag6Set();
}

uint32_t GetSharedMatchValue() {
  if (Session() == nullptr) return base::OutsideLifetime("GetSharedMatchValue");
  return GetMatchSeed();
}

bool StorePeerMatchResult(int32_t slot, const uint8_t* stats_block, uint32_t result_word, uint8_t winner) {
  if (Session() == nullptr) {
    std::string stats;
    // Takes only the 24 counter bytes of the block; a null block gives empty text.
    for (int i = 0; stats_block != nullptr && i < 24; ++i) stats += fmt::format("{:02x}", stats_block[i]);
    const std::string arguments = fmt::format("{} {} {:#010x} {}", slot, stats, result_word, winner);
    return base::OutsideLifetime("StorePeerMatchResult", 0, arguments) != 0;
  }
  const uint32_t winner_word = winner;
  // The sign is tested before the cast, because slot -1 would become index 4294967295.
  return slot >= 0 && NetGameSetPeerData(static_cast<uint32_t>(slot), stats_block, &result_word, &winner_word) != 0;
}

}  // namespace title::net
