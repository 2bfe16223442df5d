// Parts of the session core that a later step builds: each name leaves this file when its real
// version lands, and the file goes with the last. Until then the session has no search and no
// lobby driver.
#include "title/net/matchmaking/matchmaking_constants.h"

namespace title::net {

int32_t SearchLiveSessions(MatchSessionCore&) { return 0; }
int32_t OnEnterSearchState(MatchSessionCore&) { return 0; }
int32_t OnUpdateSearchState(MatchSessionCore&) { return 0; }
int32_t OnLeaveSearchState(MatchSessionCore&) { return 0; }
int32_t MatchmakingFrame(MatchSessionCore&) { return 0; }

}  // namespace title::net
