// Public header of matchmaking, the lobby and the match transport: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/net/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

namespace title::net {

void StartNoticeOverlay();
void KillNoticeOverlay();

}  // namespace title::net
