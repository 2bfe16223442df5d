// The peer networking library's stand-in: an endpoint listening on the peer-link port (host
// port base + 1), connections over TCP carrying the frames of peer_frame.h, two reliable
// ordered channels, and an event queue drained by PumpPeerObject. Everything is non-blocking
// and polled on the title's thread by PumpPeerObject and the sends; no thread of its own.
//
// Events (the record stays valid until ReleasePeerEvent or the endpoint's close):
//   kind 1 message:   connection, context, payload
//   kind 7 sub-kind 1 connected (the host's accept payload), 2 refused or failed (status 0;
//                     the 4-byte refusal as payload, or no payload and a failure result),
//                     3 lost (the end of the stream, a reset, `net.link_timeout_ms` of silence,
//                     or a disconnect completed)
//   kind 8 request:   connection (not yet accepted), payload
// Payloads are copies: callers may free their buffers as soon as a call returns. Contexts are
// the caller's handles and never dereferenced, so an event for a node the caller has already
// erased touches nothing.
//
// Keys. Each link agrees the datagram keys of its two consoles (link_keys.h): the connecting
// side sends its public key with its network address and the session's key id just before its
// request, the accepting side its own just before its accept, and both set the keys of that
// (address, session) pair in the network stack, which seals and checks the session's
// voice-and-data datagrams with them. When the host accepts a console, it makes a pair secret
// for that console and each other console linked to it in the same session and hands it to
// both, covered under their links' wrap keys, so that consoles linked only through the host
// share keys too. The keys a link set are forgotten when it ends. An incoming connection must
// send keys for an address of the host it connects from, not ours and not one that another
// link of the endpoint holds; one that does not, or sends its request without keys, is closed.
// The accepting side's key is the stack's link key (NetStack::LinkKey), the one whose print our
// network address names; a connection we open takes only the accepting key whose print the
// address it connects to names, and is not opened to an address that names none (link_keys.h).
//
// Peer input is bounded: frames of 8 bytes to 64 KiB of a known type; data or an accept before
// the handshake, a second request or an unknown channel closes the connection (logged). The
// handshake of an incoming connection ends when the caller accepts its request. An endpoint
// holds at most 16 connections past the handshake (its own, and the incoming ones it accepted);
// a request that comes while it holds them is refused. Apart from those it holds at most 8
// incoming ones in their handshake: silent, their request with the caller, or refused and
// closing. So connections that never finish their handshake cannot take the places of the
// session's peers, and neither can a flood of handshakes that are refused. An incoming
// connection that sends no request within 2 s (or the link time-out, when shorter) is closed,
// and one whose request the caller does not answer within the link time-out. While others
// wait in the listen queue behind a full handshake table, one gives its place to the next: a
// refused one at once, otherwise the oldest whose handshake has gone on for 250 ms; while one
// address holds more than 4 of the 8, the other addresses' keep their places. Every record of
// a connection that ended is erased: at once when the connection is not yet the caller's, when
// the caller closes it otherwise. The lines of connections that are refused or fail are logged
// once a second per kind and sender (repeat_log.h), with the count of the ones held back.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/net/link_keys.h"
#include "platform/net/net_stack.h"
#include "platform/net/peer_frame.h"
#include "platform/net/repeat_log.h"

namespace platform::net {

// Send targets (channels of the first group).
inline constexpr uint32_t kPeerTargetControl = 0x7FFFFFFE;  // channel 0
inline constexpr uint32_t kPeerTargetBlocks = 0x7FFFFFFD;   // channel 1

// Event kinds and connection sub-kinds.
inline constexpr uint32_t kPeerEventMessage = 1;
inline constexpr uint32_t kPeerEventConnection = 7;
inline constexpr uint32_t kPeerEventRequest = 8;
inline constexpr uint32_t kPeerConnected = 1;
inline constexpr uint32_t kPeerRefused = 2;
inline constexpr uint32_t kPeerLost = 3;

// Connection states (GetPeerConnectionState).
inline constexpr uint32_t kPeerStatePending = 0;       // connecting, or awaiting the answer
inline constexpr uint32_t kPeerStateConnected = 1;
inline constexpr uint32_t kPeerStateDisconnecting = 2;
inline constexpr uint32_t kPeerStateClosed = 3;

// Results: 0 success; PumpPeerObject also 1 (no event). Failures are negative. The codes other
// than kPeerErrorNothingToClose are ours.
inline constexpr int32_t kPeerErrorNothingToClose = static_cast<int32_t>(0x807A1009u);
inline constexpr int32_t kPeerErrorInvalidArgument = static_cast<int32_t>(0x807A1001u);
inline constexpr int32_t kPeerErrorNotConnected = static_cast<int32_t>(0x807A1002u);
inline constexpr int32_t kPeerErrorBufferFull = static_cast<int32_t>(0x807A1003u);
inline constexpr int32_t kPeerErrorRefused = static_cast<int32_t>(0x807A1004u);
inline constexpr int32_t kPeerErrorTimedOut = static_cast<int32_t>(0x807A1005u);
inline constexpr int32_t kPeerErrorClosed = static_cast<int32_t>(0x807A1006u);
inline constexpr int32_t kPeerErrorTooManyEvents = static_cast<int32_t>(0x807A1007u);
// A connection opened to an address that names no link key, or answered with a key that is not
// the one the address names.
inline constexpr int32_t kPeerErrorWrongKey = static_cast<int32_t>(0x807A1008u);

// Ours: bounds.
inline constexpr size_t kMaxPeerConnections = 16;           // past the handshake
inline constexpr size_t kMaxPeerHandshakes = 8;             // incoming, not yet accepted
inline constexpr size_t kMaxPeerHandshakesPerAddress = 4;   // of those, before an address's give way first
inline constexpr uint32_t kPeerHandshakeMs = 2'000;         // for the request (at most the link time-out)
inline constexpr uint32_t kPeerHandshakeGraceMs = 250;      // before one in its handshake gives way to one waiting
inline constexpr int kPeerListenBacklog = 128;              // connections the kernel queues for us
inline constexpr size_t kMaxPeerSendBuffer = 1u << 20;      // per connection
inline constexpr size_t kMaxPeerEventsHandedOut = 64;
inline constexpr size_t kMaxPeerReadPerPoll = 256u << 10;   // bytes per connection and poll

struct PeerEndpointParams {
  uint32_t flags = 0;
  uint16_t port = 0;  // the guest port, 1001
};
struct PeerAddress {
  uint32_t ip = 0;    // an association token (NetDll_DAzaXnAddrToInAddr)
  uint16_t port = 0;  // 1001
};
struct ChannelLayout {
  uint16_t first_group = 2;
  uint16_t second_group = 1;
};
struct PeerBuffer {
  const void* data = nullptr;
  uint32_t length = 0;
};
struct PeerEvent {
  uint32_t kind = 0;
  uint32_t connection = 0;
  uint32_t context = 0;    // context A given at connect or accept
  uint32_t context_b = 0;
  uint32_t status = 0;
  uint32_t sub_kind = 0;
  int32_t result = 0;      // of a failed connect
  const uint8_t* payload = nullptr;
  uint32_t payload_size = 0;
};

class PeerNetwork {
 public:
  virtual ~PeerNetwork() = default;
  // Listens on the peer-link port; accepting is off until switched on.
  virtual int32_t CreatePeerEndpoint(const PeerEndpointParams* params, uint32_t flags, uint32_t* endpoint) = 0;
  // Off discards every request not yet answered and refuses new connections.
  virtual int32_t SetPeerEndpointAccepting(uint32_t endpoint, uint32_t accept) = 0;
  virtual int32_t OpenPeerConnection(uint32_t endpoint, const PeerAddress* address, const void* payload,
                                     uint32_t size, const ChannelLayout* layout, uint32_t context_a,
                                     uint32_t context_b, uint32_t* connection) = 0;
  virtual int32_t AcceptPeerRequest(PeerEvent* event, const void* payload, uint32_t size, const ChannelLayout* layout,
                                    uint32_t context_a, uint32_t context_b, uint32_t* connection) = 0;
  // Answers a request with these bytes (a refusal) and closes its connection.
  virtual int32_t SendToPeer(PeerEvent* event, const void* data, uint32_t size) = 0;
  virtual int32_t DisconnectPeerConnection(uint32_t connection) = 0;
  virtual int32_t SendPeerData(uint32_t connection, uint32_t target, const PeerBuffer* buffers, uint32_t count,
                               uint32_t reserved, uint32_t extra, uint32_t flags) = 0;
  virtual int32_t GetPeerConnectionState(uint32_t connection, uint32_t* state) = 0;
  // 0 and an event while one is queued, 1 when none is, negative on failure. The network is
  // polled once per drain (the calls up to and including the one that gives 1).
  virtual int32_t PumpPeerObject(uint32_t endpoint, uint32_t reserved, PeerEvent** event) = 0;
  virtual int32_t ReleasePeerEvent(PeerEvent* event) = 0;
  // Closes an endpoint (with its connections and events) or one connection.
  virtual int32_t ClosePeerObject(uint32_t handle) = 0;
};

class PeerLinks final : public PeerNetwork {
 public:
  explicit PeerLinks(NetStack& stack);
  ~PeerLinks() override;
  PeerLinks(const PeerLinks&) = delete;
  PeerLinks& operator=(const PeerLinks&) = delete;

  int32_t CreatePeerEndpoint(const PeerEndpointParams* params, uint32_t flags, uint32_t* endpoint) override;
  int32_t SetPeerEndpointAccepting(uint32_t endpoint, uint32_t accept) override;
  int32_t OpenPeerConnection(uint32_t endpoint, const PeerAddress* address, const void* payload, uint32_t size,
                             const ChannelLayout* layout, uint32_t context_a, uint32_t context_b,
                             uint32_t* connection) override;
  int32_t AcceptPeerRequest(PeerEvent* event, const void* payload, uint32_t size, const ChannelLayout* layout,
                            uint32_t context_a, uint32_t context_b, uint32_t* connection) override;
  int32_t SendToPeer(PeerEvent* event, const void* data, uint32_t size) override;
  int32_t DisconnectPeerConnection(uint32_t connection) override;
  int32_t SendPeerData(uint32_t connection, uint32_t target, const PeerBuffer* buffers, uint32_t count,
                       uint32_t reserved, uint32_t extra, uint32_t flags) override;
  int32_t GetPeerConnectionState(uint32_t connection, uint32_t* state) override;
  int32_t PumpPeerObject(uint32_t endpoint, uint32_t reserved, PeerEvent** event) override;
  int32_t ReleasePeerEvent(PeerEvent* event) override;
  int32_t ClosePeerObject(uint32_t handle) override;

  // The endpoint's connection records: the open connections and the ended ones that the caller
  // has not closed yet (for tests).
  size_t ConnectionRecords(uint32_t endpoint) const;

 private:
  enum class Phase {
    kConnecting,       // ours: TCP connect in progress
    kAwaitingAccept,   // ours: request sent
    kAwaitingRequest,  // theirs: accepted socket, no request yet
    kRequested,        // theirs: request handed to the caller, not answered
    kConnected,
    kDisconnecting,    // goodbye queued; closes once sent
    kRefusing,         // refusal queued; closes once sent, without an event
    kClosed,
  };
  struct Connection {
    uint32_t handle = 0;
    uint32_t endpoint = 0;
    int socket = -1;
    Phase phase = Phase::kClosed;
    uint32_t context_a = 0, context_b = 0;
    FrameReader reader;
    std::vector<uint8_t> out;
    size_t out_sent = 0;
    uint32_t started_ms = 0;
    uint32_t last_heard_ms = 0;
    uint32_t last_sent_ms = 0;
    HostEndpoint peer;
    bool discard = false;  // theirs, ended before the caller took it over: erased after the poll
    bool incoming = false;
    // The link's keys: ours until they are agreed (the connecting side), then the keys; the
    // accepting side's public key goes out with its accept.
    std::unique_ptr<LinkKeyPair> key_pair;
    LinkPublicKey accepting_key{};
    std::optional<LinkKeys> keys;
    XnAddr peer_addr;  // the association the datagram keys belong to
    XnKid kid;
    uint64_t pair_frames = 0;  // pair keys sent (host) or taken (the console that connected)
  };
  struct EventHolder {
    PeerEvent event;
    std::vector<uint8_t> payload;
    uint32_t endpoint = 0;
  };
  struct Endpoint {
    uint32_t handle = 0;
    int listener = -1;
    bool accepting = false;
    bool polled = false;  // the network was polled in the current drain
    std::deque<std::unique_ptr<EventHolder>> queue;
  };

  Endpoint* FindEndpoint(uint32_t handle);
  Connection* FindConnection(uint32_t handle);
  uint32_t NewHandle();
  void Poll(Endpoint& ep);
  void PollConnection(Connection& c);
  // Takes the connections waiting in the listen queue while the handshake table has room or one
  // of its members gives way (GiveWay).
  void AcceptWaiting(Endpoint& ep);
  // The member of a full handshake table that gives its place to a connection waiting: a
  // refused one, else the oldest past the grace, of an address that holds more than its share
  // while there is one; null when none may.
  Connection* GiveWay(const Endpoint& ep, uint32_t now);
  // An incoming connection in its handshake: not yet the caller's.
  static bool InHandshake(const Connection& c);
  // Closes an incoming connection that is not yet the caller's, with the events of its request
  // still queued; its record is erased after the poll.
  void Drop(Connection& c);
  uint32_t HandshakeMs() const;
  void Flush(Connection& c);
  void HandleFrame(Connection& c, Frame& f);
  // The connecting side's keys on an incoming connection; null, or why they are refused.
  const char* TakeConnectingKeys(Connection& c, rex::ByteView payload);
  // The accepting side's keys on a connection we opened; null, or why they are refused.
  const char* TakeAcceptingKeys(Connection& c, rex::ByteView payload);
  bool TakePairKey(Connection& c, rex::ByteView payload);
  // Pair secrets for the console just accepted and each other one of its session.
  void HandOutPairKeys(Connection& joined);
  void AppendPairKey(Connection& to, const PairKeyGrant& grant);
  void Queue(uint32_t endpoint, const PeerEvent& e, rex::ByteView payload);
  void QueueConnectionEvent(Connection& c, uint32_t sub_kind, int32_t result, rex::ByteView payload = {});
  // Ends the connection's socket, with a line (through the repeat log) saying why. The caller
  // gets a loss event (once connected) or a failure event (while connecting); a connection in
  // its handshake is dropped.
  void Fail(Connection& c, const char* why, int32_t result);
  void CloseSocket(Connection& c);
  void DropRequestEvents(Endpoint& ep, uint32_t connection);
  size_t LiveConnections(uint32_t endpoint) const;
  // Open connections past the handshake (ours, and incoming ones accepted), and incoming ones
  // still in it.
  size_t PeerSlotsInUse(uint32_t endpoint) const;
  size_t HandshakesInUse(uint32_t endpoint) const;


  NetStack& stack_;
  uint32_t next_handle_ = 0x50000001;
  std::map<uint32_t, Endpoint> endpoints_;
  std::map<uint32_t, Connection> connections_;
  std::map<const PeerEvent*, std::unique_ptr<EventHolder>> handed_out_;
  RepeatLog repeat_log_;
};

}  // namespace platform::net
