// The coprocessor's log category "board.copro" and the once-only reports of its faults.
#pragma once

#include <cstdint>

#include "rex/base/log.h"

namespace title::board {

inline constexpr rex::log::LogCategory kCoproLog{
    "board.copro", "The arcade board's geometry coprocessor: commands, rings and lists"};

// Sets bit n of a set of 64-bit words; true when it was clear (the first report).
template <typename Words>
bool FirstReport(Words& words, uint32_t n) {
  uint64_t& w = words[n / 64];
  const uint64_t bit = uint64_t{1} << (n % 64);
  if (w & bit) return false;
  w |= bit;
  return true;
}

}  // namespace title::board
