// Parts of the session core that later steps build: each name leaves this file when its real
// version lands, and the file goes with the last. Until then the session runs without them:
// peer-link events are released unhandled, the game socket carries nothing, there is no voice
// engine, no search and no lobby driver.
#include "title/net/matchmaking/matchmaking_constants.h"

namespace title::net {

int32_t PumpPeerEvents(MatchSessionCore& c) {
  auto& peers = *c.platform().peers;
  // At most the events queued now; each is released at once.
  for (uint32_t i = 0; i < platform::net::kMaxPeerEventsHandedOut; ++i) {
    platform::net::PeerEvent* event = nullptr;
    const int32_t r = peers.PumpPeerObject(c.peerEndpoint, 0, &event);
    if (r != 0 || event == nullptr) return r;
    peers.ReleasePeerEvent(event);
  }
  return 0;
}

int32_t ConnectToPeer(MatchSessionCore&) { return 0; }
void PumpGameSocket(MatchSessionCore&) {}

void CreateVoiceChat(MatchSessionCore&, VoiceChatHolder&) {}
void VoiceRegisterLocalTalker(VoiceChatHolder&, uint32_t) {}
void VoiceRegisterRemoteTalker(VoiceChatHolder&, uint64_t) {}
void VoiceUnregisterRemoteTalker(VoiceChatHolder&, uint64_t) {}
void DestroyVoiceChat(VoiceChatHolder&) {}

int32_t SearchLiveSessions(MatchSessionCore&) { return 0; }
int32_t OnEnterSearchState(MatchSessionCore&) { return 0; }
int32_t OnUpdateSearchState(MatchSessionCore&) { return 0; }
int32_t OnLeaveSearchState(MatchSessionCore&) { return 0; }
int32_t MatchmakingFrame(MatchSessionCore&) { return 0; }

}  // namespace title::net
