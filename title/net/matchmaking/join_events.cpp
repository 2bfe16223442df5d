// The receiving half of the peer link: the per-frame drain of the library's events, the host's
// admission of joining consoles, the connection events, and the client's connect to its host.
//
// Join payloads are outside data: a request is refused (code 3) unless it is a roster whose
// first record is sane (a translatable address not in the list yet, the version value, 1 to 4
// players, a private-slot flag of 0 or 1); a request that would need a ninth node is refused
// for lack of room (code 1). An accept reply never fills more nodes than are free, never
// overwrites the last node, and touches this console's own node only through its record 0.
#include <cstring>

#include <fmt/format.h>

#include "platform/net/repeat_log.h"
#include "rex/base/byte_order.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::net::PeerEvent;

// Ours: at most this many events are handled in one frame; the rest wait for the next.
constexpr uint32_t kMaxEventsPerFrame = 256;

RateLimitedLog g_join_log;

// The refusals' lines: anybody who reaches the link port can ask again and again, so one line
// a second per code goes out, with the count of those held back (the platform's repeat log).
platform::net::RepeatLog& RefusalLog() {
  static platform::net::RepeatLog log;
  return log;
}

// The join refusal codes.
constexpr uint32_t kRefuseNoRoom = 1;
constexpr uint32_t kRefuseNotHost = 2;
constexpr uint32_t kRefuseBadRequest = 3;
constexpr uint32_t kRefuseLogonState = 4;

// Ours: the texts of the refusals, of a failed connect and of a lost host.
constexpr const char* kRefusalTexts[5] = {
    "", "the session is full", "that console does not host the session", "the host refused the request",
    "the session needs an online profile"};
constexpr const char* kConnectFailedText = "the connection to the host failed";
constexpr const char* kHostLostText = "the connection to the host was lost";

// The roster's serialised bytes in a title block of exactly their size; 0 on failure.
uint32_t SerializeIntoBlock(PeerMessage& message, uint32_t* size, int32_t* result) {
  *result = MeasureMessage(message, size);
  // A failed measurement returns before a block exists, so there is nothing to free here. The
  // caller sees 0 and finds the error in `result`.
  if (*result < 0) return 0;
  const uint32_t block = memory::OperatorNew(*size);
  MessageStream stream = MakeWriteStream(memory::HostPointer(block), *size);
  *result = SerializeMessage(stream, message);
  if (*result < 0) {
    memory::OperatorDelete(block);
    return 0;
  }
  // Ownership passes to the caller, which frees the block with OperatorDelete once the library
  // call that takes its bytes has returned.
  return block;
}

// Reads at most 16 units and stops at a zero, so a name that fills its field needs no terminator.
// Units from 0x80 up become '?', which keeps the log line plain ASCII.
std::string Utf8Of(const char16_t* text) {
  std::string s;
  for (uint32_t i = 0; i < 16 && text[i] != 0; ++i) s += static_cast<char>(text[i] < 0x80 ? text[i] : '?');
  return s;
}

void AppendTraceText(MatchSessionCore& c, std::string_view text) {
  std::string current = TraceTextUtf8(c);
  current.append(text);
  WriteTraceText(c, current);
}

// Looks up the index by peer id, so it has to run while the node is still in the list. Without an
// event record it does nothing.
void RaisePeerLeft(MatchSessionCore& c, uint32_t peer_id) {
  if (c.eventPeerLeft == 0) return;
  *memory::HostPointer(c.eventPeerLeft) = static_cast<uint8_t>(FindPeerIndex(c, peer_id));
  memory::RaiseEvent(kEventPeerLeft, c.eventPeerLeft);
}

// Returns 0 to admit, else the refusal code to send. On the way ResolvePeerAddress fills `joiner`
// from record 0, and the checks after that call read `joiner`, so they cannot move above it.
uint32_t RefusalOf(MatchSessionCore& c, const PeerMessage* message, int32_t rebuilt, PeerDescription* joiner) {
  uint32_t code = c.isHost == 0 ? kRefuseNotHost : 0;
  // An unreadable request gets code 3 even on a console that is not the host; code 2 is for
  // requests that could be read.
  if (message == nullptr || rebuilt < 0) return kRefuseBadRequest;
  if (code != 0) return code;
  if (message->Kind() != MessageKind::kRoster) return kRefuseBadRequest;
  const auto& roster = static_cast<const RosterMessage&>(*message);
  if (roster.count < 1) return kRefuseBadRequest;
  const PeerRecord& record = roster.records[0];
  if (record.playerCount < 1 || record.playerCount > 4 || record.privateSlot > 1) {
    g_join_log.Debug("join request with {} players and private flag {} refused", record.playerCount,
                     record.privateSlot);
    return kRefuseBadRequest;
  }
  if (ResolvePeerAddress(c, *joiner, roster, 0, 1) < 0) return kRefuseBadRequest;
  if (joiner->versionMagic != kVersionMagic) return kRefuseBadRequest;
  if (FindNodeByAddress(c, joiner->address) != nullptr) {
    g_join_log.Debug("join request from a console already in the session refused");
    return kRefuseBadRequest;
  }
  const uint32_t capacity = static_cast<uint32_t>(c.matchSettings[kMsSlotCount]) + c.matchSettings[kMsExtraSlots];
  // Capacity is the sum of two settings, capped at 8 players. With 6 and 4 the sum is 10 and the
  // limit 8, so a console bringing 2 players to a session of 7 is refused (9 > 8).
  const uint32_t limit = capacity < 8 ? capacity : 8;
  if (c.livePlayerCount + joiner->playerCount > limit) return kRefuseNoRoom;
  // A joiner without a private slot may not take the places held back for private ones. This
  // counts nodes, not players: with capacity 4 and 1 private slot, the fourth public console is
  // refused. The signed 64-bit subtraction keeps the bound negative, not huge, if the private
  // slots exceed the capacity.
  if (joiner->privateSlot == 0) {
    uint32_t public_nodes = 0;
    for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) public_nodes += n->entry.privateSlot == 0;
    if (static_cast<int64_t>(public_nodes) >= static_cast<int64_t>(capacity) - c.matchSettings[kMsPrivateSlots]) {
      return kRefuseNoRoom;
    }
  }
  // Logon state 3 is admitted only where the capacity is 2 or less.
  if (joiner->logonState == 3 && capacity > 2) return kRefuseLogonState;
  if (!(c.matchStep < 5 || c.matchStep == 18)) return kRefuseBadRequest;
  // The accept reply holds the joiner and every node: a ninth node has no room.
  if (c.peerList.count() >= PeerList::kNodes) return kRefuseNoRoom;
  return 0;
}

}  // namespace

// Drains events until the library has none left, reports an error or the cap is reached. The
// library's result goes back to the caller; the handlers' results are not used, so one failed
// event does not stop the drain.
int32_t PumpPeerEvents(MatchSessionCore& c) {
  auto& peers = *c.platform().peers;
  for (uint32_t handled = 0; handled < kMaxEventsPerFrame; ++handled) {
    PeerEvent* event = nullptr;
    const int32_t r = peers.PumpPeerObject(c.peerEndpoint, 0, &event);
    if (r != 0 || event == nullptr) return r;
    // Handlers get the address of this pointer. One that releases the event itself sets it to
    // null, which keeps the release after the switch from happening twice.
    PeerEvent* slot = event;
    switch (event->kind) {
      case platform::net::kPeerEventMessage: HandleSessionMessage(c, &slot); break;
      case platform::net::kPeerEventConnection: HandlePeerLinkEvent(c, &slot); break;
      case platform::net::kPeerEventRequest: HandleJoinRequest(c, &slot); break;
      default: break;
    }
    if (slot != nullptr) peers.ReleasePeerEvent(slot);
  }
  rex::log::Debug(kNetLog, "session: {} peer events in one frame; the rest wait", kMaxEventsPerFrame);
  return 0;
}

int32_t HandleJoinRequest(MatchSessionCore& c, PeerEvent** slot) {
  PeerEvent* event = *slot;
  PeerMessage* message = nullptr;
  const int32_t rebuilt = CreateMessageFromStream(event->payload, event->payload_size, &message);
  OwnedMessage request(message);
  PeerDescription joiner;
  const uint32_t code = RefusalOf(c, request.get(), rebuilt, &joiner);
  auto& peers = *c.platform().peers;
  if (code != 0) {
    uint8_t reply[4];
    rex::StoreBe32(reply, code);
    // Only the log line is held back; the refusal goes out for each request.
    if (auto held = RefusalLog().Admit(code, 0, rex::kernel::KeQueryTickCountMs())) {
      rex::log::Info(kNetLog, "session: join request refused with code {}{}", code, platform::net::RepeatNote(*held));
    }
    return peers.SendToPeer(event, reply, sizeof reply);
  }

  // Ids are given out only after the checks pass, and an id is not taken back if the accept fails
  // later, so ids can have gaps.
  joiner.peerId = joiner.peerIdCopy = c.nextPeerId++;
  joiner.countersStamp = 0;
  if (c.matchStep == 18) joiner.peerFlags |= kPeerContinue;

  RosterMessage accept;
  // The joiner is record 0 and the present nodes follow in list order, this console's own node
  // first. The receiving side relies on that: record 0 is itself, record 1 its host. The joiner is
  // not in the list yet, so it is not written twice.
  accept.count = static_cast<uint8_t>(1 + c.peerList.count());
  WriteRosterEntry(c, accept, joiner, 0);
  uint32_t index = 1;
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) WriteRosterEntry(c, accept, n->entry, index++);
  std::memcpy(accept.settings, c.matchSettings, sizeof accept.settings);
  RosterMessage notice;
  notice.count = 1;
  WriteRosterEntry(c, notice, joiner, 0);

  int32_t r = 0;
  uint32_t size = 0;
  const uint32_t buffer = SerializeIntoBlock(accept, &size, &r);
  PeerNode* node = nullptr;
  if (buffer != 0) {
    // The node must exist before the accept, because the connection's context is made from it and
    // later link events are matched to a node through that context.
    node = AppendPeerNode(c.peerList, joiner);
    const platform::net::ChannelLayout layout{2, 1};
    const uint32_t context = PeerNodeContext(c, node);
    uint32_t connection = 0;
    r = node == nullptr ? kEFail
                        : peers.AcceptPeerRequest(event, memory::HostPointer(buffer), size, &layout, context, context,
                                                  &connection);
    if (r >= 0) {
      // If the call hands back no connection, the one named by the request event is used.
      node->entry.connection = connection != 0 ? connection : event->connection;
      rex::log::Info(kNetLog, "session: {} joined as peer {}", Utf8Of(node->entry.playerName), node->entry.peerId);
      AddPeerToLiveSession(c, node->entry);
      r = SendSessionMessage(c, kTargetConsoles, notice, 1, 0, &node->entry.address);
    } else if (node != nullptr) {
      // A failed accept takes the joiner out again, so the list does not keep a console that never
      // got in.
      ErasePeerNode(c.peerList, node);
    }
    memory::OperatorDelete(buffer);
  }
  ReleaseMessage(accept);
  ReleaseMessage(notice);
  return r;
}

// Connected and refused events count only in state 5, the state in which a connect is awaited:
// success leads to state 6, refusal to state 1. A lost link is handled in any state.
int32_t HandlePeerLinkEvent(MatchSessionCore& c, PeerEvent** slot) {
  PeerEvent* event = *slot;
  const int32_t top = TopSessionState(c);
  if (event->sub_kind == platform::net::kPeerConnected) {
    if (top != 5) return 0;
    int32_t r = 0;
    OwnedMessage message = ReadMessage(event->payload, event->payload_size, &r);
    if (r < 0) return r;
    if (message == nullptr || message->Kind() != MessageKind::kRoster) return kEFail;
    const auto& roster = static_cast<const RosterMessage&>(*message);
    // ConnectToPeer appended the host's node right after this console's own, hence index 1. A
    // connection already stored there is kept.
    PeerNode* host = c.peerList.count() > 1 ? c.peerList.At(1) : nullptr;
    if (host != nullptr && host->entry.connection == 0) host->entry.connection = event->connection;
    PeerNode* own = c.peerList.First();
    for (uint32_t i = 0; i < roster.count; ++i) {
      PeerNode* node = FindNodeByAddress(c, roster.records[i].address);
      if (node != nullptr) {
        if (node == own && i != 0) continue;  // only record 0 speaks for this console
        ResolvePeerAddress(c, node->entry, roster, i, 0);
        continue;
      }
      // Records from 2 on describe further consoles and get new nodes. Record 1, when no node has
      // its address, fills the last node, the empty one ConnectToPeer added for the host. A reply
      // of joiner, host and one more thus ends in three nodes.
      if (i >= 2) {
        node = AppendPeerNode(c.peerList, PeerDescription{});
        if (node == nullptr) {
          g_join_log.Debug("accept reply: record {} has no free node", i);
          continue;
        }
      } else {
        node = c.peerList.Last();
        if (node == own) continue;
      }
      ResolvePeerAddress(c, node->entry, roster, i, 1);
      AddPeerToLiveSession(c, node->entry);
    }
    // The host's settings replace this console's own, and the user context and session settings
    // are then set from them so that all three agree.
    std::memcpy(c.matchSettings, roster.settings, sizeof roster.settings);
    c.platform().users->SetUserContextValue(c.ownerUser, kContextGameModeId, c.matchSettings[kMsGameMode]);
    c.sessionSettings.gameMode = c.matchSettings[kMsGameMode];
    std::memcpy(c.sessionSettings.options, c.matchSettings + kMsOptions, 8);
    PopSessionState(c, kResumeBelow);
    ChangeSessionState(c, 6);
    return r;
  }

  if (event->sub_kind == platform::net::kPeerRefused) {
    if (event->status != 0 || top != 5) return 0;
    c.endReason = 1;
    if (event->payload_size == 4 && event->payload != nullptr) {
      const uint32_t code = rex::LoadBe32(event->payload);
      // Clearing first lets an unknown code, such as 7, fall through to the general text below.
      // The range check also keeps the index inside the five texts.
      WriteTraceText(c, "");
      if (code >= 1 && code <= 4) WriteTraceText(c, kRefusalTexts[code]);
      if (code == kRefuseNoRoom) c.endReason = 2;
      if (code == kRefuseLogonState) c.endReason = 9;
    }
    if (c.traceText[0] == 0) WriteTraceText(c, kConnectFailedText);
    // The suffix is 13 characters, for example " (0x80004005)", so the cut at 16 does not shorten
    // it.
    AppendTraceText(c, fmt::format(" ({:#010x})", static_cast<uint32_t>(event->result)).substr(0, 16));
    rex::log::Info(kNetLog, "session: {}", TraceTextUtf8(c));
    ChangeSessionState(c, 1);
    return 0;
  }

  if (event->sub_kind != platform::net::kPeerLost) return 0;
  PeerNode* node = PeerNodeOfContext(c, event->context);
  // A node that has left the list (or whose place another console took) is not touched.
  if (node != nullptr && node->entry.connection != 0 && event->connection != 0 &&
      node->entry.connection != event->connection) {
    node = nullptr;
  }
  PeerNode* host = c.peerList.count() > 1 ? c.peerList.At(1) : nullptr;
  if (top == 6 && node != nullptr && node == host && c.isHost == 0) c.hostLost = 1;
  // Released here by hand, so nothing below may read `event`; the null slot tells PumpPeerEvents
  // not to release it again.
  c.platform().peers->ReleasePeerEvent(event);
  *slot = nullptr;
  if (node == nullptr || node == c.peerList.First()) return 0;
  if (node->entry.connection != 0) {
    c.platform().peers->ClosePeerObject(node->entry.connection);
    node->entry.connection = 0;
  }
  // A lost peer is either kept and flagged or removed. It is kept while the session is ending, and
  // in a ranked online match at step 10, or at steps 11 to 14 unless already marked for removal.
  // The ranked case also zeroes the score, sets step 13 and restarts the timer, even from step 14.
  bool removed = false;
  if (c.sessionEnding != 0) {
    node->entry.peerFlags |= kPeerLeftKept;
  } else if (FindPeerIndex(c, node->entry.peerId) != 0 && IsRankedOnlineMatch(c) != 0 &&
             (c.matchStep == 10 ||
              (c.matchStep >= 11 && c.matchStep <= 14 && (node->entry.peerFlags & kPeerRemove) == 0))) {
    node->entry.score = 0;
    node->entry.peerFlags |= kPeerLeftKept;
    c.matchStep = 13;
    c.stepTimer = kStepTimeoutFrames;
  } else {
    removed = true;
  }
  int32_t r = 0;
  rex::log::Info(kNetLog, "session: the link to {} was lost", Utf8Of(node->entry.playerName));
  // The host passes the loss on as a roster with one record that holds only the address. This
  // reads the node, so it comes before the erase.
  if (c.isHost != 0 && top != 7) {
    RosterMessage loss;
    loss.count = 1;
    loss.records[0].address = node->entry.address;
    r = SendSessionMessage(c, kTargetConsoles, loss, 1, 0, &node->entry.address);
    ReleaseMessage(loss);
  }
  if (removed) {
    // The event and the live session both need the entry, so the erase comes last; `node` must not
    // be used after it.
    if (c.matchStep == 10) RaisePeerLeft(c, node->entry.peerId);
    RemovePeerFromLiveSession(c, node->entry);
    ErasePeerNode(c.peerList, node);
  }
  if (c.hostLost != 0 && removed) {
    WriteTraceText(c, kHostLostText);
    c.endReason = 8;
    if (c.matchStep == 10 && IsRankedOnlineMatch(c) != 0) {
      c.matchStep = 13;
    } else {
      PopSessionState(c, 7);
    }
  }
  return r;
}

// Expects this console's own node to be in the list already: it is sent as the request's record 0,
// and the host's node has to land behind it at index 1.
int32_t ConnectToPeer(MatchSessionCore& c) {
  int32_t r = AddLocalUserToLiveSession(c);
  if (r < 0) return r;
  PeerNode* host = AppendPeerNode(c.peerList, PeerDescription{});
  if (host == nullptr) return kEFail;
  // A connect that fails takes the host's node out again, so the next attempt starts clean.
  auto fail = [&](int32_t code) {
    ErasePeerNode(c.peerList, host);
    rex::log::Info(kNetLog, "session: no connection to the host ({:#x})", static_cast<uint32_t>(code));
    return code;
  };
  platform::net::PeerAddress address{0, kPeerLinkPort};
  int32_t t = c.platform().addressing->NetDll_DAzaXnAddrToInAddr(platform::net::kCallerTitle, &c.sessionInfo.hostAddress,
                                                                  &c.sessionInfo.sessionId, &address.ip);
  // Positive results are socket errors and are converted to a status; negative ones pass through
  // unchanged.
  if (t > 0) t = SocketErrorStatus(t);
  if (t != 0) return fail(t);

  RosterMessage request;
  request.count = 1;
  WriteRosterEntry(c, request, c.peerList.First()->entry, 0);
  uint32_t size = 0;
  const uint32_t buffer = SerializeIntoBlock(request, &size, &r);
  if (buffer == 0) return fail(r);
  const platform::net::ChannelLayout layout{2, 1};
  // The context ties the connection to the host's node, and HandlePeerLinkEvent turns it back into
  // that node when the link is lost.
  const uint32_t context = PeerNodeContext(c, host);
  uint32_t connection = 0;
  r = c.platform().peers->OpenPeerConnection(c.peerEndpoint, &address, memory::HostPointer(buffer), size, &layout,
                                             context, context, &connection);
  memory::OperatorDelete(buffer);
  ReleaseMessage(request);
  if (r < 0) return fail(r);
  host->entry.connection = connection;
  c.hooks().NotifyWaitStarted(c);
  return r;
}

}  // namespace title::net
