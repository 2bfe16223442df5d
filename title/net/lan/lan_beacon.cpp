/*
 * Advertises a LAN session or searches for others over a single broadcast socket, with one
 * LanBeacon holding all the state. InitLanBeacon must come first, since it supplies the socket
 * calls; one of the two start functions then opens the socket and leaves the idle state. From
 * there PumpLanBeacon does the work frame by frame: a host's probes go to SendReply, and a
 * searcher's replies go to TakeReply, which fills the results. StopLanBeacon must return the
 * beacon to idle before it can be started again.
 */
#include "title/net/lan/lan_beacon.h"

#include <algorithm>
#include <cstring>

#include "rex/kernel/kernel.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::net::kCallerTitle;
using platform::net::kInvalidSocket;
using platform::net::XSockAddrIn;

constexpr int32_t kWouldBlock = platform::net::kWsaEWouldBlock;

RateLimitedLog g_drop_log;

uint32_t Now() { return rex::kernel::KeQueryTickCountMs(); }

// The socket error of the call that just failed, as a status that is always negative.
int32_t LastSocketFailure(LanBeacon& beacon) {
  const int32_t status = SocketErrorStatus(beacon.sockets->NetDll_WSAGetLastError(kCallerTitle));
  // Callers such as StartBeaconSearch test for a status below zero, so a code that is not negative
  // would pass for success.
  return status < 0 ? status : kEFail;
}

void CloseSocket(LanBeacon& beacon) {
  if (beacon.socket != kInvalidSocket) beacon.sockets->NetDll_closesocket(kCallerTitle, beacon.socket);
  // The handle is forgotten whatever the close returned, so it is not closed a second time.
  beacon.socket = kInvalidSocket;
}

// The reply is broadcast and not sent to the prober alone; the echoed nonce is what lets the right
// searcher claim it.
int32_t SendReply(LanBeacon& beacon, const uint8_t* nonce) {
  uint8_t reply[kBeaconReplySize] = {};
  rex::StoreBe32(reply, kBeaconMagic);
  rex::StoreBe32(reply + 4, 0);
  std::memcpy(reply + 8, nonce, 8);
  PackSessionAdvert(beacon.advertisement, rex::MutableByteView(reply + 16, kSessionAdvertSize));
  const int32_t sent = beacon.sockets->NetDll_sendto(kCallerTitle, beacon.socket, reply, sizeof reply, 0,
                                                     &beacon.broadcastAddress, sizeof beacon.broadcastAddress);
  // A send of fewer bytes than the whole reply counts as a failure too.
  return sent == static_cast<int32_t>(sizeof reply) ? 0 : LastSocketFailure(beacon);
}

// Expects a full reply of 168 bytes; PumpLanBeacon checks the size before calling.
void TakeReply(LanBeacon& beacon, rex::ByteView datagram, uint32_t now) {
  if (beacon.state != LanBeaconState::kSearching) return;
  if (std::memcmp(datagram.data() + 8, beacon.nonce, 8) != 0) return;  // another console's search
  SessionAdvert advert;
  UnpackSessionAdvert(datagram.Sub(16, kSessionAdvertSize), &advert);
  // The session id alone identifies a session, so repeated answers from one host update a single
  // entry.
  auto found = std::find_if(beacon.results.begin(), beacon.results.end(), [&](const SessionAdvert& r) {
    return std::memcmp(r.sessionInfo.sessionId.bytes, advert.sessionInfo.sessionId.bytes, 8) == 0;
  });
  if (found == beacon.results.end()) {
    // The limit applies to new sessions only; those already listed are still refreshed when the
    // list is full.
    if (beacon.results.size() >= kMaxBeaconResults) {
      g_drop_log.Debug("beacon: reply from a new session ignored, {} sessions kept already", kMaxBeaconResults);
      return;
    }
    beacon.results.push_back(advert);
    // The iterator is taken anew because push_back may have moved the elements.
    found = beacon.results.end() - 1;
  }
  // Stores the local tick in place of the one in the datagram, since expiry compares it with this
  // console's clock. For a known session only this and the player count change; the other fields
  // stay as first received.
  found->receivedAt = now;
  found->filledSlots = advert.filledSlots;
}

// The state and length tests come first, so the buffer is not read after a failed or short
// receive.
bool IsOwnProbe(const LanBeacon& beacon, const uint8_t* buffer, int32_t n) {
  return beacon.state == LanBeaconState::kSearching && n >= static_cast<int32_t>(kBeaconProbeSize) &&
         rex::LoadBe32(buffer) == kBeaconMagic && rex::LoadBe32(buffer + 4) != 0 &&
         std::memcmp(buffer + 8, beacon.nonce, 8) == 0;
}

}  // namespace

void PackSessionInfo(const LiveSessionInfo& info, uint8_t* out) {
  std::memcpy(out, info.sessionId.bytes, 8);
  std::memcpy(out + 8, info.hostAddress.bytes, 36);
  std::memcpy(out + 44, info.keyExchangeKey.bytes, 16);
}

LiveSessionInfo UnpackSessionInfo(const uint8_t* bytes) {
  LiveSessionInfo info;
  std::memcpy(info.sessionId.bytes, bytes, 8);
  std::memcpy(info.hostAddress.bytes, bytes + 8, 36);
  std::memcpy(info.keyExchangeKey.bytes, bytes + 44, 16);
  return info;
}

void PackSessionAdvert(const SessionAdvert& a, rex::MutableByteView out) {
  if (!out.Has(0, kSessionAdvertSize)) return;
  // Clearing first leaves the seven bytes after offset 144 at zero, as nothing below writes them.
  out.Fill(0, 0, kSessionAdvertSize);
  // 16 units of 2 bytes fill offsets 0 to 31; the 60 bytes of session information then end at 92,
  // where the slot counts begin.
  for (uint32_t i = 0; i < kHostNameUnits; ++i) out.SetBe16(2 * i, a.hostName[i]);
  PackSessionInfo(a.sessionInfo, out.data() + 32);
  out.SetBe32(92, a.publicSlots);
  out.SetBe32(96, a.privateSlots);
  out.SetBe32(100, a.filledSlots);
  out.SetBe32(104, a.receivedAt);
  out.SetBe32(108, a.reserved108);
  out.SetBe64(112, a.hostXuid);
  out.SetBe32(120, a.gameMode);
  out.SetBe32(124, a.playerSlots);
  out.Write(128, a.options, sizeof a.options);
  out.SetBe32(136, a.rankWord);
  out.SetBe16(140, a.rttMin);
  out.SetBe16(142, a.rttMedian);
  out.SetU8(144, a.latencySettled);
}

bool UnpackSessionAdvert(rex::ByteView in, SessionAdvert* a) {
  if (!in.Has(0, kSessionAdvertSize) || a == nullptr) return false;
  for (uint32_t i = 0; i < kHostNameUnits; ++i) a->hostName[i] = static_cast<char16_t>(in.Be16(2 * i));
  a->hostName[kHostNameUnits - 1] = 0;
  a->sessionInfo = UnpackSessionInfo(in.data() + 32);
  a->publicSlots = in.Be32(92);
  a->privateSlots = in.Be32(96);
  a->filledSlots = in.Be32(100);
  a->receivedAt = in.Be32(104);
  a->reserved108 = in.Be32(108);
  a->hostXuid = in.Be64(112);
  a->gameMode = in.Be32(120);
  a->playerSlots = in.Be32(124);
  in.Copy(128, a->options, sizeof a->options);
  a->rankWord = in.Be32(136);
  a->rttMin = in.Be16(140);
  a->rttMedian = in.Be16(142);
  a->latencySettled = in.U8(144);
  return true;
}

void AppendAdvert(std::vector<SessionAdvert>& adverts, const SessionAdvert& advert) { adverts.push_back(advert); }

void EraseAdvertRange(std::vector<SessionAdvert>& adverts, size_t first, size_t last) {
  first = std::min(first, adverts.size());
  // Limits the range to the list: with 5 adverts, 3 to 9 erases the last two, and 4 to 2 erases
  // nothing.
  last = std::clamp(last, first, adverts.size());
  adverts.erase(adverts.begin() + static_cast<std::ptrdiff_t>(first), adverts.begin() + static_cast<std::ptrdiff_t>(last));
}

void ReserveAdverts(std::vector<SessionAdvert>& adverts, size_t count) { adverts.reserve(count); }

// Use it on a beacon without an open socket, because the handle is overwritten and not closed.
int32_t InitLanBeacon(LanBeacon& beacon, platform::net::NetSockets& sockets) {
  beacon.state = LanBeaconState::kIdle;
  beacon.socket = kInvalidSocket;
  beacon.sockets = &sockets;
  return 0;
}

int32_t OpenBeaconSocket(LanBeacon& beacon) {
  auto& net = *beacon.sockets;
  int32_t status = 0;
  bool failed = false;
  beacon.socket = net.NetDll_socket(kCallerTitle, platform::net::kAfInet, platform::net::kSockDgram,
                                    platform::net::kIpProtoUdp);
  // Here the status alone reports the error; `failed` stays false because there is no socket to
  // close.
  if (beacon.socket == kInvalidSocket) {
    status = LastSocketFailure(beacon);
  } else {
    XSockAddrIn local;
    local.family = platform::net::kAfInet;
    local.port = kBeaconPort;
    local.address = platform::net::kInAddrAny;
    const uint8_t broadcast = 1;
    uint32_t nonblocking = 1;
    // The chain stops at the first call that fails, so the error read below belongs to that call.
    // Broadcasting must be enabled for the datagrams sent here, and non-blocking mode keeps the
    // per-frame receive from stalling the title.
    failed = net.NetDll_bind(kCallerTitle, beacon.socket, &local, sizeof local) == -1 ||
             net.NetDll_setsockopt(kCallerTitle, beacon.socket, platform::net::kSolSocket,
                                   platform::net::kSoBroadcast, &broadcast, 1) == -1 ||
             net.NetDll_ioctlsocket(kCallerTitle, beacon.socket, platform::net::kFionbio, &nonblocking) == -1;
  }
  beacon.broadcastAddress = XSockAddrIn{};
  beacon.broadcastAddress.family = platform::net::kAfInet;
  beacon.broadcastAddress.port = kBeaconPort;
  beacon.broadcastAddress.address = platform::net::kInAddrBroadcast;
  if (failed) {
    // Read the code before the close can replace it.
    status = LastSocketFailure(beacon);
    CloseSocket(beacon);
    rex::log::Warning(kNetLog, "beacon: the socket on port {} could not be set up ({:#x})", kBeaconPort,
                      static_cast<uint32_t>(status));
  }
  return status;
}

int32_t SendBeaconProbe(LanBeacon& beacon) {
  // Stamped before the send, so a failed probe also waits for the full interval and is not retried
  // every frame.
  beacon.lastProbeTime = Now();
  uint8_t probe[kBeaconProbeSize];
  rex::StoreBe32(probe, kBeaconMagic);
  rex::StoreBe32(probe + 4, 1);
  std::memcpy(probe + 8, beacon.nonce, 8);
  const int32_t sent = beacon.sockets->NetDll_sendto(kCallerTitle, beacon.socket, probe, sizeof probe, 0,
                                                     &beacon.broadcastAddress, sizeof beacon.broadcastAddress);
  return sent == static_cast<int32_t>(sizeof probe) ? 0 : LastSocketFailure(beacon);
}

int32_t StartBeaconSearch(LanBeacon& beacon) {
  if (beacon.state != LanBeaconState::kIdle) return kEFail;
  // A fresh nonce for each search keeps late replies to an earlier one from matching.
  if (rex::kernel::NetDll_DAzaRandom(beacon.nonce, sizeof beacon.nonce) != 0) return kEFail;
  int32_t status = OpenBeaconSocket(beacon);
  if (status < 0) return status;
  status = SendBeaconProbe(beacon);
  if (status < 0) {
    // The socket this call opened does not outlive its failure.
    CloseSocket(beacon);
    return status;
  }
  // Set last, so every failure above leaves the beacon idle.
  beacon.state = LanBeaconState::kSearching;
  return status;
}

int32_t StartBeaconHost(LanBeacon& beacon, const LiveSessionInfo& session_info, uint32_t players,
                        const char16_t* host_name, const uint8_t* match_settings) {
  // A beacon already in use keeps the advertisement it sends.
  if (beacon.state != LanBeaconState::kIdle) return kEFail;
  const int32_t status = OpenBeaconSocket(beacon);
  SessionAdvert& a = beacon.advertisement;
  // Starts from an empty advertisement, so nothing of a session hosted earlier is sent.
  a = SessionAdvert{};
  uint32_t length = 0;
  while (host_name != nullptr && length < kHostNameUnits && host_name[length] != 0) ++length;
  if (host_name != nullptr && length < kHostNameUnits) std::copy(host_name, host_name + length, a.hostName);
  a.filledSlots = players;
  a.sessionInfo = session_info;
  // The settings must hold at least 12 bytes. Without them the public slots stay 0, and the host
  // then answers no probe.
  if (match_settings != nullptr) {
    std::memcpy(a.options, match_settings + 4, sizeof a.options);
    a.playerSlots = match_settings[1];
    // Settings bytes of 2 and 6, for example, give 2 player slots and 8 public slots.
    a.publicSlots = static_cast<uint32_t>(match_settings[1]) + match_settings[2];
  }
  a.privateSlots = 0;
  a.latencySettled = 1;
  if (status >= 0) beacon.state = LanBeaconState::kHosting;
  return status;
}

int32_t SetLanBeaconPlayerCount(LanBeacon& beacon, uint32_t players) {
  if (beacon.state != LanBeaconState::kHosting) return kEFail;
  // Goes out with the next reply; once the count reaches the public slots, the host stops
  // answering.
  beacon.advertisement.filledSlots = players;
  return 0;
}

int32_t PumpLanBeacon(LanBeacon& beacon) {
  if (beacon.state == LanBeaconState::kIdle) return 0;
  const uint32_t now = Now();
  int32_t status = 0;
  // An exact difference of 1000 does not probe yet. Across the tick's wrap, a last probe at
  // 0xFFFFFF00 and a tick of 0x200 differ by 0x300, or 768 ms. A failed probe does not keep the
  // frame from receiving.
  if (beacon.state == LanBeaconState::kSearching && now - beacon.lastProbeTime > kReprobeIntervalMs) {
    status = SendBeaconProbe(beacon);
  }

  uint8_t buffer[kBeaconReplySize];
  XSockAddrIn from;
  int32_t from_length = sizeof from;
  int32_t n =
      beacon.sockets->NetDll_recvfrom(kCallerTitle, beacon.socket, buffer, sizeof buffer, 0, &from, &from_length);
  // Every broadcast comes back to its sender: a searcher's own probe does not use up the
  // frame's receive, so an answer waiting behind it is read in the same frame.
  if (IsOwnProbe(beacon, buffer, n)) {
    // The length is both input and output of the receive, so it is set again before the second
    // call.
    from_length = sizeof from;
    n = beacon.sockets->NetDll_recvfrom(kCallerTitle, beacon.socket, buffer, sizeof buffer, 0, &from, &from_length);
  }
  if (n < 0) {
    const int32_t error = beacon.sockets->NetDll_WSAGetLastError(kCallerTitle);
    if (error != kWouldBlock) g_drop_log.Debug("beacon: receive error {} ignored", error);
  } else {
    const rex::ByteView datagram(buffer, static_cast<size_t>(std::min<int32_t>(n, sizeof buffer)));
    // The size test guards both words: the magic at offset 0 and the probe mark at offset 4.
    if (datagram.size() < 8 || datagram.Be32(0) != kBeaconMagic) {
      g_drop_log.Debug("beacon: datagram of {} bytes without the magic dropped", n);
    } else if (datagram.Be32(4) != 0) {
      if (datagram.size() < kBeaconProbeSize) {
        g_drop_log.Debug("beacon: probe of {} bytes dropped", n);
      } else if (beacon.state == LanBeaconState::kHosting &&
                 beacon.advertisement.filledSlots < beacon.advertisement.publicSlots) {
        // Reached only while a public slot is open. A full session stays silent, so searchers drop
        // it once its last answer is too old.
        const int32_t r = SendReply(beacon, datagram.data() + 8);
        if (r != 0) status = r;
      }
    } else if (datagram.size() < kBeaconReplySize) {
      g_drop_log.Debug("beacon: reply of {} bytes dropped", n);
    } else {
      TakeReply(beacon, datagram, now);
    }
  }

  if (beacon.state == LanBeaconState::kSearching) {
    // Runs after the receive, so a session that answered in this frame has age 0 and stays.
    std::erase_if(beacon.results, [now](const SessionAdvert& r) { return now - r.receivedAt > kAdvertLifetimeMs; });
  }
  return status;
}

int32_t StopLanBeacon(LanBeacon& beacon) {
  beacon.results.clear();
  int32_t result = 0;
  // The pointer test lets a beacon that was never initialised be stopped as well.
  if (beacon.socket != kInvalidSocket && beacon.sockets != nullptr) {
    if (beacon.sockets->NetDll_closesocket(kCallerTitle, beacon.socket) == -1) result = -1;
  }
  beacon.socket = kInvalidSocket;
  // The beacon becomes idle even when the close failed, so it can be started again.
  beacon.state = LanBeaconState::kIdle;
  return result;
}

// The search itself goes on: state and nonce are kept, so hosts that answer the next probe are
// listed again.
void ClearBeaconResults(LanBeacon& beacon) { beacon.results.clear(); }

}  // namespace title::net
