// The session's layer over the peer networking library: the endpoint on port 1001, connections,
// and the senders of one message on one connection or fanned out to the session.
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {
// The platform's peer library pointer is dereferenced unchecked, so it has to be set before any
// function below runs.
platform::net::PeerNetwork& Peers(MatchSessionCore& c) { return *c.platform().peers; }
}  // namespace

int32_t CreatePeerLink(MatchSessionCore& c) {
  const platform::net::PeerEndpointParams params{0, kPeerLinkPort};
  return Peers(c).CreatePeerEndpoint(&params, 0, &c.peerEndpoint);
}

int32_t PeerLinkSetAccepting(MatchSessionCore& c, uint32_t accept) {
  if (c.peerEndpoint == 0) return kEFail;
  return Peers(c).SetPeerEndpointAccepting(c.peerEndpoint, accept);
}

int32_t PeerLinkConnect(MatchSessionCore& c, const platform::net::PeerAddress& address, const void* payload,
                        uint32_t size, uint32_t context_a, uint32_t context_b) {
  const platform::net::ChannelLayout layout{2, 1};
  uint32_t connection = 0;
  // The new handle lands in a local that is not passed on; the caller gets only the result code.
  return Peers(c).OpenPeerConnection(c.peerEndpoint, &address, payload, size, &layout, context_a, context_b,
                                     &connection);
}

int32_t PeerLinkDisconnect(MatchSessionCore& c, uint32_t connection) {
  if (connection == 0) return kEFail;
  return Peers(c).DisconnectPeerConnection(connection);
}

int32_t PeerLinkShutdown(MatchSessionCore& c) {
  if (c.peerEndpoint == 0) return platform::net::kPeerErrorNothingToClose;
  const int32_t r = Peers(c).ClosePeerObject(c.peerEndpoint);
  // Zeroed even when the close failed, so a second shutdown returns kPeerErrorNothingToClose and
  // PeerLinkSetAccepting returns kEFail.
  c.peerEndpoint = 0;
  return r;
}

int32_t PeerLinkSendPacket(MatchSessionCore& c, uint32_t target, uint32_t connection, PeerMessage& message,
                           uint32_t flags, uint32_t extra) {
  if (connection == 0) return kEFail;
  // Bit 0 on the consoles' target pulls in 0x10: flags 0x01 go out as 0x11, while 0 stays 0 and
  // other targets keep their flags.
  if (target == kTargetConsoles && (flags & 0x01) != 0) flags |= 0x10;
  // Set before measuring and serializing because the packet header carries this word. It stays
  // changed in the caller's message even if the send then fails.
  message.sendOptions = flags;
  uint32_t state = 0;
  if (const int32_t q = Peers(c).GetPeerConnectionState(connection, &state); q < 0) return q;
  if (state == platform::net::kPeerStateDisconnecting) return kEFail;
  uint32_t size = 0;
  if (const int32_t m = MeasureMessage(message, &size); m < 0) return m;
  // The packet is built in a title block of exactly the measured size.
  const uint32_t block = memory::OperatorNew(size == 0 ? 1 : size);
  uint8_t* buffer = memory::HostPointer(block);
  MessageStream stream = MakeWriteStream(buffer, size);
  int32_t r = SerializeMessage(stream, message);
  // A failed serialization skips the send but still reaches the release of the block below.
  if (r >= 0) {
    const platform::net::PeerBuffer descriptor{buffer, size};
    r = Peers(c).SendPeerData(connection, target, &descriptor, 1, 0, extra, flags);
  }
  // The block goes away as soon as SendPeerData returns, so its bytes are valid only during that
  // call.
  memory::OperatorDelete(block);
  return r;
}

// A client sends to the second node alone, the host to the nodes after its own. Results of the
// single sends are dropped, so 0 does not prove that a packet left. The excluded address matters
// only on the host, and extra is used only on a client.
int32_t SendSessionMessage(MatchSessionCore& c, uint32_t target, PeerMessage& message, uint32_t flags,
                           uint32_t extra, const XnAddr* excluded) {
  if (c.isHost == 0) {
    PeerDescription* host = c.peerList.count() > 1 ? &c.peerList.At(1)->entry : nullptr;
    if (host == nullptr) {
      WriteTraceText(c, fmt::format("no host to send to: {:#010x}", static_cast<uint32_t>(kEFail)));
      ChangeSessionState(c, 1);
      return kEFail;
    }
    PeerLinkSendPacket(c, target, host->connection, message, flags, extra);
    return 0;
  }
  if (c.peerList.count() > 1) {
    for (PeerNode* n = c.peerList.Next(c.peerList.First()); n != nullptr; n = c.peerList.Next(n)) {
      if (excluded != nullptr && std::memcmp(n->entry.address.bytes, excluded->bytes, sizeof excluded->bytes) == 0) {
        continue;
      }
      PeerLinkSendPacket(c, target, n->entry.connection, message, flags, 0);
    }
  }
  return 0;
}

PeerNode* AppendPeerNode(PeerList& list, const PeerDescription& description) {
  PeerNode* node = list.PushBack();
  // A null node means the list had no room; the description is then not stored.
  if (node != nullptr) node->entry = description;
  return node;
}

ListLinks* ErasePeerNode(PeerList& list, ListLinks* node) { return list.Erase(node); }

uint32_t PeerNodeContext(const MatchSessionCore& c, const PeerNode* node) {
  // The index is shifted by one so that 0 can mean no node: index 2 becomes context 3.
  const int32_t index = c.peerList.IndexOf(node);
  return index < 0 ? 0 : static_cast<uint32_t>(index) + 1;
}

PeerNode* PeerNodeOfContext(MatchSessionCore& c, uint32_t context) {
  if (context == 0 || context > PeerList::kNodes) return nullptr;
  // The walk compares linked nodes only, so the result is a node that is in the list now.
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if (static_cast<uint32_t>(c.peerList.IndexOf(n)) + 1 == context) return n;
  }
  return nullptr;  // that node has left the list
}

}  // namespace title::net
