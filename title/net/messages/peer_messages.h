// The fifteen peer messages, their serialisers and the factory that rebuilds a message from
// received bytes. Offsets below count from the first byte of the message; bytes 0..5 are the
// header of message_stream.h; every integer is big-endian and nothing is aligned.
//
//   kind class                   relay  body after the header                       size
//   0    RosterMessage           0      count u8 (0..8), records, settings (28)     35 + sum(104 + L)
//   1    InputBlockMessage       0      peer index u8, N u16 (0..448), N bytes      9 + N
//   2    StateBlockMessage       0xFF   peer index u8, N u16 (0..512), N bytes      9 + N
//   3    PeerTableMessage        0      count u8 (0..2), count ids u32              7 + 4 count
//   4    PeerTableAckMessage     0      address (36)                                42
//   5    PlayerStatusMessage     0      address, relay request u8, time u64 (at 43),
//                                       status bytes (24), status word u32          79
//   6    PlayerInfoMessage       0xFF   address, player slot u8, info block (100)   143
//   7    ResetMessage            0      nothing                                     6
//   8    SessionNonceMessage     0xFF   nonce u64 (at 6)                            14
//   9    ReadyMessage            0xFF   address                                     42
//   10   MatchStartMessage       0xFF   configuration (16), count u8 (0..2),
//                                       count x {peer id u32, summary (128)}        23 + 132 count
//   11   ControlMessage          0      address                                     42
//   12   FrameDataMessage        0xFF   value u32, address                          46
//   13   FrameDataAckMessage     0      address                                     42
//   14   VoiceDataMessage        0xFF   user id u64 (at 6), N u16 (0..518), N bytes 16 + N
//
// A roster record (`PeerRecord` on the wire, 104 + L bytes):
//
//   0   network address (36)          51  user id / XUID u64
//   36  version value u32 0x0133054E  59  L u32: name bytes with the terminating zero, 0..16
//   40  probe value A / rttMin u16    63  name: L bytes of multi-byte text, zero-terminated
//   42  probe value B / rttMedian u16 63+L join flag / private slot u8 (0 or 1)
//       (A and B travel as one 4-byte block)
//   44  online / logon state u8       64+L first peer id / ordering number u32
//   45  player count u8 (0: left)     68+L status time / counters stamp u64
//   46  peer id u32                   76+L status bytes (24: counters, then the extra word)
//   50  user index u8                 100+L status word (team byte and three option bytes)
//
// Every count and length is checked against the limits above in every mode: a message that
// exceeds them is not written, and a received one fails like a truncated one (-1). A received
// name is stored with a zero in the field's last byte (a length of 0 reads as an empty name).
// Senders keep below the limits: state blocks below 512 bytes, voice at most 512 bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/net_types.h"
#include "title/net/messages/message_stream.h"

namespace title::net {

using platform::net::XnAddr;

// The title's version value: it begins every LAN beacon datagram, travels in every roster
// record and is published and searched as a session property.
inline constexpr uint32_t kVersionMagic = 0x0133054Eu;

enum class MessageKind : uint8_t {
  kRoster = 0,
  kInputBlock = 1,
  kStateBlock = 2,
  kPeerTable = 3,
  kPeerTableAck = 4,
  kPlayerStatus = 5,
  kPlayerInfo = 6,
  kReset = 7,
  kSessionNonce = 8,
  kReady = 9,
  kMatchStart = 10,
  kControl = 11,
  kFrameData = 12,
  kFrameDataAck = 13,
  kVoiceData = 14,
};
inline constexpr uint8_t kMessageKindCount = 15;
inline constexpr uint8_t kRelayMark = 0xFF;
inline constexpr uint32_t kMessageHeaderSize = 6;

// Limits of the bodies.
inline constexpr uint32_t kMaxRosterRecords = 8;
inline constexpr uint32_t kRosterNameBytes = 16;
inline constexpr uint32_t kRosterSettingsBytes = 28;
inline constexpr uint32_t kMaxInputBlockBytes = 448;
inline constexpr uint32_t kMaxStateBlockBytes = 512;
inline constexpr uint32_t kMaxPeerTableIds = 2;
inline constexpr uint32_t kMaxMatchStartEntries = 2;
inline constexpr uint32_t kMaxVoiceBytes = 518;
inline constexpr uint32_t kMaxVoiceSendBytes = 512;  // what a sender puts in one message
inline constexpr uint32_t kStatusBytes = 24;
inline constexpr uint32_t kPlayerInfoBytes = 100;
inline constexpr uint32_t kPlayerSummaryBytes = 128;
inline constexpr uint32_t kMatchConfigBytes = 16;

class PeerMessage {
 public:
  PeerMessage(MessageKind kind, uint8_t relay) : kind(static_cast<uint8_t>(kind)), relayMark(relay) {}
  virtual ~PeerMessage() = default;
  PeerMessage(const PeerMessage&) = default;
  PeerMessage& operator=(const PeerMessage&) = default;

  // Transfers the header and the body; returns the stream's error word.
  virtual int32_t Serialize(MessageStream& stream) = 0;
  // Hooks of the serialise driver; no kind has its own, both return the stream's error.
  virtual int32_t SerializeStep2(MessageStream& stream);
  virtual int32_t SerializeStep3(MessageStream& stream);

  MessageKind Kind() const { return static_cast<MessageKind>(kind); }

  uint8_t kind;
  uint8_t relayMark;
  uint32_t sendOptions = 0;  // stored by the send path right before the message is written
};

// A member record of a roster message.
struct PeerRecord {
  XnAddr address;
  uint32_t versionMagic = 0;
  uint16_t rttMin = 0;
  uint16_t rttMedian = 0;
  uint8_t logonState = 0;
  uint8_t playerCount = 0;
  uint32_t peerId = 0;
  uint8_t userIndex = 0;
  uint64_t xuid = 0;
  uint8_t name[kRosterNameBytes] = {};  // multi-byte text, zero-terminated
  uint8_t privateSlot = 0;
  uint32_t peerIdCopy = 0;
  uint64_t countersStamp = 0;
  uint8_t counters[kStatusBytes] = {};  // the counters and the word that travels with them
  uint8_t teamAndOptions[4] = {};       // the status word: team byte, three option bytes
};

class RosterMessage final : public PeerMessage {
 public:
  RosterMessage() : PeerMessage(MessageKind::kRoster, 0) {}
  int32_t Serialize(MessageStream& stream) override;
  uint8_t count = 0;
  PeerRecord records[kMaxRosterRecords];
  uint8_t settings[kRosterSettingsBytes] = {};
};

class InputBlockMessage final : public PeerMessage {
 public:
  InputBlockMessage() : PeerMessage(MessageKind::kInputBlock, 0) {}
  int32_t Serialize(MessageStream& stream) override;
  uint8_t peerIndex = 0;  // 1-based place of the sender in the peer table; 0: none
  uint16_t length = 0;
  uint8_t data[kMaxInputBlockBytes] = {};
};

class StateBlockMessage final : public PeerMessage {
 public:
  StateBlockMessage() : PeerMessage(MessageKind::kStateBlock, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  uint8_t peerIndex = 0;
  uint16_t length = 0;
  uint8_t data[kMaxStateBlockBytes] = {};
};

class PeerTableMessage final : public PeerMessage {
 public:
  PeerTableMessage() : PeerMessage(MessageKind::kPeerTable, 0) {}
  int32_t Serialize(MessageStream& stream) override;
  uint8_t count = 0;
  uint32_t ids[kMaxPeerTableIds] = {};
};

// Kinds 4, 9, 11 and 13: a network address alone.
class AddressMessage : public PeerMessage {
 public:
  AddressMessage(MessageKind kind, uint8_t relay) : PeerMessage(kind, relay) {}
  int32_t Serialize(MessageStream& stream) override;
  XnAddr address;
};

class PeerTableAckMessage final : public AddressMessage {
 public:
  PeerTableAckMessage() : AddressMessage(MessageKind::kPeerTableAck, 0) {}
};

class PlayerStatusMessage final : public PeerMessage {
 public:
  PlayerStatusMessage() : PeerMessage(MessageKind::kPlayerStatus, 0) {}
  int32_t Serialize(MessageStream& stream) override;
  XnAddr address;
  uint8_t relayRequest = 0;
  uint64_t time = 0;
  uint8_t statusBytes[kStatusBytes] = {};
  uint32_t statusWord = 0;
};

class PlayerInfoMessage final : public PeerMessage {
 public:
  PlayerInfoMessage() : PeerMessage(MessageKind::kPlayerInfo, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  XnAddr address;
  uint8_t playerSlot = 0;  // 0 or 1; 2 when the sender holds no place
  uint8_t info[kPlayerInfoBytes] = {};
};

class ResetMessage final : public PeerMessage {
 public:
  ResetMessage() : PeerMessage(MessageKind::kReset, 0) {}
  int32_t Serialize(MessageStream& stream) override;
};

class SessionNonceMessage final : public PeerMessage {
 public:
  SessionNonceMessage() : PeerMessage(MessageKind::kSessionNonce, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  uint64_t nonce = 0;
};

class ReadyMessage final : public AddressMessage {
 public:
  ReadyMessage() : AddressMessage(MessageKind::kReady, kRelayMark) {}
};

struct MatchStartEntry {
  uint32_t peerId = 0;
  uint8_t summary[kPlayerSummaryBytes] = {};  // status block (28), then the info block (100)
};

class MatchStartMessage final : public PeerMessage {
 public:
  MatchStartMessage() : PeerMessage(MessageKind::kMatchStart, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  uint8_t config[kMatchConfigBytes] = {};
  uint8_t count = 0;
  MatchStartEntry entries[kMaxMatchStartEntries];
};

class ControlMessage final : public AddressMessage {
 public:
  ControlMessage() : AddressMessage(MessageKind::kControl, 0) {}
};

class FrameDataMessage final : public PeerMessage {
 public:
  FrameDataMessage() : PeerMessage(MessageKind::kFrameData, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  uint32_t value = 0;
  XnAddr address;
};

class FrameDataAckMessage final : public AddressMessage {
 public:
  FrameDataAckMessage() : AddressMessage(MessageKind::kFrameDataAck, 0) {}
};

class VoiceDataMessage final : public PeerMessage {
 public:
  VoiceDataMessage() : PeerMessage(MessageKind::kVoiceData, kRelayMark) {}
  int32_t Serialize(MessageStream& stream) override;
  uint64_t userId = 0;  // the talker's XUID
  uint16_t length = 0;
  uint8_t data[kMaxVoiceBytes] = {};
};

// Transfers kind, relay mark and send options.
int32_t SerializeMessageHeader(PeerMessage& message, MessageStream& stream);
// The driver: Serialize, then the two hooks while the error stays 0. Returns the error.
int32_t SerializeMessage(MessageStream& stream, PeerMessage& message);
int32_t PassStreamStatus(PeerMessage& message, MessageStream& stream);
// Runs the driver on a measuring stream: the wire size into *size; returns the error.
int32_t MeasureMessage(PeerMessage& message, uint32_t* size);

// Rebuilds a message from received bytes. -1 without an object for an empty buffer or a kind
// above 14 (*out untouched) and for a failed allocation (*out null). Otherwise *out holds a new
// object of the kind's class, made with the title's operator new, and the result is 0 when the
// whole message was read, -1 when it was truncated or exceeded a limit. The caller owns the
// object whatever the result and destroys it with DeleteMessage(message, 1).
int32_t CreateMessageFromStream(const uint8_t* data, uint32_t length, PeerMessage** out);

// The deleting destructor: ends the object's life and, with bit 0 of the flags, frees its
// storage through the title's operator delete. Returns the message's address.
PeerMessage* DeleteMessage(PeerMessage* message, uint32_t flags);
// Ends the use of a message built in place by its sender (on its stack or inside another
// record). Messages own nothing, so nothing is freed; the object ends with its scope.
void ReleaseMessage(PeerMessage& message);
// The constructor of kind 6 for a factory that builds messages in place; the title builds its
// player-info messages as objects, so nothing calls it.
PlayerInfoMessage* ConstructPlayerInfoMessage(void* storage);

// A factory-made message, destroyed with DeleteMessage(message, 1).
struct MessageDeleter {
  void operator()(PeerMessage* message) const {
    if (message != nullptr) DeleteMessage(message, 1);
  }
};
using OwnedMessage = std::unique_ptr<PeerMessage, MessageDeleter>;
// CreateMessageFromStream into an owned pointer; the result code into *result.
OwnedMessage ReadMessage(const uint8_t* data, uint32_t length, int32_t* result);

}  // namespace title::net
