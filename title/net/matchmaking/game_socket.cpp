// The game socket: a datagram socket of the voice and data protocol on port 1000.
#include "title/net/matchmaking/matchmaking_constants.h"

namespace title::net {

uint32_t OpenGameSocket(MatchSessionCore& c, uint32_t protocol, uint16_t port) {
  auto& net = *c.platform().sockets;
  using namespace platform::net;
  const uint32_t s = net.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, static_cast<int32_t>(protocol));
  if (s == kInvalidSocket) return kNoHandle;
  XSockAddrIn local;
  local.family = kAfInet;
  local.port = port;
  local.address = kInAddrAny;
  uint32_t nonblocking = 1;
  if (net.NetDll_bind(kCallerTitle, s, &local, sizeof local) != 0 ||
      net.NetDll_ioctlsocket(kCallerTitle, s, kFionbio, &nonblocking) != 0) {
    net.NetDll_closesocket(kCallerTitle, s);
    return kNoHandle;
  }
  return s;
}

}  // namespace title::net
