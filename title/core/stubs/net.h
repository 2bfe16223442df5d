// Stand-in for the matchmaking and lobby layer (subsystem 20): the services the core calls.
// Recording stub; title/net's public header replaces it.
#pragma once

namespace title::net {

void StartNoticeOverlay();
void KillNoticeOverlay();

}  // namespace title::net
