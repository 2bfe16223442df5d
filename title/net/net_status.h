// Result codes of the title's network code: signed 32-bit, negative = failure.
#pragma once

#include <cstdint>

namespace title::net {

inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// A platform socket error as a status: positive e becomes 0x80070000 | (e & 0xFFFF); 0 and
// negative values stay as they are.
constexpr int32_t SocketErrorStatus(int32_t error) {
  return error > 0 ? static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu)) : error;
}

}  // namespace title::net
