// The stream through which every peer message is written, read and measured.
//
// A message on the wire is its fields back to back, in the order its serialiser transfers
// them: no padding, no length field, every multi-byte integer big-endian. A message ends
// where the buffer that carries it ends. Every message begins with the 6-byte header:
//
//   0  kind (u8, 0..14)
//   1  relay mark (u8): 0xFF asks the host to pass the message on to the other consoles
//   2  send options (u32): the option word of the send call that carries the message
//
// A stream is one of three things: measuring (no buffer: only the position moves), writing
// (fields into the buffer) or reading (buffer into fields). Its only failure is overflow, a
// transfer that would end beyond the buffer: the error word becomes -1 and stays -1, and
// every later transfer returns -1 at once without copying or moving. Serialisers transfer
// their fields without looking at the results and return the error word at the end. A
// serialiser also sets the error when a count or length lies outside its message's limits,
// so a received count can never write past the message object.
#pragma once

#include <cstdint>

namespace title::net {

inline constexpr uint8_t kStreamRead = 0;
inline constexpr uint8_t kStreamWrite = 1;
inline constexpr int32_t kStreamError = -1;

struct MessageStream {
  uint8_t* buffer = nullptr;  // null: measuring
  uint32_t capacity = 0;      // bytes of the buffer
  uint32_t position = 0;      // next byte; after a measuring pass, the message's size
  uint8_t mode = kStreamWrite;
  int32_t error = 0;          // 0, or -1 (sticky)
};

MessageStream MakeMeasureStream();
MessageStream MakeWriteStream(uint8_t* buffer, uint32_t capacity);
// Read mode never writes to the buffer.
MessageStream MakeReadStream(const uint8_t* data, uint32_t length);

// Moves `size` bytes between the field and the buffer at the position, by the mode. A real
// buffer that cannot hold them sets the error and copies nothing; the position still moves
// by `size` unless `peek` is set. Returns the error word.
int32_t StreamTransfer(MessageStream& stream, void* field, uint32_t size, bool peek = false);
// Sets the error (a count or length outside the message's limits). Returns -1.
int32_t FailStream(MessageStream& stream);

// Field transfers with the wire's byte order. A read that fails leaves the field as it was.
int32_t TransferU8(MessageStream& stream, uint8_t& value, bool peek = false);
int32_t TransferBe16(MessageStream& stream, uint16_t& value);
int32_t TransferBe32(MessageStream& stream, uint32_t& value);
int32_t TransferBe64(MessageStream& stream, uint64_t& value);
int32_t TransferBytes(MessageStream& stream, uint8_t* bytes, uint32_t count);

}  // namespace title::net
