// The gamer card of a player, opened from the lobby. The Live layer's system UI does not offer it
// yet: until it does, the request is recorded in the stub journal as its stand-in would record it.
#include <fmt/format.h>

#include "title/net/lobby/online_lobby.h"
#include "title/stubs/stub_journal.h"

namespace title::net {

void ShowLobbyGamerCard(uint64_t xuid) { stubs::RecordCall(fmt::format("ShowGamerCardTask {:#x}", xuid)); }

}  // namespace title::net
