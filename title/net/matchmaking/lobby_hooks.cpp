// The answers a session core gives by itself when its match session does not override them.
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/session/pooled_list.h"

namespace title::net {

uint32_t DefaultLobbyHooks::GetLobbyCountdown(MatchSessionCore& c) {
  if (c.sessionSettings.gameMode == 1 && c.maxPublicSlots + c.maxPrivateSlots > 2) return kListLobbyTimeoutFrames;
  return GetLobbyTimeout();
}

uint32_t DefaultLobbyHooks::GetStartCountdown(MatchSessionCore&) { return kStartCountdownFrames; }

void DefaultLobbyHooks::FillStartSettings(MatchSessionCore&, SessionSettings* settings) {
  // Bytes 4..15 stay as the session has them; the seed is drawn here, and the start roster
  // carries it to every console.
  if (settings != nullptr) settings->seed = memory::DrawRandomStream(0);
}

void DefaultLobbyHooks::StoreHostLatency(MatchSessionCore&, uint64_t xuid, const uint16_t* values) {
  AddSharedListEntry(xuid, values);
}

uint8_t DefaultLobbyHooks::LookupHostLatency(MatchSessionCore&, uint64_t xuid, uint16_t* values) {
  return FindSharedListEntry(xuid, values);
}

uint32_t DefaultLobbyHooks::RankSearchResult(MatchSessionCore&, const uint32_t*) { return memory::DrawRandomStream(0); }

}  // namespace title::net
