// The LAN session beacon: a console that hosts a LAN session answers discovery probes with an
// advertisement of its session; a console that searches broadcasts probes and keeps the
// advertisements that answer them. Both use one UDP socket on port 1002 and send every
// datagram to 255.255.255.255:1002. Everything runs on the title's thread, one step per frame
// (PumpLanBeacon), over a non-blocking socket.
//
// Datagrams (big-endian):
//
//   probe, 16 bytes          reply, 168 bytes
//   0  magic 0x0133054E      0   magic 0x0133054E
//   4  1 (non-zero: probe)   4   0 (a reply)
//   8  the prober's nonce    8   the nonce of the probe answered
//                            16  the host's session advertisement (152 bytes)
//
// Session advertisement (152 bytes; the form of every found session, LAN or online):
//
//   0   host name: 16 UTF-16 units, zero-terminated, zero-filled
//   32  session information (60): session id (8), host network address (36), key (16)
//   92  public slots u32 (LAN: match settings byte 1 + byte 2)
//   96  private slots u32 (LAN: 0)
//   100 players in the session u32
//   104 receipt tick in ms u32 (0 on the wire)
//   108 u32, 0
//   112 host XUID u64 (online results only)
//   120 game mode u32 (online results only)
//   124 player slots u32 (LAN: match settings byte 1)
//   128 eight option bytes (LAN: match settings bytes 4..11)
//   136 rank word u32 (online results only)
//   140 rttMin u16, 142 rttMedian u16 (online results; 0xFFFF until known)
//   144 settled / ready mark u8 (1 in a LAN advertisement)
//   145 seven bytes 0
//
// Received datagrams are outside data: a probe shorter than 16 bytes, a reply shorter than 168
// bytes, another magic or a foreign nonce is dropped (logged at debug level, rate-limited);
// the host name of a reply always ends with a zero unit; at most 32 found sessions are kept.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/net_stack.h"
#include "rex/base/byte_order.h"
#include "title/net/net_status.h"

namespace title::net {

using platform::net::XnAddr;
using platform::net::XnKey;
using platform::net::XnKid;

inline constexpr uint32_t kBeaconMagic = 0x0133054Eu;
inline constexpr uint16_t kBeaconPort = 1002;
inline constexpr uint32_t kBeaconProbeSize = 16;
inline constexpr uint32_t kBeaconReplySize = 168;
inline constexpr uint32_t kSessionAdvertSize = 152;
inline constexpr uint32_t kReprobeIntervalMs = 1000;
inline constexpr uint32_t kAdvertLifetimeMs = 5000;
inline constexpr uint32_t kMaxBeaconResults = 32;
inline constexpr uint32_t kHostNameUnits = 16;

// The platform's record of a session: its id, the host's address and the key-exchange key.
struct LiveSessionInfo {
  XnKid sessionId;
  XnAddr hostAddress;
  XnKey keyExchangeKey;
};
inline constexpr uint32_t kLiveSessionInfoSize = 60;
void PackSessionInfo(const LiveSessionInfo& info, uint8_t* out);  // 60 bytes
LiveSessionInfo UnpackSessionInfo(const uint8_t* bytes);          // 60 bytes

struct SessionAdvert {
  char16_t hostName[kHostNameUnits] = {};
  LiveSessionInfo sessionInfo;
  uint32_t publicSlots = 0;
  uint32_t privateSlots = 0;
  uint32_t filledSlots = 0;
  uint32_t receivedAt = 0;
  uint32_t reserved108 = 0;
  uint64_t hostXuid = 0;
  uint32_t gameMode = 0;
  uint32_t playerSlots = 0;
  uint8_t options[8] = {};
  uint32_t rankWord = 0;
  uint16_t rttMin = 0;
  uint16_t rttMedian = 0;
  uint8_t latencySettled = 0;
};

void PackSessionAdvert(const SessionAdvert& advert, rex::MutableByteView out);  // 152 bytes
// Reads 152 bytes; false (nothing changed) when the view is shorter. The host name's last
// unit is forced to zero.
bool UnpackSessionAdvert(rex::ByteView bytes, SessionAdvert* advert);

// The array operations on a list of found sessions.
void AppendAdvert(std::vector<SessionAdvert>& adverts, const SessionAdvert& advert);
// For a caller that erases a run of found sessions; none in the title does.
void EraseAdvertRange(std::vector<SessionAdvert>& adverts, size_t first, size_t last);
void ReserveAdverts(std::vector<SessionAdvert>& adverts, size_t count);

enum class LanBeaconState : int32_t { kIdle = 0, kHosting = 1, kSearching = 2 };

struct LanBeacon {
  uint8_t nonce[8] = {};
  uint32_t lastProbeTime = 0;
  uint32_t socket = platform::net::kInvalidSocket;
  platform::net::XSockAddrIn broadcastAddress;
  SessionAdvert advertisement;
  std::vector<SessionAdvert> results;  // in the order first received, at most 32
  LanBeaconState state = LanBeaconState::kIdle;
  // The platform's socket calls of this instance (not owned).
  platform::net::NetSockets* sockets = nullptr;
};

// Idle, no socket; the beacon uses `sockets` from now on. Returns 0.
int32_t InitLanBeacon(LanBeacon& beacon, platform::net::NetSockets& sockets);
int32_t OpenBeaconSocket(LanBeacon& beacon);
int32_t SendBeaconProbe(LanBeacon& beacon);
// E_FAIL when not idle. Draws a nonce, opens the socket and sends the first probe; a failure
// of these is returned with the beacon idle and no socket left open. On success the beacon
// is searching and the probe's result (0) is returned.
int32_t StartBeaconSearch(LanBeacon& beacon);
// E_FAIL, with nothing changed, when not idle. Otherwise opens the socket and fills the
// advertisement (name of at most 15 units and a zero; a longer one reads as empty; the player
// count; the session information; match settings bytes 1, 2 and 4..11); hosting when the
// socket opened. Returns the socket's status.
int32_t StartBeaconHost(LanBeacon& beacon, const LiveSessionInfo& session_info, uint32_t players,
                        const char16_t* host_name, const uint8_t* match_settings);
int32_t SetLanBeaconPlayerCount(LanBeacon& beacon, uint32_t players);
// The per-frame step: re-probes after more than 1000 ms (searching), handles at most one
// datagram (a searcher's own probe, which every broadcast brings back, is passed over first),
// drops results not heard for more than 5000 ms (searching). Both intervals are
// unsigned differences of the millisecond tick, so they hold across its wrap. Returns 0, or
// the status of a failed re-probe or reply. A receive error other than would-block is logged
// and counts as nothing received.
int32_t PumpLanBeacon(LanBeacon& beacon);
// Empties the results, closes the socket, idle. 0, or -1 when closing failed.
int32_t StopLanBeacon(LanBeacon& beacon);
void ClearBeaconResults(LanBeacon& beacon);

}  // namespace title::net
