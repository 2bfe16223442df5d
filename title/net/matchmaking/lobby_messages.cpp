// The lobby messages that arrive over the peer link: the host's relay to the other consoles,
// then what each kind asks for.
//
// Peer messages are outside data. The host relays only the kinds clients send for everybody
// (2, 6, 9, 12, 14) and drops a host-only kind (0, 3, 8, 10) from a client; a client takes
// every message only from its host. On the host, a message that names its sender (kinds 4, 5,
// 6, 9, 11 by address, kind 1 by table slot) counts only when that is the console whose
// connection carried it, and kind 6 writes only the sender's own slot. Rosters never touch this
// console's own node. Voice counts only for a player of the console it came from.
#include <algorithm>
#include <cstring>

#include "rex/base/byte_order.h"
#include "title/base/unicode.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::net::PeerEvent;

// Shared by the drop sites of this file, so a stream of refused messages does not flood the log.
RateLimitedLog g_drop_log;

bool SameAddress(const XnAddr& a, const XnAddr& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

bool IsRelayedKind(MessageKind k) {
  return k == MessageKind::kStateBlock || k == MessageKind::kPlayerInfo || k == MessageKind::kReady ||
         k == MessageKind::kFrameData || k == MessageKind::kVoiceData;
}

bool IsHostOnlyKind(MessageKind k) {
  return k == MessageKind::kRoster || k == MessageKind::kPeerTable || k == MessageKind::kSessionNonce ||
         k == MessageKind::kMatchStart;
}

PeerNode* NodeOfConnection(MatchSessionCore& c, uint32_t connection) {
  // Zero stands for no connection, and without this test it would match a node whose connection
  // field is still 0.
  if (connection == 0) return nullptr;
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if (n->entry.connection == connection) return n;
  }
  return nullptr;
}

// The address a message names as its sender, for the kinds that name one.
const XnAddr* NamedSender(const PeerMessage& m) {
  switch (m.Kind()) {
    case MessageKind::kPeerTableAck:
    case MessageKind::kReady:
    case MessageKind::kControl: return &static_cast<const AddressMessage&>(m).address;
    case MessageKind::kPlayerStatus: return &static_cast<const PlayerStatusMessage&>(m).address;
    case MessageKind::kPlayerInfo: return &static_cast<const PlayerInfoMessage&>(m).address;
    default: return nullptr;
  }
}

// Fills the 8-byte event record in the title's memory: slot, a zero byte, the length and the data
// address, the last two big-endian. The data is passed by address and not copied, so it is valid
// only as long as the caller's buffer. A record of 0 means nobody set up the event.
void RaiseBlock(uint32_t channel, uint32_t record, uint8_t slot, uint16_t length, const uint8_t* data) {
  if (record == 0) return;
  uint8_t* r = memory::HostPointer(record);
  r[0] = slot;
  r[1] = 0;
  rex::StoreBe16(r + 2, length);
  rex::StoreBe32(r + 4, memory::GuestAddressOf(data));
  memory::RaiseEvent(channel, record);
}

void UnpackStatus(const uint8_t* counters, uint32_t status_word, PeerDescription& node) {
  UnpackCounters(counters, &node.counters, &node.countersExtra);
  // The team is the top byte and the options follow downwards: 0x01020304 gives team 1 and options
  // 2, 3, 4.
  node.team = static_cast<uint8_t>(status_word >> 24);
  node.teamOptions[0] = static_cast<uint8_t>(status_word >> 16);
  node.teamOptions[1] = static_cast<uint8_t>(status_word >> 8);
  node.teamOptions[2] = static_cast<uint8_t>(status_word);
}

// Each record either brings a peer in or refreshes it (playerCount above 0), or reports it gone
// (playerCount 0). A departing peer is kept and marked, or leaves the Live session and the list,
// depending on how far the match has come.
void TakeRoster(MatchSessionCore& c, const RosterMessage& roster) {
  PeerNode* own = c.peerList.First();
  for (uint32_t i = 0; i < roster.count; ++i) {
    const PeerRecord& record = roster.records[i];
    PeerNode* node = FindNodeByAddress(c, record.address);
    if (node != nullptr && node == own) {
      g_drop_log.Debug("roster record naming this console ignored");
      continue;
    }
    if (record.playerCount != 0) {
      const bool fresh = node == nullptr;
      if (fresh) node = AppendPeerNode(c.peerList, PeerDescription{});
      // When no node could be appended the record is skipped and the rest of the roster is still
      // taken.
      if (node == nullptr) continue;
      // A fresh entry is empty until this call, so it has to run before the join, which reads id,
      // slot kind and player count from the entry. Known peers are refreshed but not joined a
      // second time.
      ResolvePeerAddress(c, node->entry, roster, i, fresh ? 1 : 0);
      if (fresh) AddPeerToLiveSession(c, node->entry);
      continue;
    }
    if (node == nullptr) continue;
    if (c.sessionEnding != 0) {
      node->entry.peerFlags |= kPeerLeftKept;
      continue;
    }
    // In a ranked online match a player from the peer table is not removed while the match runs
    // (step 10), nor in steps 11 to 14 until marked kPeerRemove. The node stays with score 0, and
    // the match moves to step 13 with a new timeout.
    if (FindPeerIndex(c, node->entry.peerId) != 0 && IsRankedOnlineMatch(c) != 0 &&
        (c.matchStep == 10 ||
         (c.matchStep >= 11 && c.matchStep <= 14 && (node->entry.peerFlags & kPeerRemove) == 0))) {
      node->entry.peerFlags |= kPeerLeftKept;
      node->entry.score = 0;
      c.matchStep = 13;
      c.stepTimer = kStepTimeoutFrames;
      continue;
    }
    // The event carries the peer's table index, which is looked up through the node, so it is
    // raised before the node is erased.
    if (c.matchStep == 10 && c.eventPeerLeft != 0) {
      *memory::HostPointer(c.eventPeerLeft) = static_cast<uint8_t>(FindPeerIndex(c, node->entry.peerId));
      memory::RaiseEvent(kEventPeerLeft, c.eventPeerLeft);
    }
    // The leave reads the entry, so it must come before the erase.
    RemovePeerFromLiveSession(c, node->entry);
    ErasePeerNode(c.peerList, node);
  }
}

// Takes the settings and entries of the match start, writes them into the event record for the
// title and moves to step 9. It is refused outside steps 5 and 8, except on a console that
// FindPeerSlotInSession does not find in the session, which takes it at any step.
int32_t TakeStartRoster(MatchSessionCore& c, const MatchStartMessage& m) {
  PeerNode* own = c.peerList.First();
  if (!(c.matchStep == 5 || c.matchStep == 8 || FindPeerSlotInSession(c) == 0)) return kEFail;
  c.sessionSettings = UnpackSessionSettings(m.config);
  const rex::MutableByteView list(memory::HostPointer(c.eventRoster), kRosterEventBytes);
  list.Fill(0, 0, kRosterEventBytes);
  list.SetU8(0, m.count);
  // Byte 1 starts as 2 and is replaced by the index of the entry whose id is this console's own.
  list.SetU8(1, 2);
  for (uint32_t i = 0; i < m.count && i < kMaxMatchStartEntries; ++i) {
    const MatchStartEntry& e = m.entries[i];
    PeerNode* node = nullptr;
    for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
      if (n->entry.peerId == e.peerId) {
        node = n;
        break;
      }
    }
    // An entry whose peer is not in the list leaves its item zeroed, but its id still goes into
    // the peer table below, so the indexes stay in line with the message.
    if (node != nullptr) {
      UnpackStatus(e.summary, rex::LoadBe32(e.summary + 24), node->entry);
      // Each item holds the id in 8 big-endian bytes, 16 bytes of name at offset 8 and the summary
      // at offset 24.
      const size_t at = kRosterListHeader + i * kRosterItemBytes;
      list.SetBe64(at, node->entry.xuid);
      char name[16] = {};
      base::Utf16ToUtf8String(name, node->entry.playerName, sizeof name);
      // Ends the name inside its 16 bytes even when the conversion filled them all.
      name[15] = 0;
      list.Write(at + 8, name, sizeof name);
      list.Write(at + 24, e.summary, sizeof e.summary);
      if (own != nullptr && node->entry.xuid == own->entry.xuid) list.SetU8(1, static_cast<uint8_t>(i));
    }
    c.peerTable.ids[i] = e.peerId;
  }
  memory::RaiseEvent(kEventStartRoster, c.eventRoster);
  c.matchStep = 9;
  c.hooks().NotifyMatchOutcome(c, 1);
  return 0;
}

// Whether a message from `sender` is taken: a host drops host-only kinds, messages naming
// another console, input blocks of a foreign slot and voice naming another player, and relays
// what is marked for relaying; a client takes messages from the host only.
bool AdmitSessionMessage(MatchSessionCore& c, PeerMessage& m, MessageKind kind, PeerNode* sender, int32_t* r) {
  // The host's checks all come before the relay, so a message dropped here is not passed on to the
  // other consoles either.
  if (c.isHost != 0) {
    if (IsHostOnlyKind(kind)) {
      g_drop_log.Debug("host-only message of kind {} from a client dropped", m.kind);
      return false;
    }
    const XnAddr* named = NamedSender(m);
    if (named != nullptr && !SameAddress(*named, sender->entry.address)) {
      g_drop_log.Debug("message of kind {} naming another console dropped", m.kind);
      return false;
    }
    if (kind == MessageKind::kInputBlock &&
        static_cast<const InputBlockMessage&>(m).peerIndex != FindPeerIndex(c, sender->entry.peerId)) {
      g_drop_log.Debug("input block with a foreign slot dropped");
      return false;
    }
    if (kind == MessageKind::kVoiceData && static_cast<const VoiceDataMessage&>(m).userId != sender->entry.xuid) {
      g_drop_log.Debug("voice naming another player dropped");
      return false;
    }
    // Relays before the host acts on the message itself. The result goes to r, which
    // ActOnSessionMessage returns unless a case replaces it.
    if (m.relayMark == kRelayMark && IsRelayedKind(kind)) {
      *r = SendSessionMessage(c, kind == MessageKind::kStateBlock ? kTargetPeers : kTargetConsoles, m, m.sendOptions, 0,
                              &sender->entry.address);
    }
  } else {
    // A client's list holds its own node first and the host second. Without a second node host is
    // null, which no sender equals, so the message is dropped.
    PeerNode* host = c.peerList.count() > 1 ? c.peerList.At(1) : nullptr;
    if (sender != host) {
      g_drop_log.Debug("message of kind {} from a console other than the host dropped", m.kind);
      return false;
    }
  }
  return true;
}

// A reset: on the host it clears the sender's flags; a client clears every peer's, echoes the
// reset and goes back to the lobby.
void TakeReset(MatchSessionCore& c, PeerMessage& m, PeerNode* sender, uint32_t connection) {
  // The host clears only the flags of the console that sent the reset; the others are cleared as
  // their own echoes come in.
  if (c.isHost != 0) {
    sender->entry.peerFlags = 0;
    return;
  }
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) n->entry.peerFlags = 0;
  // Sends the reset back to the host, which then clears this console's flags there.
  PeerLinkSendPacket(c, kTargetConsoles, connection, m, m.sendOptions, 0);
  c.peerTable.count = 0;
  c.lobbyCommitted = c.localInfoSent = c.endRequested = c.continueRequested = 0;
  c.silentEnd = 0;
  c.matchStep = 4;
  // The step and countdown are set before the hooks run, so a hook sees the lobby as already open.
  c.lobbyCountdown = c.hooks().GetLobbyCountdown(c);
  c.hooks().NotifyReturnedToLobby(c);
  c.hooks().NotifyLobbyOpen(c);
}

// Acts on an admitted message by its kind; the result of a send it makes, else `r`.
int32_t ActOnSessionMessage(MatchSessionCore& c, const PeerEvent* event, PeerMessage& m, MessageKind kind, PeerNode* own,
                            PeerNode* sender, int32_t r) {
  switch (kind) {
    case MessageKind::kRoster: TakeRoster(c, static_cast<const RosterMessage&>(m)); break;
    case MessageKind::kInputBlock: {
      auto& block = static_cast<InputBlockMessage&>(m);
      // Slot 0 means not in the peer table, since FindPeerIndex gives 0 for unknown peers; such a
      // block is ignored.
      if (block.peerIndex == 0) break;
      RaiseBlock(kEventInputBlock, c.eventInputBlock, block.peerIndex, block.length, block.data);
      // Input blocks are not among the relayed kinds, so the host forwards them here, one
      // connection at a time, skipping the sending slot and consoles outside the peer table.
      if (c.isHost != 0 && c.peerList.count() > 1) {
        for (PeerNode* n = c.peerList.Next(own); n != nullptr; n = c.peerList.Next(n)) {
          const uint32_t k = FindPeerIndex(c, n->entry.peerId);
          if (k != 0 && k != block.peerIndex) PeerLinkSendPacket(c, kTargetPeers, n->entry.connection, m, m.sendOptions, 0);
        }
      }
      break;
    }
    case MessageKind::kStateBlock: {
      auto& block = static_cast<StateBlockMessage&>(m);
      if (block.peerIndex != 0) RaiseBlock(kEventStateBlock, c.eventStateBlock, block.peerIndex, block.length, block.data);
      break;
    }
    case MessageKind::kPeerTable: {
      const auto& table = static_cast<const PeerTableMessage&>(m);
      // The count is cut to the table's size before it is stored, so the copy and later readers
      // stay within the ids.
      c.peerTable.count = std::min<uint32_t>(table.count, kMaxPeerTableIds);
      for (uint32_t i = 0; i < c.peerTable.count; ++i) c.peerTable.ids[i] = table.ids[i];
      own->entry.peerFlags |= kPeerTableKnown;
      // Only a console that finds itself in the new table acknowledges it; the host marks
      // kPeerTableKnown on its node when the acknowledgement arrives.
      if (FindPeerIndex(c, own->entry.peerId) != 0) {
        PeerTableAckMessage ack;
        ack.address = own->entry.address;
        PeerLinkSendPacket(c, kTargetConsoles, event->connection, ack, 1, 0);
      }
      break;
    }
    case MessageKind::kPeerTableAck:
    case MessageKind::kReady:
    case MessageKind::kControl: {
      // On the host this is the sender's own node, as the admission check compared the address. On
      // a client it can be a third console whose message the host passed on.
      PeerNode* node = FindNodeByAddress(c, static_cast<const AddressMessage&>(m).address);
      if (node == nullptr) break;
      node->entry.peerFlags |= kind == MessageKind::kPeerTableAck ? kPeerTableKnown
                               : kind == MessageKind::kReady      ? kPeerArbitrated
                                                                  : kPeerContinue;
      break;
    }
    case MessageKind::kPlayerStatus: {
      const auto& status = static_cast<const PlayerStatusMessage&>(m);
      PeerNode* node = FindNodeByAddress(c, status.address);
      // Only a strictly newer stamp is taken, so a late or repeated status cannot put back older
      // counters.
      if (node != nullptr && node->entry.countersStamp < status.time) {
        node->entry.countersStamp = status.time;
        UnpackStatus(status.statusBytes, status.statusWord, node->entry);
      }
      // Relayed on the sender's request even when the stamp was too old for this console, because
      // the others may not have a newer one.
      if (c.isHost != 0 && status.relayRequest != 0) r = SendSessionMessage(c, kTargetConsoles, m, m.sendOptions, 0, nullptr);
      break;
    }
    case MessageKind::kPlayerInfo: {
      const auto& info = static_cast<const PlayerInfoMessage&>(m);
      PeerNode* node = FindNodeByAddress(c, info.address);
      if (node == nullptr) break;
      node->entry.peerFlags |= kPeerInformed;
      const uint32_t k = FindPeerIndex(c, sender->entry.peerId);
      // Table indexes start at 1 and slots at 0, so slot 0 is written only by the peer with index
      // 1 and slot 1 by index 2. A peer outside the table has index 0 and matches neither.
      if (c.isHost != 0 && info.playerSlot < 2 && k == static_cast<uint32_t>(info.playerSlot) + 1) {
        std::memcpy(c.slotData[info.playerSlot], info.info, kSlotDataBytes);
      }
      break;
    }
    case MessageKind::kReset:
      TakeReset(c, m, sender, event->connection);
      break;
    case MessageKind::kSessionNonce:
      c.sessionNonce = static_cast<const SessionNonceMessage&>(m).nonce;
      // The nonce is stored at any step, but only step 5 is waiting for it and moves on.
      if (c.matchStep == 5) c.matchStep = 6;
      break;
    case MessageKind::kMatchStart:
      if (TakeStartRoster(c, static_cast<const MatchStartMessage&>(m)) < 0) r = kEFail;
      break;
    case MessageKind::kFrameData: {
      const auto& frame = static_cast<const FrameDataMessage&>(m);
      // Only a console with a place in the session acknowledges the frame. The acknowledgement
      // repeats the frame's address, so that it can find its way back to the console that sent the
      // frame.
      if (FindPeerSlotInSession(c) != 0) {
        FrameDataAckMessage ack;
        ack.address = frame.address;
        r = PeerLinkSendPacket(c, kTargetConsoles, event->connection, ack, 1, 0);
      }
      if (r >= 0 && c.eventFrame != 0) {
        uint8_t* record = memory::HostPointer(c.eventFrame);
        rex::StoreBe32(record, frame.value);
        std::memcpy(record + 4, frame.address.bytes, 36);
        memory::RaiseEvent(kEventFrameMessage, c.eventFrame);
      } else if (r < 0) {
        // A failed relay or acknowledgement costs only the event; the error is not passed to the
        // caller.
        r = 0;
      }
      break;
    }
    case MessageKind::kFrameDataAck: {
      const auto& ack = static_cast<const FrameDataAckMessage&>(m);
      // The address is the frame sender's, not that of the console acknowledging. If client A's
      // frame reached client B through the host, B's acknowledgement names A: the host finds A by
      // address and passes it on, and A raises the event.
      if (SameAddress(ack.address, own->entry.address)) {
        memory::RaiseEvent(kEventFrameAck, 0);
      } else if (c.isHost != 0) {
        for (PeerNode* n = c.peerList.Next(own); n != nullptr; n = c.peerList.Next(n)) {
          if (SameAddress(n->entry.address, ack.address)) {
            PeerLinkSendPacket(c, kTargetConsoles, n->entry.connection, m, m.sendOptions, 0);
            break;
          }
        }
      }
      break;
    }
    case MessageKind::kVoiceData: {
      auto& voice = static_cast<VoiceDataMessage&>(m);
      bool known = false;
      // The search starts after the own node, so voice under this console's own id is not played
      // back.
      for (PeerNode* n = c.peerList.Next(own); n != nullptr && !known; n = c.peerList.Next(n)) {
        known = n->entry.xuid == voice.userId;
      }
      if (known && MayTalkWithSender(c, voice.userId) != 0) {
        VoiceProcessMessage(c.voice, voice.data, voice.length, voice.userId);
      }
      break;
    }
  }
  return r;
}

}  // namespace

// Reads the message, ties it to the node whose connection carried it, then admits it and acts on
// it. The sender comes from the connection and not from the message, which is what lets
// AdmitSessionMessage check the names inside. A dropped message returns r as it stands, so
// dropping is not reported as an error.
int32_t HandleSessionMessage(MatchSessionCore& c, PeerEvent** slot) {
  const PeerEvent* event = *slot;
  int32_t r = 0;
  OwnedMessage owned = ReadMessage(event->payload, event->payload_size, &r);
  if (owned == nullptr || r < 0) return r;
  PeerMessage& m = *owned;
  const MessageKind kind = m.Kind();
  PeerNode* own = c.peerList.First();
  PeerNode* sender = NodeOfConnection(c, event->connection);
  if (own == nullptr || sender == nullptr || sender == own) {
    g_drop_log.Debug("message of kind {} on an unknown connection dropped", m.kind);
    return r;
  }

  if (!AdmitSessionMessage(c, m, kind, sender, &r)) return r;
  return ActOnSessionMessage(c, event, m, kind, own, sender, r);
}

}  // namespace title::net
