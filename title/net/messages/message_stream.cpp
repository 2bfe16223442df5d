/*
 * Moves message fields between an object and a byte buffer, so that one serialiser can measure,
 * write and read. The typed transfers turn integers into big-endian bytes and hand them to
 * StreamTransfer, the one place that checks the room left, copies and moves the position. The
 * error word in the stream ties the calls together: once it is set, later transfers do nothing.
 */
#include "title/net/messages/message_stream.h"

#include <cstring>

#include "rex/base/byte_order.h"

namespace title::net {

MessageStream MakeMeasureStream() { return MessageStream{nullptr, 0, 0, kStreamWrite, 0}; }

MessageStream MakeWriteStream(uint8_t* buffer, uint32_t capacity) {
  return MessageStream{buffer, capacity, 0, kStreamWrite, 0};
}

MessageStream MakeReadStream(const uint8_t* data, uint32_t length) {
  // The stream's one buffer word serves both directions; read mode only ever reads it.
  return MessageStream{const_cast<uint8_t*>(data), length, 0, kStreamRead, 0};
}

int32_t StreamTransfer(MessageStream& stream, void* field, uint32_t size, bool peek) {
  if (stream.error != 0) return stream.error;
  if (stream.buffer != nullptr) {
    // Compared as room left, so that no size, however large, can wrap past the check.
    if (stream.position > stream.capacity || size > stream.capacity - stream.position) {
      stream.error = kStreamError;
    } else if (size != 0) {
      uint8_t* at = stream.buffer + stream.position;
      if (stream.mode != kStreamRead) {
        std::memcpy(at, field, size);
      } else {
        std::memcpy(field, at, size);
      }
    }
  }
  // Moves after an overflow too: position 5 with size 4 on an 8-byte buffer ends at 9. The early
  // return above then keeps it there.
  if (!peek) stream.position += size;
  return stream.error;
}

int32_t FailStream(MessageStream& stream) {
  stream.error = kStreamError;
  return stream.error;
}

int32_t TransferU8(MessageStream& stream, uint8_t& value, bool peek) {
  uint8_t byte = value;
  if (StreamTransfer(stream, &byte, 1, peek) == 0) value = byte;
  return stream.error;
}

int32_t TransferBe16(MessageStream& stream, uint16_t& value) {
  uint8_t bytes[2];
  // Filled in every mode: a write or a measuring pass loads the same value back from these bytes,
  // while a successful read replaces them first.
  rex::StoreBe16(bytes, value);
  if (StreamTransfer(stream, bytes, 2) == 0) value = rex::LoadBe16(bytes);
  return stream.error;
}

int32_t TransferBe32(MessageStream& stream, uint32_t& value) {
  uint8_t bytes[4];
  rex::StoreBe32(bytes, value);
  if (StreamTransfer(stream, bytes, 4) == 0) value = rex::LoadBe32(bytes);
  return stream.error;
}

int32_t TransferBe64(MessageStream& stream, uint64_t& value) {
  uint8_t bytes[8];
  rex::StoreBe64(bytes, value);
  if (StreamTransfer(stream, bytes, 8) == 0) value = rex::LoadBe64(bytes);
  return stream.error;
}

int32_t TransferBytes(MessageStream& stream, uint8_t* bytes, uint32_t count) {
  return StreamTransfer(stream, bytes, count);
}

}  // namespace title::net
