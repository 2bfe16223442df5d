// Values of the main-CPU emulation the code fixes. The neutral forms of the title's own values,
// which hold until the title's are installed, are in title/board/board_values.h.
#pragma once

#include <cstdint>

#include "title/board/board_values.h"

namespace title::board {

// A board frame normally ends at a frame-end hook after well under a million instructions.
// One run that reaches this many instructions without a stop request returns with a log
// line, so a program that never reaches its frame end cannot hang the title's main loop.
inline constexpr uint64_t kMaxInstructionsPerRun = 256u * 1000u * 1000u;

// Instructions per run-loop slice; the timers tick after every full slice.
inline constexpr uint32_t kInstructionsPerSlice = 12;

// Flags of the region file opens.
inline constexpr uint32_t kRegionOpenFlags = 7;

// The diagnostic call-chain walk stops after this many frames.
inline constexpr uint32_t kMaxCallChainFrames = 256;

}  // namespace title::board
