// Frames of the peer link, one TCP stream per connection, big-endian:
//
//   0  u32 length of the whole frame, header included: 8 .. 65536
//   4  u8  type: 1 request, 2 accept, 3 refusal, 4 data, 5 keep-alive, 6 goodbye, 7 keys,
//          8 pair key
//   5  u8  channel: 0 for target 0x7FFFFFFE, 1 for 0x7FFFFFFD (data frames; 0 otherwise)
//   6  u16 the sender's send flags (data frames; 0 otherwise)
//   8  payload: the request, accept or refusal payload, or the data; for the frames of the
//      link's own keys the layouts of link_keys.h
//
// The reader takes a stream's bytes in any pieces and hands out whole frames; a length out of
// range, an unknown type or a channel other than 0 and 1 is an error that ends the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"

namespace platform::net {

enum class FrameType : uint8_t {
  kRequest = 1,
  kAccept = 2,
  kRefusal = 3,
  kData = 4,
  kKeepAlive = 5,
  kGoodbye = 6,
  kKeys = 7,
  kPairKey = 8,
};

inline constexpr size_t kFrameHeaderSize = 8;
inline constexpr size_t kMaxFrameSize = 65536;
inline constexpr size_t kMaxFramePayload = kMaxFrameSize - kFrameHeaderSize;

struct Frame {
  FrameType type = FrameType::kData;
  uint8_t channel = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> payload;
};

// Appends one frame to `out`; false (nothing appended) when the payload is too long.
bool AppendFrame(std::vector<uint8_t>* out, FrameType type, uint8_t channel, uint16_t flags,
                 rex::ByteView payload);

class FrameReader {
 public:
  // The bytes that may be fed now without passing one frame's worth of buffering.
  size_t Room() const { return kMaxFrameSize - Buffered(); }
  // Takes bytes of the stream (at most Room()).
  void Feed(rex::ByteView bytes);
  // The next whole frame; nullopt when more bytes are needed or after an error (see `error`).
  std::optional<Frame> Next();
  const std::string& error() const { return error_; }
  bool failed() const { return !error_.empty(); }
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;  // bytes before start_ are already handed out
  size_t start_ = 0;
  std::string error_;
};

}  // namespace platform::net
