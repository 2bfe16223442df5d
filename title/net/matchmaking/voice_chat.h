// The voice chunk reader and the batching limits of outgoing voice.
#pragma once

#include <cstdint>
#include <functional>

#include "rex/base/byte_order.h"

namespace title::net {

// A flush is due when a read leaves a talker's buffer above this many bytes, when a talker with
// voice ready has less room than this, or when voice waits and this much time has passed since
// the last flush that left nothing behind.
inline constexpr uint32_t kVoiceFlushBytes = 294;
inline constexpr uint32_t kVoiceMinRoom = 42;
inline constexpr uint32_t kVoiceFlushMs = 200;

// Calls `take` with the voice bytes of each chunk of the payload, in order. False when a chunk
// runs past the payload (its bytes and the rest are not taken); trailing bytes shorter than a
// chunk header are ignored.
bool ForEachVoiceChunk(rex::ByteView payload, const std::function<void(rex::ByteView)>& take);

}  // namespace title::net
