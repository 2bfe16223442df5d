// A fake network for tests: hosts by IPv4 address, each with a `NetBackend` of datagram and
// stream sockets, and per-link rules (loss, duplication, reordering, delay in fake-clock
// milliseconds, partition). Seeded and deterministic: one seed and one sequence of calls give
// one delivery trace. Every datagram's fate and every stream event goes to a traffic log that
// tests print when they fail.
//
// Time is the guest clock (`rex::FakeClockSource` in tests): a datagram sent at t with delay d
// can be received from t + d on. Broadcasts (255.255.255.255, or any address ending in .255)
// reach every datagram socket bound to the any-address on that port, on every host.
// Streams are reliable and ordered; a partition stalls them (nothing flows either way) until it
// is lifted; closing one end gives the other the end of the stream after the data in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_backend.h"
#include "testing/clock/fake_clock.h"

namespace test::net {

using platform::net::HostEndpoint;

struct LinkRules {
  double loss = 0;          // probability that a datagram is dropped
  double duplication = 0;   // probability that it arrives twice
  double reordering = 0;    // probability that it is held back behind later ones
  uint32_t delay_ms = 0;    // one way
  bool partitioned = false;  // a cut cable: nothing passes
};

enum class TrafficKind {
  kDelivered,         // a datagram queued for a receiver
  kDuplicated,        // the second copy of a duplicated datagram (held back or not)
  kReordered,         // a datagram queued for a receiver but held back
  kLost,              // dropped by the link's loss
  kPartitioned,       // dropped (datagram) or stalled (stream) by a partition
  kNoListener,        // nothing bound at the destination
  kStreamOpened,
  kStreamRefused,
  kStreamData,
  kStreamClosed,
  kStreamReset,
};

struct TrafficEvent {
  uint64_t time_ms = 0;
  TrafficKind kind = TrafficKind::kDelivered;
  HostEndpoint from;
  HostEndpoint to;
  size_t size = 0;
  uint64_t deliver_at_ms = 0;
  friend bool operator==(const TrafficEvent&, const TrafficEvent&) = default;
};

class FakeNetwork {
 public:
  explicit FakeNetwork(uint64_t seed = 1);
  ~FakeNetwork();
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // A host with the address; its backend lives as long as the network.
  platform::net::NetBackend& AddHost(uint32_t ip);

  // Rules for the traffic from one host to another (one direction), or both directions.
  void SetLink(uint32_t from, uint32_t to, const LinkRules& rules);
  void SetLinkBoth(uint32_t a, uint32_t b, const LinkRules& rules);
  void Partition(uint32_t a, uint32_t b, bool cut);
  // Resets every stream between the two hosts: both ends read ECONNRESET.
  void ResetStreams(uint32_t a, uint32_t b);

  const std::vector<TrafficEvent>& Events() const { return events_; }
  size_t Count(TrafficKind kind) const;
  // The newest `last` events, one line each.
  std::string TrafficLog(size_t last = 400) const;
  void ClearLog() { events_.clear(); }

  static uint64_t NowMs();

 private:
  class Host;
  struct Datagram {
    uint64_t deliver_at = 0;
    uint64_t order = 0;
    HostEndpoint from;
    std::vector<uint8_t> bytes;
  };
  struct Chunk {
    uint64_t deliver_at = 0;
    std::vector<uint8_t> bytes;
    size_t taken = 0;
  };
  enum class Kind { kDatagram, kListener, kStream };
  struct Socket {
    Kind kind = Kind::kDatagram;
    uint32_t host = 0;
    bool bound = false;
    HostEndpoint local;
    bool reuse = false;
    bool broadcast = false;
    std::vector<Datagram> inbox;
    // listener
    std::deque<int> backlog;
    int backlog_limit = 0;
    // stream
    int peer = -1;
    HostEndpoint remote;
    uint64_t connected_at = 0;
    bool connecting = false;
    bool refused = false;
    std::deque<Chunk> chunks;
    uint64_t last_deliver_at = 0;
    bool peer_closed = false;
    uint64_t eof_at = 0;
    bool reset = false;
    uint64_t accept_at = 0;
  };

  const LinkRules& Rules(uint32_t from, uint32_t to) const;
  double Random();
  void Log(TrafficKind kind, HostEndpoint from, HostEndpoint to, size_t size, uint64_t deliver_at = 0);
  Socket* Find(int handle);
  uint32_t HostOf(uint32_t ip, uint32_t sender_host) const;
  uint16_t EphemeralPort(uint32_t host);
  bool PortInUse(uint32_t host, uint32_t ip, uint16_t port, Kind kind, bool reuse) const;

  // Backend calls of one host.
  int OpenDatagram(uint32_t host);
  int Bind(uint32_t host, int handle, HostEndpoint local, bool reuse);
  int SetBroadcast(int handle, bool enabled);
  int64_t SendTo(uint32_t host, int handle, rex::ByteView data, HostEndpoint to);
  int64_t RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from);
  int LocalEndpoint(int handle, HostEndpoint* out);
  int Listen(uint32_t host, HostEndpoint local, int backlog);
  int Accept(int listener, HostEndpoint* peer);
  int Connect(uint32_t host, HostEndpoint remote);
  int ConnectResult(int handle);
  int64_t Send(int handle, rex::ByteView data);
  int64_t Recv(int handle, rex::MutableByteView buffer);
  void Close(int handle);

  uint64_t rng_;
  uint64_t order_ = 0;
  int next_handle_ = 1000;
  std::map<uint32_t, std::unique_ptr<Host>> hosts_;
  std::map<std::pair<uint32_t, uint32_t>, LinkRules> links_;
  std::map<int, Socket> sockets_;
  std::vector<TrafficEvent> events_;
};

}  // namespace test::net
