/*
 * Carries the guest's datagram sockets, peer associations and quality probes over a NetBackend,
 * without blocking. A peer's address and kid are first translated into a token, an IPv4 address
 * that stands for the pair; sends to that token are then mapped to the peer's host endpoint. VDP
 * sockets also need keys set for the pair, and every datagram on them is sealed and checked.
 * Probes and hellos share one further socket, read by Pump, which then moves associations and
 * lookups along by time. Without calls to Pump, pending connects and lookups make no progress.
 */
#include "platform/net/net_stack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/clock/clock.h"
#include "rex/kernel/kernel.h"

namespace platform::net {
namespace {

using rex::log::kNet;

// Listeners are stored under this number; the eight bytes are read big-endian, so the key does not
// depend on the host's byte order.
uint64_t KidKey(const XnKid& kid) { return rex::LoadBe64(kid.bytes); }

bool SameKid(const XnKid& a, const XnKid& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }
bool SameAddr(const XnAddr& a, const XnAddr& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

bool IsToken(uint32_t ip) { return (ip & kTokenMask) == kTokenNetwork; }

// Kinds of the lines that outside datagrams cause, each limited per sender.
constexpr uint32_t kRepeatOversized = 1;
constexpr uint32_t kRepeatUnassociated = 2;
constexpr uint32_t kRepeatBadProbe = 3;
constexpr uint32_t kRepeatForged = 4;
constexpr uint32_t kRepeatReplayed = 5;
constexpr uint32_t kRepeatNoKeys = 6;

// Rounds to the nearest millisecond (1,499 us gives 1, 1,500 us gives 2). The cap lies one below
// kQosNoAnswer, so a very slow answer is not mistaken for a missing one.
uint16_t ClampRtt(uint64_t us) {
  uint64_t ms = (us + 500) / 1000;
  return static_cast<uint16_t>(std::min<uint64_t>(ms, kQosNoAnswer - 1));
}

}  // namespace

// Tries the instance's three host ports by binding and closing each in turn, and reports the first
// that fails with its errno as a positive number. Nothing stays reserved: an empty result says the
// ports could be bound at that moment, and another program may still take one before the real
// bind.
std::optional<HeldPort> FindHeldPort(NetBackend& backend, const NetConfig& config) {
  struct Port {
    uint16_t offset;
    bool stream;
    const char* use;
  };
  for (Port p : {Port{0, false, "the game socket"}, Port{1, true, "the peer link"}, Port{2, false, "the probes"}}) {
    const HostEndpoint local{config.bind_addr, static_cast<uint16_t>(config.port_base + p.offset)};
    int r = 0;
    if (p.stream) {
      r = backend.Listen(local, 1);
      if (r >= 0) backend.Close(r);
    } else {
      const int h = backend.OpenDatagram();
      // A failed open passes its negative errno on as the result, so both kinds of failure leave
      // through the same check below.
      r = h < 0 ? h : backend.Bind(h, local, false);
      if (h >= 0) backend.Close(h);
    }
    if (r < 0) return HeldPort{local, p.use, -r};
  }
  return std::nullopt;
}

// Builds the address by which other instances find this one; no socket is opened yet. The config
// is copied, but the backend is held by reference when backend_ closes handles in the destructor,
// so it must outlive the stack.
NetStack::NetStack(NetBackend& backend, const NetConfig& config) : backend_(backend), config_(config) {
  // The any-address is no destination a peer could send to, so the host's primary address is
  // published in its place.
  own_ip_ = config_.bind_addr != 0 ? config_.bind_addr : backend_.PrimaryAddress();
  XnAddrFields f;
  f.ip = own_ip_;
  f.game_port = config_.port_base;
  f.link_port = static_cast<uint16_t>(config_.port_base + 1);
  f.qos_port = static_cast<uint16_t>(config_.port_base + 2);
  if (rex::kernel::NetDll_DAzaRandom(f.nonce, sizeof f.nonce) != 0) {
    // Still unique enough to tell two instances apart.
    uint64_t mix = rex::Clock::QueryHostMicroseconds() ^ reinterpret_cast<uintptr_t>(this);
    std::memcpy(f.nonce, &mix, sizeof f.nonce);
  }
  link_key_ = LinkKeyPair::Generate();
  if (link_key_ != nullptr) {
    // The print of the public key is part of the address, so the key must exist before MakeXnAddr
    // runs, and replacing the key later would make the published address stale.
    const LinkKeyPrint print = PrintOfLinkKey(link_key_->public_key());
    std::memcpy(f.link_key_print, print.data(), print.size());
  } else {
    rex::log::Error(kNet, "the network stack has no link key: the crypto library made none; no console can "
                    "connect to this one");
  }
  own_addr_ = MakeXnAddr(f);
}

// Closes the handles of sockets the guest left open as well as the probe socket; the backend does
// not get them back any other way.
NetStack::~NetStack() {
  for (auto& [s, socket] : sockets_) backend_.Close(socket.handle);
  if (probe_socket_ >= 0) backend_.Close(probe_socket_);
}

// Divides by the whole number of ticks in a microsecond, which needs a guest frequency of at least
// 1 MHz. Probe send times and answer times both come from here, so their difference is a valid
// round trip.
uint64_t NetStack::NowMicroseconds() {
  return rex::Clock::QueryGuestTickCount() / (rex::Clock::kGuestTickFrequency / 1'000'000);
}

uint32_t NetStack::TokenOf(size_t index) { return kTokenNetwork + static_cast<uint32_t>(index) + 1; }

// Socket calls report failure in two parts: the return value says that it failed, and
// NetDll_WSAGetLastError says why. The NetDll_DAza calls return their error code directly and
// leave last_error_ untouched.
int32_t NetStack::Fail(int32_t code) {
  last_error_ = code;
  return kSocketError;
}

NetStack::Socket* NetStack::FindSocket(uint32_t s) {
  auto it = sockets_.find(s);
  return it == sockets_.end() ? nullptr : &it->second;
}

// --- sockets -------------------------------------------------------------------------------------

uint32_t NetStack::NetDll_socket(uint32_t, int32_t af, int32_t type, int32_t protocol) {
  // The checks run from family to type to protocol and the first mismatch decides the error. A
  // host socket is opened only when all of them pass, so a refused call has nothing to close.
  int32_t error = 0;
  if (af != kAfInet) {
    error = kWsaEAfNoSupport;
  } else if (type != kSockDgram) {
    error = kWsaESocktNoSupport;
  } else if (protocol != 0 && protocol != kIpProtoUdp && protocol != kIpProtoVdp) {
    error = kWsaEProtoNoSupport;
  }
  int handle = error == 0 ? backend_.OpenDatagram() : -1;
  if (error == 0 && handle < 0) error = WsaErrorFromErrno(-handle);
  if (error != 0) {
    Fail(error);
    return kInvalidSocket;
  }
  uint32_t s = next_socket_++;
  // Guest socket numbers are counted separately from host handles. The counter jumps back to 0x100
  // on reaching kInvalidSocket, since a real socket with that number would look like a failed
  // call.
  if (next_socket_ == kInvalidSocket) next_socket_ = 0x100;
  // The VDP flag is fixed here and decides later whether sends and receives on the socket go
  // through the seal.
  sockets_[s] = Socket{handle, protocol == kIpProtoVdp, false, false};
  return s;
}

// Maps a guest port to a host port; the address in the name is ignored in favour of the configured
// one. With the default settings guest 1000 becomes 47010, 1001 becomes 47011 and 1002 becomes
// 47002.
int32_t NetStack::NetDll_bind(uint32_t, uint32_t s, const XSockAddrIn* name, int32_t name_length) {
  Socket* socket = FindSocket(s);
  if (socket == nullptr) return Fail(kWsaENotSock);
  if (name == nullptr || name_length < static_cast<int32_t>(sizeof(XSockAddrIn))) return Fail(kWsaEFault);
  if (name->family != kAfInet) return Fail(kWsaEAfNoSupport);
  if (socket->bound) return Fail(kWsaEInval);
  HostEndpoint local;
  bool reuse = false;
  switch (name->port) {
    case kGuestGamePort: local = {config_.bind_addr, config_.port_base}; break;
    case kGuestLinkPort: local = {config_.bind_addr, static_cast<uint16_t>(config_.port_base + 1)}; break;
    case kGuestBeaconPort:
      // Every instance on the host binds the same port and hears every probe.
      local = {kInAddrAny, config_.beacon_port};
      reuse = true;
      break;
    // Port 0 is passed through, so the host picks a free port.
    case 0: local = {config_.bind_addr, 0}; break;
    default:
      rex::log::Warning(kNet, "bind to guest port {} refused: only 1000, 1001 and 1002 are mapped", name->port);
      return Fail(kWsaEAddrNotAvail);
  }
  int r = backend_.Bind(socket->handle, local, reuse);
  if (r < 0) {
    rex::log::Warning(kNet, "bind of guest port {} to {} failed (errno {})", name->port, FormatEndpoint(local), -r);
    return Fail(WsaErrorFromErrno(-r));
  }
  // Set after the host bind has succeeded, so a guest whose bind failed may try again on the same
  // socket.
  socket->bound = true;
  return 0;
}

int32_t NetStack::NetDll_setsockopt(uint32_t, uint32_t s, int32_t level, int32_t option, const void* value,
                                    int32_t length) {
  Socket* socket = FindSocket(s);
  if (socket == nullptr) return Fail(kWsaENotSock);
  if (level != kSolSocket) return Fail(kWsaENoProtoOpt);
  switch (option) {
    case kSoBroadcast: {
      if (value == nullptr || length < 1) return Fail(kWsaEFault);
      uint32_t v = 0;
      // Takes one to four bytes, whatever length the guest gives. Only zero or nonzero matters, so
      // neither the byte order nor a one-byte flag changes the result.
      std::memcpy(&v, value, std::min<size_t>(static_cast<size_t>(length), sizeof v));
      int r = backend_.SetBroadcast(socket->handle, v != 0);
      if (r < 0) return Fail(WsaErrorFromErrno(-r));
      socket->broadcast = v != 0;
      return 0;
    }
    case kSoReuseAddr:  // the beacon port takes it by itself
    case kSoSndBuf:
    case kSoRcvBuf:
      // These options are checked for a readable value and then accepted without effect, so a
      // guest that sets them carries on.
      if (value == nullptr || length < 1) return Fail(kWsaEFault);
      return 0;
    default:
      return Fail(kWsaENoProtoOpt);
  }
}

int32_t NetStack::NetDll_ioctlsocket(uint32_t, uint32_t s, uint32_t command, uint32_t* argument) {
  Socket* socket = FindSocket(s);
  if (socket == nullptr) return Fail(kWsaENotSock);
  if (command != kFionbio) return Fail(kWsaEInval);
  if (argument == nullptr) return Fail(kWsaEFault);
  // The requested mode is not stored, because it changes nothing here. The note is logged once per
  // stack, not once per socket.
  if (*argument == 0 && !blocking_logged_) {
    blocking_logged_ = true;
    rex::log::Info(kNet, "a socket was set to blocking mode; sockets never block here, calls report 10035 instead");
  }
  return 0;
}

// Picks one of four routes: sealed to an association (VDP sockets), broadcast to the beacon
// address, a token resolved to its peer, or a plain address used as it stands.
int32_t NetStack::NetDll_sendto(uint32_t, uint32_t s, const void* buffer, int32_t length, int32_t,
                                const XSockAddrIn* to, int32_t to_length) {
  Socket* socket = FindSocket(s);
  if (socket == nullptr) return Fail(kWsaENotSock);
  if (length < 0) return Fail(kWsaEInval);
  if (buffer == nullptr && length > 0) return Fail(kWsaEFault);
  if (to == nullptr || to_length < static_cast<int32_t>(sizeof(XSockAddrIn))) return Fail(kWsaEDestAddrReq);
  if (to->family != kAfInet) return Fail(kWsaEAfNoSupport);
  HostEndpoint dest;
  rex::ByteView bytes(static_cast<const uint8_t*>(buffer), static_cast<size_t>(length));
  if (socket->vdp) {
    // Only to an association, sealed under its pair's keys.
    const Association* a = IsToken(to->address) ? FindAssociation(to->address) : nullptr;
    // ResolveToken knows guest ports 1000 and 1001, so a sealed send to another port ends as
    // unreachable, like one to an unknown token.
    auto real = a != nullptr ? ResolveToken(to->address, to->port) : std::nullopt;
    auto keys = a != nullptr ? keys_.find(PairKeyOf(a->addr, a->kid)) : keys_.end();
    // An association without keys is refused here; nothing leaves a VDP socket unsealed while the
    // keys are still being agreed.
    if (!real || keys == keys_.end()) return Fail(kWsaEHostUnreach);
    // The buffer sealed_ is shared by all sockets and by NetDll_recvfrom, so its content holds
    // only until the next sealed send or receive.
    keys->second.seal.Seal(bytes, &sealed_);
    int64_t n = backend_.SendTo(socket->handle, rex::ByteView(sealed_.data(), sealed_.size()), *real);
    if (n < 0) return Fail(WsaErrorFromErrno(static_cast<int>(-n)));
    // The host's count includes the seal, so the guest gets back the length it passed in. A
    // 100-byte send reports 100.
    return length;
  }
  if (to->address == kInAddrBroadcast) {
    if (to->port != kGuestBeaconPort) {
      rex::log::Warning(kNet, "send to 255.255.255.255:{} refused: only the beacon port is broadcast", to->port);
      return Fail(kWsaEAcces);
    }
    dest = {config_.beacon_addr, config_.beacon_port};
  } else if (IsToken(to->address)) {
    auto real = ResolveToken(to->address, to->port);
    if (!real) return Fail(kWsaEHostUnreach);
    dest = *real;
  } else {
    // Only the beacon port is translated for plain addresses. Guest 1000 is not, because the host
    // port of an instance depends on its own port_base and is known through its token.
    dest = {to->address, to->port == kGuestBeaconPort ? config_.beacon_port : to->port};
  }
  int64_t n = backend_.SendTo(socket->handle, bytes, dest);
  if (n < 0) return Fail(WsaErrorFromErrno(static_cast<int>(-n)));
  return static_cast<int32_t>(n);
}

int32_t NetStack::NetDll_recvfrom(uint32_t, uint32_t s, void* buffer, int32_t length, int32_t, XSockAddrIn* from,
                                  int32_t* from_length) {
  Socket* socket = FindSocket(s);
  if (socket == nullptr) return Fail(kWsaENotSock);
  if (length < 0) return Fail(kWsaEInval);
  if (buffer == nullptr && length > 0) return Fail(kWsaEFault);
  rex::MutableByteView view(static_cast<uint8_t*>(buffer), static_cast<size_t>(length));
  // A sealed datagram is read whole into our own buffer, checked and then copied out.
  if (socket->vdp) sealed_.resize(static_cast<size_t>(length) + kDatagramSealBytes);
  // The seal's bytes are allowed for on top of the guest's length, so a payload that exactly fills
  // the guest's buffer still fits, and an opened one cannot be larger than that buffer.
  rex::MutableByteView into = socket->vdp ? rex::MutableByteView(sealed_.data(), sealed_.size()) : view;
  // A datagram that must be dropped does not end the call; the next one is tried. The limit keeps
  // a flood of bad datagrams from holding the guest in here.
  for (int i = 0; i < kMaxDatagramsPerPoll; ++i) {
    HostEndpoint source;
    int64_t n = backend_.RecvFrom(socket->handle, into, &source);
    // An empty queue also leaves here, since the backend reports it as -EAGAIN.
    if (n < 0) return Fail(WsaErrorFromErrno(static_cast<int>(-n)));
    // The backend returns the full length even when it kept less, so a larger n means the data was
    // cut. It is dropped whole; the guest does not see a part of it.
    if (n > static_cast<int64_t>(into.size())) {
      ++dropped_datagrams_;
      if (auto held = repeat_log_.Admit(kRepeatOversized, source.ip, rex::kernel::KeQueryTickCountMs())) {
        rex::log::Info(kNet, "dropped a {}-byte datagram from {}: the receive buffer holds {}{}", n,
                       FormatEndpoint(source), into.size(), RepeatNote(*held));
      }
      continue;
    }
    XSockAddrIn reported;
    reported.family = kAfInet;
    if (socket->vdp) {
      auto opened = OpenVdpDatagram(rex::ByteView(into.data(), static_cast<size_t>(n)), source, view);
      if (!opened) continue;
      // From here n is the payload without the seal. The sender is given as its token, so the
      // guest can answer to the same address it already uses for that peer.
      n = static_cast<int64_t>(opened->first);
      reported.address = opened->second;
      reported.port = kGuestGamePort;
    } else {
      reported.address = source.ip;
      // The reverse of the mapping in NetDll_sendto: a beacon sender shows as port 1002, and an
      // answer sent there reaches the beacon port again.
      reported.port = source.port == config_.beacon_port ? kGuestBeaconPort : source.port;
    }
    // A caller that gives no room for the sender still gets the datagram.
    if (from != nullptr && from_length != nullptr && *from_length >= static_cast<int32_t>(sizeof(XSockAddrIn))) {
      *from = reported;
      *from_length = sizeof(XSockAddrIn);
    }
    return static_cast<int32_t>(n);
  }
  // All 64 tries were used on dropped datagrams. More may be waiting, and the next call goes on
  // with them.
  return Fail(kWsaEWouldBlock);
}

// Finds the association a sealed datagram belongs to. One peer may have several, one per kid, all
// with the same endpoint, so the keys of each are tried until one accepts. On success the payload
// is copied to view and its size returned with the token; view must have room for everything but
// the seal. Otherwise a single reason is counted and logged.
std::optional<std::pair<size_t, uint32_t>> NetStack::OpenVdpDatagram(rex::ByteView sealed, HostEndpoint source,
                                                                     rex::MutableByteView view) {
  const uint32_t now = rex::kernel::KeQueryTickCountMs();
  bool associated = false, keyed = false;
  DatagramCheck failure = DatagramCheck::kForged;
  uint64_t sequence = 0;
  for (size_t k = 0; k < kMaxAssociations; ++k) {
    Association& a = associations_[k];
    if (!a.used || a.peer.ip != source.ip || a.peer.game_port != source.port) continue;
    associated = true;
    auto keys = keys_.find(PairKeyOf(a.addr, a.kid));
    if (keys == keys_.end()) continue;
    keyed = true;
    size_t size = 0;
    const DatagramCheck check = keys->second.seal.Open(sealed, &size);
    if (check == DatagramCheck::kTaken) {
      // Accepted data counts as a sign of life, like a hello. It is noted after the check has
      // passed, so a datagram that merely copies the peer's source address does not keep the
      // association alive.
      a.last_heard_ms = now;
      if (size > 0) std::memcpy(view.data(), sealed.data(), size);
      return std::make_pair(size, TokenOf(k));
    }
    // An authentic datagram of another session with this sender says more than a code that
    // does not match.
    if (check == DatagramCheck::kReplayed || check == DatagramCheck::kTooOld) {
      failure = check;
      // The seal lies at the end of the datagram and starts with the sequence number, big-endian;
      // the log line below names it.
      sequence = rex::LoadBe64(sealed.data() + sealed.size() - kDatagramSealBytes);
    }
  }
  // Counted once per datagram, however many associations were tried. Forged and replayed ones are
  // counted again in their own totals.
  ++dropped_datagrams_;
  if (!associated) {
    if (auto held = repeat_log_.Admit(kRepeatUnassociated, source.ip, now)) {
      rex::log::Debug(kNet, "dropped a datagram from {}: no association knows it{}", FormatEndpoint(source),
                      RepeatNote(*held));
    }
  } else if (!keyed) {
    if (auto held = repeat_log_.Admit(kRepeatNoKeys, source.ip, now)) {
      rex::log::Debug(kNet, "dropped a datagram from {}: no keys are agreed with it yet{}", FormatEndpoint(source),
                      RepeatNote(*held));
    }
  } else if (failure == DatagramCheck::kForged) {
    ++forged_datagrams_;
    if (auto held = repeat_log_.Admit(kRepeatForged, source.ip, now)) {
      rex::log::Warning(kNet, "dropped a datagram from {}: it fails its authentication (forged, altered or cut short){}",
                        FormatEndpoint(source), RepeatNote(*held));
    }
  } else {
    ++replayed_datagrams_;
    if (auto held = repeat_log_.Admit(kRepeatReplayed, source.ip, now)) {
      rex::log::Info(kNet, "dropped a datagram from {}: a replay of number {}{}{}", FormatEndpoint(source), sequence,
                     failure == DatagramCheck::kTooOld ? ", older than the last 64 taken" : "", RepeatNote(*held));
    }
  }
  return std::nullopt;
}

int32_t NetStack::NetDll_closesocket(uint32_t, uint32_t s) {
  auto it = sockets_.find(s);
  if (it == sockets_.end()) return Fail(kWsaENotSock);
  // Associations and keys belong to the stack, not to a socket, so they stay in place when one is
  // closed.
  backend_.Close(it->second.handle);
  sockets_.erase(it);
  return 0;
}

// Successful calls do not clear the code, so it means something only right after a call that
// failed.
int32_t NetStack::NetDll_WSAGetLastError(uint32_t) { return last_error_; }

// --- addresses and associations -------------------------------------------------------------------

uint32_t NetStack::NetDll_DAzaGetTitleXnAddr(uint32_t, XnAddr* addr) {
  if (addr != nullptr) *addr = own_addr_;
  // The address was fixed at construction, so the guest gets the final state on its first call and
  // need not poll.
  return kXnAddrStatusEthernet | kXnAddrStatusStatic;
}

NetStack::Association* NetStack::FindAssociation(uint32_t token) {
  if (!IsToken(token)) return nullptr;
  uint32_t index = (token & ~kTokenMask) - 1;
  if (index >= kMaxAssociations || !associations_[index].used) return nullptr;
  return &associations_[index];
}

const NetStack::Association* NetStack::FindAssociation(uint32_t token) const {
  return const_cast<NetStack*>(this)->FindAssociation(token);
}

// The association's status is not looked at: a token resolves as soon as it is handed out, even
// before NetDll_DAzaConnect. The beacon port has no mapping here, so a send to a token's port 1002
// is unreachable.
std::optional<HostEndpoint> NetStack::ResolveToken(uint32_t token, uint16_t guest_port) const {
  const Association* a = FindAssociation(token);
  if (a == nullptr) return std::nullopt;
  if (guest_port == kGuestGamePort) return HostEndpoint{a->peer.ip, a->peer.game_port};
  if (guest_port == kGuestLinkPort) return HostEndpoint{a->peer.ip, a->peer.link_port};
  return std::nullopt;
}

// Gives the same token for the same address and kid while the entry lives. A peer met under two
// kids has two entries and two tokens.
int32_t NetStack::NetDll_DAzaXnAddrToInAddr(uint32_t, const XnAddr* addr, const XnKid* kid, uint32_t* in_addr) {
  if (addr == nullptr || kid == nullptr || in_addr == nullptr) return kWsaEFault;
  if (!IsUsableXnAddr(*addr)) {
    rex::log::Debug(kNet, "network address not translated: not a unicast address with ports");
    return kWsaEInval;
  }
  size_t free_slot = kMaxAssociations;
  for (size_t i = 0; i < kMaxAssociations; ++i) {
    Association& a = associations_[i];
    if (!a.used) {
      // Remembers the first gap but keeps searching: releases leave holes, and a match may lie
      // behind one. Stopping here would give one pair two tokens.
      if (free_slot == kMaxAssociations) free_slot = i;
      continue;
    }
    if (SameAddr(a.addr, *addr) && SameKid(a.kid, *kid)) {
      if (a.status == kConnectLost) a.status = kConnectIdle;  // a lost association starts again
      *in_addr = TokenOf(i);
      return 0;
    }
  }
  if (free_slot == kMaxAssociations) {
    rex::log::Warning(kNet, "network address not translated: all {} associations are in use", kMaxAssociations);
    return kWsaENoBufs;
  }
  Association& a = associations_[free_slot];
  // Resets the entry so that no status or time of an earlier use carries over. The host endpoint
  // is unpacked once, and later sends and matches use that copy.
  a = Association{};
  a.used = true;
  a.addr = *addr;
  a.kid = *kid;
  a.peer = ReadXnAddr(*addr);
  *in_addr = TokenOf(free_slot);
  return 0;
}

// Keys are filed under address and kid, not under the token. They can therefore be set before the
// pair is translated, and they stay when the association is released.
NetStack::PairKey NetStack::PairKeyOf(const XnAddr& addr, const XnKid& kid) {
  PairKey key{};
  std::memcpy(key.data(), addr.bytes, sizeof addr.bytes);
  std::memcpy(key.data() + sizeof addr.bytes, kid.bytes, sizeof kid.bytes);
  return key;
}

std::optional<std::pair<XnAddr, XnKid>> NetStack::AssociationOf(uint32_t token) const {
  const Association* a = FindAssociation(token);
  if (a == nullptr) return std::nullopt;
  // Returns copies, so the result stays valid if the entry is released or reused.
  return std::make_pair(a->addr, a->kid);
}

// Setting keys again for the same pair replaces the old seal along with its state, and the entry
// passes to the new owner. ForgetDatagramKeys with the former owner then no longer removes it.
void NetStack::SetDatagramKeys(const XnAddr& peer, const XnKid& kid, const DatagramKeys& keys, uint32_t owner) {
  keys_.insert_or_assign(PairKeyOf(peer, kid), KeyEntry{DatagramSeal(keys), owner});
}

void NetStack::ForgetDatagramKeys(uint32_t owner) {
  std::erase_if(keys_, [owner](const auto& kv) { return kv.second.owner == owner; });
}

bool NetStack::HasDatagramKeys(const XnAddr& peer, const XnKid& kid) const {
  return keys_.contains(PairKeyOf(peer, kid));
}

// Frees every entry of the session at once. A token kept by the guest stops resolving, and may
// name another peer once the slot is taken again. Keys are dropped separately, by owner.
void NetStack::ReleaseSessionAssociations(const XnKid& kid) {
  for (Association& a : associations_) {
    if (a.used && SameKid(a.kid, kid)) a = Association{};
  }
}

size_t NetStack::AssociationCount() const {
  return static_cast<size_t>(std::count_if(std::begin(associations_), std::end(associations_),
                                           [](const Association& a) { return a.used; }));
}

// The time is noted whether or not the packet goes out, so a failing socket is tried at the usual
// pace and not on every pump.
void NetStack::SendHello(Association& a) {
  a.last_hello_ms = rex::kernel::KeQueryTickCountMs();
  SendProbePacket(QosPacket{QosPacketKind::kHello, a.kid, next_sequence_++, NowMicroseconds()},
                  HostEndpoint{a.peer.ip, a.peer.qos_port});
}

// Starts the handshake and returns 0 at once; the outcome is read with
// NetDll_DAzaGetConnectStatus. A repeated call while pending or connected changes nothing, so it
// does not extend the timeout.
int32_t NetStack::NetDll_DAzaConnect(uint32_t, uint32_t in_addr) {
  Association* a = FindAssociation(in_addr);
  if (a == nullptr) return kWsaEHostUnreach;
  if (a->status == kConnectIdle || a->status == kConnectLost) {
    a->status = kConnectPending;
    a->started_ms = rex::kernel::KeQueryTickCountMs();
    SendHello(*a);
  }
  return 0;
}

uint32_t NetStack::NetDll_DAzaGetConnectStatus(uint32_t, uint32_t in_addr) {
  // Pumping here lets a guest that merely polls the status drive its own handshake. An unknown or
  // released token reads as lost.
  Pump();
  const Association* a = FindAssociation(in_addr);
  return a == nullptr ? kConnectLost : a->status;
}

void NetStack::AdvanceAssociations() {
  uint32_t now = rex::kernel::KeQueryTickCountMs();
  // With the default timeout of 10,000 ms a keep-alive goes out every 2,500 ms, so several may be
  // lost before the association is. The lower bound of 1 keeps a very small timeout from giving an
  // interval of 0.
  uint32_t keepalive = std::max<uint32_t>(config_.link_timeout_ms / 4, 1);
  for (size_t i = 0; i < kMaxAssociations; ++i) {
    Association& a = associations_[i];
    if (!a.used) continue;
    if (a.status == kConnectPending) {
      // The times are unsigned 32-bit, so the difference stays right when the tick count wraps:
      // started at 0xFFFFFFF0 and now at 0x10 gives 32 ms.
      if (now - a.started_ms > config_.link_timeout_ms) {
        a.status = kConnectLost;
        rex::log::Info(kNet, "association {} with {} not answered within {} ms", FormatIpv4(TokenOf(i)),
                       FormatIpv4(a.peer.ip), config_.link_timeout_ms);
      } else if (now - a.last_hello_ms >= std::min(kHelloRetryMs, keepalive)) {
        SendHello(a);
      }
    } else if (a.status == kConnectConnected) {
      // The silence is measured from the last hello, acknowledgement or accepted sealed datagram
      // of the peer.
      if (now - a.last_heard_ms > config_.link_timeout_ms) {
        a.status = kConnectLost;
        rex::log::Info(kNet, "association {} with {} lost after {} ms of silence", FormatIpv4(TokenOf(i)),
                       FormatIpv4(a.peer.ip), now - a.last_heard_ms);
      } else if (now - a.last_hello_ms >= keepalive) {
        SendHello(a);
      }
    }
  }
}

// --- the probe socket -------------------------------------------------------------------------------

bool NetStack::EnsureProbeSocket() {
  if (probe_socket_ >= 0) return true;
  // A failed bind is remembered, so the error is logged once and later calls return at once
  // without trying the port again.
  if (probe_socket_failed_) return false;
  HostEndpoint local{config_.bind_addr, static_cast<uint16_t>(config_.port_base + 2)};
  int h = backend_.OpenDatagram();
  // Bound without address reuse: a second instance with the same port_base fails here and does not
  // share the port.
  int r = h < 0 ? h : backend_.Bind(h, local, false);
  if (r < 0) {
    if (h >= 0) backend_.Close(h);
    probe_socket_failed_ = true;
    rex::log::Error(kNet, "the probe socket could not bind {} (errno {}): probes and associations stay unanswered",
                    FormatEndpoint(local), -r);
    return false;
  }
  probe_socket_ = h;
  return true;
}

void NetStack::SendProbePacket(const QosPacket& packet, HostEndpoint to) {
  if (!EnsureProbeSocket()) return;
  uint8_t bytes[kQosPacketSize];
  WriteQosPacket(packet, bytes);
  backend_.SendTo(probe_socket_, rex::ByteView(bytes, sizeof bytes), to);  // a lost packet is retried or timed out
}

void NetStack::ReadProbeSocket() {
  if (!EnsureProbeSocket()) return;
  uint8_t buffer[64];
  for (int i = 0; i < kMaxDatagramsPerPoll; ++i) {
    HostEndpoint from;
    int64_t n = backend_.RecvFrom(probe_socket_, rex::MutableByteView(buffer, sizeof buffer), &from);
    if (n < 0) return;
    // The length is checked before the view is made, because n may be larger than the buffer and a
    // view of n bytes would run past it.
    auto packet = n <= static_cast<int64_t>(sizeof buffer)
                      ? ReadQosPacket(rex::ByteView(buffer, static_cast<size_t>(n)))
                      : std::nullopt;
    if (!packet) {
      ++dropped_datagrams_;
      if (auto held = repeat_log_.Admit(kRepeatBadProbe, from.ip, rex::kernel::KeQueryTickCountMs())) {
        rex::log::Debug(kNet, "dropped a {}-byte datagram on the probe port from {}{}", n, FormatEndpoint(from),
                        RepeatNote(*held));
      }
      continue;
    }
    HandleProbePacket(*packet, from);
  }
}

// Answers or books one packet that ReadProbeSocket has decoded. Replies go to the sender's
// endpoint and repeat its kid, sequence and time.
void NetStack::HandleProbePacket(const QosPacket& p, HostEndpoint from) {
  switch (p.kind) {
    case QosPacketKind::kProbe: {
      auto it = listeners_.find(KidKey(p.kid));
      // A kid that is not listened for, or is disabled, gets no reply; the asker sees its probes
      // time out.
      if (it == listeners_.end() || !it->second.answering) return;
      SendProbePacket(QosPacket{QosPacketKind::kAnswer, p.kid, p.sequence, p.time}, from);
      return;
    }
    case QosPacketKind::kAnswer: {
      uint64_t now = NowMicroseconds();
      for (auto& lookup : lookups_) {
        for (auto& t : lookup->targets) {
          // FinishTarget clears active, so an answer arriving after the timeout no longer changes
          // a finished result. Endpoint and kid must both match, since a sequence number alone
          // could come from anyone.
          if (!t.active || !(t.endpoint == from) || !SameKid(t.kid, p.kid)) continue;
          for (auto& probe : t.probes) {
            // Each probe takes one answer; a duplicate finds it already answered and adds no
            // second time.
            if (probe.sequence != p.sequence || probe.answered) continue;
            probe.answered = true;
            // The round trip is taken from our own note of the send time, not from the time in the
            // packet. Sent at 1,000,000 us and answered at 1,023,600 us gives 24 ms.
            t.rtts.push_back(ClampRtt(now - probe.sent_us));
            return;
          }
        }
      }
      return;  // no outstanding probe: a late or forged answer
    }
    case QosPacketKind::kHello:
      // Acknowledged even when no association knows the sender, so a peer can connect before this
      // side has translated its address.
      SendProbePacket(QosPacket{QosPacketKind::kHelloAck, p.kid, p.sequence, p.time}, from);
      [[fallthrough]];
    case QosPacketKind::kHelloAck: {
      uint32_t now = rex::kernel::KeQueryTickCountMs();
      for (Association& a : associations_) {
        if (!a.used || a.peer.ip != from.ip || a.peer.qos_port != from.port) continue;
        // Every association with this endpoint is refreshed, whatever its kid, because the packet
        // shows that the host is alive.
        a.last_heard_ms = now;
        // Connecting takes an acknowledgement for the same kid. A hello from the peer is not
        // enough, as it does not show that our own packets arrive there.
        if (p.kind == QosPacketKind::kHelloAck && a.status == kConnectPending && SameKid(a.kid, p.kid)) {
          a.status = kConnectConnected;
        }
      }
      return;
    }
  }
}

// Packets are read first, so that answers already waiting count before the two later steps judge
// what has timed out.
void NetStack::Pump() {
  ReadProbeSocket();
  AdvanceAssociations();
  AdvanceLookups();
}

// --- quality probes ----------------------------------------------------------------------------------

int32_t NetStack::NetDll_DAzaQosListen(uint32_t, const XnKid* kid, const void*, uint32_t, uint32_t bits_per_second,
                                       uint32_t flags) {
  if (kid == nullptr) return kWsaEInval;
  if (flags & kQosListenRelease) {
    listeners_.erase(KidKey(*kid));
    return 0;
  }
  // Creates the listener on first use, whichever flags are given. With enable and disable both
  // set, disable wins because it is applied last.
  Listener& l = listeners_[KidKey(*kid)];
  if (flags & kQosListenEnable) l.answering = true;
  if (flags & kQosListenDisable) l.answering = false;
  if (flags & kQosListenSetBitsPerSecond) l.bits_per_second = bits_per_second;
  // Opened now so that probes arriving before the next pump can wait on the socket.
  EnsureProbeSocket();
  return 0;
}

// Writes the final figures of one target from the answers that came. The complete flag makes a
// second call do nothing, so pending goes down once per target and reaches 0 when all are done.
void NetStack::FinishTarget(Lookup& lookup, size_t index) {
  ProbeTarget& t = lookup.targets[index];
  XnQosInfo& e = lookup.record.entries[index];
  if (e.flags & kQosInfoComplete) return;
  t.active = false;
  e.probes_received = static_cast<uint16_t>(t.rtts.size());
  if (t.rtts.empty()) {
    e.rtt_min_ms = kQosNoAnswer;
    e.rtt_median_ms = kQosNoAnswer;
  } else {
    std::vector<uint16_t> sorted = t.rtts;
    std::sort(sorted.begin(), sorted.end());
    e.rtt_min_ms = sorted.front();
    // Takes the lower middle for an even count: times 10, 12, 30 and 90 give index 3 / 2 = 1, so
    // 12.
    e.rtt_median_ms = sorted[(sorted.size() - 1) / 2];
    e.flags |= kQosInfoContacted;
  }
  e.flags |= kQosInfoComplete;
  if (lookup.record.pending > 0) --lookup.record.pending;
}

void NetStack::AdvanceLookups() {
  uint32_t now = rex::kernel::KeQueryTickCountMs();
  for (auto& lookup : lookups_) {
    // On a timeout a target is finished with whatever answers it has; a target whose probes are
    // all answered need not wait for that.
    bool timed_out = now - lookup->started_ms >= config_.qos_timeout_ms;
    for (size_t i = 0; i < lookup->targets.size(); ++i) {
      const ProbeTarget& t = lookup->targets[i];
      if (!t.active) continue;
      if (timed_out || t.rtts.size() == t.probes.size()) FinishTarget(*lookup, i);
    }
  }
}

int32_t NetStack::NetDll_DAzaQosLookup(uint32_t, uint32_t count, const XnAddr* const* addrs,
                                       const XnKid* const* kids, const XnKey* const*, uint32_t service_count,
                                       const uint32_t*, const uint32_t*, uint32_t probes, uint32_t bits_per_second,
                                       uint32_t, uint32_t, XnQos** out) {
  if (out == nullptr) return kWsaEFault;
  // The count bounds the index into the record's entries below, so it is checked before anything
  // is filled in.
  if (count > kMaxQosTargets) {
    rex::log::Warning(kNet, "quality lookup of {} targets refused: at most {}", count, kMaxQosTargets);
    return kWsaEInval;
  }
  if (count > 0 && (addrs == nullptr || kids == nullptr)) return kWsaEFault;
  if (service_count > 0) rex::log::Debug(kNet, "quality lookup: {} service entries ignored", service_count);
  // Zero asks for the default of 8. Larger requests are cut to the limit: 20 becomes 16.
  if (probes == 0) probes = 8;
  probes = std::min(probes, kMaxProbesPerTarget);

  auto lookup = std::make_unique<Lookup>();
  lookup->started_ms = rex::kernel::KeQueryTickCountMs();
  lookup->record.count = count;
  // Set to the full count before the loop, because targets that finish inside it already count
  // pending down.
  lookup->record.pending = count;
  lookup->targets.resize(count);
  uint64_t now_us = NowMicroseconds();
  for (uint32_t i = 0; i < count; ++i) {
    XnQosInfo& e = lookup->record.entries[i];
    e.up_bits_per_second = bits_per_second;
    e.down_bits_per_second = bits_per_second;
    ProbeTarget& t = lookup->targets[i];
    // With a configured time nothing is sent, and the target's address is not even looked at; the
    // result is complete when the call returns.
    if (config_.qos_rtt_ms) {
      e.flags = kQosInfoComplete | kQosInfoContacted;
      e.rtt_min_ms = e.rtt_median_ms = static_cast<uint16_t>(*config_.qos_rtt_ms);
      e.probes_sent = e.probes_received = static_cast<uint16_t>(probes);
      --lookup->record.pending;
      continue;
    }
    if (addrs[i] == nullptr || kids[i] == nullptr || !IsUsableXnAddr(*addrs[i])) {
      FinishTarget(*lookup, i);  // nothing to probe: complete without an answer
      continue;
    }
    XnAddrFields peer = ReadXnAddr(*addrs[i]);
    t.active = true;
    t.endpoint = {peer.ip, peer.qos_port};
    t.kid = *kids[i];
    for (uint32_t k = 0; k < probes; ++k) {
      // All probes leave in one burst with the same send time, so each needs a sequence number of
      // its own for its answer to be matched.
      ProbeTarget::Probe probe{next_sequence_++, now_us, false};
      t.probes.push_back(probe);
      SendProbePacket(QosPacket{QosPacketKind::kProbe, t.kid, probe.sequence, now_us}, t.endpoint);
    }
    e.probes_sent = static_cast<uint16_t>(probes);
  }
  *out = &lookup->record;
  // The guest now holds a pointer into this Lookup. Moving the unique_ptr leaves the object where
  // it is, so the pointer stays valid while the list grows.
  lookups_.push_back(std::move(lookup));
  return 0;
}

int32_t NetStack::NetDll_DAzaQosServiceLookup(uint32_t, uint32_t, uint32_t, XnQos** out) {
  if (out == nullptr) return kWsaEFault;
  auto lookup = std::make_unique<Lookup>();
  lookup->record.count = 1;
  XnQosInfo& e = lookup->record.entries[0];
  e.flags = kQosInfoComplete;
  // No probe is sent: the callback, if one is set, decides at once whether the service counts as
  // contacted.
  bool contacted = service_reachable_ && service_reachable_();
  if (contacted) {
    e.flags |= kQosInfoContacted;
    // Reports 0 ms when no round-trip time is configured.
    e.rtt_min_ms = e.rtt_median_ms = static_cast<uint16_t>(config_.qos_rtt_ms.value_or(0));
  } else {
    e.rtt_min_ms = e.rtt_median_ms = kQosNoAnswer;
  }
  *out = &lookup->record;
  lookups_.push_back(std::move(lookup));
  return 0;
}

int32_t NetStack::NetDll_DAzaQosRelease(uint32_t, XnQos* qos) {
  // The record is recognised by its address alone. The guest's pointer is not dereferenced, so an
  // unknown or null one is simply not found.
  auto it = std::find_if(lookups_.begin(), lookups_.end(), [qos](const auto& l) { return &l->record == qos; });
  if (it != lookups_.end()) {
    // The record is kept in memory so that no new lookup can get its address and make a second
    // release look valid. It also leaves lookups_, so an unfinished lookup stops there and late
    // answers are ignored.
    retired_.push_back(std::move(*it));
    lookups_.erase(it);
    // The 65th retired record pushes out the oldest; a second release of that one is then reported
    // as unknown.
    if (retired_.size() > kRetiredQosRecords) retired_.pop_front();
    return 0;
  }
  bool twice = std::any_of(retired_.begin(), retired_.end(), [qos](const auto& l) { return &l->record == qos; });
  if (twice) {
    rex::log::Warning(kNet, "a quality result record was released a second time; refused");
  } else {
    rex::log::Warning(kNet, "release of a quality result record this stack never handed out; refused");
  }
  return kWsaEInval;
}

}  // namespace platform::net
