/*
 * Runs links between consoles over stream sockets: an endpoint listens, connections are opened or
 * accepted, and everything the guest learns comes back as queued events. Nothing runs in the
 * background: PumpPeerObject polls the sockets when its queue is empty, PollConnection moves bytes
 * into frames, HandleFrame advances the phase of a connection, and Queue stores the resulting
 * event until ReleasePeerEvent. An outgoing link goes from kConnecting over kAwaitingAccept to
 * kConnected; an incoming one goes from kAwaitingRequest over kRequested to kConnected or
 * kRefusing. In both directions a key frame must come before the request or the accept, and the
 * keys agreed there are registered with the stack for datagrams. Incoming links are counted apart
 * from peers until the caller accepts them, so unanswered strangers take no peer places.
 */
#include "platform/net/peer_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rex/base/log.h"
#include "rex/kernel/kernel.h"

namespace platform::net {
namespace {

using rex::log::kNet;

// Puts the low 16 bits of the translated error under 0x80070000, the HRESULT form of a Win32
// error. A translated code of 10061 (0x274D) gives 0x8007274D.
int32_t HResultOfErrno(int error) {
  return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(WsaErrorFromErrno(error)) & 0xFFFFu));
}

// A 32-bit millisecond count, which wraps after about 49.7 days. Ages are therefore compared as
// later minus earlier in unsigned arithmetic: from 0xFFFFFFF0 to 0x10 gives 32 ms.
uint32_t Now() { return rex::kernel::KeQueryTickCountMs(); }

// Kinds of the lines that connections not yet proven to be peers cause.
constexpr uint32_t kRepeatFull = 1;
constexpr uint32_t kRepeatSilent = 2;
constexpr uint32_t kRepeatGaveWay = 3;
constexpr uint32_t kRepeatBadFrame = 4;
constexpr uint32_t kRepeatOutOfTurn = 5;
constexpr uint32_t kRepeatGone = 6;
constexpr uint32_t kRepeatBadKeys = 7;
// Used by Fail, so it also covers links we opened ourselves and links that were already connected.
constexpr uint32_t kRepeatFailed = 8;
constexpr uint32_t kRepeatUnanswered = 9;
constexpr uint32_t kRepeatWrongKey = 10;

// Compares the whole structure byte for byte: two addresses with the same IP but a difference in
// any other field count as different.
bool SameAddr(const XnAddr& a, const XnAddr& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }
bool SameKid(const XnKid& a, const XnKid& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

}  // namespace

PeerLinks::PeerLinks(NetStack& stack) : stack_(stack) {}

// Closes without goodbye frames or events. CloseSocket calls into the stack, so the stack must
// outlive this object.
PeerLinks::~PeerLinks() {
  for (auto& [h, c] : connections_) CloseSocket(c);
  for (auto& [h, ep] : endpoints_) {
    if (ep.listener >= 0) stack_.backend().Close(ep.listener);
  }
}

// Endpoints and connections draw from this one counter, which lets ClosePeerObject take either
// kind of handle. After 0xFFFFFFFF it goes on at 0x50000001, so the wrap does not hand out 0.
uint32_t PeerLinks::NewHandle() {
  uint32_t h = next_handle_++;
  if (next_handle_ == 0) next_handle_ = 0x50000001;
  return h;
}

PeerLinks::Endpoint* PeerLinks::FindEndpoint(uint32_t handle) {
  auto it = endpoints_.find(handle);
  return it == endpoints_.end() ? nullptr : &it->second;
}

PeerLinks::Connection* PeerLinks::FindConnection(uint32_t handle) {
  auto it = connections_.find(handle);
  return it == connections_.end() ? nullptr : &it->second;
}

// True only for links others opened to us that the caller has not accepted. Such a link ends
// silently through Drop; any other link is known to the caller, who must hear of its end. Links we
// open are never in this state, not even while connecting.
bool PeerLinks::InHandshake(const Connection& c) {
  return c.incoming && (c.phase == Phase::kAwaitingRequest || c.phase == Phase::kRequested || c.phase == Phase::kRefusing);
}

// Equals PeerSlotsInUse plus HandshakesInUse, since those two split the open sockets by
// InHandshake.
size_t PeerLinks::LiveConnections(uint32_t endpoint) const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [endpoint](const auto& kv) {
    return kv.second.endpoint == endpoint && kv.second.socket >= 0;
  }));
}

// Counts our own links from the moment they are opened, and incoming ones only once accepted. With
// one link connecting out, two accepted and three still awaiting a request, this gives 3 and
// HandshakesInUse gives 3.
size_t PeerLinks::PeerSlotsInUse(uint32_t endpoint) const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [endpoint](const auto& kv) {
    return kv.second.endpoint == endpoint && kv.second.socket >= 0 && !InHandshake(kv.second);
  }));
}

size_t PeerLinks::HandshakesInUse(uint32_t endpoint) const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(), [endpoint](const auto& kv) {
    return kv.second.endpoint == endpoint && kv.second.socket >= 0 && InHandshake(kv.second);
  }));
}

// The smaller of the two limits, so a silent newcomer is never kept longer than the configured
// link time-out.
uint32_t PeerLinks::HandshakeMs() const { return std::min(kPeerHandshakeMs, stack_.config().link_timeout_ms); }

// Unlike the counts above, this includes closed connections, whose records stay until the caller
// closes their handle.
size_t PeerLinks::ConnectionRecords(uint32_t endpoint) const {
  return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                           [endpoint](const auto& kv) { return kv.second.endpoint == endpoint; }));
}

// Copies the payload into a heap holder and points the event at that copy. The holder moves from
// the queue to handed_out_ without its contents moving, so the event and payload pointers the
// caller gets stay valid until release. An empty payload becomes a null pointer with size 0; an
// unknown endpoint drops the event.
void PeerLinks::Queue(uint32_t endpoint, const PeerEvent& e, rex::ByteView payload) {
  Endpoint* ep = FindEndpoint(endpoint);
  if (ep == nullptr) return;
  auto holder = std::make_unique<EventHolder>();
  holder->event = e;
  holder->endpoint = endpoint;
  holder->payload.assign(payload.data(), payload.data() + payload.size());
  holder->event.payload = holder->payload.empty() ? nullptr : holder->payload.data();
  holder->event.payload_size = static_cast<uint32_t>(holder->payload.size());
  ep->queue.push_back(std::move(holder));
}

// Reports a change of a link the caller knows, with the two context values given when it was
// opened or accepted, so the caller can match the event to its own object.
void PeerLinks::QueueConnectionEvent(Connection& c, uint32_t sub_kind, int32_t result, rex::ByteView payload) {
  PeerEvent e;
  e.kind = kPeerEventConnection;
  e.connection = c.handle;
  e.context = c.context_a;
  e.context_b = c.context_b;
  e.status = 0;
  e.sub_kind = sub_kind;
  e.result = result;
  Queue(c.endpoint, e, payload);
}

// Ends the link but keeps its record, so that the handle still answers with the closed state.
// Setting the socket to -1 keeps a second call from closing a descriptor twice. Unsent bytes are
// thrown away, so anything the peer must still receive has to be flushed before.
void PeerLinks::CloseSocket(Connection& c) {
  // The handle is also what pair keys received over this link were registered under, so they are
  // given up together with the link's own keys.
  if (c.keys) stack_.ForgetDatagramKeys(c.handle);
  if (c.socket >= 0) stack_.backend().Close(c.socket);
  c.socket = -1;
  c.phase = Phase::kClosed;
  c.out.clear();
  c.out_sent = 0;
}

// The common end of a link on error, time-out or goodbye. The phase at the time of the call picks
// the event: kPeerRefused before the accept, kPeerLost after it, none for a handshake. The record
// is left closed rather than erased, so callers up the stack may still look at c and should check
// its phase.
void PeerLinks::Fail(Connection& c, const char* why, int32_t result) {
  if (auto held = repeat_log_.Admit(kRepeatFailed, c.peer.ip, Now())) {
    rex::log::Info(kNet, "peer link {:#x} with {}: {}{}", c.handle, FormatEndpoint(c.peer), why, RepeatNote(*held));
  }
  if (InHandshake(c)) {
    Drop(c);
    return;
  }
  switch (c.phase) {
    case Phase::kConnecting:
    case Phase::kAwaitingAccept:
      QueueConnectionEvent(c, kPeerRefused, result);
      break;
    case Phase::kConnected:
    case Phase::kDisconnecting:
      QueueConnectionEvent(c, kPeerLost, result);
      break;
    default:
      break;  // not yet the caller's: no event
  }
  CloseSocket(c);
}

// Ends an incoming link the caller has not accepted. Its queued request goes too, so the caller is
// not handed a request with no connection behind it. If the request was already handed out,
// AcceptPeerRequest finds no connection and answers kPeerErrorNotConnected.
void PeerLinks::Drop(Connection& c) {
  if (Endpoint* ep = FindEndpoint(c.endpoint)) DropRequestEvents(*ep, c.handle);
  CloseSocket(c);
  // Only marks the record, because PollConnection and the methods below it still hold a reference
  // to c. Poll and AcceptWaiting erase marked records once PollConnection has returned.
  c.discard = true;
}

// Removes every queued event of the connection, whatever its kind. Events already handed out are
// not touched and still have to be released.
void PeerLinks::DropRequestEvents(Endpoint& ep, uint32_t connection) {
  std::erase_if(ep.queue, [connection](const auto& h) { return h->event.connection == connection; });
}

// --- calls ----------------------------------------------------------------------------------------

int32_t PeerLinks::CreatePeerEndpoint(const PeerEndpointParams* params, uint32_t, uint32_t* endpoint) {
  // The guest may name only kGuestLinkPort; the host socket listens on the configured base port
  // plus one, so a base of 3000 listens on 3001.
  if (params == nullptr || endpoint == nullptr || params->port != kGuestLinkPort) return kPeerErrorInvalidArgument;
  const NetConfig& cfg = stack_.config();
  HostEndpoint local{cfg.bind_addr, static_cast<uint16_t>(cfg.port_base + 1)};
  int listener = stack_.backend().Listen(local, kPeerListenBacklog);
  // Backend calls report errors as negated errno values, so the sign is turned before the value is
  // logged or translated.
  if (listener < 0) {
    rex::log::Warning(kNet, "the peer link cannot listen on {} (errno {})", FormatEndpoint(local), -listener);
    return HResultOfErrno(-listener);
  }
  uint32_t h = NewHandle();
  Endpoint& ep = endpoints_[h];
  ep.handle = h;
  ep.listener = listener;
  *endpoint = h;
  return 0;
}

// Switching off closes incoming links that still wait for an answer, but leaves those in kRefusing
// so their refusal can go out. The listener stays open; while accepting is off, AcceptWaiting
// closes newcomers as it takes them from the listen queue.
int32_t PeerLinks::SetPeerEndpointAccepting(uint32_t endpoint, uint32_t accept) {
  Endpoint* ep = FindEndpoint(endpoint);
  if (ep == nullptr) return kPeerErrorNothingToClose;
  ep->accepting = accept != 0;
  if (!ep->accepting) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = it->second;
      if (c.endpoint == endpoint && (c.phase == Phase::kAwaitingRequest || c.phase == Phase::kRequested)) {
        DropRequestEvents(*ep, c.handle);
        CloseSocket(c);
        // Erased at once instead of marked as in Drop, since nothing uses c after this point; the
        // loop goes on from the iterator that erase returns.
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return 0;
}

int32_t PeerLinks::OpenPeerConnection(uint32_t endpoint, const PeerAddress* address, const void* payload,
                                      uint32_t size, const ChannelLayout*, uint32_t context_a, uint32_t context_b,
                                      uint32_t* connection) {
  // Starts a link and returns before it is up; the outcome arrives later as a kPeerConnected or
  // kPeerRefused event. All checks and the key generation come before the socket is opened, so
  // their failures leave nothing to clean up.
  if (FindEndpoint(endpoint) == nullptr) return kPeerErrorNothingToClose;
  if (address == nullptr || (payload == nullptr && size > 0) || size > kMaxFramePayload) return kPeerErrorInvalidArgument;
  auto remote = stack_.ResolveToken(address->ip, address->port);
  auto association = stack_.AssociationOf(address->ip);
  if (!remote || !association) return HResultOfErrno(EHOSTUNREACH);
  // The address must carry the print of a link key, because TakeAcceptingKeys later compares the
  // answering key with it. Without a print the other end could not be proven.
  if (!LinkKeyPrintOf(association->first)) {
    if (auto held = repeat_log_.Admit(kRepeatWrongKey, remote->ip, Now())) {
      rex::log::Warning(kNet, "no peer link opened to {}: its network address names no link key{}",
                        FormatEndpoint(*remote), RepeatNote(*held));
    }
    return kPeerErrorWrongKey;
  }
  if (PeerSlotsInUse(endpoint) >= kMaxPeerConnections) return kPeerErrorBufferFull;
  // A new pair for this connection alone; TakeAcceptingKeys drops it once the secret has been
  // agreed.
  std::unique_ptr<LinkKeyPair> key_pair = LinkKeyPair::Generate();
  if (key_pair == nullptr) {
    rex::log::Error(kNet, "the peer link has no key pair for its datagrams: the crypto library made none");
    return HResultOfErrno(ENOMEM);
  }
  int socket = stack_.backend().Connect(*remote);
  if (socket < 0) return HResultOfErrno(-socket);
  uint32_t h = NewHandle();
  Connection& c = connections_[h];
  c.handle = h;
  c.endpoint = endpoint;
  c.socket = socket;
  c.phase = Phase::kConnecting;
  c.context_a = context_a;
  c.context_b = context_b;
  c.peer = *remote;
  // started_ms covers both connecting and waiting for the answer, since it is not restarted in
  // between.
  c.started_ms = c.last_heard_ms = c.last_sent_ms = Now();
  c.peer_addr = association->first;
  c.kid = association->second;
  c.key_pair = std::move(key_pair);
  // Layout: version byte, public key, our own address, then the kid. TakeConnectingKeys reads the
  // same offsets, so the two must change together.
  uint8_t keys[kConnectingKeysSize];
  keys[0] = kLinkKeysVersion;
  std::memcpy(keys + 1, c.key_pair->public_key().data(), kLinkPublicKeyBytes);
  std::memcpy(keys + 1 + kLinkPublicKeyBytes, stack_.OwnXnAddr().bytes, kXnAddrSize);
  std::memcpy(keys + 1 + kLinkPublicKeyBytes + kXnAddrSize, c.kid.bytes, sizeof c.kid.bytes);
  // Both frames only wait in the buffer, as Flush sends nothing while connecting. The keys must
  // come first: the other side treats a request without keys as out of turn and closes the link.
  AppendFrame(&c.out, FrameType::kKeys, 0, 0, rex::ByteView(keys, sizeof keys));
  AppendFrame(&c.out, FrameType::kRequest, 0, 0, rex::ByteView(static_cast<const uint8_t*>(payload), size));
  if (connection != nullptr) *connection = h;
  return 0;
}

// Accepts the request the event stands for. The event itself is not released here; the caller
// still owes ReleasePeerEvent.
int32_t PeerLinks::AcceptPeerRequest(PeerEvent* event, const void* payload, uint32_t size, const ChannelLayout*,
                                     uint32_t context_a, uint32_t context_b, uint32_t* connection) {
  if (event == nullptr || event->kind != kPeerEventRequest || (payload == nullptr && size > 0) ||
      size > kMaxFramePayload) {
    return kPeerErrorInvalidArgument;
  }
  Connection* c = FindConnection(event->connection);
  // The link may have ended since its event was handed out, by time-out, by giving way or because
  // the peer left, so the phase is checked again.
  if (c == nullptr || c->phase != Phase::kRequested || !c->keys) return kPeerErrorNotConnected;
  // This connection is still in its handshake and so not in the count: with one place left the
  // test passes, and the link then takes that place.
  if (PeerSlotsInUse(c->endpoint) >= kMaxPeerConnections) {
    // Another request of the same drain took the last place.
    if (auto held = repeat_log_.Admit(kRepeatFull, c->peer.ip, Now())) {
      rex::log::Info(kNet, "peer link from {} refused: the endpoint holds {} connections{}", FormatEndpoint(c->peer),
                     kMaxPeerConnections, RepeatNote(*held));
    }
    CloseSocket(*c);
    connections_.erase(event->connection);
    return kPeerErrorBufferFull;
  }
  uint8_t keys[kAcceptingKeysSize];
  keys[0] = kLinkKeysVersion;
  std::memcpy(keys + 1, c->accepting_key.data(), kLinkPublicKeyBytes);
  // Keys before the accept, because the connecting side takes a kAccept frame only once it holds
  // keys.
  AppendFrame(&c->out, FrameType::kKeys, 0, 0, rex::ByteView(keys, sizeof keys));
  AppendFrame(&c->out, FrameType::kAccept, 0, 0, rex::ByteView(static_cast<const uint8_t*>(payload), size));
  // The phase and contexts are set before the flush below, so that a failed send is reported to
  // the caller as a lost link with its contexts, and not dropped silently as a handshake.
  c->phase = Phase::kConnected;
  c->context_a = context_a;
  c->context_b = context_b;
  // Restarts the silence clock, so the time the request waited for the caller does not count
  // against the peer.
  c->last_heard_ms = Now();
  // Datagram keys are registered only now, so a peer whose request is pending or refused never
  // gets any.
  stack_.SetDatagramKeys(c->peer_addr, c->kid, c->keys->datagrams, c->handle);
  // Must follow the accept frame in the buffer: the joining side takes pair keys only once it is
  // connected.
  HandOutPairKeys(*c);
  Flush(*c);
  if (connection != nullptr) *connection = event->connection;
  return 0;
}

// Answers a request with a refusal that carries the caller's data. The link stays in kRefusing
// until the bytes are sent or the link time-out passes, counted from here, and PollConnection then
// drops it without an event.
int32_t PeerLinks::SendToPeer(PeerEvent* event, const void* data, uint32_t size) {
  if (event == nullptr || event->kind != kPeerEventRequest || (data == nullptr && size > 0) || size > kMaxFramePayload) {
    return kPeerErrorInvalidArgument;
  }
  Connection* c = FindConnection(event->connection);
  if (c == nullptr || c->phase != Phase::kRequested) return kPeerErrorNotConnected;
  AppendFrame(&c->out, FrameType::kRefusal, 0, 0, rex::ByteView(static_cast<const uint8_t*>(data), size));
  c->phase = Phase::kRefusing;
  c->started_ms = Now();
  Flush(*c);
  return 0;
}

// A connected link sends a goodbye first and reports kPeerLost with result 0 from a later poll. A
// link still being set up ends at once. In any other phase the call changes nothing and still
// succeeds.
int32_t PeerLinks::DisconnectPeerConnection(uint32_t connection) {
  Connection* c = FindConnection(connection);
  if (c == nullptr) return kPeerErrorNothingToClose;
  switch (c->phase) {
    case Phase::kConnected:
      AppendFrame(&c->out, FrameType::kGoodbye, 0, 0, {});
      c->phase = Phase::kDisconnecting;
      c->started_ms = Now();
      Flush(*c);
      return 0;
    case Phase::kConnecting:
    case Phase::kAwaitingAccept:
      c->phase = Phase::kConnected;  // so that the caller hears of the end as a loss
      Fail(*c, "disconnected before it was accepted", 0);
      return 0;
    default:
      return 0;
  }
}

// Joins the buffers into one frame, which arrives as a single message event. The checks on phase,
// pointers and size all come before the frame is written, so a rejected call leaves nothing half
// queued.
int32_t PeerLinks::SendPeerData(uint32_t connection, uint32_t target, const PeerBuffer* buffers, uint32_t count,
                                uint32_t, uint32_t, uint32_t flags) {
  Connection* c = FindConnection(connection);
  if (c == nullptr) return kPeerErrorNothingToClose;
  uint8_t channel = 0;
  if (target == kPeerTargetControl) {
    channel = 0;
  } else if (target == kPeerTargetBlocks) {
    channel = 1;
  } else {
    return kPeerErrorInvalidArgument;
  }
  if (count > 0 && buffers == nullptr) return kPeerErrorInvalidArgument;
  if (c->phase != Phase::kConnected) return kPeerErrorNotConnected;
  std::vector<uint8_t> payload;
  for (uint32_t i = 0; i < count; ++i) {
    if (buffers[i].data == nullptr && buffers[i].length > 0) return kPeerErrorInvalidArgument;
    if (payload.size() + buffers[i].length > kMaxFramePayload) return kPeerErrorInvalidArgument;
    const uint8_t* p = static_cast<const uint8_t*>(buffers[i].data);
    payload.insert(payload.end(), p, p + buffers[i].length);
  }
  // Only unsent bytes count against the limit: a buffer of 1000 bytes with 400 sent holds 600. If
  // the new frame does not fit, one flush tries to make room before the caller is told to come
  // back later.
  if (c->out.size() - c->out_sent + payload.size() + kFrameHeaderSize > kMaxPeerSendBuffer) {
    Flush(*c);
    if (c->out.size() - c->out_sent + payload.size() + kFrameHeaderSize > kMaxPeerSendBuffer) return kPeerErrorBufferFull;
  }
  // The frame header carries flags in 16 bits, so only the low 16 of the caller's value travel.
  AppendFrame(&c->out, FrameType::kData, channel, static_cast<uint16_t>(flags),
              rex::ByteView(payload.data(), payload.size()));
  Flush(*c);
  return 0;
}

// Folds the phases into four guest states. Links waiting for a connect, a request or an answer all
// read as pending, and a refusal still being sent reads as disconnecting.
int32_t PeerLinks::GetPeerConnectionState(uint32_t connection, uint32_t* state) {
  Connection* c = FindConnection(connection);
  if (c == nullptr) return kPeerErrorNothingToClose;
  if (state == nullptr) return kPeerErrorInvalidArgument;
  switch (c->phase) {
    case Phase::kConnected: *state = kPeerStateConnected; break;
    case Phase::kDisconnecting:
    case Phase::kRefusing: *state = kPeerStateDisconnecting; break;
    case Phase::kClosed: *state = kPeerStateClosed; break;
    default: *state = kPeerStatePending; break;
  }
  return 0;
}

int32_t PeerLinks::PumpPeerObject(uint32_t endpoint, uint32_t, PeerEvent** event) {
  // Returns 0 with an event or 1 when drained. If a poll brings two events, the calls give 0, 0,
  // 1: the third finds the queue empty with polled set, clears the flag and ends the drain, and
  // the fourth polls again.
  Endpoint* ep = FindEndpoint(endpoint);
  if (ep == nullptr) return kPeerErrorNothingToClose;
  if (event == nullptr) return kPeerErrorInvalidArgument;
  *event = nullptr;
  // One poll of the network per drain: a caller that pumps until 1 ends even while a peer keeps
  // sending; what arrives after the poll is handed out at the next drain.
  if (ep->queue.empty() && !ep->polled) {
    Poll(*ep);
    ep = FindEndpoint(endpoint);
    ep->polled = true;
  }
  if (ep->queue.empty()) {
    ep->polled = false;
    return 1;
  }
  size_t out = static_cast<size_t>(std::count_if(handed_out_.begin(), handed_out_.end(), [endpoint](const auto& kv) {
    return kv.second->endpoint == endpoint;
  }));
  // The event stays at the front of the queue, so it is not lost: once the caller has released
  // some, the next pump delivers it.
  if (out >= kMaxPeerEventsHandedOut) {
    rex::log::Warning(kNet, "peer endpoint {:#x}: {} events handed out and not released", endpoint, out);
    return kPeerErrorTooManyEvents;
  }
  std::unique_ptr<EventHolder> holder = std::move(ep->queue.front());
  ep->queue.pop_front();
  // Taken before the holder is moved into the map. The address stays the same and is the key by
  // which ReleasePeerEvent finds the holder.
  PeerEvent* e = &holder->event;
  handed_out_[e] = std::move(holder);
  *event = e;
  return 0;
}

// Frees the event and its payload. A pointer that is not currently handed out, such as null, is
// answered with an error and never dereferenced.
int32_t PeerLinks::ReleasePeerEvent(PeerEvent* event) {
  auto it = handed_out_.find(event);
  if (it == handed_out_.end()) return kPeerErrorInvalidArgument;
  handed_out_.erase(it);
  return 0;
}

// Takes an endpoint or a connection handle. Closing is abrupt: no goodbye is sent and no event is
// queued, so DisconnectPeerConnection has to come first, with pumping in between, if the peer is
// to be told.
int32_t PeerLinks::ClosePeerObject(uint32_t handle) {
  if (Endpoint* ep = FindEndpoint(handle)) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.endpoint == handle) {
        CloseSocket(it->second);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (ep->listener >= 0) stack_.backend().Close(ep->listener);
    // Events the caller still holds for this endpoint are freed here as well; their pointers are
    // invalid afterwards.
    std::erase_if(handed_out_, [handle](const auto& kv) { return kv.second->endpoint == handle; });
    endpoints_.erase(handle);
    return 0;
  }
  if (Connection* c = FindConnection(handle)) {
    // Unread messages and state changes of the connection go along with any request, so no later
    // event names a closed handle.
    if (Endpoint* ep = FindEndpoint(c->endpoint)) DropRequestEvents(*ep, handle);
    CloseSocket(*c);
    connections_.erase(handle);
    return 0;
  }
  return kPeerErrorNothingToClose;
}

// --- polling ---------------------------------------------------------------------------------------

void PeerLinks::Poll(Endpoint& ep) {
  // The connections first, so that the requests that came in free their handshake places; then
  // the ones waiting in the listen queue.
  std::vector<uint32_t> handles;
  // Handles are gathered first because the loop below erases records while it works through them.
  for (const auto& [h, c] : connections_) {
    if (c.endpoint == ep.handle) handles.push_back(h);
  }
  for (uint32_t h : handles) {
    Connection* c = FindConnection(h);
    if (c == nullptr) continue;
    PollConnection(*c);
    // Theirs and ended, never answered or refused: nothing of the caller's refers to it any more.
    if (c->discard) connections_.erase(h);
  }
  AcceptWaiting(ep);
}

// Picks the handshake that leaves when the table is full, or null when none may. The oldest link
// being refused goes first, even within the grace time. Otherwise it is the oldest one past its
// grace; if some address exceeds its share, only links of such addresses qualify. Were the share
// 2, with three links from A and one from B, A's oldest would leave even if B's were older.
PeerLinks::Connection* PeerLinks::GiveWay(const Endpoint& ep, uint32_t now) {
  // Capped by the handshake limit, so the grace time never outlasts the time a silent link is
  // given anyway.
  const uint32_t grace = std::min(kPeerHandshakeGraceMs, HandshakeMs());
  std::map<uint32_t, size_t> per_address;
  for (const auto& [h, c] : connections_) {
    if (c.endpoint == ep.handle && c.socket >= 0 && InHandshake(c)) ++per_address[c.peer.ip];
  }
  const bool crowded = std::any_of(per_address.begin(), per_address.end(),
                                   [](const auto& kv) { return kv.second > kMaxPeerHandshakesPerAddress; });
  Connection* refused = nullptr;
  Connection* oldest = nullptr;
  // Compares ages rather than start times, which keeps the order right when the tick count wraps.
  // On equal ages the one found first stays chosen.
  auto older = [now](const Connection* a, const Connection& b) {
    return a == nullptr || now - b.started_ms > now - a->started_ms;
  };
  for (auto& [h, c] : connections_) {
    if (c.endpoint != ep.handle || c.socket < 0 || !InHandshake(c)) continue;
    if (c.phase == Phase::kRefusing) {
      if (older(refused, c)) refused = &c;
      continue;
    }
    // While an address holds more than its share, the others' keep their places.
    if (now - c.started_ms < grace || (crowded && per_address[c.peer.ip] <= kMaxPeerHandshakesPerAddress)) continue;
    if (older(oldest, c)) oldest = &c;
  }
  return refused != nullptr ? refused : oldest;
}

// Takes newcomers until the listen queue is empty or no place can be freed. The member that would
// leave is chosen before Accept but dropped only after it succeeds, so nobody loses a place when
// no one is waiting.
void PeerLinks::AcceptWaiting(Endpoint& ep) {
  const uint32_t now = Now();
  while (ep.listener >= 0) {
    // With the handshake table full, one of its members gives way; while none may, the rest
    // wait in the listen queue (in the order they came).
    Connection* leaving = nullptr;
    if (ep.accepting && HandshakesInUse(ep.handle) >= kMaxPeerHandshakes) {
      leaving = GiveWay(ep, now);
      if (leaving == nullptr) return;
    }
    HostEndpoint peer;
    int s = stack_.backend().Accept(ep.listener, &peer);
    if (s < 0) return;
    if (!ep.accepting) {
      stack_.backend().Close(s);
      continue;
    }
    if (leaving != nullptr) {
      // A refused one goes without a line: it has had its answer.
      if (leaving->phase != Phase::kRefusing) {
        if (auto held = repeat_log_.Admit(kRepeatGaveWay, leaving->peer.ip, now)) {
          rex::log::Info(kNet, "peer link from {}: {} within {} ms while others wait; closed{}",
                         FormatEndpoint(leaving->peer),
                         leaving->phase == Phase::kRequested ? "its request was not answered" : "no request",
                         now - leaving->started_ms, RepeatNote(*held));
        }
      }
      // The handle is copied because the record that leaving points to is destroyed by the erase.
      const uint32_t gone = leaving->handle;
      Drop(*leaving);
      connections_.erase(gone);
    }
    uint32_t h = NewHandle();
    Connection& c = connections_[h];
    c.handle = h;
    c.endpoint = ep.handle;
    c.socket = s;
    c.phase = Phase::kAwaitingRequest;
    c.peer = peer;
    // Set before the poll below, as InHandshake depends on it; without it a failure there would be
    // treated as that of a link the caller knows.
    c.incoming = true;
    c.started_ms = c.last_heard_ms = c.last_sent_ms = now;
    // A request already waiting in the socket moves it on at once.
    PollConnection(c);
    if (c.discard) connections_.erase(h);
  }
}

// One round for one link: finish the connect, send, read and handle frames, then apply the time
// limit of the phase reached. It may close c or mark it for discard but never erases it, so the
// caller's reference stays good.
void PeerLinks::PollConnection(Connection& c) {
  const uint32_t timeout = stack_.config().link_timeout_ms;
  uint32_t now = Now();
  if (c.phase == Phase::kClosed) return;
  if (c.phase == Phase::kConnecting) {
    int r = stack_.backend().ConnectResult(c.socket);
    if (r == -EINPROGRESS) {
      if (now - c.started_ms > timeout) Fail(c, "connect timed out", kPeerErrorTimedOut);
      return;
    }
    if (r != 0) {
      Fail(c, "connect failed", HResultOfErrno(-r));
      return;
    }
    // From here Flush sends the keys and request that OpenPeerConnection queued. The clock is not
    // restarted: with a time-out of 10000 ms, a connect that took 4000 leaves 6000 for the answer.
    c.phase = Phase::kAwaitingAccept;
    c.last_heard_ms = now;
  }
  Flush(c);
  if (c.phase == Phase::kClosed) return;

  uint8_t buffer[16384];
  size_t total = 0;
  // Bounds what one link may read per poll, so a busy sender cannot hold up the others. The test
  // comes before each read, so the limit can be passed by less than one buffer.
  while (total < kMaxPeerReadPerPoll) {
    while (auto frame = c.reader.Next()) {
      HandleFrame(c, *frame);
      // A frame may have ended the link, which also covers Drop; the socket is then gone and must
      // not be read again.
      if (c.phase == Phase::kClosed) return;
    }
    if (c.reader.failed()) {
      if (auto held = repeat_log_.Admit(kRepeatBadFrame, c.peer.ip, now)) {
        rex::log::Warning(kNet, "peer link {:#x} with {} sent a bad frame ({}); closed{}", c.handle,
                          FormatEndpoint(c.peer), c.reader.error(), RepeatNote(*held));
      }
      if (InHandshake(c)) {
        Drop(c);
        return;
      }
      Fail(c, "bad frame", kPeerErrorClosed);
      return;
    }
    size_t room = std::min(c.reader.Room(), sizeof buffer);
    int64_t n = stack_.backend().Recv(c.socket, rex::MutableByteView(buffer, room));
    if (n == -EAGAIN) break;
    if (n <= 0 && InHandshake(c)) {
      // Not yet the caller's: a line per sender and second, however many come and go; none for
      // a refused one, which has had its answer.
      if (c.phase != Phase::kRefusing) {
        if (auto held = repeat_log_.Admit(kRepeatGone, c.peer.ip, now)) {
          rex::log::Info(kNet, "peer link from {}: {} before its request was answered{}", FormatEndpoint(c.peer),
                         n == 0 ? "closed" : "reset", RepeatNote(*held));
        }
      }
      Drop(c);
      return;
    }
    if (n == 0) {
      Fail(c, c.phase == Phase::kConnected ? "the peer closed the link" : "closed before the handshake ended",
           kPeerErrorClosed);
      return;
    }
    if (n < 0) {
      Fail(c, "the link was reset", HResultOfErrno(static_cast<int>(-n)));
      return;
    }
    c.reader.Feed(rex::ByteView(buffer, static_cast<size_t>(n)));
    // Any bytes count as a sign of life, even part of a frame, so a large frame arriving slowly
    // does not time out.
    c.last_heard_ms = now;
    total += static_cast<size_t>(n);
  }
  // When the read limit ends the loop, the last bytes read have not yet been searched for frames.
  // After -EAGAIN this finds nothing new.
  while (auto frame = c.reader.Next()) {
    HandleFrame(c, *frame);
    if (c.phase == Phase::kClosed) return;
  }

  switch (c.phase) {
    case Phase::kAwaitingRequest:
      if (now - c.started_ms > HandshakeMs()) {
        if (auto held = repeat_log_.Admit(kRepeatSilent, c.peer.ip, now)) {
          rex::log::Info(kNet, "peer link from {}: no request within {} ms; closed{}", FormatEndpoint(c.peer),
                         HandshakeMs(), RepeatNote(*held));
        }
        Drop(c);
      }
      break;
    case Phase::kRequested:
      // Still counted from when the socket was accepted: with a time-out of 10000 ms, a request
      // that came after 2000 leaves the caller about 8000 to answer.
      if (now - c.started_ms > timeout) {
        if (auto held = repeat_log_.Admit(kRepeatUnanswered, c.peer.ip, now)) {
          rex::log::Info(kNet, "peer link from {}: its request was not answered within {} ms; closed{}",
                         FormatEndpoint(c.peer), timeout, RepeatNote(*held));
        }
        Drop(c);
      }
      break;
    case Phase::kAwaitingAccept:
      if (now - c.started_ms > timeout) Fail(c, "no answer to the request", kPeerErrorTimedOut);
      break;
    case Phase::kConnected:
      // An idle link sends a keep-alive after a quarter of the time-out, so with 10000 ms one is
      // due after 2500 and several fit before the other side gives up. Unsent data makes it
      // needless. The minimum of 1 covers time-outs below 4 ms, where the quarter rounds to 0.
      if (now - c.last_heard_ms > timeout) {
        Fail(c, "silent for longer than the link time-out", kPeerErrorTimedOut);
      } else if (now - c.last_sent_ms >= std::max<uint32_t>(timeout / 4, 1) && c.out_sent == c.out.size()) {
        AppendFrame(&c.out, FrameType::kKeepAlive, 0, 0, {});
        Flush(c);
      }
      break;
    case Phase::kDisconnecting:
    case Phase::kRefusing:
      // Ends once the goodbye or refusal has been sent in full, or when the time-out passes with a
      // peer that does not read. started_ms was restarted when this phase began.
      if (c.out_sent == c.out.size() || now - c.started_ms > timeout) {
        bool refusing = c.phase == Phase::kRefusing;
        if (refusing) {
          Drop(c);
        } else {
          // In kDisconnecting this queues kPeerLost with result 0, which is how the caller learns
          // that its own disconnect is complete.
          Fail(c, "disconnected", 0);
        }
      }
      break;
    default:
      break;
  }
}

// Sends as much as the socket takes and leaves the rest for the next call. A send error ends the
// link through Fail, so code that goes on using c afterwards has to look at its phase.
void PeerLinks::Flush(Connection& c) {
  if (c.socket < 0 || c.phase == Phase::kConnecting) return;
  while (c.out_sent < c.out.size()) {
    int64_t n = stack_.backend().Send(c.socket, rex::ByteView(c.out.data() + c.out_sent, c.out.size() - c.out_sent));
    if (n == -EAGAIN) break;
    if (n <= 0) {
      Fail(c, "send failed", HResultOfErrno(n < 0 ? static_cast<int>(-n) : EPIPE));
      return;
    }
    c.out_sent += static_cast<size_t>(n);
    c.last_sent_ms = Now();
  }
  if (c.out_sent == c.out.size()) {
    c.out.clear();
    c.out_sent = 0;
  } else if (c.out_sent > 65536) {
    // Sent bytes are cut from the front only once more than 65536 have gathered, which saves
    // moving the remainder after each partial send. With 100000 bytes of which 70000 are sent,
    // 30000 remain and out_sent returns to 0.
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<ptrdiff_t>(c.out_sent));
    c.out_sent = 0;
  }
}

// Each case returns when the frame fits the current phase and breaks when it does not; everything
// that breaks reaches the end, where the link is closed as out of turn. After a call c may be
// closed, so PollConnection checks the phase each time.
void PeerLinks::HandleFrame(Connection& c, Frame& f) {
  rex::ByteView payload(f.payload.data(), f.payload.size());
  switch (f.type) {
    case FrameType::kKeepAlive:
      return;
    case FrameType::kKeys:
      // Keys are taken once per link, by the accepting side before the request and by the
      // connecting side before the accept. A second key frame is out of turn.
      if (c.phase == Phase::kAwaitingRequest && !c.keys) {
        if (const char* why = TakeConnectingKeys(c, payload)) {
          if (auto held = repeat_log_.Admit(kRepeatBadKeys, c.peer.ip, Now())) {
            rex::log::Info(kNet, "peer link from {}: {}; closed{}", FormatEndpoint(c.peer), why, RepeatNote(*held));
          }
          Drop(c);
        }
        return;
      }
      if (c.phase == Phase::kAwaitingAccept && !c.keys) {
        if (const char* why = TakeAcceptingKeys(c, payload)) Fail(c, why, kPeerErrorWrongKey);
        return;
      }
      break;
    case FrameType::kPairKey:
      // Pair keys flow only from the accepting side to the one that connected. A grant that
      // TakePairKey rejects falls through and closes the link.
      if (c.phase == Phase::kConnected && !c.incoming && c.keys && TakePairKey(c, payload)) return;
      break;
    case FrameType::kRequest:
      if (c.phase != Phase::kAwaitingRequest || !c.keys) break;
      if (PeerSlotsInUse(c.endpoint) >= kMaxPeerConnections) {
        if (auto held = repeat_log_.Admit(kRepeatFull, c.peer.ip, Now())) {
          rex::log::Info(kNet, "peer link from {} refused: the endpoint holds {} connections{}", FormatEndpoint(c.peer),
                         kMaxPeerConnections, RepeatNote(*held));
        }
        Drop(c);
        return;
      }
      // AcceptPeerRequest and SendToPeer insist on this phase, and a second request on the same
      // link is now out of turn. The event carries no contexts, as the caller first supplies them
      // when accepting.
      c.phase = Phase::kRequested;
      {
        PeerEvent e;
        e.kind = kPeerEventRequest;
        e.connection = c.handle;
        Queue(c.endpoint, e, payload);
      }
      return;
    case FrameType::kAccept:
      if (c.phase != Phase::kAwaitingAccept || !c.keys) break;
      c.phase = Phase::kConnected;
      QueueConnectionEvent(c, kPeerConnected, 0, payload);
      return;
    case FrameType::kRefusal:
      // Needs no keys, because SendToPeer sends a refusal without them.
      if (c.phase != Phase::kAwaitingAccept) break;
      QueueConnectionEvent(c, kPeerRefused, kPeerErrorRefused, payload);
      CloseSocket(c);
      return;
    case FrameType::kData:
      if (c.phase == Phase::kDisconnecting) return;  // we are leaving; late data is dropped
      if (c.phase != Phase::kConnected) break;
      {
        PeerEvent e;
        e.kind = kPeerEventMessage;
        e.connection = c.handle;
        e.context = c.context_a;
        e.context_b = c.context_b;
        Queue(c.endpoint, e, payload);
      }
      return;
    case FrameType::kGoodbye:
      // Also valid while we are disconnecting, when both sides said goodbye at once. Either way
      // the caller gets kPeerLost with result 0.
      if (c.phase != Phase::kConnected && c.phase != Phase::kDisconnecting) break;
      Fail(c, "the peer disconnected", 0);
      return;
  }
  if (auto held = repeat_log_.Admit(kRepeatOutOfTurn, c.peer.ip, Now())) {
    rex::log::Warning(kNet, "peer link {:#x} with {}: frame type {} out of turn; closed{}", c.handle,
                      FormatEndpoint(c.peer), static_cast<int>(f.type), RepeatNote(*held));
  }
  if (InHandshake(c)) {
    Drop(c);
    return;
  }
  Fail(c, "protocol error", kPeerErrorClosed);
}

// --- keys ------------------------------------------------------------------------------------------

const char* PeerLinks::TakeConnectingKeys(Connection& c, rex::ByteView p) {
  // Returns null on success, otherwise the reason as text for the log. The connection is written
  // to only after all checks have passed, so a failure leaves it without keys.
  if (p.size() != kConnectingKeysSize || p.U8(0) != kLinkKeysVersion) return "its keys are malformed";
  LinkPublicKey theirs;
  std::memcpy(theirs.data(), p.data() + 1, theirs.size());
  XnAddr addr;
  std::memcpy(addr.bytes, p.data() + 1 + kLinkPublicKeyBytes, kXnAddrSize);
  XnKid kid;
  std::memcpy(kid.bytes, p.data() + 1 + kLinkPublicKeyBytes + kXnAddrSize, sizeof kid.bytes);
  // The address must be one of the host the connection comes from, and no other link's.
  if (!IsUsableXnAddr(addr) || ReadXnAddr(addr).ip != c.peer.ip || SameAddr(addr, stack_.OwnXnAddr())) {
    return "its keys name an address that is not its own";
  }
  for (const auto& [h, other] : connections_) {
    // Address and kid must both match for a conflict, so one console may hold links for different
    // kids. Closed links and those that have not yet sent keys do not count.
    if (h != c.handle && other.endpoint == c.endpoint && other.incoming && other.socket >= 0 && other.keys &&
        SameAddr(other.peer_addr, addr) && SameKid(other.kid, kid)) {
      return "its keys name an address another link holds";
    }
  }
  const LinkKeyPair* ours = stack_.LinkKey();
  if (ours == nullptr) return "this console has no link key to answer with";
  auto secret = ours->Agree(theirs);
  if (!secret) return "its public key gives no secret";
  // The connecting side's key goes first on both ends, and the last argument tells which end this
  // is. TakeAcceptingKeys passes the same order with true; swapping either would leave the two
  // sides with keys that do not match.
  c.keys = DeriveLinkKeys(*secret, theirs, ours->public_key(), false);
  // Kept because the answer goes out only when the caller accepts, and it must name the very key
  // the secret was agreed with.
  c.accepting_key = ours->public_key();
  c.peer_addr = addr;
  c.kid = kid;
  return nullptr;
}

const char* PeerLinks::TakeAcceptingKeys(Connection& c, rex::ByteView p) {
  // A missing key pair means the secret was already agreed, as the pair is dropped after its one
  // use.
  if (p.size() != kAcceptingKeysSize || p.U8(0) != kLinkKeysVersion || c.key_pair == nullptr) {
    return "its keys are malformed";
  }
  LinkPublicKey theirs;
  std::memcpy(theirs.data(), p.data() + 1, theirs.size());
  // Only the key that the address we connected to names: whoever else answers is not that
  // console, however well it speaks.
  if (LinkKeyPrintOf(c.peer_addr) != PrintOfLinkKey(theirs)) {
    return "it answered with a link key that its network address does not name";
  }
  auto secret = c.key_pair->Agree(theirs);
  if (!secret) return "its public key gives no secret";
  c.keys = DeriveLinkKeys(*secret, c.key_pair->public_key(), theirs, true);
  c.key_pair.reset();
  // Done before the accept frame is handled, so the datagram keys are in place when the caller
  // hears that the link is connected.
  stack_.SetDatagramKeys(c.peer_addr, c.kid, c.keys->datagrams, c.handle);
  return nullptr;
}

// Takes the keys for datagrams to another console from the one that accepted us. The grant must be
// for this link's kid and name a usable address other than our own.
bool PeerLinks::TakePairKey(Connection& c, rex::ByteView p) {
  auto grant = ReadPairKey(c.keys->wrap, c.pair_frames, p);
  if (!grant || !SameKid(grant->kid, c.kid) || SameAddr(grant->peer, stack_.OwnXnAddr()) ||
      !IsUsableXnAddr(grant->peer)) {
    return false;
  }
  // The count goes into reading the next grant and has to keep step with the sender's, which rises
  // by one for each frame in AppendPairKey.
  ++c.pair_frames;
  // Registered under this link's handle though they concern another console, so closing this link
  // gives them up as well.
  stack_.SetDatagramKeys(grant->peer, grant->kid, PairDatagramKeys(grant->secret, grant->first), c.handle);
  return true;
}

// The frame number is used up as the grant is written, so frames must leave in the order they were
// made; appending to the one send buffer ensures that.
void PeerLinks::AppendPairKey(Connection& to, const PairKeyGrant& grant) {
  const std::vector<uint8_t> frame = WritePairKey(to.keys->wrap, to.pair_frames++, grant);
  AppendFrame(&to.out, FrameType::kPairKey, 0, 0, rex::ByteView(frame.data(), frame.size()));
}

// Gives the newly accepted console a shared secret with each other accepted console of the same
// kid, so they can exchange datagrams directly. If A and B are linked and C joins, A and C get one
// secret, B and C another; A and B got theirs when B joined.
void PeerLinks::HandOutPairKeys(Connection& joined) {
  std::vector<uint32_t> others;
  for (const auto& [h, other] : connections_) {
    if (h != joined.handle && other.endpoint == joined.endpoint && other.incoming && other.socket >= 0 &&
        other.phase == Phase::kConnected && other.keys && SameKid(other.kid, joined.kid) &&
        !SameAddr(other.peer_addr, joined.peer_addr)) {
      others.push_back(h);
    }
  }
  for (uint32_t h : others) {
    Connection* other = FindConnection(h);
    if (other == nullptr || other->socket < 0) continue;
    PairKeyGrant grant;
    // One fresh secret per pair. If no random bytes come, only this pair goes without keys; both
    // links stay up.
    if (!RandomPairSecret(&grant.secret)) {
      rex::log::Error(kNet, "no pair keys for the consoles of peer links {:#x} and {:#x}: the crypto library gave "
                      "no random bytes", h, joined.handle);
      continue;
    }
    grant.kid = joined.kid;
    grant.peer = joined.peer_addr;
    // The two ends get the same secret but opposite values of first, which PairDatagramKeys uses
    // to tell their roles apart.
    grant.first = true;
    AppendPairKey(*other, grant);
    grant.peer = other->peer_addr;
    grant.first = false;
    AppendPairKey(joined, grant);
    // Only the older link is flushed here; the joined one collects all its grants and is flushed
    // once by AcceptPeerRequest.
    Flush(*other);
  }
}

}  // namespace platform::net
