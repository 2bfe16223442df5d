// Before the initialiser table has built the match session and the match task (the unit tests
// of other areas run without them), the operations that the arcade program's hooks, the input
// stage and the game flow call answer as a recording stand-in would: calls are recorded in the
// stub journal and queries answer from its scripted results. Once the objects exist they act on
// them, and nothing is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "title/stubs/stub_journal.h"

namespace title::net {

inline uint32_t UnbuiltQuery(std::string_view name, uint32_t fallback) { return stubs::ResultOf(name, fallback); }

inline void UnbuiltCall(std::string_view name) { stubs::RecordCall(name); }

inline bool UnbuiltPeerResult(int32_t slot, const uint8_t* stats_block, uint32_t result_word, uint8_t winner) {
  std::string stats;
  for (int i = 0; stats_block != nullptr && i < 24; ++i) stats += fmt::format("{:02x}", stats_block[i]);
  stubs::RecordCall(fmt::format("StorePeerMatchResult {} {} {:#010x} {}", slot, stats, result_word, winner));
  return stubs::ResultOf("StorePeerMatchResult", 1) != 0;
}

}  // namespace title::net
