// The game socket (voice and data protocol, port 1000) and the per-frame senders.
//
// A game datagram, from port 1000 to port 1000 (big-endian):
//
//   0   G u16: bytes of game data that follow (0 = none)
//   2   sender slot u8      }
//   3   0 u8                } present when G is not 0
//   4   the input block     }  (G - 2 bytes, at most 448)
//   2+G voice: nothing, or one serialised voice message (kind 14)
//
// Received datagrams are outside data: one shorter than 2 bytes, with G = 1, G > size - 2 or a
// block over 448 bytes is dropped whole; a block counts only when its sender slot is the table
// slot of the console it came from; voice only for a player of that console. At most 64
// datagrams are read per frame, into one receive buffer kept for the session.
#include "title/net/matchmaking/game_socket.h"

#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/kernel/kernel.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using namespace platform::net;

RateLimitedLog g_datagram_log;

// Ours: the receive buffer of the session and the datagrams read in one frame.
constexpr uint32_t kReceiveBufferBytes = 1024;
// Bounds the loop in ReceiveGamePackets, which otherwise ends only when the socket runs dry, so a
// flood of datagrams cannot hold up the frame.
constexpr int kMaxDatagramsPerFrame = 64;

XSockAddrIn GamePort(uint32_t address) {
  XSockAddrIn to;
  to.family = kAfInet;
  to.port = kGameSocketPort;
  to.address = address;
  return to;
}

// Gives the peer that owns a translated address, or null. The walk starts after the first node,
// which is this console itself. Address 0 is refused up front because Translate stores 0 in nodes
// it could not resolve, and such a node must not match.
PeerNode* NodeOfInAddr(MatchSessionCore& c, uint32_t in_addr) {
  if (in_addr == 0) return nullptr;
  PeerNode* own = c.peerList.First();
  for (PeerNode* n = own == nullptr ? nullptr : c.peerList.Next(own); n != nullptr; n = c.peerList.Next(n)) {
    if (n->entry.inAddr == in_addr) return n;
  }
  return nullptr;
}

// Fills node.inAddr from the node's address under the current session id. On failure inAddr
// becomes 0, which PumpGameSocket treats as a lost link and NodeOfInAddr does not match.
int32_t Translate(MatchSessionCore& c, PeerDescription& node) {
  const int32_t r = c.platform().addressing->NetDll_DAzaXnAddrToInAddr(kCallerTitle, &node.address,
                                                                       &c.sessionInfo.sessionId, &node.inAddr);
  if (r != 0) {
    node.inAddr = 0;
    return kEFail;
  }
  return 0;
}

}  // namespace

// Splits a datagram into views without copying, so `out` is usable only while the caller's bytes
// stay unchanged. `out` may be null for a mere check and is written only on success.
bool ParseGameDatagram(rex::ByteView datagram, GameDatagram* out) {
  if (datagram.size() < 2) return false;
  const uint32_t g = datagram.Be16(0);
  // The size check above keeps size - 2 from wrapping, and refusing G = 1 does the same for g - 2
  // below. A 10-byte datagram may carry G = 8 at most. G = 2 is accepted and means a slot with an
  // empty block.
  if (g == 1 || g > datagram.size() - 2) return false;
  GameDatagram d;
  d.gameLength = static_cast<uint16_t>(g);
  if (g != 0) {
    if (g - 2 > kMaxInputBlockBytes) return false;
    d.slot = datagram.U8(2);
    d.block = datagram.Sub(4, g - 2);
  }
  // Voice is whatever remains: with 20 bytes and G = 10, the block is bytes 4 to 11 and the voice
  // the 8 bytes from 12 on.
  d.voice = datagram.Sub(2 + g);
  if (out != nullptr) *out = d;
  return true;
}

// Returns a bound datagram socket, or kNoHandle with nothing left open. It has to be non-blocking
// because ReceiveGamePackets reads until no datagram is waiting, which would otherwise stall the
// frame.
uint32_t OpenGameSocket(MatchSessionCore& c, uint32_t protocol, uint16_t port) {
  auto& net = *c.platform().sockets;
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

// One frame of socket work: refresh each peer's link status, receive, then send the pending block
// and local voice. Receiving comes before the early returns of the sending half, so datagrams are
// read even when there is nothing to send.
void PumpGameSocket(MatchSessionCore& c) {
  const int32_t top = TopSessionState(c);
  if (c.liveSession == kNoHandle || c.endReason != 0 || c.peerList.empty() || (top != 3 && top != 6)) return;
  auto& addressing = *c.platform().addressing;
  PeerNode* own = c.peerList.First();
  if (c.peerList.count() > 1) {
    for (PeerNode* n = c.peerList.Next(own); n != nullptr; n = c.peerList.Next(n)) {
      PeerDescription& p = n->entry;
      // Without an address there is no link to query; the lost status makes the send loop pass
      // over this peer.
      if (p.inAddr == 0) {
        p.connectStatus = kConnectLost;
        continue;
      }
      p.connectStatus = addressing.NetDll_DAzaGetConnectStatus(kCallerTitle, p.inAddr);
      // An idle link is only started here. The stored status stays idle for this frame, so sending
      // waits until a later pump reads it as connected.
      if (p.connectStatus == kConnectIdle) {
        addressing.NetDll_DAzaConnect(kCallerTitle, p.inAddr);
      } else if (p.connectStatus == kConnectLost) {
        Translate(c, p);
      }
    }
  }
  ReceiveGamePackets(c);
  // Once SendInputBlock has used the socket path, a pump without a new block sends nothing. It
  // returns before voice is collected, so voice goes out together with a block.
  if (c.socketBlocksActive == 1 && c.pendingBlockLength == 0) return;

  VoiceDataMessage voice;
  // The message names this console's own player, since the receiver drops voice whose user id
  // differs from that of the sending console.
  if (VoicePumpLocalData(c.voice) != 0) {
    voice.userId = own->entry.xuid;
    voice.length = VoiceCollectOutgoing(c.voice, voice.data, kMaxVoiceSendBytes);
  }
  // The length is taken and cleared before the return below, so a block is offered to the peers in
  // one pump only, even if there is nobody to send it to.
  const uint16_t n = c.pendingBlockLength;
  c.pendingBlockLength = 0;
  if ((voice.length == 0 && n == 0) || c.peerList.count() == 1) return;

  uint32_t serialized = 0;
  uint32_t serialized_size = 0;
  // The voice message is serialised once and the same bytes serve every peer in the loop below. If
  // measuring or writing fails, `serialized` stays or becomes 0 and the game block still goes out
  // alone.
  if (voice.length != 0) {
    int32_t r = MeasureMessage(voice, &serialized_size);
    if (r >= 0) {
      serialized = memory::OperatorNew(serialized_size);
      MessageStream stream = MakeWriteStream(memory::HostPointer(serialized), serialized_size);
      r = SerializeMessage(stream, voice);
      if (r < 0) {
        memory::OperatorDelete(serialized);
        serialized = 0;
      }
    }
    if (serialized != 0) c.hooks().MarkPlayerTalking(c, own->entry.xuid, 30);
  }
  const uint8_t* voice_bytes = serialized != 0 ? memory::HostPointer(serialized) : nullptr;
  const uint32_t local_slot = LocalSlot(c);
  for (PeerNode* p = c.peerList.Next(own); p != nullptr; p = c.peerList.Next(p)) {
    if (p->entry.connectStatus != kConnectConnected) continue;
    const bool talk = voice_bytes != nullptr && MayTalkWithPeers(c, p) != 0;
    const uint8_t* v = talk ? voice_bytes : nullptr;
    const uint16_t v_length = talk ? static_cast<uint16_t>(serialized_size) : 0;
    // A block needs both consoles in the peer table, because the receiver checks the slot against
    // its own table; index 0 means not found. Failing that, permitted voice still goes out by
    // itself with G = 0.
    if (n != 0 && local_slot != 0 && FindPeerIndex(c, p->entry.peerId) != 0) {
      SendGamePacket(c, static_cast<uint8_t>(local_slot), c.pendingBlock, n, v, v_length, p->entry.inAddr);
    } else if (v != nullptr) {
      SendGamePacket(c, 0, nullptr, 0, v, v_length, p->entry.inAddr);
    }
  }
  if (serialized != 0) memory::OperatorDelete(serialized);
}

// Reads waiting datagrams one after another into the same buffer, checks port, form and sender in
// that order, then handles the game block and the voice independently: a block refused for its
// slot does not stop the voice behind it.
void ReceiveGamePackets(MatchSessionCore& c) {
  if (c.gameSocket == kNoHandle || c.receiveBuffer == 0) return;
  uint8_t* buffer = memory::HostPointer(c.receiveBuffer);
  auto& net = *c.platform().sockets;
  for (int i = 0; i < kMaxDatagramsPerFrame; ++i) {
    XSockAddrIn from;
    int32_t from_length = sizeof from;
    // The largest block with its header takes 452 of the 1024 bytes, which leaves 572 for voice.
    const int32_t r = net.NetDll_recvfrom(kCallerTitle, c.gameSocket, buffer, kReceiveBufferBytes, 0, &from, &from_length);
    if (r <= 0) break;
    if (from.port != kGameSocketPort) {
      g_datagram_log.Debug("game datagram from port {} dropped", from.port);
      continue;
    }
    GameDatagram d;
    if (!ParseGameDatagram(rex::ByteView(buffer, static_cast<size_t>(r)), &d)) {
      g_datagram_log.Debug("malformed game datagram of {} bytes dropped", r);
      continue;
    }
    PeerNode* node = NodeOfInAddr(c, from.address);
    if (node == nullptr) {
      g_datagram_log.Debug("game datagram from an address outside the session dropped");
      continue;
    }
    if (d.gameLength != 0) {
      const uint32_t k = FindPeerIndex(c, node->entry.peerId);
      // Testing k for 0 is needed besides the comparison: a console missing from the table that
      // sends slot 0 would otherwise compare equal.
      if (k == 0 || d.slot != k) {
        g_datagram_log.Debug("input block with slot {} from the console of slot {} dropped", d.slot, k);
      } else if (c.eventInputBlock != 0) {
        // The event record is slot, zero, big-endian length and big-endian guest address. An
        // 8-byte block from slot 2 gives 02 00 00 08 and then the address.
        uint8_t* record = memory::HostPointer(c.eventInputBlock);
        record[0] = d.slot;
        record[1] = 0;
        rex::StoreBe16(record + 2, static_cast<uint16_t>(d.block.size()));
        // Points past the 4 header bytes into the receive buffer itself. The next recvfrom
        // overwrites it, so a handler must use or copy the block before the loop goes on.
        rex::StoreBe32(record + 4, c.receiveBuffer + 4);
        memory::RaiseEvent(kEventInputBlock, c.eventInputBlock);
      }
    }
    if (!d.voice.empty()) {
      int32_t parsed = 0;
      OwnedMessage message = ReadMessage(d.voice.data(), static_cast<uint32_t>(d.voice.size()), &parsed);
      // The kind has to be checked before the cast, since the bytes may hold another kind of
      // message.
      if (parsed == 0 && message != nullptr && message->Kind() == MessageKind::kVoiceData) {
        const auto& voice = static_cast<const VoiceDataMessage&>(*message);
        // A console may speak only for its own player; otherwise it could put voice under another
        // player's id.
        if (voice.userId != node->entry.xuid) {
          g_datagram_log.Debug("voice naming another player dropped");
        } else if (MayTalkWithSender(c, voice.userId) != 0) {
          VoiceProcessMessage(c.voice, voice.data, voice.length, voice.userId);
          c.hooks().MarkPlayerTalking(c, voice.userId, 30);
        }
      }
    }
  }
}

// Builds one datagram and sends it to the game port of `destination`. Passing a null block writes
// G = 0 and leaves out the slot bytes; with both pointers null nothing is sent.
void SendGamePacket(MatchSessionCore& c, uint8_t slot, const uint8_t* block, uint16_t block_length,
                    const uint8_t* voice, uint16_t voice_length, uint32_t destination) {
  if (block == nullptr && voice == nullptr) return;
  // With an 8-byte block and 20 bytes of voice this is 32: G is 10, the block starts at 4 and the
  // voice at 32 - 20 = 12, which is 2 + G as the reader expects.
  const uint32_t size = voice_length + 2u + (block != nullptr ? block_length + 2u : 0u);
  const uint32_t bytes = memory::OperatorNew(size);
  uint8_t* p = memory::HostPointer(bytes);
  if (block != nullptr) {
    rex::StoreBe16(p, static_cast<uint16_t>(block_length + 2));
    p[2] = slot;
    p[3] = 0;
    if (block_length != 0) std::memcpy(p + 4, block, block_length);
  } else {
    rex::StoreBe16(p, 0);
  }
  if (voice_length != 0) std::memcpy(p + size - voice_length, voice, voice_length);
  const XSockAddrIn to = GamePort(destination);
  c.platform().sockets->NetDll_sendto(kCallerTitle, c.gameSocket, p, static_cast<int32_t>(size), 0, &to, sizeof to);
  memory::OperatorDelete(bytes);
}

// Sends the block at once as a session message when the settings ask for it; otherwise stores it
// for the next PumpGameSocket. There is a single pending place, so a second block before that pump
// replaces the first. Only the low 16 bits of `length` count.
void SendInputBlock(MatchSessionCore& c, const uint8_t* block, uint32_t length) {
  if (c.liveSession == kNoHandle || c.matchStep != 10 || (length & 0xFFFF) > kMaxInputBlockBytes) return;
  const uint16_t n = static_cast<uint16_t>(length);
  if ((c.sessionSettings.flags & kSettingsInputsOverLink) != 0) {
    const uint32_t slot = LocalSlot(c);
    if (slot == 0) return;
    InputBlockMessage message;
    message.peerIndex = static_cast<uint8_t>(slot);
    message.length = n;
    if (n != 0) std::memcpy(message.data, block, n);
    SendSessionMessage(c, kTargetPeers, message, 0, 0, nullptr);
    ReleaseMessage(message);
    return;
  }
  if (n != 0) std::memcpy(c.pendingBlock, block, n);
  c.pendingBlockLength = n;
  c.socketBlocksActive = 1;
}

void SendStateBlock(MatchSessionCore& c, const uint8_t* block, uint32_t length) {
  // Senders stay below the message's limit: at most 511 bytes.
  if (c.liveSession == kNoHandle || c.matchStep != 10 || (length & 0xFFFF) >= kMaxStateBlockBytes) return;
  const uint32_t slot = LocalSlot(c);
  if (slot == 0) return;
  StateBlockMessage message;
  message.peerIndex = static_cast<uint8_t>(slot);
  message.length = static_cast<uint16_t>(length);
  if (message.length != 0) std::memcpy(message.data, block, message.length);
  SendSessionMessage(c, kTargetPeers, message, 1, 0, nullptr);
  ReleaseMessage(message);
}

// Sends one word to the consoles, labelled with this console's own address, which is that of the
// first node in the peer list.
void SendFrameData(MatchSessionCore& c, const uint32_t* frame_word) {
  if (c.liveSession == kNoHandle || c.matchStep != 10 || frame_word == nullptr || c.peerList.empty()) return;
  FrameDataMessage message;
  message.value = *frame_word;
  message.address = c.peerList.First()->entry.address;
  SendSessionMessage(c, kTargetConsoles, message, 1, 0, nullptr);
  ReleaseMessage(message);
}

// Leaving step 10 shuts the gate for SendInputBlock, SendStateBlock and SendFrameData, which all
// require it, and makes a second call do nothing.
void EndMatchPlay(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle || c.matchStep != 10) return;
  c.matchStep = 11;
  if (FindPeerSlotInSession(c) == 0) c.silentEnd = 1;
}

void SendControlMessage(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle || c.matchStep != 18 || c.matchSettings[kMsRanked] != 0 || c.peerList.empty()) return;
  c.continueRequested = 1;
  PeerNode* own = c.peerList.First();
  // The host records its own wish to continue directly on its node; any other console announces it
  // with a message carrying its address. The hooks below run in both cases.
  if (c.isHost != 0) {
    own->entry.peerFlags |= kPeerContinue;
  } else {
    ControlMessage message;
    message.address = own->entry.address;
    SendSessionMessage(c, kTargetConsoles, message, 1, 0, nullptr);
    ReleaseMessage(message);
  }
  c.hooks().NotifyContinueRequested(c);
  if (c.sessionSettings.gameMode != 0) {
    c.hooks().NotifyLobbyOpen(c);
  } else {
    c.hooks().NotifyLocalSlot(c);
  }
}

// Only the host acts; any other console gets 0 with nothing changed. The reset message goes first,
// and the local state is rewound to step 4 only if sending succeeded, so a failure leaves the
// session state as it was.
int32_t ReturnToLobby(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle) return kEFail;
  if (c.isHost == 0) return 0;
  ResetMessage message;
  const int32_t r = SendSessionMessage(c, kTargetConsoles, message, 1, 0, nullptr);
  if (r >= 0) {
    if (!c.peerList.empty()) c.peerList.First()->entry.peerFlags = 0;
    c.peerTable.count = 0;
    c.lobbyCommitted = c.localInfoSent = c.endRequested = c.continueRequested = 0;
    c.silentEnd = 0;
    c.matchStep = 4;
    c.lobbyCountdown = c.hooks().GetLobbyCountdown(c);
    c.stepTimer = kStepTimeoutFrames;
    if (ListenForQosProbes(c, kQosAnswerBitsPerSecond, kQosListenAnswer) == 0) c.qosListening = 1;
    if (c.sessionSettings.gameMode != 0) {
      c.hooks().NotifyReturnedToLobby(c);
      c.hooks().NotifyLobbyOpen(c);
    }
  }
  ReleaseMessage(message);
  return r;
}

// Copies a node into its roster record; ResolvePeerAddress does the reverse, so the two must
// change together. An index past the last record writes nothing and still returns 0.
int32_t WriteRosterEntry(MatchSessionCore&, RosterMessage& message, const PeerDescription& node, uint32_t index) {
  if (index >= kMaxRosterRecords) return 0;
  PeerRecord& r = message.records[index];
  r = PeerRecord{};
  r.address = node.address;
  r.versionMagic = node.versionMagic;
  r.rttMin = node.rttMin;
  r.rttMedian = node.rttMedian;
  r.logonState = node.logonState;
  r.playerCount = node.playerCount;
  r.peerId = node.peerId;
  r.userIndex = node.userIndex;
  r.xuid = node.xuid;
  // Zero-filled so that the bytes after a short name's terminator are sent as zeros and not as
  // leftover stack contents.
  char name[kRosterNameBytes] = {};
  // A name whose multi-byte form does not fit the 16 bytes travels empty.
  if (platform::xam::WideToMultiByte(0, 0, node.playerName, -1, name, sizeof name) == 0) name[0] = 0;
  name[kRosterNameBytes - 1] = 0;
  std::memcpy(r.name, name, sizeof r.name);
  r.privateSlot = node.privateSlot != 0 ? 1 : 0;
  r.peerIdCopy = node.peerIdCopy;
  r.countersStamp = node.countersStamp;
  PackCounters(node.counters, node.countersExtra, r.counters);
  // Byte 0 is the team and bytes 1 to 3 are the options; take_counters reads them back in the same
  // layout.
  r.teamAndOptions[0] = node.team;
  std::memcpy(r.teamAndOptions + 1, node.teamOptions, 3);
  return 0;
}

// Updates a node from a roster record. With `full` set everything is taken over and the link
// fields start afresh; otherwise the node keeps its address and name, and only ids and newer
// counters change. The fields are filled even when the translation fails, and its result is
// returned.
int32_t ResolvePeerAddress(MatchSessionCore& c, PeerDescription& node, const RosterMessage& message, uint32_t index,
                           uint32_t full) {
  if (index >= kMaxRosterRecords) return kEFail;
  const PeerRecord& r = message.records[index];
  auto take_counters = [&] {
    node.countersStamp = r.countersStamp;
    UnpackCounters(r.counters, &node.counters, &node.countersExtra);
    node.team = r.teamAndOptions[0];
    std::memcpy(node.teamOptions, r.teamAndOptions + 1, 3);
  };
  if (full != 0) {
    node.address = r.address;
    node.versionMagic = r.versionMagic;
    node.rttMin = r.rttMin;
    node.rttMedian = r.rttMedian;
    node.logonState = r.logonState;
    node.playerCount = r.playerCount;
    node.peerId = r.peerId;
    node.userIndex = r.userIndex;
    node.xuid = r.xuid;
    std::memset(node.playerName, 0, sizeof node.playerName);
    char name[kRosterNameBytes];
    std::memcpy(name, r.name, sizeof name);
    // The record came over the network and may lack a terminator, while the conversion with length
    // -1 reads until it finds one.
    name[kRosterNameBytes - 1] = 0;
    platform::xam::MultiByteToWide(0, 0, name, -1, node.playerName, 16);
    node.playerName[15] = 0;
    node.privateSlot = r.privateSlot != 0 ? 1 : 0;
    node.peerIdCopy = r.peerIdCopy;
    take_counters();
    // Has to follow the copy of the address, which is what it translates.
    const int32_t t = Translate(c, node);
    node.linkIndex = 0xFFFFFFFFu;
    node.peerFlags = 0;
    node.score = c.peerTable.count - 1u;
    node.tableFlags = 0;
    return t;
  }
  const int32_t t = Translate(c, node);
  node.peerId = r.peerId;
  node.peerIdCopy = r.peerIdCopy;
  // Older or equal stamps are ignored: a node at 5 takes counters, team and options from a record
  // stamped 7, but not from one stamped 5 or 4.
  if (node.countersStamp < r.countersStamp) take_counters();
  return t;
}

void GetSystemTime64(MatchSessionCore&, uint64_t* destination) {
  if (destination != nullptr) rex::kernel::KeQuerySystemTime(destination);
}

}  // namespace title::net
