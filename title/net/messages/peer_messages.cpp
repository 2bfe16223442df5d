/*
 * Turns peer messages into wire bytes and back, with serialisers that run unchanged for measuring,
 * writing and reading. SerializeMessage drives a message through its body and two hooks;
 * CreateMessageFromStream peeks at the kind byte, builds the matching object on the title's heap
 * and runs the same driver over it. Most field results go unchecked because the stream's error
 * sticks, but a count or length is checked before it bounds a loop or a copy. Objects from the
 * factory go back through DeleteMessage, which can return their storage to that heap.
 */
#include "title/net/messages/peer_messages.h"

#include <cstring>
#include <new>

#include "rex/base/byte_order.h"
#include "title/memory/memory.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

RateLimitedLog g_factory_log;

int32_t TransferAddress(MessageStream& stream, XnAddr& address) {
  return TransferBytes(stream, address.bytes, sizeof address.bytes);
}

// Length of a stored name on the wire: up to and including its first zero byte, at most the
// field's 16 bytes.
uint32_t WireNameLength(const uint8_t (&name)[kRosterNameBytes]) {
  // The zero byte is counted when there is one: an empty name gives 1, "AB" gives 3, and 16 bytes
  // without a zero give 16.
  uint32_t n = 0;
  while (n < kRosterNameBytes && name[n] != 0) ++n;
  return n < kRosterNameBytes ? n + 1 : kRosterNameBytes;
}

int32_t SerializeRecord(MessageStream& stream, PeerRecord& r) {
  TransferAddress(stream, r.address);
  TransferBe32(stream, r.versionMagic);
  // The two probe values travel as one 4-byte block (A, then B, each big-endian): a message cut
  // inside it leaves both as they were.
  uint8_t probe[4];
  rex::StoreBe16(probe, r.rttMin);
  rex::StoreBe16(probe + 2, r.rttMedian);
  // Only a read copies the block back, and only when all 4 bytes arrived.
  if (TransferBytes(stream, probe, sizeof probe) == 0 && stream.mode == kStreamRead) {
    r.rttMin = rex::LoadBe16(probe);
    r.rttMedian = rex::LoadBe16(probe + 2);
  }
  TransferU8(stream, r.logonState);
  TransferU8(stream, r.playerCount);
  TransferBe32(stream, r.peerId);
  TransferU8(stream, r.userIndex);
  TransferBe64(stream, r.xuid);
  // A read starts from 0 because the name in the record is not yet the received one. A write or a
  // measuring pass takes the length from the name itself, so a record named "AB" is 104 + 3 = 107
  // bytes.
  uint32_t length = stream.mode == kStreamRead ? 0 : WireNameLength(r.name);
  // Leaving here on a failed read keeps the code below from clearing a name for which no length
  // arrived.
  if (TransferBe32(stream, length) != 0) return stream.error;
  // A received length of 0 reads as an empty name; more than the field holds is refused.
  if (length > kRosterNameBytes) {
    g_factory_log.Debug("roster record with a name of {} bytes dropped", length);
    return FailStream(stream);
  }
  // Cleared first, so that a name shorter than the old one leaves none of its bytes behind.
  if (stream.mode == kStreamRead) std::memset(r.name, 0, sizeof r.name);
  TransferBytes(stream, r.name, length);
  // A received name of 16 bytes without a zero keeps its first 15.
  if (stream.mode == kStreamRead) r.name[kRosterNameBytes - 1] = 0;
  TransferU8(stream, r.privateSlot);
  TransferBe32(stream, r.peerIdCopy);
  TransferBe64(stream, r.countersStamp);
  TransferBytes(stream, r.counters, sizeof r.counters);
  TransferBytes(stream, r.teamAndOptions, sizeof r.teamAndOptions);
  return stream.error;
}

// A count or length transferred first; on every mode it must lie within the limit.
bool CountWithin(MessageStream& stream, uint32_t value, uint32_t limit, const char* what) {
  // Tested first because a failed read leaves the count as it was, often within the limit; the
  // caller must still stop, and no second error is logged.
  if (stream.error != 0) return false;
  if (value <= limit) return true;
  g_factory_log.Debug("{} {} above its limit {}: message dropped", what, value, limit);
  FailStream(stream);
  return false;
}

int32_t SerializeDataBlock(MessageStream& stream, PeerMessage& message, uint8_t& peer_index, uint16_t& length,
                           uint8_t* data, uint32_t limit) {
  SerializeMessageHeader(message, stream);
  TransferU8(stream, peer_index);
  TransferBe16(stream, length);
  // Must stand between the length and the copy: a received length of 600 would otherwise let 600
  // bytes into the 448-byte array of an input block. On a refused write the header and the length
  // are already in the buffer, so only the error tells that the message is incomplete.
  if (!CountWithin(stream, length, limit, "data block length")) return stream.error;
  TransferBytes(stream, data, length);
  return stream.error;
}

template <class T>
PeerMessage* NewMessage() {
  // The storage comes from the title's heap as a 32-bit address and is mapped to a host pointer
  // for placement new. It therefore has to be freed through DeleteMessage, not with a plain
  // delete.
  const uint32_t address = memory::OperatorNewNothrow(static_cast<uint32_t>(sizeof(T)));
  if (address == 0) return nullptr;
  static_assert(alignof(T) <= 32, "title heaps align blocks to 32 bytes");
  return ::new (static_cast<void*>(memory::HostPointer(address))) T();
}

// Null stands for an unknown kind as well as for a failed allocation. The factory rules out the
// first before the call, so there null means no memory.
PeerMessage* NewMessageOfKind(uint8_t kind) {
  switch (static_cast<MessageKind>(kind)) {
    case MessageKind::kRoster: return NewMessage<RosterMessage>();
    case MessageKind::kInputBlock: return NewMessage<InputBlockMessage>();
    case MessageKind::kStateBlock: return NewMessage<StateBlockMessage>();
    case MessageKind::kPeerTable: return NewMessage<PeerTableMessage>();
    case MessageKind::kPeerTableAck: return NewMessage<PeerTableAckMessage>();
    case MessageKind::kPlayerStatus: return NewMessage<PlayerStatusMessage>();
    case MessageKind::kPlayerInfo: return NewMessage<PlayerInfoMessage>();
    case MessageKind::kReset: return NewMessage<ResetMessage>();
    case MessageKind::kSessionNonce: return NewMessage<SessionNonceMessage>();
    case MessageKind::kReady: return NewMessage<ReadyMessage>();
    case MessageKind::kMatchStart: return NewMessage<MatchStartMessage>();
    case MessageKind::kControl: return NewMessage<ControlMessage>();
    case MessageKind::kFrameData: return NewMessage<FrameDataMessage>();
    case MessageKind::kFrameDataAck: return NewMessage<FrameDataAckMessage>();
    case MessageKind::kVoiceData: return NewMessage<VoiceDataMessage>();
  }
  return nullptr;
}

}  // namespace

int32_t PeerMessage::SerializeStep2(MessageStream& stream) { return PassStreamStatus(*this, stream); }
int32_t PeerMessage::SerializeStep3(MessageStream& stream) { return PassStreamStatus(*this, stream); }

int32_t SerializeMessageHeader(PeerMessage& message, MessageStream& stream) {
  TransferU8(stream, message.kind);
  TransferU8(stream, message.relayMark);
  TransferBe32(stream, message.sendOptions);
  return stream.error;
}

int32_t PassStreamStatus(PeerMessage&, MessageStream& stream) { return stream.error; }

int32_t SerializeMessage(MessageStream& stream, PeerMessage& message) {
  // The returned code is stored in the stream, so a serialiser or hook that reports an error by
  // its result alone also stops the steps after it.
  if (stream.error == 0) stream.error = message.Serialize(stream);
  if (stream.error == 0) stream.error = message.SerializeStep2(stream);
  if (stream.error == 0) stream.error = message.SerializeStep3(stream);
  return stream.error;
}

int32_t MeasureMessage(PeerMessage& message, uint32_t* size) {
  MessageStream stream = MakeMeasureStream();
  const int32_t r = SerializeMessage(stream, message);
  // Set on failure too, and then covers only the fields before the refused one: a voice message
  // with length 519 gives 6 + 8 + 2 = 16 and the result -1. Use the size only when the result is
  // 0.
  if (size != nullptr) *size = stream.position;
  return r;
}

int32_t RosterMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferU8(stream, count);
  // A refused count stays in the message: after a received 9, count is 9 while records holds 8.
  // Check the result before looping over the records.
  if (!CountWithin(stream, count, kMaxRosterRecords, "roster count")) return stream.error;
  for (uint32_t i = 0; i < count && stream.error == 0; ++i) SerializeRecord(stream, records[i]);
  TransferBytes(stream, settings, sizeof settings);
  return stream.error;
}

int32_t InputBlockMessage::Serialize(MessageStream& stream) {
  return SerializeDataBlock(stream, *this, peerIndex, length, data, kMaxInputBlockBytes);
}

int32_t StateBlockMessage::Serialize(MessageStream& stream) {
  return SerializeDataBlock(stream, *this, peerIndex, length, data, kMaxStateBlockBytes);
}

int32_t PeerTableMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferU8(stream, count);
  if (!CountWithin(stream, count, kMaxPeerTableIds, "peer table count")) return stream.error;
  // Needs no error test of its own: the count is at most 2 here, and transfers after a failure
  // return at once.
  for (uint32_t i = 0; i < count; ++i) TransferBe32(stream, ids[i]);
  return stream.error;
}

int32_t AddressMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferAddress(stream, address);
  return stream.error;
}

// The order of the transfers is the wire layout, so a field added or moved here shifts all that
// follow it and must change on both ends together.
int32_t PlayerStatusMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferAddress(stream, address);
  TransferU8(stream, relayRequest);
  TransferBe64(stream, time);
  TransferBytes(stream, statusBytes, sizeof statusBytes);
  TransferBe32(stream, statusWord);
  return stream.error;
}

int32_t PlayerInfoMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferAddress(stream, address);
  TransferU8(stream, playerSlot);
  TransferBytes(stream, info, sizeof info);
  return stream.error;
}

int32_t ResetMessage::Serialize(MessageStream& stream) { return SerializeMessageHeader(*this, stream); }

int32_t SessionNonceMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferBe64(stream, nonce);
  return stream.error;
}

int32_t MatchStartMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferBytes(stream, config, sizeof config);
  TransferU8(stream, count);
  // By now a read has already replaced the configuration, so a refused message can be partly
  // filled.
  if (!CountWithin(stream, count, kMaxMatchStartEntries, "match start count")) return stream.error;
  for (uint32_t i = 0; i < count; ++i) {
    TransferBe32(stream, entries[i].peerId);
    TransferBytes(stream, entries[i].summary, sizeof entries[i].summary);
  }
  return stream.error;
}

int32_t FrameDataMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferBe32(stream, value);
  TransferAddress(stream, address);
  return stream.error;
}

int32_t VoiceDataMessage::Serialize(MessageStream& stream) {
  SerializeMessageHeader(*this, stream);
  TransferBe64(stream, userId);
  TransferBe16(stream, length);
  if (!CountWithin(stream, length, kMaxVoiceBytes, "voice length")) return stream.error;
  TransferBytes(stream, data, length);
  return stream.error;
}

int32_t CreateMessageFromStream(const uint8_t* data, uint32_t length, PeerMessage** out) {
  MessageStream stream = MakeReadStream(data, length);
  uint8_t kind = 0;
  // The null test is needed because a stream without a buffer measures: the peek would succeed and
  // leave kind at 0, a roster. Peeking keeps the position at 0, so that the header transfer reads
  // the same byte again.
  if (data == nullptr || TransferU8(stream, kind, /*peek=*/true) != 0) return kStreamError;
  if (kind >= kMessageKindCount) {
    g_factory_log.Debug("peer message of unknown kind {} dropped", kind);
    return kStreamError;
  }
  PeerMessage* message = NewMessageOfKind(kind);
  // Handed over before the body is read, so the caller gets the object, and has to destroy it,
  // even when the read fails.
  if (out != nullptr) *out = message;
  if (message == nullptr) {
    rex::log::Warning(kNetLog, "no memory for a peer message of kind {}", kind);
    return kStreamError;
  }
  message->kind = kind;
  const int32_t r = SerializeMessage(stream, *message);
  if (r != 0) g_factory_log.Debug("peer message of kind {} and {} bytes unreadable", kind, length);
  // Without an out pointer the call only tells whether the bytes can be read, and the object ends
  // here.
  if (out == nullptr) DeleteMessage(message, 1);
  return r;
}

OwnedMessage ReadMessage(const uint8_t* data, uint32_t length, int32_t* result) {
  // Starts null because the factory leaves it untouched for an empty buffer or an unknown kind. A
  // pointer that is not null can still hold a truncated message, so the result decides.
  PeerMessage* message = nullptr;
  const int32_t r = CreateMessageFromStream(data, length, &message);
  if (result != nullptr) *result = r;
  return OwnedMessage(message);
}

PeerMessage* DeleteMessage(PeerMessage* message, uint32_t flags) {
  if (message == nullptr) return nullptr;
  // The virtual destructor ends the object as its real class, and must run before the storage is
  // freed. With bit 0 set, the returned pointer is an address only and must not be dereferenced.
  message->~PeerMessage();
  if ((flags & 1) != 0) memory::OperatorDelete(memory::GuestAddressOf(message));
  return message;
}

void ReleaseMessage(PeerMessage&) {}

// The storage must be large enough and aligned for a PlayerInfoMessage, and stays the caller's to
// free.
PlayerInfoMessage* ConstructPlayerInfoMessage(void* storage) { return ::new (storage) PlayerInfoMessage(); }

}  // namespace title::net
