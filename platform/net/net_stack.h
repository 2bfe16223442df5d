// The network stand-in: the platform's socket exports and its address, association and
// quality-probe calls, one `NetStack` per instance over a `NetBackend` (the host's sockets, or
// a fake network in tests). Two stacks can live in one process.
//
// The calls keep their platform names and return conventions: a socket call that fails returns
// -1 (or kInvalidSocket) and sets the code NetDll_WSAGetLastError reports; the DAza calls return
// 0 or a positive platform code. Every call takes the caller type (1) first.
//
// Ports. Guest port 1000 (game socket) binds host port `net.port_base` on `net.bind_addr`;
// the peer link listens on base + 1 and the stack's own probe socket is base + 2. Guest port
// 1002 binds the shared `net.beacon_port` on the any-address with address reuse, so every
// instance on a host hears the beacon; a send to 255.255.255.255:1002 goes to
// `net.beacon_addr`, and no other send to 255.255.255.255 is allowed.
//
// Associations. NetDll_DAzaXnAddrToInAddr gives each (network address, session) pair a token
// IPv4 from 198.51.100.0/24; sends to a token go to the real endpoint behind it, and datagrams
// on a voice-and-data socket (protocol 254) arrive from (token, 1000), or are dropped when no
// association knows their sender. A token is never handed to the host.
//
// Authentication. Voice-and-data datagrams are sealed and checked (datagram_mac.h) under the
// keys of their association's (network address, session) pair, which the peer link sets when it
// agrees them (peer_link.h, link_keys.h). A datagram that fails its check (forged, altered, cut
// short, replayed, too old) is dropped before the title sees it and counted, with a log line
// per kind and sender and second (repeat_log.h); a send to an association without keys, or to
// an address that is not a token, is refused with 10065.
//
// Threads: a stack is used on the title's thread only, inside the calls and inside `Pump`,
// which the platform's per-frame pump runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/net/datagram_mac.h"
#include "platform/net/link_keys.h"
#include "platform/net/net_backend.h"
#include "platform/net/net_config.h"
#include "platform/net/net_types.h"
#include "platform/net/qos_packet.h"
#include "platform/net/repeat_log.h"

namespace platform::net {

// The socket exports.
class NetSockets {
 public:
  virtual ~NetSockets() = default;
  // af 2, type 2, protocol 17 (UDP), 254 (VDP) or 0. The socket, or kInvalidSocket.
  virtual uint32_t NetDll_socket(uint32_t caller, int32_t af, int32_t type, int32_t protocol) = 0;
  virtual int32_t NetDll_bind(uint32_t caller, uint32_t s, const XSockAddrIn* name, int32_t name_length) = 0;
  // Socket level: SO_BROADCAST (a 1-byte or 4-byte value), SO_REUSEADDR, SO_SNDBUF, SO_RCVBUF.
  virtual int32_t NetDll_setsockopt(uint32_t caller, uint32_t s, int32_t level, int32_t option,
                                    const void* value, int32_t length) = 0;
  // FIONBIO. Sockets never block here: a blocking mode is accepted and logged once.
  virtual int32_t NetDll_ioctlsocket(uint32_t caller, uint32_t s, uint32_t command, uint32_t* argument) = 0;
  // Bytes sent, or -1.
  virtual int32_t NetDll_sendto(uint32_t caller, uint32_t s, const void* buffer, int32_t length, int32_t flags,
                                const XSockAddrIn* to, int32_t to_length) = 0;
  // Bytes of the next datagram, or -1 (10035 when none is waiting). A datagram larger than the
  // buffer is dropped with a log line (one per sender and second, with the count of the
  // others), never reported as an error; at most 64 datagrams are read per call.
  virtual int32_t NetDll_recvfrom(uint32_t caller, uint32_t s, void* buffer, int32_t length, int32_t flags,
                                  XSockAddrIn* from, int32_t* from_length) = 0;
  virtual int32_t NetDll_closesocket(uint32_t caller, uint32_t s) = 0;
  virtual int32_t NetDll_WSAGetLastError(uint32_t caller) = 0;
};

// Addresses, associations and quality probes.
class NetAddressing {
 public:
  virtual ~NetAddressing() = default;
  // Fills this instance's network address (ready at once). Returns its status flags.
  virtual uint32_t NetDll_DAzaGetTitleXnAddr(uint32_t caller, XnAddr* addr) = 0;
  // The token of the (address, session) pair, made when new (at most 32 at a time). 0, or
  // 10014 (null pointer), 10022 (address not usable), 10055 (table full).
  virtual int32_t NetDll_DAzaXnAddrToInAddr(uint32_t caller, const XnAddr* addr, const XnKid* kid,
                                            uint32_t* in_addr) = 0;
  // Starts the association of a token (status 1, then 2 once the peer answers). 0 or 10065.
  virtual int32_t NetDll_DAzaConnect(uint32_t caller, uint32_t in_addr) = 0;
  // 0 idle, 1 pending, 2 connected, 3 lost (after `net.link_timeout_ms` of silence, or for a
  // token without an association).
  virtual uint32_t NetDll_DAzaGetConnectStatus(uint32_t caller, uint32_t in_addr) = 0;
  // Answers probes for the session while enabled (flags 1 enable, 2 disable, 8 set the bit
  // rate, 0x10 release the registration). 0, or 10022 for a null session.
  virtual int32_t NetDll_DAzaQosListen(uint32_t caller, const XnKid* kid, const void* data, uint32_t data_size,
                                       uint32_t bits_per_second, uint32_t flags) = 0;
  // Probes up to 6 targets; the record (owned by the stack until released) fills entry by
  // entry. The targets are copied. 0, or 10022 / 10014 for bad arguments.
  virtual int32_t NetDll_DAzaQosLookup(uint32_t caller, uint32_t count, const XnAddr* const* addrs,
                                       const XnKid* const* kids, const XnKey* const* keys,
                                       uint32_t service_count, const uint32_t* service_addrs,
                                       const uint32_t* service_ids, uint32_t probes, uint32_t bits_per_second,
                                       uint32_t flags, uint32_t event, XnQos** out) = 0;
  // One complete entry; "contacted" when the online service is reachable.
  virtual int32_t NetDll_DAzaQosServiceLookup(uint32_t caller, uint32_t flags, uint32_t event, XnQos** out) = 0;
  // Frees a result record, exactly once: 0, or 10022 (logged) for a record released before or
  // never handed out.
  virtual int32_t NetDll_DAzaQosRelease(uint32_t caller, XnQos* qos) = 0;
};

// A port of this instance that another program holds.
struct HeldPort {
  HostEndpoint endpoint;
  const char* use = "";  // what the instance needs it for
  int error = 0;         // errno of the failed bind
};
// Tries each of the instance's three ports on `net.bind_addr` (the game socket and the probes
// by UDP, the peer link by TCP) and lets it go at once: the first that cannot be had, or
// nullopt when all three are free.
std::optional<HeldPort> FindHeldPort(NetBackend& backend, const NetConfig& config);

class NetStack final : public NetSockets, public NetAddressing {
 public:
  NetStack(NetBackend& backend, const NetConfig& config);
  ~NetStack() override;
  NetStack(const NetStack&) = delete;
  NetStack& operator=(const NetStack&) = delete;

  NetSockets& sockets() { return *this; }
  // The start found one of the instance's ports held (FindHeldPort) and said so: the probe
  // socket is not tried, so that the same cause is not reported again at the first probe.
  void ForgoProbeSocket() { probe_socket_failed_ = true; }
  NetAddressing& addressing() { return *this; }
  const NetConfig& config() const { return config_; }
  NetBackend& backend() { return backend_; }

  // The per-frame step: reads the probe port (answers probes and hellos), advances lookups and
  // associations. Also run inside the calls that report their state.
  void Pump();

  // Our own calls, for the other stand-ins.
  // This instance's network address; it names the print of the link key (link_keys.h).
  const XnAddr& OwnXnAddr() const { return own_addr_; }
  // The key pair the peer link accepts connections with, made with the stack and kept for its
  // life; null when the crypto library made none (the address then names no key, and the peer
  // link accepts no connection).
  const LinkKeyPair* LinkKey() const { return link_key_.get(); }
  // Forgets every association of the session (its session ended).
  void ReleaseSessionAssociations(const XnKid& kid);
  // Whether the online service answers (the service lookup's "contacted" bit). Unset: not.
  void SetServiceReachable(std::function<bool()> reachable) { service_reachable_ = std::move(reachable); }
  // The real endpoint behind a token and guest port (1000 or 1001); nullopt when unknown.
  std::optional<HostEndpoint> ResolveToken(uint32_t token, uint16_t guest_port) const;

  // The (network address, session) pair behind a token; nullopt when unknown.
  std::optional<std::pair<XnAddr, XnKid>> AssociationOf(uint32_t token) const;

  // The datagram keys of a (network address, session) pair, set by the peer link that agreed
  // them (`owner`, its handle); new keys replace old ones and start their numbers afresh.
  void SetDatagramKeys(const XnAddr& peer, const XnKid& kid, const DatagramKeys& keys, uint32_t owner);
  // Forgets the keys the owner set (its link has ended).
  void ForgetDatagramKeys(uint32_t owner);
  bool HasDatagramKeys(const XnAddr& peer, const XnKid& kid) const;

  // Counters for tests and logs.
  size_t AssociationCount() const;
  // Every datagram dropped, for whatever reason; of those, the ones that failed their
  // authentication and the authentic ones taken before (or too old).
  uint64_t DroppedDatagrams() const { return dropped_datagrams_; }
  uint64_t ForgedDatagrams() const { return forged_datagrams_; }
  uint64_t ReplayedDatagrams() const { return replayed_datagrams_; }
  size_t OpenQosRecords() const { return lookups_.size(); }

  // --- NetSockets ---
  uint32_t NetDll_socket(uint32_t caller, int32_t af, int32_t type, int32_t protocol) override;
  int32_t NetDll_bind(uint32_t caller, uint32_t s, const XSockAddrIn* name, int32_t name_length) override;
  int32_t NetDll_setsockopt(uint32_t caller, uint32_t s, int32_t level, int32_t option, const void* value,
                            int32_t length) override;
  int32_t NetDll_ioctlsocket(uint32_t caller, uint32_t s, uint32_t command, uint32_t* argument) override;
  int32_t NetDll_sendto(uint32_t caller, uint32_t s, const void* buffer, int32_t length, int32_t flags,
                        const XSockAddrIn* to, int32_t to_length) override;
  int32_t NetDll_recvfrom(uint32_t caller, uint32_t s, void* buffer, int32_t length, int32_t flags,
                          XSockAddrIn* from, int32_t* from_length) override;
  int32_t NetDll_closesocket(uint32_t caller, uint32_t s) override;
  int32_t NetDll_WSAGetLastError(uint32_t caller) override;

  // --- NetAddressing ---
  uint32_t NetDll_DAzaGetTitleXnAddr(uint32_t caller, XnAddr* addr) override;
  int32_t NetDll_DAzaXnAddrToInAddr(uint32_t caller, const XnAddr* addr, const XnKid* kid,
                                    uint32_t* in_addr) override;
  int32_t NetDll_DAzaConnect(uint32_t caller, uint32_t in_addr) override;
  uint32_t NetDll_DAzaGetConnectStatus(uint32_t caller, uint32_t in_addr) override;
  int32_t NetDll_DAzaQosListen(uint32_t caller, const XnKid* kid, const void* data, uint32_t data_size,
                               uint32_t bits_per_second, uint32_t flags) override;
  int32_t NetDll_DAzaQosLookup(uint32_t caller, uint32_t count, const XnAddr* const* addrs, const XnKid* const* kids,
                               const XnKey* const* keys, uint32_t service_count, const uint32_t* service_addrs,
                               const uint32_t* service_ids, uint32_t probes, uint32_t bits_per_second,
                               uint32_t flags, uint32_t event, XnQos** out) override;
  int32_t NetDll_DAzaQosServiceLookup(uint32_t caller, uint32_t flags, uint32_t event, XnQos** out) override;
  int32_t NetDll_DAzaQosRelease(uint32_t caller, XnQos* qos) override;

 private:
  struct Socket {
    int handle = -1;  // backend handle
    bool vdp = false;
    bool bound = false;
    bool broadcast = false;
  };
  struct Association {
    bool used = false;
    XnAddr addr;
    XnKid kid;
    XnAddrFields peer;
    uint32_t status = kConnectIdle;
    uint32_t started_ms = 0;
    uint32_t last_heard_ms = 0;
    uint32_t last_hello_ms = 0;
  };
  struct Listener {
    bool answering = false;
    uint32_t bits_per_second = 0;
  };
  struct ProbeTarget {
    bool active = false;  // probes outstanding
    HostEndpoint endpoint;
    XnKid kid;
    struct Probe {
      uint32_t sequence = 0;
      uint64_t sent_us = 0;
      bool answered = false;
    };
    std::vector<Probe> probes;
    std::vector<uint16_t> rtts;
  };
  struct Lookup {
    XnQos record;
    uint32_t started_ms = 0;
    std::vector<ProbeTarget> targets;
  };
  using PairKey = std::array<uint8_t, kXnAddrSize + sizeof(XnKid::bytes)>;
  struct KeyEntry {
    DatagramSeal seal;
    uint32_t owner = 0;
  };

  int32_t Fail(int32_t code);
  Socket* FindSocket(uint32_t s);
  bool EnsureProbeSocket();
  void SendProbePacket(const QosPacket& packet, HostEndpoint to);
  void ReadProbeSocket();
  void HandleProbePacket(const QosPacket& packet, HostEndpoint from);
  void AdvanceAssociations();
  void AdvanceLookups();
  void FinishTarget(Lookup& lookup, size_t index);
  Association* FindAssociation(uint32_t token);
  const Association* FindAssociation(uint32_t token) const;
  void SendHello(Association& a);
  static uint32_t TokenOf(size_t index);
  static PairKey PairKeyOf(const XnAddr& addr, const XnKid& kid);
  // Reads a voice-and-data datagram whose sender is known and authentic into `view`: its length
  // and the token it comes from, or nullopt when it was dropped (counted and logged).
  std::optional<std::pair<size_t, uint32_t>> OpenVdpDatagram(rex::ByteView sealed, HostEndpoint source,
                                                             rex::MutableByteView view);
  static uint64_t NowMicroseconds();

  NetBackend& backend_;
  NetConfig config_;
  XnAddr own_addr_;
  uint32_t own_ip_ = 0;
  std::unique_ptr<LinkKeyPair> link_key_;

  std::map<uint32_t, Socket> sockets_;
  uint32_t next_socket_ = 0x100;
  int32_t last_error_ = 0;
  bool blocking_logged_ = false;

  int probe_socket_ = -1;
  bool probe_socket_failed_ = false;
  uint32_t next_sequence_ = 1;

  Association associations_[kMaxAssociations];
  std::map<uint64_t, Listener> listeners_;  // by session key id (its bytes read big-endian)
  std::vector<std::unique_ptr<Lookup>> lookups_;
  std::deque<std::unique_ptr<Lookup>> retired_;
  std::function<bool()> service_reachable_;
  std::map<PairKey, KeyEntry> keys_;
  std::vector<uint8_t> sealed_;  // a sealed datagram, sent or received
  uint64_t dropped_datagrams_ = 0;
  uint64_t forged_datagrams_ = 0;
  uint64_t replayed_datagrams_ = 0;
  RepeatLog repeat_log_;  // the lines outside datagrams cause
};

}  // namespace platform::net
