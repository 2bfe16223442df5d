/*
 * Writes frames onto the end of a byte vector and cuts a received stream back into frames. A
 * caller feeds at most Room() bytes, then calls Next until it gives nullopt, since handing out
 * frames is what makes room for more. The first error is final: Feed then ignores its input and
 * Next gives nothing.
 */
#include "platform/net/peer_frame.h"

#include <fmt/format.h>

namespace platform::net {

bool AppendFrame(std::vector<uint8_t>* out, FrameType type, uint8_t channel, uint16_t flags, rex::ByteView payload) {
  if (payload.size() > kMaxFramePayload) return false;
  size_t at = out->size();
  out->resize(at + kFrameHeaderSize + payload.size());
  // Taken after the resize, which may move the storage.
  rex::MutableByteView v(out->data() + at, kFrameHeaderSize + payload.size());
  v.SetBe32(0, static_cast<uint32_t>(kFrameHeaderSize + payload.size()));
  v.SetU8(4, static_cast<uint8_t>(type));
  v.SetU8(5, channel);
  v.SetBe16(6, flags);
  v.Write(kFrameHeaderSize, payload.data(), payload.size());
  return true;
}

void FrameReader::Feed(rex::ByteView bytes) {
  if (failed()) return;
  // Dropping the handed-out bytes first keeps buffer_ within kMaxFrameSize.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  size_t n = std::min(bytes.size(), Room());
  buffer_.insert(buffer_.end(), bytes.data(), bytes.data() + n);
  if (n < bytes.size()) error_ = "more bytes than one frame holds";
}

std::optional<Frame> FrameReader::Next() {
  if (failed() || Buffered() < kFrameHeaderSize) return std::nullopt;
  rex::ByteView v(buffer_.data() + start_, Buffered());
  uint32_t length = v.Be32(0);
  uint8_t type = v.U8(4);
  uint8_t channel = v.U8(5);
  // Checked before waiting for the whole frame: a length above 65536 could never be buffered, and
  // one below 8 would put the payload's end before its start.
  if (length < kFrameHeaderSize || length > kMaxFrameSize) {
    error_ = fmt::format("frame length {}", length);
    return std::nullopt;
  }
  if (type < static_cast<uint8_t>(FrameType::kRequest) || type > static_cast<uint8_t>(FrameType::kPairKey)) {
    error_ = fmt::format("unknown frame type {}", type);
    return std::nullopt;
  }
  if (channel > 1) {
    error_ = fmt::format("unknown channel {}", channel);
    return std::nullopt;
  }
  if (Buffered() < length) return std::nullopt;
  Frame f;
  f.type = static_cast<FrameType>(type);
  f.channel = channel;
  f.flags = v.Be16(6);
  f.payload.assign(v.data() + kFrameHeaderSize, v.data() + length);
  start_ += length;
  return f;
}

}  // namespace platform::net
